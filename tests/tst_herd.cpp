/*
 * Drives the herd listing dialog against a registry seeded with one member, three farms, twelve
 * registered parents and eight more horses, checking the SQL it builds, the rows it lists, the
 * total, the subtitle, the printed PDF and the menu entry that opens it. Each test builds a fresh
 * RegistryFixture, seeds it and logs a ClientSession in with parallel lists of farm codes and
 * names. It then wraps a HerdDialog in HerdForm so that the dialog's farm chooser holds those
 * farms. The dialog is used in a fixed order: choose a farm on the first page, move to the list
 * page, set the radio groups and birth dates, then process. Messages the dialog would show are
 * collected in client.dialogs.messages, so tests can assert on them.
 */
#include <QtTest>

#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>

#include "app/mainwindow.h"
#include "platform/dataset/clientdataset.h"
#include "platform/dataset/datagrid.h"
#include "platform/dataset/fieldeditors.h"
#include "platform/report/reportengine.h"
#include "platform/ui/farmchooser.h"
#include "platform/ui/pagecontrol.h"
#include "platform/ui/radiogroup.h"
#include "queries/herddialog.h"
#include "support/clientsession.h"
#include "support/pdftext.h"
#include "support/registrydata.h"

using namespace zav;
using test::ClientSession;
using test::day;
using test::RegistryFixture;

namespace {

// Farm whose herd most cases list; every login in these tests includes it.
const QString kFarm = QStringLiteral("H00001");
// Farm code holding a single quote, used to check that the quote is doubled inside the SQL
// literal, as in H''0002.
const QString kQuotedFarm = QStringLiteral("H'0002");

// An empty QVariant for diedOn or removedOn stores no date, which the life and removal filters
// read as living and not removed; coat and grandparent fields are the same for every animal.
void addHorse(RegistryFixture &registry, const QString &registration, const QString &name, const QString &sex,
              const QString &breeder, const QString &owner, const QDateTime &born, const QString &activity,
              const QString &sire = QStringLiteral("0.000000"), const QString &dam = QStringLiteral("0.000000"),
              const QVariant &diedOn = {}, const QVariant &removedOn = {})
{
    registry.insert("zqanimal", {{"inscr_ani", registration},
                                 {"inscr_pai", sire},
                                 {"inscr_mae", dam},
                                 {"inscr_cri", breeder},
                                 {"inscr_pro", owner},
                                 {"sexo", sex},
                                 {"pelagem", "CASTANHO"},
                                 {"inscr_avo", "0.000000"},
                                 {"nome", name},
                                 {"ativ_atual", activity},
                                 {"ocorrencia", false},
                                 {"dt_nasc", born},
                                 {"dt_morte", diedOn},
                                 {"dt_afast", removedOn}});
}

// Farm H00001 bred five animals and owns one more it did not breed; every one has a sire and
// a dam of its own, so each order gives one answer. Registration numbers, birth dates and
// the parents' names each sort the animals differently from their names.
void seedHerd(RegistryFixture &registry)
{
    // Member 000201 has both farms the tests log in with; H00009 belongs to another member and
    // gives the name HARAS VIZINHO that printed lines show for it.
    registry.insert("socios_net", {{"cod_net", "000201"}, {"nom_net", "BRUNO"}, {"sen_net", "X"}});
    registry.insert("haras_net", {{"cod_net", "000201"}, {"cod_haras", kFarm}, {"nom_haras", "HARAS SANTA MARIA"}});
    registry.insert("haras_net", {{"cod_net", "000201"}, {"cod_haras", kQuotedFarm}, {"nom_haras", "STUD D'AGUA"}});
    registry.insert("haras_net", {{"cod_net", "000209"}, {"cod_haras", "H00009"}, {"nom_haras", "HARAS VIZINHO"}});
    // Registered 9.000001 to 9.000012 by H00009, all born in 1995, the first six male; index i
    // maps to 9.(i+1) padded to six digits, so i = 0 gives 9.000001 (ZEUS) and i = 6 gives
    // 9.000007 (CERES).
    const QStringList parents{"ZEUS",  "APOLO", "MARTE",  "NETUNO", "BACO",  "ZEUS II",
                              "CERES", "VESTA", "AURORA", "JUNO",   "DIANA", "CERES II"};
    for (int i = 0; i < parents.size(); ++i)
        addHorse(registry, QStringLiteral("9.%1").arg(i + 1, 6, 10, QLatin1Char('0')), parents.at(i),
                 i < 6 ? "MACHO" : "FEMEA", "H00009", "H00009", day(1995, 1, 1), "REPRODUCAO");
    // sire(i) is the i-th male, from 9.000001 to 9.000006.
    const auto sire = [](int i) {
        return QStringLiteral("9.%1").arg(i + 1, 6, 10, QLatin1Char('0'));
    };
    // dam(i) is the parent six places later, so sire(1) is APOLO and dam(1) is VESTA, the pair
    // BRAVA's printed line shows.
    const auto dam = [](int i) {
        return QStringLiteral("9.%1").arg(i + 7, 6, 10, QLatin1Char('0'));
    };
    // As breeder H00001 has five animals; DELTA is dead and ECO removed, so the default living
    // filter lists ALFA, BRAVA, CORISCO and ECO. As owner, BRAVA drops out and FARRA, bred by
    // H00009, comes in.
    addHorse(registry, "1.000005", "ALFA", "MACHO", kFarm, kFarm, day(2005, 9, 1), "ATLETA EM PISTA", sire(0), dam(0));
    addHorse(registry, "1.000003", "BRAVA", "FEMEA", kFarm, "H00009", day(2006, 10, 10), "REPRODUCAO", sire(1), dam(1));
    addHorse(registry, "1.000001", "CORISCO", "MACHO", kFarm, kFarm, day(2012, 11, 20), "POTRO AO PE", sire(2), dam(2));
    // DELTA is dead and in reproduction but never removed.
    addHorse(registry, "1.000004", "DELTA", "FEMEA", kFarm, kFarm, day(2001, 1, 5), "REPRODUCAO", sire(3), dam(3),
             day(2011, 3, 3));
    // ECO is living but removed, the only animal the removed filter lists.
    addHorse(registry, "1.000002", "ECO", "MACHO", kFarm, kFarm, day(2004, 2, 2), "ATLETA", sire(4), dam(4), {},
             day(2010, 6, 6));
    addHorse(registry, "1.000006", "FARRA", "FEMEA", "H00009", kFarm, day(2003, 3, 3), "REPRODUCAO", sire(5), dam(5));
    // IRIS is the only animal of the quoted farm; HERMES belongs to H00009 alone and appears in
    // none of the member's lists.
    addHorse(registry, "1.000009", "IRIS", "FEMEA", kQuotedFarm, kQuotedFarm, day(2008, 8, 8), "ATLETA");
    addHorse(registry, "1.000008", "HERMES", "MACHO", "H00009", "H00009", day(2007, 7, 7), "ATLETA");
}

// Opens a HerdDialog on the session and fills its farm chooser with the logged-in member's farms.
struct HerdForm
{
    explicit HerdForm(ClientSession &client) : form(client.session)
    {
        const Member &member = client.session.member();
        // Names and codes are paired by index, so farmNames must be at least as long as farmCodes;
        // each login here passes lists of equal length.
        for (int i = 0; i < member.farmCodes.size(); ++i)
            form.farmChooser->addFarm(member.farmNames.at(i), member.farmCodes.at(i));
    }
    HerdDialog form;
};

// Reads INSCR_ANI from every row in the dataset's current order, trimmed, so a test can compare
// the listing order with expected registration numbers.
QStringList listedNumbers(ClientDataSet *herd)
{
    QStringList numbers;
    for (int row = 0; row < herd->recordCount(); ++row)
        numbers << herd->valueAt(row, herd->fieldIndex("INSCR_ANI")).toString().trimmed();
    return numbers;
}

// Prints through a stand-in for the preview that writes the pages to a PDF file instead.
void printToPdf(HerdDialog &form, const QString &pdf)
{
    // The callback receives the built report, writes it to pdf and records a test failure with the
    // error text when writing fails.
    form.setPreview([pdf](const ReportEngine &report) {
        QString error;
        QVERIFY2(report.printToPdf(pdf, &error), qPrintable(error));
    });
    // The click makes the dialog build the report and hand it to the callback set above within the
    // click.
    form.printButton->click();
}

// Birth-date clause the dialog adds when both date fields keep their initial values, covering
// 1900-01-01 to 2100-12-31, with two spaces after AND; every row but the date-range one ends its
// filters with it.
const QString kAll = QStringLiteral(" AND  (DT_NASC>='1900-01-01' AND DT_NASC<='2100-12-31')");

} // namespace

// Each slot builds its own registry and session, so no test depends on another's state.
class TstHerd : public QObject
{
    Q_OBJECT
private slots:
    void eachFilterBuildsItsQueryAndSubtitle_data();
    void eachFilterBuildsItsQueryAndSubtitle();
    void anyFilterChangeEmptiesTheListAndTheTotal();
    void aFarmMustBeChosen();
    void printedListReadBackFromThePdf();
    void printingNeedsAListOnScreen();
    void menuEntryOffersTheMembersFarms();
};

// Each row sets the farm, the index of each of the five radio groups in the order the column
// comment gives and optional birth dates. It then expects the exact SQL, the registration numbers
// in listed order and the subtitle.
void TstHerd::eachFilterBuildsItsQueryAndSubtitle_data()
{
    QTest::addColumn<QString>("farm");
    QTest::addColumn<QList<int>>("choices"); // side, order, life, activity, removal
    QTest::addColumn<QDate>("from");         // invalid: leave the field as it is
    QTest::addColumn<QDate>("until");
    QTest::addColumn<QString>("sql");
    QTest::addColumn<QStringList>("animals");
    QTest::addColumn<QString>("subtitle");

    // Breeder side, name order, living only, any activity and either removal state; the last two
    // add no clause to the SQL and nothing to the subtitle.
    const QList<int> initial{0, 0, 0, 3, 2};
    const QString start = QStringLiteral("SELECT * FROM VI_PLANTEL WHERE (INSCR_CRI='H00001')");
    // lifeChoice index 0 adds this clause, index 1 the IS NOT NULL form, and index 2 none, as the
    // "dead or alive" row shows.
    const QString living = QStringLiteral(" AND (DT_MORTE IS NULL)");
    const QString farmName = QStringLiteral("Plantel: HARAS SANTA MARIA");
    const QString allBirths = QStringLiteral(" - Nascidos de 01-01-1900 até 31-12-2100");

    QTest::newRow("initial choices") << kFarm << initial << QDate() << QDate()
                                     << start + living + kAll + " ORDER BY NOME"
                                     << QStringList{"1.000005", "1.000003", "1.000001", "1.000002"}
                                     << farmName + "(Criador) - Vivos" + allBirths;
    // As owner, FARRA, owned but not bred by H00001, joins, and BRAVA, bred there but owned by
    // H00009, leaves.
    QTest::newRow("as owner") << kFarm << QList<int>{1, 0, 0, 3, 2} << QDate() << QDate()
                              << "SELECT * FROM VI_PLANTEL WHERE (INSCR_PRO='H00001')" + living + kAll +
                                     " ORDER BY NOME"
                              << QStringList{"1.000005", "1.000001", "1.000002", "1.000006"}
                              << farmName + "(Proprietário) - Vivos" + allBirths;
    // DELTA is the only dead animal bred by H00001; the life part of the subtitle becomes Mortos.
    QTest::newRow("dead") << kFarm << QList<int>{0, 0, 1, 3, 2} << QDate() << QDate()
                          << start + " AND (DT_MORTE IS NOT NULL)" + kAll + " ORDER BY NOME" << QStringList{"1.000004"}
                          << farmName + "(Criador) - Mortos" + allBirths;
    // Any life leaves out both the life clause and its subtitle part, so DELTA is listed between
    // CORISCO and ECO by name.
    QTest::newRow("dead or alive") << kFarm << QList<int>{0, 0, 2, 3, 2} << QDate() << QDate()
                                   << "SELECT * FROM VI_PLANTEL WHERE (INSCR_CRI='H00001') AND  "
                                      "(DT_NASC>='1900-01-01' AND DT_NASC<='2100-12-31') ORDER BY NOME"
                                   << QStringList{"1.000005", "1.000003", "1.000001", "1.000004", "1.000002"}
                                   << farmName + "(Criador)" + allBirths;
    // 'ATLE%' matches both ATLETA EM PISTA (ALFA) and ATLETA (ECO).
    QTest::newRow("athletes") << kFarm << QList<int>{0, 0, 0, 0, 2} << QDate() << QDate()
                              << start + living + " AND (ATIV_ATUAL LIKE 'ATLE%')" + kAll + " ORDER BY NOME"
                              << QStringList{"1.000005", "1.000002"}
                              << farmName + "(Criador) - Vivos - Atletas" + allBirths;
    // Of the living animals bred by H00001 only BRAVA is in reproduction; DELTA is too, but dead.
    QTest::newRow("reproduction") << kFarm << QList<int>{0, 0, 0, 1, 2} << QDate() << QDate()
                                  << start + living + " AND (ATIV_ATUAL LIKE 'REPRO%')" + kAll + " ORDER BY NOME"
                                  << QStringList{"1.000003"}
                                  << farmName + "(Criador) - Vivos - Reprodutor(a)" + allBirths;
    QTest::newRow("foals") << kFarm << QList<int>{0, 0, 0, 2, 2} << QDate() << QDate()
                           << start + living + " AND (ATIV_ATUAL LIKE 'POTRO%')" + kAll + " ORDER BY NOME"
                           << QStringList{"1.000001"} << farmName + "(Criador) - Vivos - Potro" + allBirths;
    QTest::newRow("removed") << kFarm << QList<int>{0, 0, 0, 3, 0} << QDate() << QDate()
                             << start + living + " AND (DT_AFAST IS NOT NULL)" + kAll + " ORDER BY NOME"
                             << QStringList{"1.000002"} << farmName + "(Criador) - Vivos - Afastados" + allBirths;
    QTest::newRow("not removed") << kFarm << QList<int>{0, 0, 0, 3, 1} << QDate() << QDate()
                                 << start + living + " AND (DT_AFAST IS NULL)" + kAll + " ORDER BY NOME"
                                 << QStringList{"1.000005", "1.000003", "1.000001"}
                                 << farmName + "(Criador) - Vivos - Não Afastados" + allBirths;
    // DELTA is dead and in reproduction but not removed, and ECO is removed but alive, so all
    // clauses together leave the list empty and the total "0".
    QTest::newRow("every condition") << kFarm << QList<int>{1, 0, 1, 1, 0} << QDate() << QDate()
                                     << "SELECT * FROM VI_PLANTEL WHERE (INSCR_PRO='H00001') AND (DT_MORTE IS NOT "
                                        "NULL) AND (ATIV_ATUAL LIKE 'REPRO%') AND (DT_AFAST IS NOT NULL)" +
                                            kAll + " ORDER BY NOME"
                                     << QStringList{}
                                     << farmName + "(Proprietário) - Mortos - Reprodutor(a) - Afastados" + allBirths;
    // 1.000001 CORISCO comes first here though ALFA leads by name.
    QTest::newRow("by registration number")
        << kFarm << QList<int>{0, 1, 0, 3, 2} << QDate() << QDate() << start + living + kAll + " ORDER BY INSCR_ANI"
        << QStringList{"1.000001", "1.000002", "1.000003", "1.000005"} << farmName + "(Criador) - Vivos" + allBirths;
    // ECO born 2004-02-02, ALFA 2005-09-01, BRAVA 2006-10-10 and CORISCO 2012-11-20 give this
    // order.
    QTest::newRow("by birth date") << kFarm << QList<int>{0, 2, 0, 3, 2} << QDate() << QDate()
                                   << start + living + kAll + " ORDER BY DT_NASC"
                                   << QStringList{"1.000002", "1.000005", "1.000003", "1.000001"}
                                   << farmName + "(Criador) - Vivos" + allBirths;
    // NOME_PAI sorts by the sire's name: APOLO (BRAVA), BACO (ECO), MARTE (CORISCO), ZEUS (ALFA).
    QTest::newRow("by sire") << kFarm << QList<int>{0, 3, 0, 3, 2} << QDate() << QDate()
                             << start + living + kAll + " ORDER BY NOME_PAI"
                             << QStringList{"1.000003", "1.000002", "1.000001", "1.000005"}
                             << farmName + "(Criador) - Vivos" + allBirths;
    // NOME_MAE sorts by the dam's name: AURORA (CORISCO), CERES (ALFA), DIANA (ECO), VESTA
    // (BRAVA).
    QTest::newRow("by dam") << kFarm << QList<int>{0, 4, 0, 3, 2} << QDate() << QDate()
                            << start + living + kAll + " ORDER BY NOME_MAE"
                            << QStringList{"1.000001", "1.000005", "1.000002", "1.000003"}
                            << farmName + "(Criador) - Vivos" + allBirths;
    // Both ends of the range take the animals born on that very day.
    QTest::newRow("birth dates") << kFarm << initial << QDate(2004, 2, 2) << QDate(2005, 9, 1)
                                 << start + living +
                                        " AND  (DT_NASC>='2004-02-02' AND DT_NASC<='2005-09-01') ORDER BY NOME"
                                 << QStringList{"1.000005", "1.000002"}
                                 << farmName + "(Criador) - Vivos - Nascidos de 02-02-2004 até 01-09-2005";
    // The quote in H'0002 is doubled inside the SQL string, while the farm name in the subtitle
    // keeps its own quote.
    QTest::newRow("farm code with a quote")
        << kQuotedFarm << initial << QDate() << QDate()
        << "SELECT * FROM VI_PLANTEL WHERE (INSCR_CRI='H''0002')" + living + kAll + " ORDER BY NOME"
        << QStringList{"1.000009"} << "Plantel: STUD D'AGUA(Criador) - Vivos" + allBirths;
}

// Runs one row: choose the farm, move to the list page, set the filters, process. It then checks
// that no message was shown and that the query text, the rows, the grid, the total and the
// subtitle all agree.
void TstHerd::eachFilterBuildsItsQueryAndSubtitle()
{
    QFETCH(QString, farm);
    QFETCH(QList<int>, choices);
    QFETCH(QDate, from);
    QFETCH(QDate, until);
    QFETCH(QString, sql);
    QFETCH(QStringList, animals);
    QFETCH(QString, subtitle);
    RegistryFixture registry;
    ZAV_REQUIRE_REGISTRY(registry);
    seedHerd(registry);
    ClientSession client(registry);
    client.login("000201", "BRUNO", {kFarm, kQuotedFarm}, {"HARAS SANTA MARIA", "STUD D'AGUA"});
    HerdForm herd(client);
    HerdDialog &form = herd.form;

    QVERIFY(form.farmChooser->chooseValue(farm));
    form.nextButton->click();
    QCOMPARE(form.pages->activePage(), form.listPage);
    // Same order as the choices column, so choices.at(i) is the index for filters.at(i).
    const QList<RadioGroup *> filters{form.sideChoice, form.orderChoice, form.lifeChoice, form.activityChoice,
                                      form.removalChoice};
    for (int i = 0; i < filters.size(); ++i)
        filters.at(i)->setItemIndex(choices.at(i));
    // An invalid date leaves the field at its initial value, which yields the kAll range.
    if (from.isValid())
        form.bornFromEdit->setDateOrNull(from);
    if (until.isValid())
        form.bornUntilEdit->setDateOrNull(until);
    form.processButton->click();

    // Joining the messages puts whatever the dialog reported into the failure text.
    QVERIFY2(client.dialogs.messages.isEmpty(), qPrintable(client.dialogs.messages.join('|')));
    QCOMPARE(form.herd->commandText(), sql);
    QVERIFY(form.herd->isActive());
    QCOMPARE(listedNumbers(form.herd), animals);
    // The grid must show exactly the dataset's rows, and the total field their count as text.
    QCOMPARE(form.herdGrid->model()->rowCount(), animals.size());
    QCOMPARE(form.totalEdit->text(), QString::number(animals.size()));
    QCOMPARE(form.herdSubtitle(), subtitle);
}

// Checks that every filter change, and choosing a farm again, closes the dataset and clears the
// grid and the total, so a list never stands under filters that did not produce it.
void TstHerd::anyFilterChangeEmptiesTheListAndTheTotal()
{
    RegistryFixture registry;
    ZAV_REQUIRE_REGISTRY(registry);
    seedHerd(registry);
    ClientSession client(registry);
    client.login("000201", "BRUNO", {kFarm, kQuotedFarm}, {"HARAS SANTA MARIA", "STUD D'AGUA"});
    HerdForm herd(client);
    HerdDialog &form = herd.form;
    form.farmChooser->chooseValue(kFarm);
    form.showFilters();

    // Each change the member can make on the list's page, and the farm chosen again on the first.
    const QList<std::function<void()>> changes{
        [&] { form.sideChoice->button(1)->click(); },
        [&] { form.orderChoice->button(2)->click(); },
        [&] { form.lifeChoice->button(2)->click(); },
        [&] { form.activityChoice->button(0)->click(); },
        [&] { form.removalChoice->button(1)->click(); },
        [&] { form.bornFromEdit->setDateOrNull(QDate(2000, 1, 1)); },
        [&] { form.bornUntilEdit->setDateOrNull(QDate(2010, 1, 1)); },
        [&] {
            // Leaving the list page alone is no change; only choosing the other farm must clear
            // the list, and the end of the test checks the first half.
            form.backButton->click();
            QCOMPARE(form.pages->activePage(), form.farmPage);
            form.farmChooser->chooseValue(kQuotedFarm);
        },
    };
    // Each round lists the herd first, so the dataset is open and the total filled before the
    // change; the round index in the failure text names the change that did not clear it.
    for (int i = 0; i < changes.size(); ++i) {
        form.showFilters();
        form.listHerd();
        QVERIFY(form.herd->isActive());
        QVERIFY(!form.totalEdit->text().isEmpty());
        changes.at(i)();
        QVERIFY2(!form.herd->isActive(), qPrintable(QString::number(i)));
        QCOMPARE(form.herdGrid->model()->rowCount(), 0);
        QCOMPARE(form.totalEdit->text(), QString());
    }
    // Going back to the farms alone keeps the list.
    form.showFilters();
    form.listHerd();
    // showFarms returns to the farm page without choosing a farm, which must keep the dataset
    // open.
    form.showFarms();
    QVERIFY(form.herd->isActive());
}

// With no farm chosen, the next button stays on the farm page and listHerd opens nothing; each
// refusal adds the same message, giving two. Once a farm is chosen the next button moves on
// without a third message.
void TstHerd::aFarmMustBeChosen()
{
    RegistryFixture registry;
    ZAV_REQUIRE_REGISTRY(registry);
    seedHerd(registry);
    ClientSession client(registry);
    client.login("000201", "BRUNO", {kFarm}, {"HARAS SANTA MARIA"});
    HerdForm herd(client);
    HerdDialog &form = herd.form;
    QCOMPARE(form.pages->activePage(), form.farmPage);

    form.nextButton->click();
    QCOMPARE(form.pages->activePage(), form.farmPage);
    form.listHerd();
    QVERIFY(!form.herd->isActive());
    QCOMPARE(client.dialogs.messages, QStringList(2, "Escolha o Haras ou Stud antes de continuar."));

    form.farmChooser->chooseValue(kFarm);
    form.nextButton->click();
    QCOMPARE(form.pages->activePage(), form.listPage);
    QCOMPARE(client.dialogs.messages.size(), 2);
}

// Prints the breeder listing of 49 animals by registration number and reads the PDF back. It
// checks the page count, the landscape A4 size, the header on each page, the column order and, for
// the owner listing, the last column.
void TstHerd::printedListReadBackFromThePdf()
{
    RegistryFixture registry;
    ZAV_REQUIRE_REGISTRY(registry);
    seedHerd(registry);
    // Enough animals for a second page.
    for (int i = 0; i < 45; ++i)
        addHorse(registry, QStringLiteral("3.%1").arg(i, 6, 10, QLatin1Char('0')), QStringLiteral("POTRO %1").arg(i),
                 "MACHO", kFarm, "H00009", day(2010, 1, 1).addDays(i), "ATLETA");
    ClientSession client(registry);
    client.login("000201", "BRUNO", {kFarm}, {"HARAS SANTA MARIA"});
    HerdForm herd(client);
    HerdDialog &form = herd.form;
    form.farmChooser->chooseValue(kFarm);
    form.showFilters();
    // Registration order puts the 1.x animals on the first page ahead of the 3.x foals.
    form.orderChoice->setItemIndex(HerdDialog::ByRegistrationNumber);
    form.listHerd();
    QCOMPARE(form.herd->recordCount(), 49);

    QTemporaryDir dir;
    const QString asBreeder = dir.filePath("criador.pdf");
    printToPdf(form, asBreeder);
    QVERIFY(client.dialogs.messages.isEmpty());
    QCOMPARE(test::pdfPageCount(asBreeder), 2);
    const QSizeF size = test::pdfPageSize(asBreeder);
    // 841.89 by 595.28 points is A4 with the width longer than the height.
    QVERIFY2(qAbs(size.width() - 841.89) < 1 && qAbs(size.height() - 595.28) < 1, "landscape A4");

    const QString first = test::pdfPageText(asBreeder, 1);
    QVERIFY(first.contains("Kelmar Brasileiro - Plantel"));
    QVERIFY(first.contains("Plantel: HARAS SANTA MARIA(Criador) - Vivos - Nascidos de 01-01-1900 até 31-12-2100"));
    // Headings in print order, separated by runs of spaces in the extracted text; when listing as
    // breeder the last column is Proprietário.
    static const QRegularExpression headings(
        "Inscrição +Nome +Sexo +Pelagem +Dt\\.Nasc +Dt\\.Morte +Dt\\.Afast\\. +Atividade +Reprodutor +Reprodutora "
        "+Proprietário\\n");
    QVERIFY2(headings.match(first).hasMatch(), qPrintable(first.left(600)));
    // A whole line under its headings: the sire under "Reprodutor", the dam under "Reprodutora".
    static const QRegularExpression bravaLine(
        "1\\.000003 +BRAVA +FEMEA +CASTANHO +10/10/2006 +REPRODUCAO +APOLO +VESTA +HARAS VIZINHO\\n");
    QVERIFY2(bravaLine.match(first).hasMatch(), qPrintable(first));
    // ECO has no death date, so only spaces lie between its birth date and its removal date
    // 06/06/2010.
    static const QRegularExpression ecoLine("1\\.000002 +ECO +MACHO +CASTANHO +02/02/2004 +06/06/2010 +ATLETA +BACO");
    QVERIFY(ecoLine.match(first).hasMatch());
    QVERIFY(first.contains("Página 1 de 2"));
    // A day/month/year hour:minute stamp printed on the page; its value is not checked.
    QVERIFY(QRegularExpression("\\d\\d/\\d\\d/\\d{4} \\d\\d:\\d\\d").match(first).hasMatch());

    const QString second = test::pdfPageText(asBreeder, 2);
    QVERIFY(second.contains("Kelmar Brasileiro - Plantel")); // the header on every page
    QVERIFY(second.contains("POTRO 44"));
    // BRAVA, registered 1.000003, is on the first page only, so rows are not repeated across
    // pages.
    QVERIFY(!second.contains("BRAVA"));
    QVERIFY(second.contains("Página 2 de 2"));
    // Every animal once, in the order of the list.
    const QString all = first + second;
    // Parents are numbered 9.x and are printed only by name, so counting 1.x and 3.x numbers
    // counts listed rows: 4 + 45 = 49.
    QCOMPARE(all.count(QRegularExpression("\\b[13]\\.\\d{6}\\b")), 49);
    // POTRO 0 is 3.000000 and POTRO 44 is 3.000044, so this checks registration order across the
    // pages.
    QVERIFY(all.indexOf("POTRO 0 ") < all.indexOf("POTRO 44"));

    // As owner the last column names the breeder.
    form.sideChoice->setItemIndex(HerdDialog::AsOwner);
    form.lifeChoice->setItemIndex(HerdDialog::AnyLife);
    form.listHerd();
    const QString asOwner = dir.filePath("proprietario.pdf");
    printToPdf(form, asOwner);
    const QString owned = test::pdfPageText(asOwner, 1);
    QCOMPARE(test::pdfPageCount(asOwner), 1);
    QVERIFY(owned.contains("Plantel: HARAS SANTA MARIA(Proprietário) - Nascidos de 01-01-1900 até 31-12-2100"));
    // Listing as owner the last heading is Criador, and the column holds the breeder farm's name.
    QVERIFY(QRegularExpression("Reprodutora +Criador\\n").match(owned).hasMatch());
    // FARRA was bred by H00009, so its line ends with HARAS VIZINHO; DELTA, bred by H00001, ends
    // with HARAS SANTA MARIA and shows its death date.
    QVERIFY(QRegularExpression("1\\.000006 +FARRA .* +ZEUS II +CERES II +HARAS VIZINHO\\n").match(owned).hasMatch());
    QVERIFY(QRegularExpression("1\\.000004 +DELTA +FEMEA +CASTANHO +05/01/2001 +03/03/2011 +REPRODUCAO +NETUNO +JUNO "
                               "+HARAS SANTA MARIA\\n")
                .match(owned)
                .hasMatch());
}

// Printing is refused with a message both before any listing and after a filter change has cleared
// the list; only a list processed under the current filters reaches the preview.
void TstHerd::printingNeedsAListOnScreen()
{
    RegistryFixture registry;
    ZAV_REQUIRE_REGISTRY(registry);
    seedHerd(registry);
    ClientSession client(registry);
    client.login("000201", "BRUNO", {kFarm}, {"HARAS SANTA MARIA"});
    HerdForm herd(client);
    HerdDialog &form = herd.form;
    int previews = 0;
    // Counts preview calls instead of showing one, so a refused print leaves the count at zero.
    form.setPreview([&](const ReportEngine &) { ++previews; });
    form.farmChooser->chooseValue(kFarm);
    form.showFilters();
    form.printButton->click();
    form.listHerd();
    // Changing a filter after listing clears the list, so the next print is refused as if nothing
    // was listed.
    form.activityChoice->setItemIndex(HerdDialog::Foals);
    form.printButton->click();
    QCOMPARE(previews, 0);
    QCOMPARE(client.dialogs.messages, QStringList(2, "Clique em Processar para listar o plantel antes de imprimir."));
    form.listHerd();
    form.printButton->click();
    QCOMPARE(previews, 1);
}

// Opens the dialog through the main window's herdAction and checks the farms it offers and that it
// lists the herd. It then checks that the entry refuses to open while the update button is
// visible.
void TstHerd::menuEntryOffersTheMembersFarms()
{
    RegistryFixture registry;
    ZAV_REQUIRE_REGISTRY(registry);
    seedHerd(registry);
    ClientSession client(registry);
    client.login("000201", "BRUNO", {kFarm, kQuotedFarm}, {"HARAS SANTA MARIA", "STUD D'AGUA"});
    MainWindow window(client.session);
    auto *action = window.findChild<QAction *>("herdAction");
    QVERIFY(action);
    // remove('&') drops the keyboard mnemonic marker before comparing the text.
    QCOMPARE(action->text().remove('&'), QStringLiteral("Plantel"));

    QStringList farmsOffered;
    int listed = -1;
    // A zero-delay timer fires only once an event loop runs; for farmsOffered and listed to be set
    // when trigger returns, the open dialog must run one, and closing it from here lets trigger
    // return.
    QTimer::singleShot(0, [&] {
        auto *form = window.findChild<HerdDialog *>();
        QVERIFY(form);
        QCOMPARE(form->windowTitle(), QStringLiteral("Plantel"));
        // The chooser starts with no farm, so the member must pick one before moving on.
        QCOMPARE(form->farmChooser->value(), QString()); // nothing chosen yet
        for (int i = 0; i < form->farmChooser->farmCount(); ++i)
            farmsOffered << form->farmChooser->itemData(i).toString();
        form->farmChooser->chooseValue(kFarm);
        form->showFilters();
        form->listHerd();
        listed = form->herd->recordCount();
        form->close();
    });
    action->trigger();
    QCOMPARE(farmsOffered, (QStringList{kFarm, kQuotedFarm}));
    // Default filters for H00001 list ALFA, BRAVA, CORISCO and ECO.
    QCOMPARE(listed, 4);
    // The closed dialog is no longer a child of the window.
    QVERIFY(!window.findChild<HerdDialog *>());

    // Refused while an update waits.
    window.updateButton->setVisible(true);
    action->trigger();
    QCOMPARE(client.dialogs.messages, QStringList{"Primeiro Atualize o Sistema"});
    QVERIFY(!window.findChild<HerdDialog *>());
}

QTEST_MAIN(TstHerd)
#include "tst_herd.moc"
