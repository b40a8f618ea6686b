/*
 * Builds the planned-mating dialog as three pages in one PageControl: picking the stallion and the
 * mare, searching an animal by name, and the foal's chart. Each pick lives only as text in its
 * choice label, written by returnFromSearch or chooseListedMare. showMating reads both labels back
 * through animalchoice, fills the in-memory pedigree table from a five-generation ancestry load,
 * computes inbreeding from that tree and from an all-generations load, and counts the nick from
 * the stallion's offspring races. Printing and PDF saving build an OrgChartPrinter from the chart
 * and those last results, and the preview goes through the replaceable m_preview callback.
 */
#include "plannedmatingdialog.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "ancestry.h"
#include "animalchoice.h"
#include "animalsearchpage.h"
#include "pedigreechart.h"
#include "platform/dataset/clientdataset.h"
#include "platform/dataset/datagrid.h"
#include "platform/orgchart/orgchart.h"
#include "platform/orgchart/orgchartprinter.h"
#include "platform/ui/buddylabel.h"
#include "platform/ui/farmchooser.h"
#include "platform/ui/pagecontrol.h"
#include "selectionraces.h"
#include "session/registrysession.h"
#include "session/registrytext.h"

using zav::buddyLabel;

namespace {

// The stallion and the mare stand one generation below the foal: four more of theirs make
// the foal's five.
constexpr int ParentsGenerations = pedigreetree::Generations - 1;

QPushButton *button(const QString &text, const QString &objectName, QWidget *parent)
{
    // Each mnemonic of the form is its own, also across pages: a letter shared with a button
    // of a hidden page only moves the focus.
    auto *b = new QPushButton(text, parent);
    b->setObjectName(objectName);
    // Enter belongs to the name box, the lists and the chart, never to a button.
    b->setAutoDefault(false);
    return b;
}

// A bold label that starts out holding animalchoice::NoChoice, so a label no pick has written into
// reads as no choice.
QLabel *choiceLabel(const QString &objectName, QWidget *parent)
{
    auto *label = new QLabel(animalchoice::NoChoice, parent);
    label->setObjectName(objectName);
    QFont bold = label->font();
    bold.setBold(true);
    label->setFont(bold);
    // The member can select and copy the registration number and name with the mouse or the
    // keyboard.
    label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    return label;
}

// Result lines wrap, because repeated ancestors and nick figures can run longer than the chart's
// width.
QLabel *resultLabel(const QString &objectName, QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setObjectName(objectName);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    return label;
}

// The name that follows the registration number and "-" in a choice label.
QString chosenName(const QLabel *label)
{
    return label->text().mid(9).trimmed();
}

} // namespace

PlannedMatingDialog::PlannedMatingDialog(RegistrySession &session, QWidget *parent)
    : QDialog(parent), m_session(session)
{
    setObjectName(QStringLiteral("plannedMatingDialog"));
    setWindowTitle(QStringLiteral("Acasalamento Planejado"));

    // The condition is never true, so the statement yields the columns and no rows until listMares
    // replaces it.
    mares = session.createDataSet(this, QStringLiteral("mares"), QStringLiteral("daseprdin1"),
                                  QStringLiteral("select nome,inscr_ani,sexo,dt_nasc from zqanimal where 0=1"));
    found = session.createDataSet(this, QStringLiteral("found"), QStringLiteral("daseprdin4"));
    // ancestryQuery is handed to both Ancestry loads of showMating, and offspringEntries gets its
    // statement from SelectionRaces::load each time.
    ancestryQuery = session.createDataSet(this, QStringLiteral("ancestryQuery"), QStringLiteral("daseprdin2"));
    offspringEntries = session.createDataSet(this, QStringLiteral("offspringEntries"), QStringLiteral("daseprdin3"));
    pedigree = pedigreetree::createTable(this, QStringLiteral("pedigree"));

    // The page control must exist before the three build methods, which add their pages to it. All
    // widgets must exist before the connections below, which read the member pointers the build
    // methods set.
    pages = new zav::PageControl(this);
    pages->setObjectName(QStringLiteral("pages"));
    buildChoicePage();
    buildSearchPage();
    buildChartPage();
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(pages);

    // By default a print previews the chart in a window parented to this dialog; setPreview
    // replaces this callback.
    m_preview = [this](const zav::OrgChartPrinter &printer) {
        printer.preview(this);
    };

    connect(findStallionButton, &QPushButton::clicked, this, &PlannedMatingDialog::findStallion);
    connect(findMareButton, &QPushButton::clicked, this, &PlannedMatingDialog::findMare);
    // Choosing a farm lists its mares at once.
    connect(farmChooser, &zav::FarmChooser::farmClicked, this, &PlannedMatingDialog::listMares);
    // A double click, or Enter, on a mare of the list.
    connect(maresGrid, &QAbstractItemView::activated, this, &PlannedMatingDialog::chooseListedMare);
    connect(showMatingButton, &QPushButton::clicked, this, &PlannedMatingDialog::showMating);
    // Enter in the name box runs the search.
    connect(nameEdit, &QLineEdit::returnPressed, this, &PlannedMatingDialog::searchAnimals);
    connect(searchBackButton, &QPushButton::clicked, this, &PlannedMatingDialog::returnFromSearch);
    connect(printButton, &QPushButton::clicked, this, &PlannedMatingDialog::printMating);
    connect(pdfButton, &QPushButton::clicked, this, &PlannedMatingDialog::saveMatingPdf);
    connect(backButton, &QPushButton::clicked, this, &PlannedMatingDialog::showChoices);
    resize(1220, 760);

    // The dialog opens on the choices, with no stallion or mare picked.
    pages->showPage(choicePage);
}

void PlannedMatingDialog::buildChoicePage()
{
    choicePage = pages->addPage(QStringLiteral("choicePage"));
    findStallionButton =
        button(QStringLiteral("Localizar &Garanhão"), QStringLiteral("findStallionButton"), choicePage);
    stallionLabel = choiceLabel(QStringLiteral("stallionLabel"), choicePage);
    findMareButton = button(QStringLiteral("Localizar Égua pelo &Nome"), QStringLiteral("findMareButton"), choicePage);
    mareLabel = choiceLabel(QStringLiteral("mareLabel"), choicePage);

    farmChooser = new zav::FarmChooser(choicePage);
    farmChooser->setObjectName(QStringLiteral("farmChooser"));
    // Each column is given as caption and field name of the mares set.
    maresGrid = new zav::DataGrid(mares,
                                  {{QStringLiteral("Nome"), QStringLiteral("NOME")},
                                   {QStringLiteral("Inscrição"), QStringLiteral("INSCR_ANI")},
                                   {QStringLiteral("Dt.Nasc."), QStringLiteral("DT_NASC")}},
                                  choicePage);
    maresGrid->setCountNouns(QStringLiteral("égua"), QStringLiteral("éguas"));
    maresGrid->setObjectName(QStringLiteral("maresGrid"));

    showMatingButton =
        button(QStringLiteral("Ver o &Produto do Acasalamento"), QStringLiteral("showMatingButton"), choicePage);

    auto *choices = new QGridLayout;
    choices->addWidget(findStallionButton, 0, 0);
    choices->addWidget(buddyLabel(QStringLiteral("Garanhão Selecionado:"), stallionLabel, choicePage), 0, 1);
    choices->addWidget(stallionLabel, 0, 2);
    choices->addWidget(findMareButton, 1, 0);
    choices->addWidget(buddyLabel(QStringLiteral("Égua Selecionada:"), mareLabel, choicePage), 1, 1);
    choices->addWidget(mareLabel, 1, 2);
    // Only the choice labels' column stretches, so the buttons and captions keep their width.
    choices->setColumnStretch(2, 1);

    auto *layout = new QVBoxLayout(choicePage);
    layout->addLayout(choices);
    // The & letter in each buddy caption moves the focus to the widget that follows it.
    layout->addWidget(buddyLabel(QStringLiteral("Éguas do &Haras ou Stud"), farmChooser, choicePage));
    layout->addWidget(farmChooser, 0, Qt::AlignLeft);
    layout->addWidget(
        buddyLabel(QStringLiteral("&Duplo Click (ou Enter) na Égua do haras desejada"), maresGrid, choicePage));
    // The mares list takes all the spare height of the page.
    layout->addWidget(maresGrid, 1);
    layout->addWidget(showMatingButton, 0, Qt::AlignLeft);
}

void PlannedMatingDialog::buildSearchPage()
{
    // The search page is built by AnimalSearchPage on the found set and added to the pages as its
    // parent; the hint tells the member to pick an animal and then go back.
    auto *search = new AnimalSearchPage(m_session, found,
                                        {{QStringLiteral("Nome"), QStringLiteral("NOME")},
                                         {QStringLiteral("Inscrição"), QStringLiteral("INSCR_ANI")},
                                         {QStringLiteral("Nasc."), QStringLiteral("DT_NASC")},
                                         {QStringLiteral("Morte"), QStringLiteral("DT_MORTE")}},
                                        QStringLiteral("Clique no animal acima e depois no botão voltar"), pages);
    // The search page's parts are copied into the dialog's members and named here, so they can be
    // reached by those names like the widgets of the other pages.
    searchPage = animalSearch = search;
    searchKind = search->searchKind;
    exactNameButton = search->exactNameButton;
    nameStartsButton = search->nameStartsButton;
    nameEndsButton = search->nameEndsButton;
    nameContainsButton = search->nameContainsButton;
    nameCaption = search->nameCaption;
    nameCaption->setObjectName(QStringLiteral("nameCaption"));
    nameEdit = search->nameEdit;
    nameEdit->setObjectName(QStringLiteral("nameEdit"));
    foundGrid = search->foundGrid;
    foundGrid->setObjectName(QStringLiteral("foundGrid"));
    searchBackButton = search->backButton;
    searchBackButton->setObjectName(QStringLiteral("searchBackButton"));
    // The animals found take the keys once the member has been told the search is done.
    connect(search, &AnimalSearchPage::searchDone, foundGrid, qOverload<>(&QWidget::setFocus));
}

void PlannedMatingDialog::buildChartPage()
{
    // The chart page holds a column of action buttons on the left and the chart with its results
    // on the right.
    chartPage = pages->addPage(QStringLiteral("chartPage"));
    printButton = button(QStringLiteral("Imp&rimir"), QStringLiteral("printButton"), chartPage);
    pdfButton = button(QStringLiteral("&Salvar em PDF"), QStringLiteral("pdfButton"), chartPage);
    backButton = button(QStringLiteral("V&oltar"), QStringLiteral("backButton"), chartPage);
    auto *strip = new QVBoxLayout;
    strip->addWidget(printButton);
    strip->addWidget(pdfButton);
    strip->addWidget(backButton);
    strip->addStretch();

    // The chart draws the nodes of the pedigree table.
    chart = pedigreechart::create(pedigree, QStringLiteral("Pedigree do produto"), chartPage);

    inbreedingLabel = resultLabel(QStringLiteral("inbreedingLabel"), chartPage);
    // Rich text, because repeatedAncestorsHtml gives HTML.
    inbreedingLabel->setTextFormat(Qt::RichText);
    coefficientLabel = resultLabel(QStringLiteral("coefficientLabel"), chartPage);
    nickLabel = resultLabel(QStringLiteral("nickLabel"), chartPage);
    stallionFiguresLabel = resultLabel(QStringLiteral("stallionFiguresLabel"), chartPage);
    auto *inbreeding = new QHBoxLayout;
    // The repeated ancestors take three parts of the width and the coefficients two.
    inbreeding->addWidget(inbreedingLabel, 3);
    inbreeding->addWidget(coefficientLabel, 2);

    auto *chartColumn = new QVBoxLayout;
    chartColumn->addWidget(chart, 1);
    chartColumn->addLayout(inbreeding);
    chartColumn->addWidget(nickLabel);
    chartColumn->addWidget(stallionFiguresLabel);
    auto *layout = new QHBoxLayout(chartPage);
    layout->addLayout(strip);
    layout->addLayout(chartColumn, 1);
}

// ---- choosing the stallion and the mare -------------------------------------------------

void PlannedMatingDialog::findStallion()
{
    openSearch(SearchTarget::Stallion);
}

void PlannedMatingDialog::findMare()
{
    openSearch(SearchTarget::Mare);
}

void PlannedMatingDialog::openSearch(SearchTarget target)
{
    // Remembered so returnFromSearch knows which label and button to use; the search is limited to
    // males for a stallion and to females for a mare.
    m_searchTarget = target;
    animalSearch->setSex(target == SearchTarget::Stallion ? AnimalSearchPage::Sex::Male
                                                          : AnimalSearchPage::Sex::Female);
    animalSearch->open();
}

void PlannedMatingDialog::searchAnimals()
{
    animalSearch->search();
}

void PlannedMatingDialog::returnFromSearch()
{
    (m_searchTarget == SearchTarget::Stallion ? stallionLabel : mareLabel)->setText(animalSearch->chosenText());
    pages->showPage(choicePage);
    (m_searchTarget == SearchTarget::Stallion ? findStallionButton : findMareButton)->setFocus();
}

void PlannedMatingDialog::listMares()
{
    // With no farm chosen the list keeps the mares it showed.
    const QString farm = farmChooser->value();
    if (farm.isEmpty())
        return;
    // The farm's mares in reproduction, as the covering and birth forms list them.
    mares->close();
    // Female by the first letter of sexo, alive, with a reproduction date and not withdrawn,
    // ordered by name.
    mares->setCommandText(
        QStringLiteral("select nome,inscr_ani,sexo,dt_nasc from zqanimal where inscr_pro=") + sqlQuoted(farm) +
        QStringLiteral(" and substring(sexo,1,1)='F' and (dt_morte is null) and (dt_reprod is not null) and "
                       "(dt_afast is null) order by nome"));
    mares->open();
}

void PlannedMatingDialog::chooseListedMare()
{
    // With no farm listed yet, or a farm without such mares, the mare label keeps its pick.
    if (!mares->isActive() || mares->isEmpty())
        return;
    mareLabel->setText(animalchoice::textOf(*mares));
}

QString PlannedMatingDialog::chosenAnimal(const QLabel *label, const QString &missing)
{
    // animalchoice reads the registration number back from the label and is given the message for
    // a missing pick; showMating takes an empty result as no choice.
    return animalchoice::registrationNumber(label, m_session.dialogs(), missing);
}

// ---- the planned foal ------------------------------------------------------------------

void PlannedMatingDialog::showMating()
{
    // Both choices are checked, so the member hears of both that are missing.
    const QString stallion = chosenAnimal(stallionLabel, QStringLiteral("Escolha um Garanhão"));
    const QString mare = chosenAnimal(mareLabel, QStringLiteral("Escolha uma Égua"));
    // With either pick missing nothing changes, and the last mating's chart and results stay.
    if (stallion.isEmpty() || mare.isEmpty())
        return;
    // Kept for showInbreeding, which computes the all-generations coefficient for these two.
    m_stallion = stallion;
    m_mare = mare;
    // The names feed the root's text and the nick lines.
    const QString stallionName = chosenName(stallionLabel);
    const QString mareName = chosenName(mareLabel);

    // A new tree; the page is painted before the queries block the window.
    pedigree->emptyDataSet();
    // The last mating's results are dropped before anything loads, so a failed run prints no stale
    // marks.
    repeatedAncestors.clear();
    for (QLabel *label : {inbreedingLabel, coefficientLabel, nickLabel, stallionFiguresLabel})
        label->clear();
    pages->showPage(chartPage);
    // repaint paints at once, unlike update, which would wait for the event loop the queries hold
    // up.
    chartPage->repaint();

    try {
        // The stallion's and the mare's ancestors to the foal's fifth generation, in one query;
        // the foal is node 1, the stallion its sire, the mare its dam.
        Ancestry fiveGenerations;
        // Four generations behind each parent, ParentsGenerations, give the foal its five.
        fiveGenerations.load(*ancestryQuery, {stallion, mare}, ParentsGenerations);
        // Kept for the print title as well as the tree's root.
        m_foalText = QStringLiteral(" PRODUTO DE %1 X %2").arg(stallionName, mareName);
        pedigreetree::fill(*pedigree, fiveGenerations, QString(), m_foalText, stallion, mare);
        const AncestorRecord *mareRecord = fiveGenerations.find(mare);
        // The nick needs the mare's sire: only when her record is found and isRecordedParent
        // accepts its sire; otherwise maresSire stays empty and showNick says the sire is not on
        // record.
        maresSire = mareRecord && isRecordedParent(mareRecord->sire) ? mareRecord->sire.trimmed() : QString();

        // Every generation behind the two, for the coefficient of inbreeding.
        Ancestry allGenerations;
        // The same query set is loaded a second time, now with no limit on depth.
        allGenerations.load(*ancestryQuery, {stallion, mare}, Ancestry::AllGenerations);
        showInbreeding(allGenerations);

        // All the stallion's foals with their race entries, in one query: the nick is the part
        // of them out of daughters of the mare's sire.
        SelectionRaces offspring;
        offspring.load(*offspringEntries, AnimalSelection::offspring(stallion));
        // With an empty maresSire the cross's figures are still computed, but showNick does not
        // show them.
        nick = Nick::of(offspring, maresSire);
        showNick(stallionName);
    } catch (...) {
        // The application shows the server's message; the member is back at his choices.
        pedigree->emptyDataSet();
        pages->showPage(choicePage);
        // Rethrown so the caller shows the error; the chart is not rebuilt and the labels stay
        // cleared.
        throw;
    }

    // Reached only when every query succeeded; the foal's node is selected and the chart takes the
    // keys.
    chart->rebuild();
    chart->setSelectedKey(1);
    chart->setFocus();
}

void PlannedMatingDialog::showInbreeding(const Ancestry &allGenerations)
{
    // The repeated ancestors and the five-generation coefficient come from the filled tree; the
    // all-generations coefficient comes from the full ancestry and the pair set in showMating.
    repeatedAncestors = findRepeatedAncestors(*pedigree);
    markRepeatedAncestors(*chart, repeatedAncestors);
    inbreedingLabel->setText(repeatedAncestorsHtml(repeatedAncestors));
    fiveGenerationCoefficient = pedigreetree::fiveGenerationCoefficient(*pedigree);
    allGenerationsCoefficient = pedigreetree::coefficientOfMating(allGenerations, m_stallion, m_mare);
    coefficientLabel->setText(pedigreetree::coefficientText(fiveGenerationCoefficient, allGenerationsCoefficient));
}

void PlannedMatingDialog::showNick(const QString &stallionName)
{
    // The mare's sire's name is read from the tree row whose ID is 6, because maresSire holds only
    // his registration number; with no such row the name is empty.
    const QString maresSireName = [&] {
        for (int row = 0; row < pedigree->recordCount(); ++row)
            if (pedigree->valueAt(row, pedigree->fieldIndex(QStringLiteral("ID"))).toInt() == 6)
                return pedigree->valueAt(row, pedigree->fieldIndex(QStringLiteral("nome"))).toString().trimmed();
        return QString();
    }();
    // Which text shows depends on maresSire, the registration number, not on whether a name was
    // found.
    nickLabel->setText(maresSire.isEmpty()
                           ? QStringLiteral("Nick: o pai da égua não está cadastrado.")
                           : QStringLiteral("Nick %1 × filhas de %2 — %3")
                                 .arg(stallionName, maresSireName, Nick::figuresText(nick.crossFoals, nick.cross)));
    // The stallion's figures over all his foals show whether or not the mare's sire is on record.
    stallionFiguresLabel->setText(QStringLiteral("Garanhão %1, filhos de todas as éguas — %2")
                                      .arg(stallionName, Nick::figuresText(nick.stallionFoals, nick.stallion)));
}

// ---- printing -------------------------------------------------------------------------

zav::OrgChartPrinter PlannedMatingDialog::printer() const
{
    // The printed header repeats the foal's text and both choice labels; the legend pairs the
    // repeated ancestors with the coefficient text as shown on the page.
    return pedigreechart::printer(
        *chart,
        {QStringLiteral("Acasalamento Planejado:") + m_foalText, QStringLiteral("Garanhão: ") + stallionLabel->text(),
         QStringLiteral("Égua: ") + mareLabel->text()},
        repeatedAncestorsLegend(repeatedAncestors, coefficientLabel->text()), QStringLiteral("Acasalamento Planejado"));
}

void PlannedMatingDialog::printMating()
{
    // Goes through m_preview, so a replaced callback receives the printer instead of a preview
    // window.
    m_preview(printer());
}

void PlannedMatingDialog::saveMatingPdf()
{
    QString file = m_session.dialogs()->saveFile(QStringLiteral("Salvar o acasalamento planejado em PDF"));
    // A cancelled dialog writes nothing and says nothing.
    if (file.isEmpty())
        return;
    // The extension is added only when missing in any case: "plano" becomes "plano.pdf", while
    // "plano.PDF" stays as typed.
    if (!file.endsWith(QLatin1String(".pdf"), Qt::CaseInsensitive))
        file += QLatin1String(".pdf");
    QString error;
    // On failure the member sees a short message, with the file and the printer's error as detail.
    if (!printer().printToPdf(file, &error))
        m_session.dialogs()->error(QStringLiteral("Não foi possível salvar o acasalamento planejado em PDF. "
                                                  "Escolha outra pasta e tente de novo."),
                                   file + QStringLiteral(": ") + error);
}

void PlannedMatingDialog::showChoices()
{
    pages->showPage(choicePage);
    // The focus goes to the button that shows the mating again, so the member can change a pick
    // and redo it.
    showMatingButton->setFocus();
}
