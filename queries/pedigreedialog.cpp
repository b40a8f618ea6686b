/*
 * Drives the pedigree form across two pages. Choosing a farm fills the animal list; activating an
 * animal loads its ancestry, fills the tree and shows the chart page, from which the member prints
 * or goes back. `animals` holds the chosen row, `ancestryQuery` serves both ancestry loads, and
 * `pedigree` is the tree from which the chart, the repeated ancestors and the five-generation
 * coefficient are read. printPedigree relies on what showPedigree left behind: the repeated
 * ancestors, the coefficient line and the list's current row.
 */
#include "pedigreedialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "ancestry.h"
#include "pedigreechart.h"
#include "platform/dataset/clientdataset.h"
#include "platform/dataset/datagrid.h"
#include "platform/orgchart/orgchart.h"
#include "platform/orgchart/orgchartprinter.h"
#include "platform/ui/buddylabel.h"
#include "platform/ui/farmchooser.h"
#include "platform/ui/pagecontrol.h"
#include "session/registrysession.h"
#include "session/registrytext.h"

using zav::buddyLabel;

namespace {

QPushButton *button(const QString &text, const QString &objectName, QWidget *parent)
{
    auto *b = new QPushButton(text, parent);
    b->setObjectName(objectName);
    return b;
}

} // namespace

PedigreeDialog::PedigreeDialog(RegistrySession &session, QWidget *parent) : QDialog(parent), m_session(session)
{
    setObjectName(QStringLiteral("pedigreeDialog"));
    setWindowTitle(QStringLiteral("Pedigree"));

    // This starting command returns no rows, so the list stays empty until listAnimals replaces
    // the command with a farm's animals.
    animals = session.createDataSet(this, QStringLiteral("animals"), QStringLiteral("daseprdin1"),
                                    QStringLiteral("select nome,inscr_ani,sexo,dt_nasc from zqanimal where 0=1"));
    // Created without a command text; showPedigree hands it to Ancestry::load for each of its two
    // loads.
    ancestryQuery = session.createDataSet(this, QStringLiteral("ancestryQuery"), QStringLiteral("daseprdin2"));
    // The tree table must exist before buildChartPage runs, because the chart is created over it
    // there.
    pedigree = pedigreetree::createTable(this, QStringLiteral("pedigree"));

    pages = new zav::PageControl(this);
    pages->setObjectName(QStringLiteral("pages"));
    buildAnimalsPage();
    buildChartPage();
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(pages);

    // By default the printer's preview opens over this dialog; setPreview replaces this call.
    m_preview = [this](const zav::OrgChartPrinter &printer) {
        printer.preview(this);
    };

    // Clicking a farm lists its animals.
    connect(farmChooser, &zav::FarmChooser::farmClicked, this, &PedigreeDialog::listAnimals);
    // A double click, or Enter, on an animal.
    connect(animalsGrid, &QAbstractItemView::activated, this, &PedigreeDialog::showPedigree);
    connect(printButton, &QPushButton::clicked, this, &PedigreeDialog::printPedigree);
    connect(backButton, &QPushButton::clicked, this, &PedigreeDialog::showAnimals);
    resize(1220, 740);

    // The dialog opens on the list of animals.
    pages->showPage(animalsPage);
}

void PedigreeDialog::buildAnimalsPage()
{
    animalsPage = pages->addPage(QStringLiteral("animalsPage"));
    farmChooser = new zav::FarmChooser(animalsPage);
    farmChooser->setObjectName(QStringLiteral("farmChooser"));
    animalsGrid = new zav::DataGrid(animals,
                                    {{QStringLiteral("Nome"), QStringLiteral("NOME")},
                                     {QStringLiteral("Inscrição"), QStringLiteral("INSCR_ANI")},
                                     {QStringLiteral("Sexo"), QStringLiteral("SEXO")},
                                     {QStringLiteral("Dt.Nasc."), QStringLiteral("DT_NASC")}},
                                    animalsPage);
    animalsGrid->setCountNouns(QStringLiteral("animal"), QStringLiteral("animais"));
    animalsGrid->setObjectName(QStringLiteral("animalsGrid"));

    auto *layout = new QVBoxLayout(animalsPage);
    layout->addWidget(buddyLabel(QStringLiteral("&Escolha o Haras ou Stud Desejado"), farmChooser, animalsPage));
    layout->addWidget(farmChooser, 0, Qt::AlignLeft);
    layout->addWidget(
        buddyLabel(QStringLiteral("&Duplo Click no Animal que deseja ver o Pedigree"), animalsGrid, animalsPage));
    layout->addWidget(animalsGrid, 1);
}

void PedigreeDialog::buildChartPage()
{
    chartPage = pages->addPage(QStringLiteral("chartPage"));
    printButton = button(QStringLiteral("&Imprimir"), QStringLiteral("printButton"), chartPage);
    backButton = button(QStringLiteral("&Voltar"), QStringLiteral("backButton"), chartPage);
    // Enter belongs to the list (it opens the pedigree) and to the chart, never to a button.
    for (QPushButton *b : {printButton, backButton})
        b->setAutoDefault(false);
    auto *strip = new QVBoxLayout;
    strip->addWidget(printButton);
    strip->addWidget(backButton);
    strip->addStretch();

    chart = pedigreechart::create(pedigree, QStringLiteral("Pedigree"), chartPage);
    inbreedingLabel = new QLabel(chartPage);
    inbreedingLabel->setObjectName(QStringLiteral("inbreedingLabel"));
    // Rich text, because repeatedAncestorsHtml puts each ancestor on a coloured span.
    inbreedingLabel->setTextFormat(Qt::RichText);
    inbreedingLabel->setWordWrap(true);
    coefficientLabel = new QLabel(chartPage);
    coefficientLabel->setObjectName(QStringLiteral("coefficientLabel"));
    coefficientLabel->setWordWrap(true);
    // The coefficient line is plain text that can be selected with the mouse or the keyboard.
    coefficientLabel->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    auto *inbreeding = new QHBoxLayout;
    // Spare width is shared three parts to the repeated ancestors and two to the coefficient.
    inbreeding->addWidget(inbreedingLabel, 3);
    inbreeding->addWidget(coefficientLabel, 2);

    auto *chartColumn = new QVBoxLayout;
    chartColumn->addWidget(chart, 1);
    chartColumn->addLayout(inbreeding);
    auto *layout = new QHBoxLayout(chartPage);
    layout->addLayout(strip);
    layout->addLayout(chartColumn, 1);
}

void PedigreeDialog::listAnimals()
{
    // An empty value means no farm is chosen, and the current list is left as it is.
    const QString farm = farmChooser->value();
    if (farm.isEmpty())
        return;
    // The set is closed before its command changes and reopened on the farm's animals, sorted by
    // name.
    animals->close();
    animals->setCommandText(QStringLiteral("select nome,inscr_ani,sexo,dt_nasc from zqanimal where inscr_pro=") +
                            sqlQuoted(farm) + QStringLiteral(" order by nome"));
    animals->open();
}

void PedigreeDialog::showPedigree()
{
    // Without an animal there is nothing to look up.
    if (!animals->isActive() || animals->isEmpty()) {
        m_session.dialogs()->message(QStringLiteral("Escolha o Haras ou Stud e um animal da lista."));
        return;
    }

    // A new tree from empty tables; the page is painted before the queries block the window.
    pedigree->emptyDataSet();
    repeatedAncestors.clear();
    inbreedingLabel->clear();
    coefficientLabel->clear();
    pages->showPage(chartPage);
    chartPage->repaint();

    // The animal and its ancestors up to the fifth generation, in one query; the tree is
    // assembled from them with the animal as node 1.
    const QString rootCode = animals->fieldByName(QStringLiteral("INSCR_ANI")).asString();
    // The name gets a leading blank, just as fill gives every other node's text.
    const QString rootText = QStringLiteral(" ") + animals->fieldByName(QStringLiteral("NOME")).asString();
    Ancestry fiveGenerations;
    fiveGenerations.load(*ancestryQuery, {rootCode}, pedigreetree::Generations);
    // When the root has no record of its own, the sire and dam passed on are empty, and fill draws
    // both as unrecorded parents.
    const AncestorRecord *animal = fiveGenerations.find(rootCode);
    pedigreetree::fill(*pedigree, fiveGenerations, rootCode, rootText, animal ? animal->sire : QString(),
                       animal ? animal->dam : QString());

    // Every generation the registry holds behind it, for its coefficient of inbreeding.
    Ancestry allGenerations;
    // A second load over the same query with no generation limit. Its records feed only the
    // whole-registry coefficient, never the drawn tree.
    allGenerations.load(*ancestryQuery, {rootCode}, Ancestry::AllGenerations);

    // A null record for the root makes the all-generations coefficient 0.
    showInbreeding(allGenerations, allGenerations.find(rootCode));
    // Rebuilt once the table is filled and the repeated ancestors are coloured. Node 1, the animal
    // itself, is selected, so the keyboard starts from it.
    chart->rebuild();
    chart->setSelectedKey(1);
    chart->setFocus();
}

// An ancestor met more than once (inbreeding) gets one colour on every appearance, and the
// line under the chart names it with its generations, as breeders write it ("3×4"); beside
// it, the coefficient that such repeats, and those further back, make.
void PedigreeDialog::showInbreeding(const Ancestry &allGenerations, const AncestorRecord *animal)
{
    repeatedAncestors = findRepeatedAncestors(*pedigree);
    markRepeatedAncestors(*chart, repeatedAncestors);
    inbreedingLabel->setText(repeatedAncestorsHtml(repeatedAncestors));
    // Counts only what the drawn tree holds, so ancestors behind the fifth generation are treated
    // as unknown.
    fiveGenerationCoefficient = pedigreetree::fiveGenerationCoefficient(*pedigree);
    allGenerationsCoefficient =
        animal ? pedigreetree::coefficientOfMating(allGenerations, animal->sire, animal->dam) : 0.0;
    // printPedigree reuses this label's text as the first line of the printed legend.
    coefficientLabel->setText(pedigreetree::coefficientText(fiveGenerationCoefficient, allGenerationsCoefficient));
}

void PedigreeDialog::printPedigree()
{
    // The animal described is the list's current row, the one double-clicked.
    const QStringList header{
        QStringLiteral("Pedigree: ") + animals->fieldByName(QStringLiteral("NOME")).asString(),
        QStringLiteral("Sexo: ") + animals->fieldByName(QStringLiteral("SEXO")).asString(),
        QStringLiteral("Data Nascimento: ") +
            animals->fieldByName(QStringLiteral("DT_NASC")).asDateTime().toString(QStringLiteral("dd-MM-yyyy"))};
    // The legend repeats the on-screen coefficient line, then the coloured repeated ancestors.
    // m_preview decides what is done with the printer.
    m_preview(pedigreechart::printer(*chart, header,
                                     repeatedAncestorsLegend(repeatedAncestors, coefficientLabel->text()),
                                     QStringLiteral("Pedigree")));
}

void PedigreeDialog::showAnimals()
{
    // Focus returns to the grid, so Enter opens the pedigree of another animal.
    pages->showPage(animalsPage);
    animalsGrid->setFocus();
}
