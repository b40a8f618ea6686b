/*
 * Runs the crossing analysis. The member picks a stallion and a maternal grandsire through the
 * shared male search page. One of three analyses then loads the selected animals, counts each
 * one's starts, wins and placings by class from a single query of race entries, and, for the
 * crossing, also counts the stallion over all his offspring. Four server datasets feed two local
 * ones, with placedRaces a detail of analysedAnimals by registration number. A page control
 * switches between the main, search and waiting pages, the last repainted by hand while blocking
 * queries run.
 */
#include "crossinganalysisdialog.h"

#include <QElapsedTimer>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QVBoxLayout>

#include "animalchoice.h"
#include "animalsearchpage.h"
#include "platform/dataset/clientdataset.h"
#include "platform/dataset/datagrid.h"
#include "platform/dataset/displayformat.h"
#include "platform/dataset/fieldeditors.h"
#include "platform/remote/wire.h"
#include "platform/ui/buddylabel.h"
#include "platform/ui/pagecontrol.h"
#include "platform/ui/waitingpage.h"
#include "session/registrysession.h"
#include "session/registrytext.h"

using zav::buddyLabel;
using zav::ClientDataSet;
using zav::wire::FieldDef;
using zav::wire::FieldType;

namespace {

// The mask every counter box formats its value with.
const QString kCounterMask = QStringLiteral("###,##0");
// Prefix of the waiting page's step line while one animal's entries are walked; the animal's name
// follows it.
const QString kRacesOfAnimal = QStringLiteral("Pesquisando as Provas do Animal: ");

// The fifteen counters of an analysed animal, in the order of its row.
const QStringList kCounterFields = {"vit",   "vitl",  "vitg1", "vitg2",  "vitg3",  "col",    "coll", "colg1",
                                    "colg2", "colg3", "apre",  "apreg1", "apreg2", "apreg3", "aprel"};

// Every main-page button is made here, so none of them takes Enter away from the name box on the
// search page.
QPushButton *button(const QString &text, const QString &objectName, QWidget *parent)
{
    auto *b = new QPushButton(text, parent);
    b->setObjectName(objectName);
    // Enter in the name box runs the search; it must not also press a button.
    b->setAutoDefault(false);
    return b;
}

// A read-only box showing one counter of the current animal as "###,##0".
QLineEdit *counterBox(ClientDataSet *animals, const QString &field, const QString &accessibleName, QWidget *parent)
{
    auto *box = new QLineEdit(parent);
    box->setObjectName(field + QStringLiteral("Box"));
    box->setAccessibleName(accessibleName);
    box->setReadOnly(true);
    box->setAlignment(Qt::AlignRight);
    box->setMaximumWidth(70);
    // Each refresh of the link, carrying the field's value, rewrites the box's text through the
    // counter mask; the box itself is never edited.
    auto *link = new zav::FieldLink(animals, field, box, true);
    QObject::connect(link, &zav::FieldLink::refresh, box,
                     [box](const QVariant &value) { box->setText(zav::formatForDisplay(value, kCounterMask)); });
    return box;
}

// Two-digit racecourse codes to names; any other code, padded or unknown, gives an empty name,
// which then shows empty in the nom_hip column.
QString racecourseName(const QString &code)
{
    if (code == QLatin1String("01"))
        return QStringLiteral("Cristal");
    if (code == QLatin1String("02"))
        return QStringLiteral("Gávea");
    if (code == QLatin1String("03"))
        return QStringLiteral("Cidade Jardim");
    if (code == QLatin1String("04"))
        return QStringLiteral("Tarumã");
    return QString();
}

} // namespace

CrossingAnalysisDialog::CrossingAnalysisDialog(RegistrySession &session, QWidget *parent)
    : QDialog(parent), m_session(session)
{
    setObjectName(QStringLiteral("crossingAnalysisDialog"));
    setWindowTitle(QStringLiteral("Cruzamentos"));

    // The four datasets the session provides for server queries: males for the name search,
    // selectedAnimals for the animals of an analysis, and the two whose race entries
    // SelectionRaces loads.
    males = session.createDataSet(this, QStringLiteral("males"), QStringLiteral("daseprdin1"));
    selectedAnimals = session.createDataSet(this, QStringLiteral("selectedAnimals"), QStringLiteral("daseprdin2"));
    selectionEntries = session.createDataSet(this, QStringLiteral("selectionEntries"), QStringLiteral("daseprdin3"));
    offspringEntries = session.createDataSet(this, QStringLiteral("offspringEntries"), QStringLiteral("daseprdin5"));

    // The results live only here: one row per animal, and its placed races as a detail
    // ordered by placing.
    analysedAnimals = new ClientDataSet(this);
    analysedAnimals->setObjectName(QStringLiteral("analysedAnimals"));
    // Strings carry their lengths; the eight characters of inscr_ani match the eight that
    // animalchoice reads back from a label.
    QList<FieldDef> animalFields{{QStringLiteral("inscr_ani"), FieldType::String, 8},
                                 {QStringLiteral("nome"), FieldType::String, 25},
                                 {QStringLiteral("sexo"), FieldType::String, 5},
                                 {QStringLiteral("dt_nasc"), FieldType::DateTime},
                                 {QStringLiteral("dt_morte"), FieldType::DateTime}};
    // The fifteen counters are appended as integers in kCounterFields order, the same order
    // storeCounters writes them in.
    for (const QString &counter : kCounterFields)
        animalFields.append({counter, FieldType::Integer});
    analysedAnimals->setFieldDefs(animalFields);
    analysedAnimals->createDataSet();

    placedRaces = new ClientDataSet(this);
    placedRaces->setObjectName(QStringLiteral("placedRaces"));
    placedRaces->setFieldDefs({{QStringLiteral("inscr_ani"), FieldType::String, 8},
                               {QStringLiteral("colocacao"), FieldType::String, 2},
                               {QStringLiteral("nom_hip"), FieldType::String, 15},
                               {QStringLiteral("hipodromo"), FieldType::String, 2},
                               {QStringLiteral("tipo"), FieldType::String, 20},
                               {QStringLiteral("listed"), FieldType::String, 5},
                               {QStringLiteral("nome_prova"), FieldType::String, 150},
                               {QStringLiteral("dt_reuniao"), FieldType::DateTime}});
    placedRaces->createDataSet();
    // The detail rows are kept by animal and then by the placing as text.
    placedRaces->setIndexFieldNames(QStringLiteral("inscr_ani;colocacao"));
    // Linked by inscr_ani to analysedAnimals, so the races grid follows the current animal of the
    // animals grid.
    placedRaces->setMasterSource(analysedAnimals, QStringLiteral("inscr_ani"), QStringLiteral("inscr_ani"));

    pages = new zav::PageControl(this);
    pages->setObjectName(QStringLiteral("pages"));
    // Built after the datasets, because the result panel's grids and counter boxes bind to them,
    // and before the connects below, which need the buttons, name box and "Voltar" these steps
    // create.
    mainPage = buildMainPage();
    searchPage = buildSearchPage();
    buildWaitingPage();
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(pages);

    connect(findStallionButton, &QPushButton::clicked, this, &CrossingAnalysisDialog::findStallion);
    connect(findGrandsireButton, &QPushButton::clicked, this, &CrossingAnalysisDialog::findGrandsire);
    connect(maleNameEdit, &QLineEdit::returnPressed, this, &CrossingAnalysisDialog::searchMales);
    connect(backButton, &QPushButton::clicked, this, &CrossingAnalysisDialog::returnFromSearch);
    connect(analyseCrossingButton, &QPushButton::clicked, this, &CrossingAnalysisDialog::analyseCrossing);
    connect(analyseGrandchildrenButton, &QPushButton::clicked, this, &CrossingAnalysisDialog::analyseGrandchildren);
    connect(analyseOffspringButton, &QPushButton::clicked, this, &CrossingAnalysisDialog::analyseOffspring);
    resize(1000, 680);

    // The page "Voltar" returns to; openSearch sets it to the main page again before each search.
    m_returnPage = mainPage;
    pages->showPage(mainPage);
}

QWidget *CrossingAnalysisDialog::buildMainPage()
{
    QWidget *page = pages->addPage(QStringLiteral("mainPage"));
    findStallionButton = button(QStringLiteral("Localizar &Garanhão"), QStringLiteral("findStallionButton"), page);
    findGrandsireButton = button(QStringLiteral("Localizar Avô &Materno"), QStringLiteral("findGrandsireButton"), page);
    stallionLabel = new QLabel(animalchoice::NoChoice, page);
    stallionLabel->setObjectName(QStringLiteral("stallionLabel"));
    grandsireLabel = new QLabel(animalchoice::NoChoice, page);
    grandsireLabel->setObjectName(QStringLiteral("grandsireLabel"));
    for (QLabel *chosen : {stallionLabel, grandsireLabel}) {
        QFont bold = chosen->font();
        bold.setBold(true);
        chosen->setFont(bold);
    }
    auto *choices = new QGridLayout;
    choices->addWidget(findStallionButton, 0, 0);
    choices->addWidget(buddyLabel(QStringLiteral("Garanhão Selecionado:"), stallionLabel, page), 0, 1);
    choices->addWidget(stallionLabel, 0, 2);
    choices->addWidget(findGrandsireButton, 1, 0);
    choices->addWidget(buddyLabel(QStringLiteral("Avô Materno Selecionado:"), grandsireLabel, page), 1, 1);
    choices->addWidget(grandsireLabel, 1, 2);
    // Only the label column stretches, so long animal names get the spare width.
    choices->setColumnStretch(2, 1);

    analyseCrossingButton =
        button(QStringLiteral("&Verificar os Cruzamentos"), QStringLiteral("analyseCrossingButton"), page);
    analyseGrandchildrenButton = button(QStringLiteral("Verificar Somente os &Netos do Avô Materno"),
                                        QStringLiteral("analyseGrandchildrenButton"), page);
    analyseOffspringButton = button(QStringLiteral("Verificar Somente os &Filhos do Garanhão"),
                                    QStringLiteral("analyseOffspringButton"), page);
    auto *analyses = new QHBoxLayout;
    analyses->addWidget(analyseCrossingButton);
    analyses->addWidget(analyseGrandchildrenButton);
    analyses->addWidget(analyseOffspringButton);
    analyses->addStretch();

    resultPanel = buildResultPanel(page);
    // Hidden until an analysis succeeds; openSearch and a failing analysis hide it again.
    resultPanel->setVisible(false);

    auto *layout = new QVBoxLayout(page);
    layout->addLayout(choices);
    layout->addLayout(analyses);
    layout->addWidget(resultPanel, 1);
    layout->addStretch();
    return page;
}

QWidget *CrossingAnalysisDialog::buildResultPanel(QWidget *parent)
{
    auto *panel = new QWidget(parent);
    panel->setObjectName(QStringLiteral("resultPanel"));

    animalsGrid = new zav::DataGrid(analysedAnimals,
                                    {{QStringLiteral("Nome"), QStringLiteral("nome")},
                                     {QStringLiteral("Sexo"), QStringLiteral("sexo")},
                                     {QStringLiteral("Dt.Nasc."), QStringLiteral("dt_nasc")},
                                     {QStringLiteral("Dt.Morte"), QStringLiteral("dt_morte")}},
                                    panel);
    animalsGrid->setCountNouns(QStringLiteral("animal"), QStringLiteral("animais"));
    animalsGrid->setObjectName(QStringLiteral("animalsGrid"));
    animalsGrid->setAccessibleName(QStringLiteral("Animais"));

    // The current animal's figures: starts, wins and placings by class.
    auto *counters = new QGridLayout;
    // Column c + 1 holds class c; column 0 is left for the row captions.
    const QStringList classes{QStringLiteral("G 1"), QStringLiteral("G 2"), QStringLiteral("G 3"), QStringLiteral("L"),
                              QStringLiteral("Total (incluindo as provas comuns)")};
    for (int c = 0; c < classes.size(); ++c) {
        auto *header = new QLabel(classes.at(c), panel);
        header->setAlignment(Qt::AlignCenter);
        header->setWordWrap(true);
        counters->addWidget(header, 0, c + 1);
    }
    struct CounterRow
    {
        QString caption;
        QStringList fields; // G 1, G 2, G 3, L, total
    };
    // Each row lists its fields in header order, G 1 to total, which differs from kCounterFields
    // order; only the field names link the two lists.
    const QList<CounterRow> rows{
        {QStringLiteral("Apresentações:"), {"apreg1", "apreg2", "apreg3", "aprel", "apre"}},
        {QStringLiteral("Vitórias:"), {"vitg1", "vitg2", "vitg3", "vitl", "vit"}},
        {QStringLiteral("Colocações:"), {"colg1", "colg2", "colg3", "coll", "col"}},
    };
    for (int r = 0; r < rows.size(); ++r) {
        const CounterRow &row = rows.at(r);
        QList<QLineEdit *> boxes;
        for (int c = 0; c < row.fields.size(); ++c) {
            // The accessible name drops the caption's colon and adds the class: "Vitórias:" and "G
            // 1" give "Vitórias G 1".
            QLineEdit *box = counterBox(analysedAnimals, row.fields.at(c),
                                        row.caption.chopped(1) + QLatin1Char(' ') + classes.at(c), panel);
            counters->addWidget(box, r + 1, c + 1);
            boxes << box;
            // Three rows of five give fifteen boxes, one for each counter field.
            counterBoxes << box;
        }
        // Each caption is the buddy of its row's first box, the G 1 column.
        counters->addWidget(buddyLabel(row.caption, boxes.first(), panel), r + 1, 0);
    }

    // Beyond the animal's own figures: how the whole selection did, against the stallion
    // over all his offspring, and how long the analysis took.
    selectionRatesLabel = new QLabel(panel);
    selectionRatesLabel->setObjectName(QStringLiteral("selectionRatesLabel"));
    stallionRatesLabel = new QLabel(panel);
    stallionRatesLabel->setObjectName(QStringLiteral("stallionRatesLabel"));
    elapsedLabel = new QLabel(panel);
    elapsedLabel->setObjectName(QStringLiteral("elapsedLabel"));
    // Selectable so the member can copy the figures and the time.
    for (QLabel *label : {selectionRatesLabel, stallionRatesLabel, elapsedLabel}) {
        label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        label->setWordWrap(true);
    }

    auto *figures = new QVBoxLayout;
    figures->addLayout(counters);
    figures->addSpacing(8);
    figures->addWidget(selectionRatesLabel);
    figures->addWidget(stallionRatesLabel);
    figures->addWidget(elapsedLabel);
    figures->addStretch();

    // The columns are titled with the field names themselves.
    placedRacesGrid = new zav::DataGrid(placedRaces,
                                        {{QStringLiteral("colocacao"), QStringLiteral("colocacao")},
                                         {QStringLiteral("dt_reuniao"), QStringLiteral("dt_reuniao")},
                                         {QStringLiteral("nom_hip"), QStringLiteral("nom_hip")},
                                         {QStringLiteral("tipo"), QStringLiteral("tipo")},
                                         {QStringLiteral("listed"), QStringLiteral("listed")},
                                         {QStringLiteral("nome_prova"), QStringLiteral("nome_prova")}},
                                        panel);
    placedRacesGrid->setCountNouns(QStringLiteral("corrida"), QStringLiteral("corridas"));
    placedRacesGrid->setObjectName(QStringLiteral("placedRacesGrid"));
    placedRacesGrid->setAccessibleName(QStringLiteral("Provas"));

    auto *top = new QHBoxLayout;
    // The animals grid and the figures share the width 3:2, and the top and the races grid share
    // the height 3:2.
    top->addWidget(animalsGrid, 3);
    top->addLayout(figures, 2);
    auto *layout = new QVBoxLayout(panel);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addLayout(top, 3);
    layout->addWidget(placedRacesGrid, 2);
    return panel;
}

QWidget *CrossingAnalysisDialog::buildSearchPage()
{
    // Both animals looked up are males: one page, one query, for either label.
    auto *search = new AnimalSearchPage(m_session, males,
                                        {{QStringLiteral("Nome"), QStringLiteral("NOME")},
                                         {QStringLiteral("Nasc."), QStringLiteral("DT_NASC")},
                                         {QStringLiteral("Morte"), QStringLiteral("DT_MORTE")}},
                                        QStringLiteral("Clique no Garanhão Acima e depois no botão voltar"), pages);
    // Both targets are males, so the sex is set once here and not changed afterwards.
    search->setSex(AnimalSearchPage::Sex::Male);
    animalSearch = search;
    // The page's widgets are copied into the dialog's own members, and the name box, grid and
    // button get the dialog's object names, so the constructor's connects reach them.
    searchKind = search->searchKind;
    exactNameButton = search->exactNameButton;
    nameStartsButton = search->nameStartsButton;
    nameEndsButton = search->nameEndsButton;
    nameContainsButton = search->nameContainsButton;
    maleNameEdit = search->nameEdit;
    maleNameEdit->setObjectName(QStringLiteral("maleNameEdit"));
    malesGrid = search->foundGrid;
    malesGrid->setObjectName(QStringLiteral("malesGrid"));
    backButton = search->backButton;
    backButton->setObjectName(QStringLiteral("backButton"));

    // The query can take a while on the member's link: the waiting page says what is going
    // on, and the search page is back when it is over, also after a failure.
    connect(search, &AnimalSearchPage::queryStarted, this,
            [this] { showWaiting(QStringLiteral("Conectando Servidor / Pesquisando Garanhão"), QString()); });
    connect(search, &AnimalSearchPage::queryEnded, this, [this] { pages->showPage(searchPage); });
    return search;
}

void CrossingAnalysisDialog::buildWaitingPage()
{
    waitingPage = new zav::WaitingPage({QString(), QString()}, pages);
    waitingPage->setObjectName(QStringLiteral("waitingPage"));
    // Large bold lines on white.
    waitingPage->setAutoFillBackground(true);
    QPalette white = waitingPage->palette();
    white.setColor(QPalette::Window, Qt::white);
    white.setColor(QPalette::WindowText, Qt::black);
    waitingPage->setPalette(white);
    stepText = waitingPage->line(0);
    stepText->setObjectName(QStringLiteral("stepText"));
    raceText = waitingPage->line(1);
    raceText->setObjectName(QStringLiteral("raceText"));
    // Race names can be long, up to 150 characters in placedRaces, so this line wraps.
    raceText->setWordWrap(true);
    pages->addWidget(waitingPage);
}

void CrossingAnalysisDialog::showWaiting(const QString &step, const QString &raceName)
{
    stepText->setText(step);
    raceText->setText(raceName);
    pages->showPage(waitingPage);
    // The work that follows blocks the event loop: lay out and paint now.
    if (QLayout *layout = waitingPage->layout())
        layout->activate();
    // paintNow draws the page at once, which the blocked event loop would not do; the counting
    // loops call it again after each change of text.
    waitingPage->paintNow();
}

// ---- the male-name search ----------------------------------------------------------------

void CrossingAnalysisDialog::findStallion()
{
    openSearch(SearchTarget::Stallion);
}

void CrossingAnalysisDialog::findGrandsire()
{
    openSearch(SearchTarget::Grandsire);
}

void CrossingAnalysisDialog::openSearch(SearchTarget target)
{
    // The previous result is hidden while a new animal is being chosen.
    resultPanel->setVisible(false);
    m_returnPage = mainPage;
    // Remembered so returnFromSearch knows which label gets the chosen animal.
    m_searchTarget = target;
    animalSearch->open();
}

void CrossingAnalysisDialog::searchMales()
{
    // A failure of the server goes on to the application, which shows its message; the member
    // is back where he typed.
    animalSearch->search();
}

void CrossingAnalysisDialog::returnFromSearch()
{
    // The label takes whatever row is current in the males grid, or "-" when nothing was found,
    // which clears an earlier choice.
    QLabel *label = m_searchTarget == SearchTarget::Stallion ? stallionLabel : grandsireLabel;
    label->setText(animalSearch->chosenText());
    // repaint draws the new text at once instead of waiting for the event loop.
    label->repaint();
    pages->showPage(m_returnPage);
}

// ---- the analyses ------------------------------------------------------------------------

QString CrossingAnalysisDialog::chosenAnimal(const QLabel *label, const QString &missing)
{
    // The label's first eight characters, or empty once the member has been told `missing`.
    return animalchoice::registrationNumber(label, m_session.dialogs(), missing);
}

void CrossingAnalysisDialog::analyseCrossing()
{
    // Both choices are checked, so the member hears of both that are missing.
    const QString stallion = chosenAnimal(stallionLabel, QStringLiteral("Escolha um Garanhão"));
    const QString grandsire = chosenAnimal(grandsireLabel, QStringLiteral("Escolha um Avô Materno"));
    if (stallion.isEmpty() || grandsire.isEmpty())
        return;
    analyse(Analysis::Crossing, AnimalSelection::crossing(stallion, grandsire));
}

void CrossingAnalysisDialog::analyseGrandchildren()
{
    // Only the grandsire is needed here; the stallion label is not read.
    const QString grandsire = chosenAnimal(grandsireLabel, QStringLiteral("Escolha um Avô Materno"));
    if (grandsire.isEmpty())
        return;
    analyse(Analysis::Grandchildren, AnimalSelection::grandchildren(grandsire));
}

void CrossingAnalysisDialog::analyseOffspring()
{
    // Only the stallion is needed here; the grandsire label is not read.
    const QString stallion = chosenAnimal(stallionLabel, QStringLiteral("Escolha um Garanhão"));
    if (stallion.isEmpty())
        return;
    analyse(Analysis::Offspring, AnimalSelection::offspring(stallion));
}

// Runs one analysis from start to finish on the waiting page. The main page with the result panel
// appears only when every query and count has succeeded; any exception leaves the panel hidden and
// is passed on to the caller.
void CrossingAnalysisDialog::analyse(Analysis analysis, const AnimalSelection &selection)
{
    // Started before the first query, so the time shown covers every query, the counting and the
    // waiting page's repaints.
    QElapsedTimer clock;
    clock.start();
    try {
        // The animals the analysis looks at.
        showWaiting(QStringLiteral("Pesquisando o Cruzamento"), QString());
        // Closed first so the new statement is the one that gets opened.
        selectedAnimals->close();
        selectedAnimals->setCommandText(selection.animalsStatement());
        selectedAnimals->open();

        // Fresh results, one row per animal.
        analysedAnimals->emptyDataSet();
        placedRaces->emptyDataSet();
        // Each selected row becomes one analysedAnimals row, in the order the server returned
        // them.
        copySelectedAnimals();

        // Every race entry of those animals with its race, in one query; then each animal's
        // entries counted; and how the selection did.
        selectionRates = StarterRates();
        stallionRates = StarterRates();
        stepText->setText(QStringLiteral("Pesquisando as Provas"));
        waitingPage->paintNow();
        SelectionRaces races;
        // The single query for the whole selection's entries; the dataset can be closed right
        // after because entriesOf is read from races, not from the dataset.
        races.load(*selectionEntries, selection);
        selectionEntries->close();
        // Each step makes one animal the current row, which countRacesOfCurrentAnimal reads and
        // storeCounters edits; the record it returns is added to the selection's rates.
        for (analysedAnimals->first(); !analysedAnimals->eof(); analysedAnimals->next())
            selectionRates.add(countRacesOfCurrentAnimal(races));

        // The stallion over all his mares, to compare the crossing with.
        if (analysis == Analysis::Crossing)
            countStallionOffspring(selection.stallion);
    } catch (...) {
        // The application shows the server's message; the member is not left on the
        // waiting page, and half-counted figures are not shown as a result.
        resultPanel->setVisible(false);
        pages->showPage(mainPage);
        throw;
    }

    // Back to the first rows, so the grids and counter boxes open on the first animal and its
    // races.
    placedRaces->first();
    analysedAnimals->first();
    // Taken before showRates, so formatting the result is not counted.
    elapsedMs = clock.elapsed();
    showRates(analysis);
    pages->showPage(mainPage);
    // Shown only once the labels hold the new figures.
    resultPanel->setVisible(true);
}

// Copies the selection into the local analysedAnimals, which the grids and counter boxes are bound
// to, keeping only the date of each timestamp.
void CrossingAnalysisDialog::copySelectedAnimals()
{
    for (selectedAnimals->first(); !selectedAnimals->eof(); selectedAnimals->next()) {
        auto from = [this](const char *field) {
            return selectedAnimals->fieldByName(QLatin1String(field));
        };
        auto to = [this](const char *field) {
            return analysedAnimals->fieldByName(QLatin1String(field));
        };
        // append starts a new row and post below stores it, so every field set in between belongs
        // to that row.
        analysedAnimals->append();
        to("inscr_ani").setValue(from("inscr_ani").asString());
        to("nome").setValue(from("nome").asString());
        to("sexo").setValue(from("sexo").asString());
        // Dates only; an animal without a recorded birth keeps an empty date.
        if (!from("dt_nasc").isNull())
            to("dt_nasc").setValue(from("dt_nasc").asDateTime().date());
        if (!from("dt_morte").isNull())
            to("dt_morte").setValue(from("dt_morte").asDateTime().date());
        analysedAnimals->post();
    }
}

RaceRecord CrossingAnalysisDialog::countRacesOfCurrentAnimal(const SelectionRaces &races)
{
    // Both come from the current row, which the loop in analyse has moved to.
    const QString name = analysedAnimals->fieldByName(QStringLiteral("nome")).asString();
    const QString animal = analysedAnimals->fieldByName(QStringLiteral("inscr_ani")).asString();
    stepText->setText(kRacesOfAnimal + name);
    waitingPage->paintNow();

    // The animal's entries as races holds them; an animal with none still gets its counters stored
    // below.
    const QList<RaceEntry> entries = races.entriesOf(animal);
    for (const RaceEntry &entry : entries) {
        // The race line changes for every entry, placed or not, so the waiting page steps through
        // all of them.
        showWaiting(kRacesOfAnimal + name, entry.raceName.toString());
        // Only placings that isPlacedRace accepts become rows of the races grid; every entry still
        // counts in the record.
        if (isPlacedRace(entry.placing))
            addPlacedRace(animal, entry);
    }
    // Counted from 0 for every animal.
    const RaceRecord record = SelectionRaces::recordOf(entries);
    storeCounters(record);
    return record;
}

void CrossingAnalysisDialog::addPlacedRace(const QString &animal, const RaceEntry &entry)
{
    auto to = [this](const char *field) {
        return placedRaces->fieldByName(QLatin1String(field));
    };
    // Used as text for the name lookup; the code itself is also stored in hipodromo.
    const QString racecourse = entry.racecourse.toString();
    placedRaces->append();
    to("inscr_ani").setValue(animal);
    to("colocacao").setValue(entry.placing);
    to("dt_reuniao").setValue(entry.raceDay);
    to("nome_prova").setValue(entry.raceName);
    to("hipodromo").setValue(entry.racecourse);
    to("tipo").setValue(entry.raceType);
    // A common race ("ZZZ") shows no class.
    to("listed").setValue(entry.listed.trimmed() == QLatin1String("ZZZ") ? QVariant() : QVariant(entry.listed));
    // An unknown code leaves nom_hip empty, while hipodromo keeps the code.
    to("nom_hip").setValue(racecourseName(racecourse));
    placedRaces->post();
}

void CrossingAnalysisDialog::storeCounters(const RaceRecord &record)
{
    // In kCounterFields order: vit, vitl, vitg1 to vitg3, col, coll, colg1 to colg3, apre, apreg1
    // to apreg3, aprel; for starts the listed count comes last, unlike for wins and placings.
    const QList<int> values{record.wins.total,      record.wins.listed,     record.wins.group1,
                            record.wins.group2,     record.wins.group3,     record.placings.total,
                            record.placings.listed, record.placings.group1, record.placings.group2,
                            record.placings.group3, record.starts.total,    record.starts.group1,
                            record.starts.group2,   record.starts.group3,   record.starts.listed};
    // Edits the current row, which must still be the animal just counted.
    analysedAnimals->edit();
    // Relies on values and kCounterFields holding the same fifteen entries in the same order.
    for (int i = 0; i < kCounterFields.size(); ++i)
        analysedAnimals->fieldByName(kCounterFields.at(i)).setValue(values.at(i));
    analysedAnimals->post();
}

void CrossingAnalysisDialog::countStallionOffspring(const QString &stallion)
{
    // Every race entry of every foal of the stallion, out of any mare, with its race: one
    // query, counted by the same rules as the animals of the analysis.
    stepText->setText(QStringLiteral("Pesquisando os Filhos do Garanhão"));
    raceText->clear();
    waitingPage->paintNow();
    SelectionRaces offspring;
    // This uses its own dataset, so the selection's entries and this query stay apart; only the
    // summed rates are kept.
    offspring.load(*offspringEntries, AnimalSelection::offspring(stallion));
    stallionRates = offspring.rates();
}

void CrossingAnalysisDialog::showRates(Analysis analysis)
{
    // Names the selection line after the analysis: the crossing, the grandsire's grandchildren or
    // the stallion's offspring.
    const QString selection = analysis == Analysis::Crossing        ? QStringLiteral("Cruzamento")
                              : analysis == Analysis::Grandchildren ? QStringLiteral("Netos do avô materno")
                                                                    : QStringLiteral("Filhos do garanhão");
    selectionRatesLabel->setText(selection + QStringLiteral(" — ") + ratesText(selectionRates));
    // The stallion's line appears only for the crossing, the one analysis that counts his
    // offspring.
    stallionRatesLabel->setVisible(analysis == Analysis::Crossing);
    stallionRatesLabel->setText(analysis == Analysis::Crossing
                                    ? QStringLiteral("Garanhão, filhos de todas as éguas — ") + ratesText(stallionRates)
                                    : QString());
    // Brazilian Portuguese gives a decimal comma: 2500 ms shows as "2,5 s", while under a second
    // the whole milliseconds show, so 640 shows as "640 ms".
    const QLocale brazil(QLocale::Portuguese, QLocale::Brazil);
    elapsedLabel->setText(QStringLiteral("Análise feita em ") +
                          (elapsedMs < 1000 ? QString::number(elapsedMs) + QStringLiteral(" ms")
                                            : brazil.toString(elapsedMs / 1000.0, 'f', 1) + QStringLiteral(" s")));
}
