/*
 * Tests the crossing-analysis dialog against a seeded registry. Helpers insert animals, races and
 * race entries. Each test then logs a client session in, drives the dialog's search page and
 * analysis buttons, and checks the resulting datasets, labels, messages and server round trips.
 * Every test builds its own fixture and session, so no registry state carries from one test to the
 * next. chooseMale repeats the member's search steps and must run before any analysis that needs a
 * chosen male. PaintRecorder collects the texts a label actually painted while an analysis runs,
 * and the last test opens the dialog through the main window's menu.
 */
#include <QtTest>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include "app/mainwindow.h"
#include "platform/dataset/clientdataset.h"
#include "platform/dataset/datagrid.h"
#include "platform/remote/socketconnection.h"
#include "platform/ui/pagecontrol.h"
#include "queries/crossinganalysisdialog.h"
#include "support/clientsession.h"
#include "support/registrydata.h"

using namespace zav;
using test::ClientSession;
using test::day;
using test::RegistryFixture;

namespace {

// A small stud book with known races. The stallion TROVAO AZUL crossed with daughters of
// the grandsire VENTO NORTE gave ALFA, BETA and CAPA; out of other mares he gave DELTA and
// FOXTROT; VENTO NORTE's daughters also gave EPSILON by another stallion.
const QString kStallion = QStringLiteral("2.000001");
// Used as inscr_avo of ALFA, BETA, CAPA and EPSILON; the crossing selection expects sire kStallion
// together with this grandsire, which leaves out DELTA, FOXTROT and EPSILON.
const QString kGrandsire = QStringLiteral("3.000001");

// Every horse gets the same dam, breeder, owner and coat, so only sire, grandsire, sex and dates
// separate them in the analyses. A default died leaves dt_morte null, and passing QVariant() as
// born leaves dt_nasc null, as CAPA does.
void addHorse(RegistryFixture &registry, const QString &registration, const QString &name, const QString &sex,
              const QString &sire = QStringLiteral("0.000000"), const QString &grandsire = QStringLiteral("0.000000"),
              const QVariant &born = day(2008, 9, 1), const QVariant &died = {})
{
    registry.insert("zqanimal", {{"inscr_ani", registration},
                                 {"inscr_pai", sire},
                                 {"inscr_mae", "0.000000"},
                                 {"inscr_cri", "H00001"},
                                 {"inscr_pro", "H00001"},
                                 {"sexo", sex},
                                 {"pelagem", "ALAZAO"},
                                 {"inscr_avo", grandsire},
                                 {"nome", name},
                                 {"ocorrencia", false},
                                 {"dt_nasc", born},
                                 {"dt_morte", died}});
}

// All races share the season "2011/2012". tipo is derived from listed: "ZZZ" becomes HANDICAP and
// every other code, including "L", becomes CLASSICO.
void addRace(RegistryFixture &registry, const QString &racecourse, const QString &raceNumber, const QString &listed,
             const QString &name, const QDateTime &raceDay)
{
    registry.insert("zqpareos", {{"hipodromo", racecourse},
                                 {"ano_hipico", "2011/2012"},
                                 {"pareo_seq", raceNumber},
                                 {"dt_reuniao", raceDay},
                                 {"tipo", listed == QLatin1String("ZZZ") ? "HANDICAP" : "CLASSICO"},
                                 {"listed", listed},
                                 {"nome_prova", name}});
}

// The entry finds its race by racecourse, season and race number, so racecourse and raceNumber
// must match an addRace call for the race to be joined.
void addEntry(RegistryFixture &registry, const QString &registration, const QString &racecourse,
              const QString &raceNumber, const QString &placing)
{
    registry.insert("zqparani", {{"hipodromo", racecourse},
                                 {"ano_hipico", "2011/2012"},
                                 {"pareo_seq", raceNumber},
                                 {"colocacao", placing},
                                 {"inscr_ani", registration}});
}

// Racecourse "07" is used only by the common race, and the placed-races check expects its name to
// come back empty.
void seedStudBook(RegistryFixture &registry)
{
    addHorse(registry, kStallion, "TROVAO AZUL", "MACHO");
    addHorse(registry, "2.000002", "TROVAO BRANCO", "MACHO");
    addHorse(registry, "2.000003", "TROVOADA", "FEMEA");
    addHorse(registry, "2.000009", "OUTRO GARANHAO", "MACHO");
    addHorse(registry, kGrandsire, "VENTO NORTE", "MACHO");
    addHorse(registry, "4.000001", "ALFA", "MACHO", kStallion, kGrandsire);
    addHorse(registry, "4.000002", "BETA", "FEMEA", kStallion, kGrandsire, day(2009, 8, 20), day(2012, 3, 1));
    addHorse(registry, "4.000003", "CAPA", "FEMEA", kStallion, kGrandsire, QVariant()); // no birth recorded
    addHorse(registry, "4.000004", "DELTA", "MACHO", kStallion, "3.000077");
    addHorse(registry, "4.000006", "FOXTROT", "MACHO", kStallion, "3.000077");
    addHorse(registry, "4.000005", "EPSILON", "MACHO", "2.000009", kGrandsire);

    // Listed codes appear both spaced and unspaced; the tests expect "G 2" and "G2" both counted
    // in the G 2 columns, while placedRaces keeps the stored text.
    addRace(registry, "01", "0001", "G1", "GRANDE PREMIO BRASIL", day(2012, 8, 5));
    addRace(registry, "02", "0002", "G 2", "GRANDE PREMIO DOS CRIADORES", day(2012, 3, 4));
    addRace(registry, "03", "0003", "G2", "GRANDE PREMIO DERBY PAULISTA", day(2012, 4, 1));
    addRace(registry, "04", "0004", "L", "PREMIO BENTO GONCALVES", day(2012, 2, 12));
    addRace(registry, "07", "0005", "ZZZ", "PREMIO FRONTEIRA", day(2012, 1, 8));
    addRace(registry, "01", "0006", "G 3", "GRANDE PREMIO FARROUPILHA", day(2012, 6, 10));
    addRace(registry, "02", "0007", "ZZZ", "PREMIO COMUM", day(2012, 5, 6));

    // Traced for ALFA: six entries give 5 starts (all but "30"), 1 win ("01") and 3 placings
    // ("02", "05" and the common "03"). The first test asserts exactly these totals.
    addEntry(registry, "4.000001", "01", "0001", "01"); // G1 win
    addEntry(registry, "4.000001", "02", "0002", "05"); // "G 2" placing
    addEntry(registry, "4.000001", "03", "0003", "02"); // "G2" placing
    addEntry(registry, "4.000001", "04", "0004", "06"); // Listed start only
    addEntry(registry, "4.000001", "07", "0005", "03"); // common race, unknown racecourse
    addEntry(registry, "4.000001", "02", "0007", "30"); // counts nowhere
    addEntry(registry, "4.000003", "07", "0005", "01"); // a win, but no stakes win
    addEntry(registry, "4.000004", "01", "0006", "04"); // G3 placing: a starter without a win
    addEntry(registry, "4.000006", "02", "0007", "99"); // not a starter
    addEntry(registry, "4.000005", "01", "0001", "02");
}

// Looks a male up as the member does: the search kind, the name, Enter, the row, "Voltar".
void chooseMale(CrossingAnalysisDialog &form, QPushButton *find, const QString &name, int row = 0)
{
    // row indexes the males result produced by the Enter search; "Voltar" with a current row makes
    // that male the choice for the button's role.
    find->click();
    form.nameStartsButton->setChecked(true);
    form.maleNameEdit->setText(name);
    QTest::keyClick(form.maleNameEdit, Qt::Key_Return);
    form.males->moveTo(row);
    form.backButton->click();
}

// Reads every row by index without moving the current record; an empty dataset yields an empty
// list.
QStringList column(ClientDataSet *rows, const QString &field)
{
    QStringList values;
    for (int row = 0; row < rows->recordCount(); ++row)
        values << rows->valueAt(row, rows->fieldIndex(field)).toString();
    return values;
}

// The fifteen counters of the current animal: starts, wins and placings, each as
// G 1, G 2, G 3, L, total.
QList<int> counters(ClientDataSet *animals)
{
    QList<int> values;
    // Reads only the current record, so callers move the dataset first; the order matches the list
    // comparisons in the tests.
    for (const char *field : {"apreg1", "apreg2", "apreg3", "aprel", "apre", "vitg1", "vitg2", "vitg3", "vitl", "vit",
                              "colg1", "colg2", "colg3", "coll", "col"})
        values << int(animals->fieldByName(QLatin1String(field)).asInteger());
    return values;
}

// Records what a label held each time it was painted.
class PaintRecorder : public QObject
{
public:
    // The recorder does not own the label; it only filters its events.
    explicit PaintRecorder(QLabel *label) : m_label(label) { label->installEventFilter(this); }
    QStringList texts;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // texts.value on an empty list returns an empty string, so a first paint of empty text is
        // not recorded, and repeated paints of the same text are kept once.
        if (watched == m_label && event->type() == QEvent::Paint && texts.value(texts.size() - 1) != m_label->text())
            texts << m_label->text();
        // Returning false lets the label paint normally.
        return false;
    }

private:
    QLabel *m_label;
};

} // namespace

// QtTest runs each private slot as a separate case; searchPatterns runs once per row from
// searchPatterns_data.
class TstCrossingAnalysis : public QObject
{
    Q_OBJECT
private slots:
    void crossingCountsByClassAndListsPlacedRaces();
    void searchPatterns_data();
    void searchPatterns();
    void shortNamesAreRefusedWithoutAQuery();
    void analysesNeedTheirChoices();
    void grandchildrenAndOffspring();
    void waitingTextsArePaintedWhileItRuns();
    void serverFailureLeavesTheWaitingPage();
    void menuUsesTheStartUpInstanceOnce();
};

void TstCrossingAnalysis::crossingCountsByClassAndListsPlacedRaces()
{
    RegistryFixture registry;
    ZAV_REQUIRE_REGISTRY(registry);
    seedStudBook(registry);
    ClientSession client(registry);
    client.login("000201", "BRUNO");
    CrossingAnalysisDialog form(client.session);
    // Before any choice the labels show "-" and the results panel is hidden.
    QCOMPARE(form.stallionLabel->text(), QStringLiteral("-"));
    QVERIFY(form.resultPanel->isHidden());

    chooseMale(form, form.findStallionButton, "TROVAO");
    chooseMale(form, form.findGrandsireButton, "VENTO");
    QCOMPARE(form.stallionLabel->text(), QStringLiteral("2.000001-TROVAO AZUL"));
    QCOMPARE(form.grandsireLabel->text(), QStringLiteral("3.000001-VENTO NORTE"));
    // Each search that finds rows reports "Pesquisa Concluída" once.
    QCOMPARE(client.dialogs.messages, (QStringList{"Pesquisa Concluída", "Pesquisa Concluída"}));

    const qint64 before = client.session.registryConnection()->roundTrips();
    form.analyseCrossingButton->click();
    // One query for the selection, one for all its race entries with their races, and one for
    // the stallion's offspring over all his mares, however many animals and races there are.
    QCOMPARE(client.session.registryConnection()->roundTrips() - before, 1 + 1 + 1);
    QCOMPARE(form.pages->activePage(), form.mainPage);
    QVERIFY(!form.resultPanel->isHidden());

    QCOMPARE(column(form.analysedAnimals, "nome"), (QStringList{"ALFA", "BETA", "CAPA"}));
    // After an analysis the first animal is current, so the counters and placedRaces refer to
    // ALFA.
    QCOMPARE(form.analysedAnimals->recNo(), 0);
    //                                     G1 G2 G3 L  all
    QCOMPARE(counters(form.analysedAnimals), (QList<int>{1, 2, 0, 1, 5,    // starts: "30" is none
                                                         1, 0, 0, 0, 1,    // wins
                                                         0, 2, 0, 0, 3})); // placings: "G 2" as "G2"
    // The edit boxes named after the counter fields show the current record's values.
    QCOMPARE(form.findChild<QLineEdit *>("apreBox")->text(), QStringLiteral("5"));
    QCOMPARE(form.findChild<QLineEdit *>("colg2Box")->text(), QStringLiteral("2"));

    // ALFA's races finished first to fifth, by placing; "06" and "30" are not among them.
    QCOMPARE(column(form.placedRaces, "colocacao"), (QStringList{"01", "02", "03", "05"}));
    // Rows come ordered by placing; "01" carries Cristal, "03" Cidade Jardim, "02" Gávea, and "07"
    // has no name.
    QCOMPARE(column(form.placedRaces, "nom_hip"), (QStringList{"Cristal", "Cidade Jardim", "", "Gávea"}));
    QCOMPARE(column(form.placedRaces, "hipodromo"), (QStringList{"01", "03", "07", "02"}));
    QCOMPARE(column(form.placedRaces, "listed"), (QStringList{"G1", "G2", "", "G 2"}));
    QCOMPARE(column(form.placedRaces, "nome_prova"),
             (QStringList{"GRANDE PREMIO BRASIL", "GRANDE PREMIO DERBY PAULISTA", "PREMIO FRONTEIRA",
                          "GRANDE PREMIO DOS CRIADORES"}));
    // The current placed race is the first row, the G1 win, so its meeting day is the G1 race's.
    QCOMPARE(form.placedRaces->fieldByName("dt_reuniao").asDateTime(), day(2012, 8, 5));
    QCOMPARE(form.placedRacesGrid->model()->rowCount(), 4);

    // Moving in the animal grid changes the figures and the races; counters start at 0.
    form.animalsGrid->selectRow(1);
    QCOMPARE(form.analysedAnimals->fieldByName("nome").asString(), QStringLiteral("BETA"));
    QCOMPARE(counters(form.analysedAnimals), QList<int>(15, 0));
    QVERIFY(form.placedRaces->isEmpty());
    QCOMPARE(form.analysedAnimals->fieldByName("dt_morte").asDateTime(), day(2012, 3, 1));
    form.animalsGrid->selectRow(2);
    // CAPA's single win in a common race counts only in the totals: start 1 and win 1.
    QCOMPARE(counters(form.analysedAnimals), (QList<int>{0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0}));
    QCOMPARE(column(form.placedRaces, "colocacao"), QStringList{"01"});
    QVERIFY(form.analysedAnimals->fieldByName("dt_nasc").isNull());
    QVERIFY(form.analysedAnimals->fieldByName("dt_morte").isNull());

    // ALFA and CAPA started and won, ALFA a stakes race; the stallion over all his mares:
    // DELTA started without winning, FOXTROT never started.
    QCOMPARE(form.selectionRates.starters, 2);
    QCOMPARE(form.selectionRates.winners, 2);
    QCOMPARE(form.selectionRates.stakesWinners, 1);
    QCOMPARE(form.stallionRates.starters, 3);
    QCOMPARE(form.stallionRates.winners, 2);
    QCOMPARE(form.stallionRates.stakesWinners, 1);
    QCOMPARE(form.selectionRatesLabel->text(),
             QStringLiteral("Cruzamento — corredores: 2, vencedores: 2 (100,0%), vencedores de clássicos: 1 (50,0%)"));
    QCOMPARE(form.stallionRatesLabel->text(),
             QStringLiteral("Garanhão, filhos de todas as éguas — corredores: 3, vencedores: 2 (66,7%), "
                            "vencedores de clássicos: 1 (33,3%)"));
    QVERIFY(!form.stallionRatesLabel->isHidden());
    // Only the prefix is checked because the elapsed time varies between runs.
    QVERIFY(form.elapsedLabel->text().startsWith(QStringLiteral("Análise feita em ")));
    QVERIFY(client.dialogs.messages.size() == 2); // nothing more was said

    // A second analysis starts from empty tables.
    form.analyseCrossing();
    QCOMPARE(form.analysedAnimals->recordCount(), 3);
    form.analysedAnimals->first();
    QCOMPARE(form.placedRaces->recordCount(), 4);
}

void TstCrossingAnalysis::searchPatterns_data()
{
    // Columns: the radio button's object name, the text typed, the exact SQL expected and the
    // trimmed, sorted names expected back.
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("sql");
    QTest::addColumn<QStringList>("found");
    // Every search filters on SEXO='MACHO', so the mare TROVOADA is never found.
    const QString head = QStringLiteral("SELECT * FROM ZQANIMAL WHERE SEXO='MACHO' AND NOME LIKE ");
    QTest::newRow("exact") << "exactNameButton"
                           << "TROVAO AZUL" << head + "'TROVAO AZUL'" << QStringList{"TROVAO AZUL"};
    QTest::newRow("exact adds no wildcard") << "exactNameButton"
                                            << "TROVAO" << head + "'TROVAO'" << QStringList{};
    // Leading and trailing blanks are dropped before the pattern is built: "  TROV " becomes
    // 'TROV%'.
    QTest::newRow("starts, mares left out")
        << "nameStartsButton"
        << "  TROV " << head + "'TROV%'" << QStringList{"TROVAO AZUL", "TROVAO BRANCO"};
    QTest::newRow("ends") << "nameEndsButton"
                          << "AZUL" << head + "'%AZUL'" << QStringList{"TROVAO AZUL"};
    QTest::newRow("anywhere") << "nameContainsButton"
                              << "NOR" << head + "'%NOR%'" << QStringList{"VENTO NORTE"};
    // The typed case is kept, and the lowercase pattern is expected to find none of the uppercase
    // names.
    QTest::newRow("case as typed") << "nameStartsButton"
                                   << "trovao" << head + "'trovao%'" << QStringList{};
    // A single quote is doubled inside the SQL literal: O'B becomes '%O''B%'.
    QTest::newRow("quote") << "nameContainsButton"
                           << "O'B" << head + "'%O''B%'" << QStringList{};
    // RAIO DE SOL is stored blank-padded to the column's width, as migrated registries hold
    // names: every kind of search finds it as the member types it.
    QTest::newRow("exact, stored padded") << "exactNameButton"
                                          << "RAIO DE SOL" << head + "'RAIO DE SOL'" << QStringList{"RAIO DE SOL"};
    QTest::newRow("ends, stored padded") << "nameEndsButton"
                                         << "DE SOL" << head + "'%DE SOL'" << QStringList{"RAIO DE SOL"};
    QTest::newRow("anywhere, stored padded") << "nameContainsButton"
                                             << "IO DE" << head + "'%IO DE%'" << QStringList{"RAIO DE SOL"};
    // An underscore is passed through unescaped, so it acts as LIKE's one-character wildcard and
    // matches the final L.
    QTest::newRow("a wildcard for one letter") << "exactNameButton"
                                               << "RAIO DE SO_" << head + "'RAIO DE SO_'" << QStringList{"RAIO DE SOL"};
}

void TstCrossingAnalysis::searchPatterns()
{
    QFETCH(QString, kind);
    QFETCH(QString, typed);
    QFETCH(QString, sql);
    QFETCH(QStringList, found);
    RegistryFixture registry;
    ZAV_REQUIRE_REGISTRY(registry);
    seedStudBook(registry);
    // leftJustified(25) pads the name with blanks to 25 characters, the stored form the padded
    // rows above search for.
    addHorse(registry, "2.000005", QStringLiteral("RAIO DE SOL").leftJustified(25), "MACHO");
    ClientSession client(registry);
    client.login("000201", "BRUNO");
    CrossingAnalysisDialog form(client.session);
    form.findStallionButton->click();
    QCOMPARE(form.pages->activePage(), form.searchPage);
    // The search page starts with the "starts with" kind checked, so each row switches to its own
    // kind.
    QVERIFY(form.nameStartsButton->isChecked()); // the initial choice
    form.findChild<QRadioButton *>(kind)->setChecked(true);
    form.maleNameEdit->setText(typed);
    // Key_Enter (keypad) is used here while other tests use Key_Return; both are expected to start
    // the search.
    QTest::keyClick(form.maleNameEdit, Qt::Key_Enter);

    QCOMPARE(form.males->commandText(), sql);
    // Names are trimmed because the padded row comes back with its blanks, and sorted because the
    // result order is not asserted.
    QStringList names = column(form.males, "NOME");
    for (QString &name : names)
        name = name.trimmed();
    names.sort();
    QCOMPARE(names, found);
    // The search leaves the search page showing; only "Voltar" returns to the main page.
    QCOMPARE(form.pages->activePage(), form.searchPage);
    QCOMPARE(client.dialogs.messages, QStringList{"Pesquisa Concluída"});
}

void TstCrossingAnalysis::shortNamesAreRefusedWithoutAQuery()
{
    RegistryFixture registry;
    ZAV_REQUIRE_REGISTRY(registry);
    ClientSession client(registry);
    client.login("000201", "BRUNO");
    CrossingAnalysisDialog form(client.session);
    form.findGrandsireButton->click();
    const qint64 before = client.session.registryConnection()->roundTrips();
    // After trimming, each value has fewer than three letters, so each Enter gives the refusal
    // message and sends no query.
    for (const char *typed : {"AB", "  AB  ", ""}) {
        form.maleNameEdit->setText(QLatin1String(typed));
        QTest::keyClick(form.maleNameEdit, Qt::Key_Return);
    }
    // A letter key starts no search, so exactly three messages are expected.
    QTest::keyClick(form.maleNameEdit, Qt::Key_A); // other keys search nothing
    QCOMPARE(client.dialogs.messages, QStringList(3, "O nome a ser pesquisado tem que possuir no mínimo 3 letras"));
    QCOMPARE(client.session.registryConnection()->roundTrips(), before);
    // The males dataset was never opened.
    QVERIFY(!form.males->isActive());
    QCOMPARE(form.pages->activePage(), form.searchPage);
}

void TstCrossingAnalysis::analysesNeedTheirChoices()
{
    RegistryFixture registry;
    ZAV_REQUIRE_REGISTRY(registry);
    seedStudBook(registry);
    ClientSession client(registry);
    client.login("000201", "BRUNO");
    CrossingAnalysisDialog form(client.session);
    const qint64 before = client.session.registryConnection()->roundTrips();

    form.analyseCrossingButton->click();
    // The crossing needs both choices and reports each missing one, stallion first, then
    // grandsire.
    QCOMPARE(client.dialogs.messages, (QStringList{"Escolha um Garanhão", "Escolha um Avô Materno"}));
    client.dialogs.messages.clear();
    // The grandchildren analysis needs only the grandsire, and the offspring analysis only the
    // stallion.
    form.analyseGrandchildrenButton->click();
    form.analyseOffspringButton->click();
    QCOMPARE(client.dialogs.messages, (QStringList{"Escolha um Avô Materno", "Escolha um Garanhão"}));
    // Refused analyses send nothing to the server.
    QCOMPARE(client.session.registryConnection()->roundTrips(), before);
    QVERIFY(form.resultPanel->isHidden());

    // "Voltar" with no row found leaves no choice; with a stallion alone the crossing still
    // asks for the grandsire.
    client.dialogs.messages.clear();
    chooseMale(form, form.findStallionButton, "TROVAO");
    // "Voltar" straight after opening the search page leaves the grandsire unchosen.
    form.findGrandsireButton->click();
    form.backButton->click();
    QCOMPARE(form.grandsireLabel->text(), QStringLiteral("-"));
    // A search that finds nothing followed by "Voltar" also leaves "-".
    form.findGrandsireButton->click();
    form.maleNameEdit->setText("NINGUEM");
    QTest::keyClick(form.maleNameEdit, Qt::Key_Return);
    form.backButton->click();
    QCOMPARE(form.grandsireLabel->text(), QStringLiteral("-"));
    QCOMPARE(form.pages->activePage(), form.mainPage);
    client.dialogs.messages.clear();
    form.analyseCrossingButton->click();
    QCOMPARE(client.dialogs.messages, QStringList{"Escolha um Avô Materno"});
    QVERIFY(form.resultPanel->isHidden());
}

void TstCrossingAnalysis::grandchildrenAndOffspring()
{
    RegistryFixture registry;
    ZAV_REQUIRE_REGISTRY(registry);
    seedStudBook(registry);
    ClientSession client(registry);
    client.login("000201", "BRUNO");
    CrossingAnalysisDialog form(client.session);
    chooseMale(form, form.findStallionButton, "TROVAO");
    chooseMale(form, form.findGrandsireButton, "VENTO");

    // Grandchildren are all horses with grandsire VENTO NORTE whatever the sire, so EPSILON is
    // included.
    form.analyseGrandchildrenButton->click();
    QCOMPARE(column(form.analysedAnimals, "nome"), (QStringList{"ALFA", "BETA", "CAPA", "EPSILON"}));
    // EPSILON's "02" in the G1 race counts as a G1 start and a G1 placing.
    form.analysedAnimals->last();
    QCOMPARE(counters(form.analysedAnimals), (QList<int>{1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 1}));
    // Worked rates: ALFA, CAPA and EPSILON started; ALFA and CAPA won; only ALFA won a stakes
    // race.
    QCOMPARE(form.selectionRates.starters, 3);
    QCOMPARE(form.selectionRates.winners, 2);
    QCOMPARE(form.selectionRates.stakesWinners, 1);
    QVERIFY(form.selectionRatesLabel->text().startsWith(QStringLiteral("Netos do avô materno — corredores: 3")));
    // The stallion's rates over all mares are shown only for the crossing analysis.
    QVERIFY(form.stallionRatesLabel->isHidden());

    // A search hides the results until the next analysis.
    form.findStallionButton->click();
    QVERIFY(form.resultPanel->isHidden());
    form.backButton->click(); // no row: the stallion is no longer chosen
    QCOMPARE(form.stallionLabel->text(), QStringLiteral("-"));
    chooseMale(form, form.findStallionButton, "TROVAO");

    // Offspring are every horse with sire kStallion, five of them, whatever the grandsire.
    form.analyseOffspringButton->click();
    QVERIFY(!form.resultPanel->isHidden());
    QCOMPARE(column(form.analysedAnimals, "nome"), (QStringList{"ALFA", "BETA", "CAPA", "DELTA", "FOXTROT"}));
    // DELTA's "04" in the "G 3" race counts as a G3 start and G3 placing without a win.
    form.analysedAnimals->moveTo(3);
    QCOMPARE(counters(form.analysedAnimals), (QList<int>{0, 0, 1, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0, 1}));
    QCOMPARE(column(form.placedRaces, "listed"), QStringList{"G 3"});
    form.analysedAnimals->moveTo(4);
    QCOMPARE(counters(form.analysedAnimals), QList<int>(15, 0)); // "99" counts nowhere
    QCOMPARE(form.selectionRates.starters, 3);
    QCOMPARE(form.selectionRates.winners, 2);
    QVERIFY(form.selectionRatesLabel->text().startsWith(QStringLiteral("Filhos do garanhão — corredores: 3")));
    QVERIFY(form.stallionRatesLabel->isHidden());
}

void TstCrossingAnalysis::waitingTextsArePaintedWhileItRuns()
{
    RegistryFixture registry;
    ZAV_REQUIRE_REGISTRY(registry);
    seedStudBook(registry);
    ClientSession client(registry);
    client.login("000201", "BRUNO");
    CrossingAnalysisDialog form(client.session);
    // The dialog must be shown and exposed, or the labels would never receive paint events.
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    PaintRecorder steps(form.stepText);
    PaintRecorder races(form.raceText);

    form.findStallionButton->click();
    form.maleNameEdit->setText("TROVAO");
    QTest::keyClick(form.maleNameEdit, Qt::Key_Return);
    // A search paints one step text; the recorder keeps each distinct text once.
    QCOMPARE(steps.texts, QStringList{"Conectando Servidor / Pesquisando Garanhão"});
    form.backButton->click();
    chooseMale(form, form.findGrandsireButton, "VENTO");

    steps.texts.clear();
    form.analyseCrossingButton->click();
    // The step texts are expected in this order, one per animal in the selection, while the
    // analysis runs within the single click.
    QCOMPARE(steps.texts, (QStringList{"Pesquisando o Cruzamento", "Pesquisando as Provas",
                                       "Pesquisando as Provas do Animal: ALFA", "Pesquisando as Provas do Animal: BETA",
                                       "Pesquisando as Provas do Animal: CAPA", "Pesquisando os Filhos do Garanhão"}));
    // On failure, QVERIFY2 prints every race name recorded, joined by '|'.
    QVERIFY2(races.texts.contains("GRANDE PREMIO BRASIL"), qPrintable(races.texts.join('|')));
    QVERIFY(races.texts.contains("PREMIO FRONTEIRA"));
    QCOMPARE(form.pages->activePage(), form.mainPage);
}

void TstCrossingAnalysis::serverFailureLeavesTheWaitingPage()
{
    RegistryFixture registry;
    ZAV_REQUIRE_REGISTRY(registry);
    seedStudBook(registry);
    ClientSession client(registry);
    client.login("000201", "BRUNO");
    CrossingAnalysisDialog form(client.session);
    chooseMale(form, form.findStallionButton, "TROVAO");
    // A first analysis succeeds so that the failure below starts from a visible results panel.
    form.analyseOffspring();
    QVERIFY(!form.resultPanel->isHidden());
    registry.stopServer();
    // With the server stopped, the failure propagates as an exception, yet the dialog is expected
    // back on the main page with its results hidden.
    QVERIFY_THROWS_EXCEPTION(std::exception, form.analyseOffspring());
    QCOMPARE(form.pages->activePage(), form.mainPage);
    QVERIFY(form.resultPanel->isHidden());

    form.findStallionButton->click();
    form.maleNameEdit->setText("TROVAO");
    // A failing search also throws and leaves the search page active.
    QVERIFY_THROWS_EXCEPTION(std::exception, form.searchMales());
    QCOMPARE(form.pages->activePage(), form.searchPage);
}

void TstCrossingAnalysis::menuUsesTheStartUpInstanceOnce()
{
    RegistryFixture registry;
    ZAV_REQUIRE_REGISTRY(registry);
    seedStudBook(registry);
    ClientSession client(registry);
    client.login("000201", "BRUNO");
    MainWindow window(client.session);
    // The window's update timer is stopped so that only the dialog's own events run in the modal
    // loops below.
    window.updateTimer->stop();
    // The start-up instance is built as a child of the window before any menu use.
    window.createCrossingAnalysis();
    QPointer<CrossingAnalysisDialog> startUp = window.findChild<CrossingAnalysisDialog *>();
    QVERIFY(startUp);
    // The address is kept as an integer because the QPointer becomes null once the dialog is
    // destroyed.
    const auto startUpAddress = quintptr(startUp.data());

    // Each opening: choose a stallion, then close the window.
    QList<quintptr> shown;
    QStringList labelsWhenShown;
    // trigger() blocks while the dialog is modal, so this runs inside that loop through a
    // zero-delay timer, records what was shown and closes the dialog with reject().
    auto useAndClose = [&] {
        auto *form = qobject_cast<CrossingAnalysisDialog *>(QApplication::activeModalWidget());
        QVERIFY(form);
        shown << quintptr(form);
        // The label is captured before choosing, so "-" on the second opening shows that the first
        // choice did not carry over.
        labelsWhenShown << form->stallionLabel->text();
        chooseMale(*form, form->findStallionButton, "TROVAO");
        form->reject();
    };
    QAction *menuEntry = window.findChild<QAction *>("crossingAnalysisAction");
    QVERIFY(menuEntry);
    QCOMPARE(menuEntry->text(), QStringLiteral("&Cruzamentos"));
    QTimer::singleShot(0, &window, useAndClose);
    menuEntry->trigger();
    QCOMPARE(shown.size(), 1);
    // The first opening shows the dialog built at start-up.
    QCOMPARE(shown.first(), startUpAddress);
    QVERIFY(!startUp); // destroyed when it closed

    QTimer::singleShot(0, &window, useAndClose);
    menuEntry->trigger();
    QCOMPARE(shown.size(), 2);
    QCOMPARE(labelsWhenShown, (QStringList{"-", "-"})); // nothing survives an opening
    // The dialog from the second opening is gone after it closes too.
    QVERIFY(window.findChildren<CrossingAnalysisDialog *>().isEmpty());
}

// QTEST_MAIN creates the application object and runs each private slot as a test.
QTEST_MAIN(TstCrossingAnalysis)
#include "tst_crossinganalysis.moc"
