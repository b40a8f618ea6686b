/*
 * Tests the statement dialog against a seeded registry. Each test builds its own registry, client
 * session and dialog in the same order: seed, log in, construct the dialog, fill its farm chooser,
 * then process a farm and a date range. It checks the grid rows, the total label, the messages the
 * session's dialogs collected and whether the query stayed open. The last test opens the dialog
 * from the main window's menu entry and drives it from a zero-delay timer.
 */
#include <QtTest>

#include <QGroupBox>
#include <QLabel>
#include <QPushButton>

#include "account/statementdialog.h"
#include "app/mainwindow.h"
#include "platform/dataset/clientdataset.h"
#include "platform/dataset/datagrid.h"
#include "platform/dataset/fieldeditors.h"
#include "platform/ui/farmchooser.h"
#include "support/clientsession.h"
#include "support/registrydata.h"

using namespace zav;
using test::ClientSession;
using test::day;
using test::RegistryFixture;

namespace {

// Inserts one row into zqextint. The farm goes to cod_haras separately from the animal, so an
// animal of one farm can be charged under another.
void addCharge(RegistryFixture &registry, const QString &farm, const QString &animal, const QString &user,
               const QDateTime &date, double amount, const QString &kind)
{
    registry.insert("zqextint", {{"inscr_ani", animal},
                                 {"nom_usu", user},
                                 {"dt_lanc", date},
                                 {"valor", amount},
                                 {"tipo", kind},
                                 {"cod_haras", farm}});
}

// Two mares of farm H00001 and their charges around January 2013, and one charge of H00002.
void seedStatements(RegistryFixture &registry)
{
    // Both mares belong to H00001; the charge of H00002 reuses 1.000001, so its grid row still
    // shows ESTRELA DALVA.
    test::addAnimal(registry, "1.000001", "ESTRELA DALVA", "FEMEA", "H00001", day(2009, 1, 1));
    test::addAnimal(registry, "1.000002", "AURORA", "FEMEA", "H00001", day(2009, 1, 1));
    // Falls one day before January and is excluded from every January case.
    addCharge(registry, "H00001", "1.000002", "ANA", day(2012, 12, 31), 10, "PASSAGEM PARA REPRODUCAO");
    addCharge(registry, "H00001", "1.000001", "BRUNO", day(2013, 1, 10), 1234.5, "COMUNICACAO DE COBERTURA");
    // A registry stores the time of day: the last day of a period counts to its end.
    addCharge(registry, "H00001", "1.000002", "ANA", wire::naiveDateTime(QDate(2013, 1, 31), QTime(16, 40)), 30,
              "REGISTRO DE NOME");
    // Falls on the day after the January end date, which the query's strict upper bound leaves
    // out.
    addCharge(registry, "H00001", "1.000001", "BRUNO", day(2013, 2, 1), 45, "COMUNICACAO DE MORTE");
    addCharge(registry, "H00002", "1.000001", "CARLOS", day(2013, 1, 15), 99, "TRANSFERENCIA DE PROPRIEDADE");
}

// The two lists pair by index, so they must keep the same length: fillFarms reads a name for each
// code.
const QStringList kFarmCodes{"H00001", "H00002"};
const QStringList kFarmNames{"HARAS SANTA MARIA", "STUD RIO CLARO"};

void fillFarms(StatementDialog &form)
{
    for (int i = 0; i < kFarmCodes.size(); ++i)
        form.farmChooser->addFarm(kFarmNames.at(i), kFarmCodes.at(i));
}

// An empty farm skips choosing and leaves the chooser as it was. A null QDate leaves its date
// field empty, which the refusal test relies on.
void process(StatementDialog &form, const QString &farm, const QDate &start, const QDate &end)
{
    if (!farm.isEmpty())
        QVERIFY(form.farmChooser->chooseValue(farm));
    form.startDateEdit->setDateOrNull(start);
    form.endDateEdit->setDateOrNull(end);
    form.processButton->click();
}

// The grid's rows as the member reads them, one line each, sorted: the query asks for no order.
QStringList shownRows(const DataGrid *grid)
{
    // Each row becomes its trimmed cells joined by '|'. The Aurora charge, for example, becomes
    // "31/01/2013 16:40:00|REGISTRO DE NOME|AURORA|30,00|ANA".
    QStringList rows;
    const QAbstractItemModel *model = grid->model();
    for (int row = 0; row < model->rowCount(); ++row) {
        QStringList cells;
        for (int column = 0; column < model->columnCount(); ++column)
            cells << model->index(row, column).data().toString().trimmed();
        rows << cells.join(QLatin1Char('|'));
    }
    // Sorting makes the comparison independent of the order the registry returns rows in.
    rows.sort();
    return rows;
}

} // namespace

class TstStatement : public QObject
{
    Q_OBJECT
private slots:
    void listsTheFarmsChargesOfThePeriod_data();
    void listsTheFarmsChargesOfThePeriod();
    void queryTextKeepsItsSlashedDatesAndMissingBlanks();
    void refusesWithoutAFarmOrBothDates();
    void anotherFarmChangesNothingUntilProcessed();
    void serverErrorLeavesTheGridClosed();
    void menuEntryOffersTheFarmsAndRecountsNothing();
};

void TstStatement::listsTheFarmsChargesOfThePeriod_data()
{
    QTest::addColumn<QString>("farm");
    QTest::addColumn<QDate>("start");
    QTest::addColumn<QDate>("end");
    QTest::addColumn<QStringList>("rows");
    QTest::addColumn<QString>("total");

    // Dates show as dd/MM/yyyy, with the time added only when it is not midnight. Amounts use '.'
    // grouping and ',' decimals: 1234.5 reads "1.234,50".
    const QString dalva = "10/01/2013|COMUNICACAO DE COBERTURA|ESTRELA DALVA|1.234,50|BRUNO";
    const QString aurora = "31/01/2013 16:40:00|REGISTRO DE NOME|AURORA|30,00|ANA";
    // Both January charges of H00001 are included. The total is 1234.50 + 30.00 = 1264.50, shown
    // as "1.264,50".
    QTest::newRow("January, both bounds included")
        << "H00001" << QDate(2013, 1, 1) << QDate(2013, 1, 31) << QStringList{dalva, aurora} << "Total: 1.264,50";
    QTest::newRow("one day") << "H00001" << QDate(2013, 1, 10) << QDate(2013, 1, 10) << QStringList{dalva}
                             << "Total: 1.234,50";
    QTest::newRow("the other farm") << "H00002" << QDate(2013, 1, 1) << QDate(2013, 1, 31)
                                    << QStringList{"15/01/2013|TRANSFERENCIA DE PROPRIEDADE|ESTRELA DALVA|99,00|CARLOS"}
                                    << "Total: 99,00";
    // A reversed range still runs the query and finds nothing, so the total falls to zero and the
    // empty-period message appears.
    QTest::newRow("end before start") << "H00001" << QDate(2013, 1, 31) << QDate(2013, 1, 1) << QStringList{}
                                      << "Total: 0,00";
    QTest::newRow("nothing charged") << "H00001" << QDate(2011, 1, 1) << QDate(2011, 12, 31) << QStringList{}
                                     << "Total: 0,00";
}

void TstStatement::listsTheFarmsChargesOfThePeriod()
{
    QFETCH(QString, farm);
    QFETCH(QDate, start);
    QFETCH(QDate, end);
    QFETCH(QStringList, rows);
    QFETCH(QString, total);
    RegistryFixture registry;
    ZAV_REQUIRE_REGISTRY(registry);
    seedStatements(registry);
    ClientSession client(registry);
    client.login("000201", "BRUNO", kFarmCodes, kFarmNames);
    StatementDialog form(client.session);
    fillFarms(form);
    process(form, farm, start, end);

    // The expected rows are sorted because shownRows sorts the grid's rows.
    rows.sort();
    QCOMPARE(shownRows(form.statementGrid), rows);
    QCOMPARE(form.totalLabel->text(), total);
    // The empty-period message is expected exactly when no row is listed.
    QCOMPARE(client.dialogs.messages,
             rows.isEmpty() ? QStringList{"Não Existem Lançamentos neste Período"} : QStringList{});
    // The query stays open even when it returned no rows.
    QVERIFY(form.statement->isActive());
}

void TstStatement::queryTextKeepsItsSlashedDatesAndMissingBlanks()
{
    RegistryFixture registry;
    ZAV_REQUIRE_REGISTRY(registry);
    seedStatements(registry);
    ClientSession client(registry);
    // A quote in the farm code shows how the query text escapes it.
    client.login("000201", "BRUNO", {"H'0001"}, {"HARAS D'OESTE"});
    StatementDialog form(client.session);
    form.farmChooser->addFarm("HARAS D'OESTE", "H'0001");
    process(form, "H'0001", QDate(2013, 1, 1), QDate(2013, 1, 31));
    // The quote is doubled as 'H''0001'. Dates are written yyyy/MM/dd, and the end date of 31/01
    // becomes '< 2013/02/01', so the whole last day counts.
    QCOMPARE(form.statement->commandText(),
             QStringLiteral("select a.inscr_ani,a.nom_usu,a.dt_lanc,a.valor,a.tipo,b.nome from zqextint a,zqanimal b "
                            "where (a.inscr_ani=b.inscr_ani) and(cod_haras='H''0001')and "
                            "(a.dt_lanc>='2013/01/01')and (a.dt_lanc<'2013/02/01')"));
    // No charge carries this code, so the period is reported empty.
    QCOMPARE(client.dialogs.messages, QStringList{"Não Existem Lançamentos neste Período"});
    // The grid's headers are checked column by column in this order.
    const QStringList captions{"Data", "Operação", "Animal", "Valor", "Efetuado por"};
    for (int column = 0; column < captions.size(); ++column)
        QCOMPARE(form.statementGrid->model()->headerData(column, Qt::Horizontal).toString(), captions.at(column));
}

void TstStatement::refusesWithoutAFarmOrBothDates()
{
    RegistryFixture registry;
    ZAV_REQUIRE_REGISTRY(registry);
    seedStatements(registry);
    ClientSession client(registry);
    client.login("000201", "BRUNO", kFarmCodes, kFarmNames);
    StatementDialog form(client.session);
    fillFarms(form);
    const QString noFarm = "Escolha o Haras ou Stud antes de processar";
    const QString noDates = "Informe as datas de início e de fim da movimentação";

    // Each refused attempt adds one message, in the order of the calls: no farm first, then a
    // missing start date, then a missing end date.
    process(form, QString(), QDate(2013, 1, 1), QDate(2013, 1, 31));
    process(form, "H00001", QDate(), QDate(2013, 1, 31));
    process(form, "H00001", QDate(2013, 1, 1), QDate());
    QCOMPARE(client.dialogs.messages, (QStringList{noFarm, noDates, noDates}));
    // A refused attempt does not open the query.
    QVERIFY(!form.statement->isActive());

    // A list already shown stays as it was.
    process(form, "H00001", QDate(2013, 1, 1), QDate(2013, 1, 31));
    // The valid January query lists the two charges of H00001.
    QCOMPARE(form.statement->recordCount(), 2);
    process(form, "H00001", QDate(), QDate());
    QCOMPARE(client.dialogs.messages.last(), noDates);
    // A refusal after a successful query keeps the earlier rows.
    QCOMPARE(form.statement->recordCount(), 2);
}

void TstStatement::anotherFarmChangesNothingUntilProcessed()
{
    RegistryFixture registry;
    ZAV_REQUIRE_REGISTRY(registry);
    seedStatements(registry);
    ClientSession client(registry);
    client.login("000201", "BRUNO", kFarmCodes, kFarmNames);
    StatementDialog form(client.session);
    fillFarms(form);
    process(form, "H00001", QDate(2013, 1, 1), QDate(2013, 1, 31));
    QCOMPARE(form.statement->recordCount(), 2);
    // Choosing another farm alone neither requeries nor updates the total.
    QVERIFY(form.farmChooser->chooseValue("H00002"));
    QCOMPARE(form.statement->recordCount(), 2);
    QCOMPARE(form.totalLabel->text(), QStringLiteral("Total: 1.264,50"));
    // Only processing brings in H00002's single charge of 99,00.
    form.processButton->click();
    QCOMPARE(form.statement->recordCount(), 1);
    QCOMPARE(form.totalLabel->text(), QStringLiteral("Total: 99,00"));
}

void TstStatement::serverErrorLeavesTheGridClosed()
{
    RegistryFixture registry;
    ZAV_REQUIRE_REGISTRY(registry);
    seedStatements(registry);
    ClientSession client(registry);
    client.login("000201", "BRUNO", kFarmCodes, kFarmNames);
    StatementDialog form(client.session);
    fillFarms(form);
    process(form, "H00001", QDate(2013, 1, 1), QDate(2013, 1, 31));
    QCOMPARE(form.statement->recordCount(), 2);
    // Dropping the table makes the next query fail on the server.
    registry.exec("drop table zqextint");
    // processStatement is called directly because the error surfaces as an exception.
    QVERIFY_THROWS_EXCEPTION(std::exception, form.processStatement());
    // After the failure the grid is empty and the total is back to zero, not left at the earlier
    // 1.264,50.
    QVERIFY(!form.statement->isActive());
    QCOMPARE(form.statementGrid->model()->rowCount(), 0);
    QCOMPARE(form.totalLabel->text(), QStringLiteral("Total: 0,00"));
}

void TstStatement::menuEntryOffersTheFarmsAndRecountsNothing()
{
    RegistryFixture registry;
    ZAV_REQUIRE_REGISTRY(registry);
    seedStatements(registry);
    // A pending row for this user and farm, used to check that neither the window nor the
    // statement counts pending entries.
    registry.insert("lan_cob_temp", {{"incremento", 1}, {"haras_lanc", "H00001"}, {"cod_usu", "000201"}});
    ClientSession client(registry);
    client.login("000201", "BRUNO", kFarmCodes, kFarmNames);
    MainWindow window(client.session);
    QVERIFY(window.pendingPanel->isHidden()); // not counted yet
    QAction *entry = window.findChild<QAction *>("statementAction");
    QVERIFY(entry);
    QCOMPARE(entry->text(), QStringLiteral("&Movimentação"));

    // -1 stays if the timer never found the dialog.
    int farmsOffered = -1;
    QString title;
    // Queued before the trigger. The checks after trigger assume this ran while the dialog was
    // open, so the entry must keep its dialog running until it closes.
    QTimer::singleShot(0, [&] {
        auto *form = window.findChild<StatementDialog *>();
        QVERIFY(form);
        title = form->windowTitle();
        farmsOffered = form->farmChooser->farmCount();
        QCOMPARE(form->farmChooser->value(), QString()); // nothing chosen yet
        // The chooser starts empty here, so process has to choose H00002 itself.
        process(*form, "H00002", QDate(2013, 1, 1), QDate(2013, 1, 31));
        QCOMPARE(form->statement->recordCount(), 1);
        form->closeButton->click();
    });
    entry->trigger();
    QCOMPARE(farmsOffered, 2);
    QCOMPARE(title, QStringLiteral("Extrato de Movimentação"));
    // Once closed, the dialog is no longer a child of the window.
    QVERIFY(!window.findChild<StatementDialog *>());
    QVERIFY(window.pendingPanel->isHidden()); // the statement does not recount pending entries

    // While an update is pending the entry refuses to open.
    window.updateButton->setVisible(true);
    entry->trigger();
    QCOMPARE(client.dialogs.messages, QStringList{"Primeiro atualize o sistema"});
}

QTEST_MAIN(TstStatement)
#include "tst_statement.moc"
