#include "pedigreedialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMap>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>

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
using zav::ClientDataSet;
using zav::wire::FieldDef;
using zav::wire::FieldType;

namespace {

constexpr int Generations = 5;
const QString kNoParent = QStringLiteral("0.000000");

// Pale fills that keep black text readable, one for each repeated ancestor in turn.
const QColor kMarks[] = {QColor(0xFF, 0xC8, 0x70), QColor(0x8F, 0xD3, 0xFF), QColor(0xA8, 0xE6, 0xA1),
                         QColor(0xF7, 0xA8, 0xC8), QColor(0xC9, 0xB3, 0xFF), QColor(0xFF, 0xF0, 0x7A),
                         QColor(0x86, 0xE0, 0xD8), QColor(0xE0, 0xB9, 0x90)};

// The fill of the index-th repeated ancestor: the chosen ones first, then, for a pedigree
// with more, each next one turned by the golden angle round the colour wheel in one of four
// pale shades, so that no two ancestors of a tree share a colour.
QColor markColour(qsizetype index)
{
    constexpr auto chosen = qsizetype(std::size(kMarks));
    if (index < chosen)
        return kMarks[index];
    const qsizetype n = index - chosen;
    const qreal hue = std::fmod(qreal(n) * 137.508 + 170, 360) / 360;
    const qreal saturation = (n % 2 ? 150 : 90) / 255.0;
    const qreal value = ((n / 2) % 2 ? 220 : 250) / 255.0;
    return QColor::fromHsvF(float(hue), float(saturation), float(value)).toRgb();
}

QPushButton *button(const QString &text, const QString &objectName, QWidget *parent)
{
    auto *b = new QPushButton(text, parent);
    b->setObjectName(objectName);
    return b;
}

ClientDataSet *memoryTable(QObject *owner, const QString &objectName, const QList<FieldDef> &fields)
{
    auto *table = new ClientDataSet(owner);
    table->setObjectName(objectName);
    table->setFieldDefs(fields);
    table->createDataSet();
    return table;
}

// Node n's generation: the animal is 0, its parents (2 and 3) 1, and so on.
int generationOf(int node)
{
    int generation = 0;
    while (node > 1) {
        node /= 2;
        ++generation;
    }
    return generation;
}

} // namespace

QString PedigreeDialog::RepeatedAncestor::description() const
{
    QStringList numbers;
    for (int generation : generations)
        numbers << QString::number(generation);
    return name + QLatin1Char(' ') + numbers.join(QChar(0x00D7));
}

PedigreeDialog::PedigreeDialog(RegistrySession &session, QWidget *parent) : QDialog(parent), m_session(session)
{
    setObjectName(QStringLiteral("pedigreeDialog"));
    setWindowTitle(QStringLiteral("Pedigree"));

    animals = session.createDataSet(this, QStringLiteral("animals"), QStringLiteral("daseprdin1"),
                                    QStringLiteral("select nome,inscr_ani,sexo,dt_nasc from zqanimal where 0=1"));
    animalRecord = session.createDataSet(this, QStringLiteral("animalRecord"), QStringLiteral("daseprdin2"));
    pedigree = memoryTable(this, QStringLiteral("pedigree"),
                           {{QStringLiteral("inscr_ani"), FieldType::String, 8},
                            {QStringLiteral("nome"), FieldType::String, 50},
                            {QStringLiteral("parent"), FieldType::Integer},
                            {QStringLiteral("ID"), FieldType::Integer}});
    currentGeneration = memoryTable(this, QStringLiteral("currentGeneration"),
                                    {{QStringLiteral("inscri_ani"), FieldType::String, 8},
                                     {QStringLiteral("nome"), FieldType::String, 50},
                                     {QStringLiteral("ID"), FieldType::Integer}});
    nextGeneration = memoryTable(this, QStringLiteral("nextGeneration"),
                                 {{QStringLiteral("inscr_ani"), FieldType::String, 8},
                                  {QStringLiteral("nome"), FieldType::String, 50},
                                  {QStringLiteral("ID"), FieldType::Integer}});

    pages = new zav::PageControl(this);
    pages->setObjectName(QStringLiteral("pages"));
    buildAnimalsPage();
    buildChartPage();
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(pages);

    m_preview = [this](const zav::OrgChartPrinter &printer) {
        printer.preview(this);
    };

    connect(farmChooser, &zav::FarmChooser::farmClicked, this, &PedigreeDialog::listAnimals);
    // A double click, or Enter, on an animal.
    connect(animalsGrid, &QAbstractItemView::activated, this, &PedigreeDialog::showPedigree);
    connect(printButton, &QPushButton::clicked, this, &PedigreeDialog::printPedigree);
    connect(backButton, &QPushButton::clicked, this, &PedigreeDialog::showAnimals);
    resize(1220, 740);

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

    chart = new zav::OrgChart(chartPage);
    chart->setObjectName(QStringLiteral("chart"));
    chart->setAccessibleName(QStringLiteral("Pedigree"));
    chart->setNodeSize(QSize(160, 16));
    chart->setIndents(2, 2);
    chart->setDataSet(pedigree, QStringLiteral("ID"), QStringLiteral("parent"), QStringLiteral("nome"));
    inbreedingLabel = new QLabel(chartPage);
    inbreedingLabel->setObjectName(QStringLiteral("inbreedingLabel"));
    inbreedingLabel->setTextFormat(Qt::RichText);
    inbreedingLabel->setWordWrap(true);

    auto *chartColumn = new QVBoxLayout;
    chartColumn->addWidget(chart, 1);
    chartColumn->addWidget(inbreedingLabel);
    auto *layout = new QHBoxLayout(chartPage);
    layout->addLayout(strip);
    layout->addLayout(chartColumn, 1);
}

void PedigreeDialog::listAnimals()
{
    const QString farm = farmChooser->value();
    if (farm.isEmpty())
        return;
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

    // A new tree from empty tables; the page is painted before the lookups block the window.
    pedigree->emptyDataSet();
    repeatedAncestors.clear();
    inbreedingLabel->clear();
    pages->showPage(chartPage);
    chartPage->repaint();

    // The animal is node 1, the root.
    m_lastNode = 1;
    pedigree->emptyDataSet();
    const QString rootCode = animals->fieldByName(QStringLiteral("INSCR_ANI")).asString();
    const QString rootText = QStringLiteral(" ") + animals->fieldByName(QStringLiteral("NOME")).asString();
    appendNode(1, rootCode, rootText, QVariant());

    // Its parents are looked up first.
    currentGeneration->emptyDataSet();
    currentGeneration->append();
    currentGeneration->fieldByName(QStringLiteral("ID")).setValue(1);
    currentGeneration->fieldByName(QStringLiteral("inscri_ani")).setValue(rootCode);
    currentGeneration->fieldByName(QStringLiteral("nome")).setValue(QStringLiteral(" ") + rootText);
    currentGeneration->post();
    nextGeneration->emptyDataSet();

    for (int generation = 0; generation < Generations; ++generation)
        addGeneration();

    markRepeatedAncestors();
    chart->rebuild();
    chart->setSelectedKey(1);
    chart->setFocus();
}

// Appends the parents of every animal of the current generation, sire before dam, as the
// next generation; the next generation then becomes the current one.
void PedigreeDialog::addGeneration()
{
    nextGeneration->emptyDataSet();
    for (currentGeneration->first(); !currentGeneration->eof(); currentGeneration->next()) {
        const qint64 child = currentGeneration->fieldByName(QStringLiteral("ID")).asInteger();
        lookUpAnimal(currentGeneration->fieldByName(QStringLiteral("inscri_ani")).asString());
        const QString dam = animalRecord->fieldByName(QStringLiteral("INSCR_MAE")).asString();
        const QString sire = animalRecord->fieldByName(QStringLiteral("INSCR_PAI")).asString();
        addParent(sire, child, QStringLiteral(" Não Cadastrado "));
        addParent(dam, child, QStringLiteral(" Não Cadstrado"));
    }

    currentGeneration->emptyDataSet();
    for (nextGeneration->first(); !nextGeneration->eof(); nextGeneration->next()) {
        currentGeneration->append();
        currentGeneration->fieldByName(QStringLiteral("ID"))
            .setValue(nextGeneration->fieldByName(QStringLiteral("ID")).value());
        currentGeneration->fieldByName(QStringLiteral("inscri_ani"))
            .setValue(nextGeneration->fieldByName(QStringLiteral("inscr_ani")).value());
        currentGeneration->fieldByName(QStringLiteral("nome"))
            .setValue(nextGeneration->fieldByName(QStringLiteral("nome")).value());
        currentGeneration->post();
    }
}

// A parent takes the next node number. A recorded parent is named from its own record; an
// unrecorded one ("0.000000" or no code) gets the side's text, and still enters the next
// generation with the code as it was read.
void PedigreeDialog::addParent(const QString &code, qint64 childNode, const QString &unrecordedText)
{
    ++m_lastNode;
    QString text = unrecordedText;
    // A CHAR column may bring an empty code as blanks.
    if (code != kNoParent && !code.trimmed().isEmpty()) {
        lookUpAnimal(code);
        text = QStringLiteral(" ") + animalRecord->fieldByName(QStringLiteral("NOME")).asString();
    }
    nextGeneration->append();
    nextGeneration->fieldByName(QStringLiteral("inscr_ani")).setValue(code);
    nextGeneration->fieldByName(QStringLiteral("nome")).setValue(text);
    nextGeneration->fieldByName(QStringLiteral("ID")).setValue(m_lastNode);
    nextGeneration->post();
    appendNode(m_lastNode, code, text, childNode);
}

void PedigreeDialog::lookUpAnimal(const QString &code)
{
    animalRecord->close();
    animalRecord->setCommandText(QStringLiteral("SELECT * from zqANIMAL WHERE INSCR_ANI=") + sqlQuoted(code));
    animalRecord->open();
}

void PedigreeDialog::appendNode(qint64 node, const QString &code, const QString &text, const QVariant &parentNode)
{
    pedigree->append();
    pedigree->fieldByName(QStringLiteral("ID")).setValue(node);
    pedigree->fieldByName(QStringLiteral("inscr_ani")).setValue(code);
    pedigree->fieldByName(QStringLiteral("nome")).setValue(text);
    pedigree->fieldByName(QStringLiteral("parent")).setValue(parentNode);
    pedigree->post();
}

// An ancestor met more than once (inbreeding) gets one colour on every appearance, and the
// line under the chart names it with its generations, as breeders write it ("3×4").
void PedigreeDialog::markRepeatedAncestors()
{
    chart->clearNodeColours();
    QMap<QString, RepeatedAncestor> byCode;
    QStringList order; // by first appearance
    const int codeField = pedigree->fieldIndex(QStringLiteral("inscr_ani"));
    const int textField = pedigree->fieldIndex(QStringLiteral("nome"));
    const int idField = pedigree->fieldIndex(QStringLiteral("ID"));
    for (int row = 0; row < pedigree->recordCount(); ++row) {
        const int node = pedigree->valueAt(row, idField).toInt();
        const QString code = pedigree->valueAt(row, codeField).toString().trimmed();
        if (node == 1 || code.isEmpty() || code == kNoParent)
            continue;
        RepeatedAncestor &ancestor = byCode[code];
        if (ancestor.nodes.isEmpty()) {
            order << code;
            ancestor.registrationNumber = code;
            ancestor.name = pedigree->valueAt(row, textField).toString().trimmed();
            if (ancestor.name.isEmpty())
                ancestor.name = code;
        }
        ancestor.nodes << node;
        ancestor.generations << generationOf(node);
    }

    QStringList parts;
    for (const QString &code : std::as_const(order)) {
        RepeatedAncestor ancestor = byCode.value(code);
        if (ancestor.nodes.size() < 2)
            continue;
        std::sort(ancestor.generations.begin(), ancestor.generations.end());
        ancestor.colour = markColour(repeatedAncestors.size());
        for (int node : std::as_const(ancestor.nodes))
            chart->setNodeColour(node, ancestor.colour);
        parts << QStringLiteral("<span style=\"background-color:%1\">&nbsp;%2&nbsp;</span>")
                     .arg(ancestor.colour.name(), ancestor.description().toHtmlEscaped());
        repeatedAncestors << ancestor;
    }
    inbreedingLabel->setText(parts.isEmpty()
                                 ? QStringLiteral("Nenhum ancestral se repete nas cinco gerações.")
                                 : QStringLiteral("Consanguinidade: ") + parts.join(QStringLiteral("&nbsp; ")));
}

void PedigreeDialog::printPedigree()
{
    // The whole tree goes on paper, also the branches the member closed.
    chart->expandAll();

    zav::OrgChartPrinter printer(*chart);
    printer.setPageSize(QPageSize(QPageSize::A4));
    printer.setOrientation(QPageLayout::Landscape);
    printer.setMargins(QMarginsF(12.7, 27, 12.7, 12.7));
    printer.setHeaderMargin(6.35);
    printer.setFooterMargin(6.35);
    printer.setHeaderFont(QFont(QStringLiteral("Tahoma"), 10, QFont::Bold));
    // The animal described is the list's current row, the one double-clicked.
    printer.setHeaderLines(
        {QStringLiteral("Pedigree: ") + animals->fieldByName(QStringLiteral("NOME")).asString(),
         QStringLiteral("Sexo: ") + animals->fieldByName(QStringLiteral("SEXO")).asString(),
         QStringLiteral("Data Nascimento: ") +
             animals->fieldByName(QStringLiteral("DT_NASC")).asDateTime().toString(QStringLiteral("dd-MM-yyyy"))});
    QList<zav::OrgChartLegendEntry> legend;
    for (const RepeatedAncestor &ancestor : std::as_const(repeatedAncestors))
        legend.append({ancestor.colour, ancestor.description()});
    if (!legend.isEmpty())
        legend.prepend({QColor(), QStringLiteral("Consanguinidade:")});
    printer.setLegend(legend);
    printer.setDocumentTitle(QStringLiteral("Pedigree"));
    m_preview(printer);
}

void PedigreeDialog::showAnimals()
{
    pages->showPage(animalsPage);
    animalsGrid->setFocus();
}
