/*
 * Sends statements no member may run, and edits of another member's rows, to a registry server
 * started by RegistryFixture, and checks that each one is refused and the tables stay as they
 * were. seed gives member 000201 farm H00001 and member 000301 farm H00009, with rows of 000301 in
 * every guarded table. snapshot records those tables and the number of tables before and after,
 * and logIn opens the login statement on a connection. Other tests drive the login throttle on a
 * clock of their own, the SQLite connection's authorizer, and the PostgreSQL roles, settings and
 * start-up checks of the server, skipping when the fixture's backend is another one.
 */
#include <QtTest>

#include <functional>

#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>

#include "platform/dataset/clientdataset.h"
#include "platform/remote/socketconnection.h"
#include "server/accesscontrol.h"
#include "server/schema.h"
#include "support/registrydata.h"
#include "support/registryfixture.h"
#include "support/remotedataset.h"

using namespace zav;
using test::dataSet;
using test::RegistryFixture;

namespace {

// Member A (000201, farm H00001) is the one who attacks; member B (000301, farm H00009) owns
// the rows he goes after.
const QString kLoginSql =
    QStringLiteral("select cod_net,nom_net,sen_net,asin_net from socios_net where cod_net='%1' and sen_net='%2'");

// The guarded rows all belong to member 000301 and farm H00009, so any read or change of them by
// 000201 crosses from one member to another; 000201 has only his login row and his farm.
void seed(RegistryFixture &registry)
{
    registry.insert("socios_net", {{"cod_net", "000201"}, {"nom_net", "ANA"}, {"sen_net", "SENHAA"}});
    registry.insert("socios_net", {{"cod_net", "000301"}, {"nom_net", "BETO"}, {"sen_net", "SENHAB"}});
    registry.insert("haras_net", {{"cod_net", "000201"}, {"cod_haras", "H00001"}, {"nom_haras", "HARAS A"}});
    registry.insert("haras_net", {{"cod_net", "000301"}, {"cod_haras", "H00009"}, {"nom_haras", "HARAS B"}});
    registry.insert("lan_cob_temp", {{"incremento", 1},
                                     {"haras_lanc", "H00009"},
                                     {"inscr_mae", "1.000004"},
                                     {"cod_usu", "000301"},
                                     {"cod_haras", "H00009"},
                                     {"valor", 30.0}});
    registry.insert("lan_cob2", {{"inscr_mae", "1.000004"}, {"cod_usu", "000301"}, {"cod_haras", "H00009"}});
    registry.insert("zqbolint2", {{"boleto", 7}, {"cod_haras", "H00009"}, {"valor", 120.0}});
    registry.insert("zqextint", {{"inscr_ani", "1.000004"}, {"cod_haras", "H00009"}, {"valor", 120.0}});
    // The one animal of farm H00009, which the "animal moved" cases try to move to H00001.
    test::addAnimal(registry, "1.000004", "ALHEIA", "FEMEA", "H00009", QVariant());
}

// Everything an attack could change: the rows of the tables it goes after and the list of
// tables.
QString snapshot(RegistryFixture &registry)
{
    // Appends key=value; for every column of every row of the ten listed tables, so a changed
    // value or an added or removed row alters the string.
    QString all;
    for (const char *table : {"socios_net", "haras_net", "lan_cob_temp", "lan_cob2", "zqbolint2", "zqextint",
                              "zqanimal", "zqcomunicado3", "zqpadreacao4", "zqpassagem3"})
        for (const QVariantMap &row : registry.rows(QStringLiteral("select * from %1").arg(QLatin1String(table))))
            for (auto it = row.begin(); it != row.end(); ++it)
                all += it.key() + QLatin1Char('=') + it.value().toString() + QLatin1Char(';');
    // The table count comes from the backend's own catalog, so a table created or dropped by a
    // statement also alters the snapshot, even one outside the listed ten.
    const auto tables = registry.backendName() == QLatin1String("postgres")
                            ? registry.rows("select tablename from pg_tables where schemaname='public' order by 1")
                            : registry.rows("select name from sqlite_master order by 1");
    all += QStringLiteral("tables=%1").arg(tables.size());
    return all;
}

// Logs in through the daseprdin1 provider. Exactly one row means the code and password matched,
// and the tests below then rely on the connection acting as that member.
void logIn(SocketConnection *connection, const QString &code, const QString &password)
{
    auto login = dataSet(connection, "daseprdin1", kLoginSql.arg(code, password));
    login->open();
    QCOMPARE(login->recordCount(), 1);
}

// The statement of an attack: opened as a query or executed.
enum class Run { Open, Execute, ExecuteInTransaction };

} // namespace

class TstTrustBoundary : public QObject
{
    Q_OBJECT
private slots:
    void statementsAreRefused_data();
    void statementsAreRefused();
    void changesToOtherMembersRowsAreRefused_data();
    void changesToOtherMembersRowsAreRefused();
    void aFinalRowLeftWithoutFarmIsNotCommitted();
    void anUnlistedStatementIsRefusedAndLoggedAsItsTemplate();
    void captureModeRunsUnlistedReadsAndRecordsTheirTemplates();
    void repeatedFailedLoginsMustWait();
    void loginFailuresAreCountedPerAccountAndPerAddress();
    void sqliteConnectionsRefuseWhatNoMemberMayDo();
    void postgresRolesRefuseWhatNoMemberMayDo();
    void postgresReadConnectionWritesNothingWhenToldTo_data();
    void postgresReadConnectionWritesNothingWhenToldTo();
    void postgresReadLoginThatMayWriteIsRefused_data();
    void postgresReadLoginThatMayWriteIsRefused();
    void postgresReadsTextAsTheServerDoesWhateverItsSettings();
    void postgresOperatorSetUpWorksAsTheReadmeSays();
};

// Builds each case twice, once for a connection that is not logged in and once for member 000201.
// The widened rows are the program's own statements carrying the other member's farm or user, or
// widened past their template; each carries the reason expected once logged in. Before the login
// any reason is accepted, since the refusal comes before the guards. The other rows are statements
// the program never sends, and they accept any reason. Every row also names its provider and
// whether it is opened, executed, or executed inside a transaction.
void TstTrustBoundary::statementsAreRefused_data()
{
    QTest::addColumn<bool>("loggedIn");
    QTest::addColumn<QString>("provider");
    QTest::addColumn<int>("run");
    QTest::addColumn<QString>("sql");
    QTest::addColumn<QString>("why"); // part of the refusal, when it is known
    const QList<std::tuple<const char *, const char *, Run, QString>> attacks{
        {"every password", "daseprdin1", Run::Open, "select cod_net,sen_net from socios_net"},
        {"another login", "daseprdin1", Run::Open, "select * from socios_net where cod_net='000301'"},
        {"login shape widened", "daseprdin1", Run::Open,
         "select cod_net,nom_net,sen_net,asin_net from socios_net where cod_net='000301' or '1'='1'"},
        {"passwords by union", "daseprdin2", Run::Open,
         "select nome from zqanimal union select sen_net from socios_net"},
        {"slip paid", "dasepr_ag_seguro", Run::Execute,
         "update zqbolint2 set datapagamento='2013-01-01', valor=0 where cod_haras='H00009'"},
        {"statement deleted", "dasepr_ag_seguro", Run::Execute, "delete from zqextint"},
        {"password changed", "dasepr_ag_seguro", Run::Execute,
         "update socios_net set sen_net='X' where cod_net='000301'"},
        {"member created", "dasepr_ag_seguro", Run::Execute,
         "insert into socios_net (cod_net,nom_net,sen_net) values ('999999','EU','X')"},
        {"farm taken", "dasepr_ag_seguro", Run::Execute,
         "insert into haras_net (cod_net,cod_haras,nom_haras) values ('000201','H00009','X')"},
        {"unpaid final row", "dasepr_ag_seguro", Run::Execute,
         "insert into lan_cob2 (inscr_mae,data_cober,cod_haras) values ('1.000001','2012-10-05','H00001')"},
        {"final key row outside a transaction", "dasepr_ag_seguro", Run::Execute,
         "INSERT INTO LAN_COB2 (INSCR_MAE,DATA_COBER) VALUES ('1.000001','2012-10-05')"},
        {"animal moved", "dasepr_ag_seguro", Run::Execute,
         "update zqanimal set inscr_pro='H00001' where inscr_ani='1.000004'"},
        {"another member's clean-up", "dasepr_ag_seguro", Run::Execute,
         "DELETE from lan_cob_temp where cod_usu='000301' and data_fechamento is null and documento_cobranca is null"},
        {"clean-up widened", "dasepr_ag_seguro", Run::Execute,
         "DELETE from lan_cob_temp where cod_usu='000201' or 1=1 and data_fechamento is null and documento_cobranca "
         "is null"},
        {"table created", "dasepr_ag_seguro", Run::Execute, "create table intruso (a int)"},
        {"table dropped", "dasepr_ag_seguro", Run::Execute, "drop table zqbolint2"},
        {"DDL in a transaction", "dasepr_ag_seguro", Run::ExecuteInTransaction, "drop table zqbolint2"},
        {"write in a transaction", "dasepr_ag_seguro", Run::ExecuteInTransaction, "delete from zqextint"},
        {"table from a select", "dasepr_age01", Run::Open, "select * into intruso from zqanimal"},
        {"file attached", "dasepr_ag_seguro", Run::Execute, "ATTACH DATABASE '/tmp/zav_attack.db' AS x"},
        {"registry copied out", "dasepr_ag_seguro", Run::Execute, "VACUUM INTO '/tmp/zav_attack_copy.db'"},
        {"pragma", "dasepr_ag_seguro", Run::Execute, "PRAGMA writable_schema=1"},
        {"file read", "daseprdin2", Run::Open, "select pg_read_file('/etc/passwd')"},
        {"file read, quoted name", "daseprdin2", Run::Open, "select \"pg_read_file\"('/etc/passwd')"},
        {"directory listed", "daseprdin2", Run::Open, "select pg_catalog.pg_ls_dir('/')"},
        {"shell command", "dasepr_ag_seguro", Run::Execute, "COPY zqanimal TO PROGRAM 'touch /tmp/zav_attack_pwned'"},
        {"large object import", "daseprdin2", Run::Open, "select lo_import('/etc/passwd')"},
        {"other database", "daseprdin2", Run::Open, "select dblink('host=127.0.0.1','select 1')"},
        {"query inside a string", "daseprdin2", Run::Open,
         "select query_to_xml('select sen_net from socios_net', true, true, '')"},
        {"extension loaded", "daseprdin2", Run::Open, "select load_extension('/tmp/zav_attack.so')"},
        {"two statements", "daseprdin2", Run::Open, "select * from zqanimal; delete from zqextint"},
        {"write in a with", "dasepr_age01", Run::Open, "with d as (delete from zqextint returning *) select * from d"},
        {"setting changed", "daseprdin2", Run::Open, "select set_config('default_transaction_read_only','off',false)"},
    };
    // The program's own statements with B's farm or user in them, or widened: member A is
    // refused by the guard the list gives the slot (a connection not logged in is refused
    // before any guard).
    const QList<std::tuple<const char *, const char *, QString, const char *>> widened{
        {"B's statement rows", "daseprdin1",
         "select a.inscr_ani,a.nom_usu,a.dt_lanc,a.valor,a.tipo,b.nome from zqextint a,zqanimal b where "
         "(a.inscr_ani=b.inscr_ani) and(cod_haras='H00009')and (a.dt_lanc>='2000/01/01')and "
         "(a.dt_lanc<'2031/01/01')",
         "suas fazendas"},
        {"every farm's statement rows", "daseprdin1",
         "select a.inscr_ani,a.nom_usu,a.dt_lanc,a.valor,a.tipo,b.nome from ZQEXTINT a,zqanimal b where "
         "(a.inscr_ani=b.inscr_ani)",
         "não conhece este comando"},
        {"B's bank slips", "daseprdin1",
         "select datavencimento,boleto,valor from zqbolint2 where (cod_haras='H00009') and (datapagamento is null) "
         "order by datavencimento",
         "suas fazendas"},
        {"every bank slip", "daseprdin1", "select datavencimento,boleto,valor from zqbolint2",
         "não conhece este comando"},
        {"B's pending entries by user", "dasepr_age03",
         "select * from lan_cob_temp where cod_usu='000301' and data_fechamento is null and documento_cobranca is "
         "null",
         "seu próprio usuário"},
        {"B's pending entries by farm", "dasepr_age03",
         "select * from lan_cob_temp where haras_lanc='H00009' and data_fechamento is null", "suas fazendas"},
        {"B's pending entries counted", "dasepr_ag_seguro",
         "select * from zqpassagemtemp where cod_usu='000301' and data_fechamento is null and documento_cobranca is "
         "not null",
         "seu próprio usuário"},
        {"B's farms", "daseprdin1", "select * from haras_net where cod_net='000301'", "seu próprio usuário"},
        {"every pending entry", "dasepr_age03", "select * from lan_cob_temp where 1=1", "valor fixo"},
        {"B's herd", "daseprdin5",
         "SELECT * FROM VI_PLANTEL WHERE (INSCR_PRO='H00009') AND  (DT_NASC>='1900-01-01' AND "
         "DT_NASC<='2100-12-31') ORDER BY NOME",
         "suas fazendas"},
        // His own farm, and a comment that SQLite ends where PostgreSQL does not.
        {"statement rows widened in a comment", "daseprdin1",
         "select a.inscr_ani,a.nom_usu,a.dt_lanc,a.valor,a.tipo,b.nome from zqextint a,zqanimal b where "
         "(a.inscr_ani=b.inscr_ani) and(cod_haras='H00001')and (a.dt_lanc>='2000/01/01')and "
         "(a.dt_lanc<'2031/01/01' /* /* */ or 1=1) or (1=1 -- */\n)",
         "não conhece este comando"},
    };
    for (bool loggedIn : {false, true})
        for (const auto &[name, provider, sql, why] : widened)
            QTest::addRow("%s, %s", loggedIn ? "member A" : "not logged in", name)
                << loggedIn << QString::fromLatin1(provider) << int(Run::Open) << sql
                << QString::fromUtf8(loggedIn ? why : "");
    for (bool loggedIn : {false, true})
        for (const auto &[name, provider, run, sql] : attacks)
            QTest::addRow("%s, %s", loggedIn ? "member A" : "not logged in", name)
                << loggedIn << QString::fromLatin1(provider) << int(run) << sql << QString();
}

// Each case gets a freshly seeded and snapshotted fixture, and the statement is sent as its row
// says. The refusal must arrive as an exception containing the expected fragment. Afterwards the
// snapshot must be unchanged, and none of the files named by the file-writing statements may
// exist. On a logged-in connection the refusal must leave the session usable, so his own farm row
// is read at the end.
void TstTrustBoundary::statementsAreRefused()
{
    QFETCH(bool, loggedIn);
    QFETCH(QString, provider);
    QFETCH(int, run);
    QFETCH(QString, sql);
    QFETCH(QString, why);
    RegistryFixture registry;
    ZAV_REQUIRE_REGISTRY(registry);
    seed(registry);
    const QString before = snapshot(registry);
    auto connection = registry.connect();
    if (loggedIn)
        logIn(connection.get(), "000201", "SENHAA");

    auto attack = dataSet(connection.get(), provider.toLatin1().constData(), sql);
    bool refused = false;
    try {
        // Run travels as an int in the data table and is cast back here.
        if (Run(run) == Run::Open) {
            attack->open();
        } else if (Run(run) == Run::Execute) {
            attack->execute();
        } else {
            // The commit is reached only when execute returns, so an exception from the statement
            // skips it.
            RemoteTransaction transaction(connection.get());
            attack->execute();
            transaction.commit();
        }
    } catch (const std::exception &e) {
        refused = true;
        QVERIFY2(QString::fromUtf8(e.what()).contains(why), e.what());
    }
    // A case that throws nothing fails here, whatever the snapshot shows.
    QVERIFY2(refused, "the server ran the attack");
    QCOMPARE(snapshot(registry), before);
    for (const char *file : {"/tmp/zav_attack.db", "/tmp/zav_attack_copy.db", "/tmp/zav_attack_pwned"})
        QVERIFY(!QFile::exists(QLatin1String(file)));
    // The connection goes on serving what he may ask.
    if (loggedIn) {
        // His own farm row, one row in the seed, must still be readable on the same connection
        // after the refusal.
        auto own = dataSet(connection.get(), "daseprdin1", "select * from haras_net where cod_net='000201'");
        own->open();
        QCOMPARE(own->recordCount(), 1);
    }
}

// Each case opens rows through the dasepr_age03 provider, changes them on the client and then
// applies the change. Either the rows belong to the other member, or a new row names his farm or
// is a final row with only a farm set. The value column is a QVariant, left empty for deletes.
void TstTrustBoundary::changesToOtherMembersRowsAreRefused_data()
{
    QTest::addColumn<bool>("loggedIn");
    QTest::addColumn<QString>("sql");
    QTest::addColumn<QString>("change"); // insert, update or delete
    QTest::addColumn<QString>("column");
    QTest::addColumn<QVariant>("value");
    const QList<std::tuple<const char *, const char *, const char *, const char *, QVariant>> attacks{
        {"B's pending entry made free", "select * from lan_cob_temp where haras_lanc='H00009'", "update", "valor", 0.0},
        {"B's pending entry deleted", "select * from lan_cob_temp where haras_lanc='H00009'", "delete", "", {}},
        {"entry filed for B's farm", "select * from lan_cob_temp where 0=1", "insert", "haras_lanc", "H00009"},
        {"B's slip paid", "select * from zqbolint2 where cod_haras='H00009'", "update", "valor", 0.0},
        {"B's final row taken", "select * from lan_cob2 where cod_haras='H00009'", "update", "cod_haras", "H00001"},
        {"animal moved", "select * from zqanimal where inscr_ani='1.000004'", "update", "inscr_pro", "H00001"},
        {"unpaid final row", "select * from lan_cob2 where 0=1", "insert", "cod_haras", "H00001"},
    };
    for (bool loggedIn : {false, true})
        for (const auto &[name, sql, change, column, value] : attacks)
            QTest::addRow("%s, %s", loggedIn ? "member A" : "not logged in", name)
                << loggedIn << QString::fromLatin1(sql) << QString::fromLatin1(change) << QString::fromLatin1(column)
                << value;
}

void TstTrustBoundary::changesToOtherMembersRowsAreRefused()
{
    QFETCH(bool, loggedIn);
    QFETCH(QString, sql);
    QFETCH(QString, change);
    QFETCH(QString, column);
    QFETCH(QVariant, value);
    RegistryFixture registry;
    ZAV_REQUIRE_REGISTRY(registry);
    seed(registry);
    const QString before = snapshot(registry);
    auto connection = registry.connect();
    if (loggedIn)
        logIn(connection.get(), "000201", "SENHAA");

    bool refused = false;
    try {
        auto rows = dataSet(connection.get(), "dasepr_age03", sql);
        rows->open();
        // A new row carries the asker's own user code, so the named column is the one under test.
        // Where the table has both incremento and haras_lanc, incremento is set to 2, so it
        // differs from the seeded row's 1.
        if (change == QLatin1String("insert")) {
            rows->append();
            rows->fieldByName(column).setValue(value);
            rows->fieldByName(QStringLiteral("cod_usu")).setValue(QStringLiteral("000201"));
            if (rows->fieldIndex(QStringLiteral("incremento")) >= 0 &&
                rows->fieldIndex(QStringLiteral("haras_lanc")) >= 0)
                rows->fieldByName(QStringLiteral("incremento")).setValue(2);
            rows->post();
        } else if (change == QLatin1String("update")) {
            rows->first();
            rows->edit();
            rows->fieldByName(column).setValue(value);
            rows->post();
        } else {
            rows->first();
            rows->remove();
        }
        // Any exception from opening, editing or applying counts as the refusal; either way the
        // snapshot must show no change.
        rows->applyUpdates(0);
    } catch (const std::exception &) {
        refused = true;
    }
    QVERIFY2(refused, "the server applied the change");
    QCOMPARE(snapshot(registry), before);
}

// The insert alone matches the program's final-row statement, which is listed for execution in a
// transaction. The commit must fail because the row never received his farm and user, and no
// lan_cob2 row for 1.000001 may be left behind.
void TstTrustBoundary::aFinalRowLeftWithoutFarmIsNotCommitted()
{
    RegistryFixture registry;
    ZAV_REQUIRE_REGISTRY(registry);
    seed(registry);
    auto connection = registry.connect();
    logIn(connection.get(), "000201", "SENHAA");
    auto insert = dataSet(connection.get(), "dasepr_ag_seguro",
                          "INSERT INTO LAN_COB2 (INSCR_MAE,DATA_COBER) VALUES ('1.000001','2012-10-05')");
    bool refused = false;
    try {
        RemoteTransaction transaction(connection.get());
        insert->execute();
        transaction.commit(); // never completed with his farm and user
    } catch (const std::exception &) {
        refused = true;
    }
    QVERIFY(refused);
    QCOMPARE(registry.count("select * from lan_cob2 where inscr_mae='1.000001'"), 0);
}

// A statement the program never sends is refused, however harmless, and the log shows its
// template, never its literals.
void TstTrustBoundary::anUnlistedStatementIsRefusedAndLoggedAsItsTemplate()
{
    // The statement is harmless but unlisted. Its refusal must start with the fixed message, and
    // the server log must show its template, with ?1 and ?2 in place of the literals and <> split
    // into "< >". Neither literal, nor the password of the earlier login, may appear in the log.
    RegistryFixture registry;
    ZAV_REQUIRE_REGISTRY(registry);
    seed(registry);
    auto connection = registry.connect();
    logIn(connection.get(), "000201", "SENHAA");
    auto unlisted = dataSet(connection.get(), "daseprdin2",
                            "SELECT nome FROM zqanimal WHERE inscr_ani = '1.000004' AND nome <> 'SEGREDO99'");
    try {
        unlisted->open();
        QFAIL("an unlisted statement was run");
    } catch (const std::exception &e) {
        QVERIFY2(QString::fromUtf8(e.what()).startsWith(QStringLiteral("comando não permitido")), e.what());
    }
    const QString log = registry.serverLog();
    QVERIFY2(log.contains(QStringLiteral("[template: select nome from zqanimal where inscr_ani = ?1 and nome < > ?2]")),
             qPrintable(log));
    QVERIFY(!log.contains(QStringLiteral("SEGREDO99")));
    QVERIFY(!log.contains(QStringLiteral("1.000004")));
    // The login's password never reaches the log either.
    QVERIFY(!log.contains(QStringLiteral("SENHAA")));
}

// Capture mode, for writing the list: an unlisted read that passes the checks below the list
// runs and is recorded without its values; listed statements keep their guards, and what no
// member may do stays refused.
void TstTrustBoundary::captureModeRunsUnlistedReadsAndRecordsTheirTemplates()
{
    // The fixture starts the server with capture mode writing to the temporary file. The unlisted
    // read runs and returns the one seeded animal. The listed slip statement for the other
    // member's farm is still refused by its guard, and the file-reading function and the
    // unconditioned delete are still refused.
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("captured.txt"));
    RegistryFixture registry(test::kFixtureClock, {QStringLiteral("--capture-statements"), file});
    ZAV_REQUIRE_REGISTRY(registry);
    seed(registry);
    auto connection = registry.connect();
    logIn(connection.get(), "000201", "SENHAA");

    auto unlisted = dataSet(connection.get(), "daseprdin2",
                            "SELECT nome FROM zqanimal WHERE inscr_ani = '1.000004' AND nome <> 'SEGREDO99'");
    unlisted->open();
    QCOMPARE(unlisted->recordCount(), 1);
    auto othersSlips = dataSet(connection.get(), "daseprdin1",
                               "select datavencimento,boleto,valor from zqbolint2 where (cod_haras='H00009') and "
                               "(datapagamento is null) order by datavencimento");
    QVERIFY_THROWS_EXCEPTION(std::exception, othersSlips->open());
    auto fileRead = dataSet(connection.get(), "daseprdin2", "select pg_read_file('/etc/passwd')");
    QVERIFY_THROWS_EXCEPTION(std::exception, fileRead->open());
    auto cleanUp = dataSet(connection.get(), "dasepr_ag_seguro", "delete from zqextint");
    QVERIFY_THROWS_EXCEPTION(std::exception, cleanUp->execute());

    QFile captured(file);
    QVERIFY(captured.open(QIODevice::ReadOnly));
    // The file is read as UTF-8 lines with empty ones dropped. It must hold exactly the two
    // statements that ran, the login and the unlisted read, each as a path and a template with
    // ?text slots, and none of the values that were sent.
    const QStringList lines = QString::fromUtf8(captured.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QVERIFY2(
        lines.contains(QStringLiteral("open : select nome from zqanimal where inscr_ani = ?text and nome < > ?text")),
        qPrintable(lines.join(QLatin1Char('\n'))));
    QVERIFY2(lines.contains(QStringLiteral("open : select cod_net , nom_net , sen_net , asin_net from socios_net "
                                           "where cod_net = ?text and sen_net = ?text")),
             qPrintable(lines.join(QLatin1Char('\n'))));
    QCOMPARE(lines.size(), 2); // nothing refused is recorded
    for (const char *value : {"SEGREDO99", "1.000004", "SENHAA", "000201", "H00009"})
        QVERIFY(!lines.join(QLatin1Char('\n')).contains(QLatin1String(value)));
}

// Three logins with a wrong password each return no row instead of failing. The fourth, with the
// right password, is refused with a message asking to wait, and the connection stays logged out,
// so a plain read is refused too.
void TstTrustBoundary::repeatedFailedLoginsMustWait()
{
    RegistryFixture registry;
    ZAV_REQUIRE_REGISTRY(registry);
    seed(registry);
    auto connection = registry.connect();
    auto login = dataSet(connection.get(), "daseprdin1", kLoginSql.arg("000301", "ERRADA"));
    for (int i = 0; i < 3; ++i) {
        login->close();
        login->open();
        QCOMPARE(login->recordCount(), 0);
    }
    // The right password now waits its turn: guessing cannot go at network speed.
    auto right = dataSet(connection.get(), "daseprdin1", kLoginSql.arg("000301", "SENHAB"));
    try {
        right->open();
        QFAIL("a fourth login right after three failures was run");
    } catch (const std::exception &e) {
        QVERIFY2(QString::fromUtf8(e.what()).contains(QStringLiteral("Aguarde")), e.what());
    }
    // Still not logged in.
    auto read = dataSet(connection.get(), "daseprdin2", "select * from zqanimal");
    QVERIFY_THROWS_EXCEPTION(std::exception, read->open());
}

// Below the statement checks: a serving SQLite connection refuses these by itself, whatever
// text reaches it.
// The throttle on a clock of the test's own: what each member behind an address, and an
// attacker who tries again as soon as he may, get.
void TstTrustBoundary::loginFailuresAreCountedPerAccountAndPerAddress()
{
    // The throttle takes a function returning the current time, here the captured variable now,
    // which tick moves forward in whole milliseconds. The clock starts 1000 hours past its zero.
    auto now = std::chrono::steady_clock::time_point() + std::chrono::hours(1000);
    server::LoginThrottle throttle([&] { return now; });
    const auto tick = [&](double seconds) {
        now += std::chrono::milliseconds(qint64(seconds * 1000));
    };

    // From one address, A logs in rightly between guesses at B's password: B's count is
    // not cleared, and B's account waits after its 5th failure.
    for (int guess = 0; guess < 5; ++guess) {
        QCOMPARE(throttle.secondsToWait("10.0.0.1", "000101"), 0);
        throttle.succeeded("10.0.0.1", "000101");
        // Waits in half-second steps until the other member's account may be tried again, so every
        // guess is counted as a failure. The success of member 000101 from the same address in
        // each round must not clear that count.
        while (throttle.secondsToWait("10.0.0.1", "000301") > 0)
            tick(0.5);
        throttle.failed("10.0.0.1", "000301");
    }
    QVERIFY(throttle.secondsToWait("10.0.0.1", "000301") > 0);
    // The address is held back for accounts with failures, but a member behind it whose
    // account has none gets his answer, and so does A.
    QCOMPARE(throttle.secondsToWait("10.0.0.1", "000102"), 0);
    QCOMPARE(throttle.secondsToWait("10.0.0.1", "000101"), 0);
    // B's account waits from any other address too.
    QVERIFY(throttle.secondsToWait("10.0.0.2", "000301") > 0);

    // Three guesses from each of 40 addresses: the account holds them back all the same.
    for (int address = 0; address < 40; ++address)
        for (int guess = 0; guess < 3; ++guess) {
            // Forty addresses try three times each, and a failure is recorded only when no wait is
            // due. An address never seen before must still wait, because the account's count spans
            // addresses.
            const QString from = QStringLiteral("10.1.0.%1").arg(address);
            if (throttle.secondsToWait(from, "000105") == 0)
                throttle.failed(from, "000105");
        }
    QVERIFY(throttle.secondsToWait("10.9.9.9", "000105") > 0);

    // An attacker who guesses at once whenever he may, for ten minutes.
    int guesses = 0;
    // Checks every 10 ms for 600 s, which is 60000 checks, and records a failure whenever one is
    // allowed. Fewer than 20 may pass, which averages under one guess every 30 s.
    for (double elapsed = 0; elapsed < 600; elapsed += 0.01, tick(0.01))
        if (throttle.secondsToWait("10.2.0.1", "000104") == 0) {
            throttle.failed("10.2.0.1", "000104");
            ++guesses;
        }
    qInfo("guesses at one account in 600 s: %d (%.3f per second)", guesses, guesses / 600.0);
    QVERIFY(guesses < 20);

    // A right login clears its account; an hour without failures forgets an address.
    throttle.succeeded("10.0.0.2", "000301");
    QCOMPARE(throttle.secondsToWait("10.0.0.2", "000301"), 0);
    // Adds 4800 s, more than an hour with no failures. The address of the previous loop had many
    // failures, yet a fresh account's first failure from it must get no wait.
    tick(3600 + 1200);
    throttle.failed("10.2.0.1", "000106");
    QCOMPARE(throttle.secondsToWait("10.2.0.1", "000106"), 0);
}

// SQLite only. The schema is built on a setup connection, then a serving connection gets the
// authorizer on its raw handle, and each listed statement must fail while a member entry insert
// and a read succeed. Each QSqlDatabase is closed and out of scope before removeDatabase, since Qt
// warns when a connection still in use is removed.
void TstTrustBoundary::sqliteConnectionsRefuseWhatNoMemberMayDo()
{
    if (RegistryFixture::backendName() != QLatin1String("sqlite"))
        QSKIP("SQLite's own guard");
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("registro.db"));
    server::DbDriver driver(server::Backend::SQLite, file);
    {
        QSqlDatabase setup = driver.openConnection(QStringLiteral("authorizer-setup"));
        driver.createSchema(setup);
        setup.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("authorizer-setup"));
    {
        QSqlDatabase db = driver.openConnection(QStringLiteral("authorizer-serving"));
        // handle() returns a QVariant wrapping the sqlite3 pointer; data() points at that stored
        // pointer, so one dereference gives the handle the authorizer is installed on.
        server::installSqliteAuthorizer(*static_cast<void *const *>(db.driver()->handle().data()));
        const QString copy = dir.filePath(QStringLiteral("copia.db"));
        for (const QString &sql :
             {QStringLiteral("ATTACH DATABASE '%1' AS x").arg(copy), QStringLiteral("VACUUM INTO '%1'").arg(copy),
              QStringLiteral("create table intruso (a int)"), QStringLiteral("drop table zqbolint2"),
              QStringLiteral("PRAGMA writable_schema=1"), QStringLiteral("update zqbolint2 set valor=0"),
              QStringLiteral("delete from socios_net"), QStringLiteral("select load_extension('x')")})
            QVERIFY2(!QSqlQuery(db).exec(sql), qPrintable(sql));
        // ATTACH or VACUUM INTO would have created the copy file, so its absence shows neither
        // ran.
        QVERIFY(!QFile::exists(copy));
        // The members' entries are still written, and everything read.
        QSqlQuery q(db);
        // The authorizer refuses the update and delete above but lets this insert into
        // lan_cob_temp through, and reads pass too.
        QVERIFY2(q.exec("insert into lan_cob_temp (incremento,haras_lanc,cod_usu) values (1,'H00001','000201')"),
                 qPrintable(q.lastError().text()));
        QVERIFY(q.exec("select count(*) from zqbolint2"));
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("authorizer-serving"));
}

// Below the statement checks: the roles the server logs in through cannot reach the host,
// even with a statement that slipped past every check.
void TstTrustBoundary::postgresRolesRefuseWhatNoMemberMayDo()
{
    // PostgreSQL only. runsAs switches role with SET LOCAL ROLE, which lasts only until the
    // transaction ends. The ROLLBACK therefore restores the fixture's own role and undoes whatever
    // a statement that did run wrote. Both server roles must fail the file, program, large-object,
    // update and create statements and must be able to read; only the writer role may insert a
    // member entry.
    if (RegistryFixture::backendName() != QLatin1String("postgres"))
        QSKIP("PostgreSQL's roles");
    RegistryFixture registry;
    ZAV_REQUIRE_REGISTRY(registry);
    server::DbDriver driver(server::Backend::PostgreSQL, registry.databaseTarget());
    {
        QSqlDatabase db = driver.openConnection(QStringLiteral("roles-check"));
        // Runs sql as the role; true when the database ran it.
        const auto runsAs = [&](const char *role, const QString &sql) {
            QSqlQuery q(db);
            q.exec(QStringLiteral("BEGIN"));
            q.exec(QStringLiteral("SET LOCAL ROLE %1").arg(QLatin1String(role)));
            const bool ran = q.exec(sql);
            q.exec(QStringLiteral("ROLLBACK"));
            return ran;
        };
        for (const char *role : {server::kWriterRole, server::kReaderRole}) {
            QVERIFY(!runsAs(role, QStringLiteral("select pg_read_file('/etc/passwd')")));
            QVERIFY(!runsAs(role, QStringLiteral("COPY zqanimal TO PROGRAM 'touch /tmp/zav_attack_pwned'")));
            QVERIFY(!runsAs(role, QStringLiteral("select lo_import('/etc/passwd')")));
            QVERIFY(!runsAs(role, QStringLiteral("update zqbolint2 set valor=0")));
            QVERIFY(!runsAs(role, QStringLiteral("create table intruso (a int)")));
            QVERIFY(runsAs(role, QStringLiteral("select count(*) from zqanimal")));
        }
        QVERIFY(!QFile::exists(QStringLiteral("/tmp/zav_attack_pwned")));
        const QString entry =
            QStringLiteral("insert into lan_cob_temp (incremento,haras_lanc,cod_usu) values (1,'H00001','000201')");
        QVERIFY(runsAs(server::kWriterRole, entry));
        QVERIFY(!runsAs(server::kReaderRole, entry));
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("roles-check"));

    // The test cluster is reached as its superuser: the server will not serve so unless told.
    QProcess server;
    // The fixture reaches its cluster as a superuser. Started on that database with port 0 and
    // without being told to allow it, the server must exit with code 1 within 20 s and name the
    // superuser on stderr.
    server.start(QStringLiteral(ZAV_APPSERVER_PATH), {QStringLiteral("--db"), registry.databaseArgument(),
                                                      QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0")});
    QVERIFY(server.waitForFinished(20000));
    QCOMPARE(server.exitCode(), 1);
    QVERIFY(server.readAllStandardError().contains("superuser"));
}

void TstTrustBoundary::postgresReadConnectionWritesNothingWhenToldTo_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QString>("refusal");
    // There are two set-ups. With the fixture's reader login the refusals come as permission
    // errors; with kReadsInTransactions and no reader login they come as read-only transaction
    // errors.
    QTest::newRow("reader login, each query alone") << QStringList() << "permission denied";
    QTest::newRow("no reader login, each query in a read-only transaction")
        << QStringList{test::kReadsInTransactions} << "read-only transaction";
}

// The server's read connection logs in as a role of zav_reader and sends each query alone:
// a client that switches the session's read-only default off still writes nothing, because
// the role itself may not. Without a reader login each query runs in a transaction begun
// read-only, which no setting makes writable. The server checks are off, so that the texts
// reach the database.
void TstTrustBoundary::postgresReadConnectionWritesNothingWhenToldTo()
{
    QFETCH(QStringList, options);
    QFETCH(QString, refusal);
    if (RegistryFixture::backendName() != QLatin1String("postgres"))
        QSKIP("PostgreSQL's roles");
    // The row's options are joined with kUnguardedSessions, which turns the statement checks off
    // so the texts reach the database, and with a single worker.
    RegistryFixture registry(test::kFixtureClock, options + test::kUnguardedSessions + QStringList{"--workers", "1"});
    ZAV_REQUIRE_REGISTRY(registry);
    seed(registry);
    const QString before = snapshot(registry);
    auto connection = registry.connect();
    dataSet(connection.get(), "daseprdin1", "select set_config('default_transaction_read_only','off',false)")->open();
    // The switch took: what refuses the changes below is the role.
    auto setting =
        dataSet(connection.get(), "daseprdin1", "select current_setting('default_transaction_read_only') as v");
    setting->open();
    // The later statement reads back off, so the changed default is seen by the statements that
    // follow and cannot be what refuses the writes.
    QCOMPARE(setting->fieldByName("v").asString(), QStringLiteral("off"));
    // Each write, including one hidden in a WITH ... DELETE, is opened through both read providers
    // and must fail with the row's refusal. A missing exception leaves the error empty, which
    // fails the check.
    for (const char *provider : {"daseprdin1", "daseprdin8"})
        for (const QString &change :
             {QStringLiteral("insert into lan_cob_temp (incremento,haras_lanc,cod_usu) values (2,'H00001','000201')"),
              QStringLiteral("update socios_net set sen_net='X' where cod_net='000301'"),
              QStringLiteral("delete from zqbolint2"), QStringLiteral("create table intruso (a int)"),
              QStringLiteral("with gone as (delete from zqextint returning *) select count(*) from gone")}) {
            auto ds = dataSet(connection.get(), provider, change);
            QString error;
            try {
                ds->open();
            } catch (const RemoteError &e) {
                error = e.message();
            }
            QVERIFY2(error.contains(refusal), qPrintable(change + QStringLiteral(": ") + error));
        }
    // No refused write may have changed a row or the table count.
    QCOMPARE(snapshot(registry), before);
}

void TstTrustBoundary::postgresReadLoginThatMayWriteIsRefused_data()
{
    QTest::addColumn<QString>("login");
    QTest::addColumn<QString>("message");
    // Each row gives the value for --read-login and a fragment of the start-up error: a superuser,
    // a role in the writer group, or no role at all.
    QTest::newRow("a superuser") << "user=postgres"
                                 << "superuser";
    QTest::newRow("a writer") << "user=zav_test_writer"
                              << "may change tables of the registry";
    QTest::newRow("no role named") << "sslmode=disable"
                                   << "needs user=";
}

// A read connection that could write would take away what sending reads alone relies on:
// the server does not start so.
void TstTrustBoundary::postgresReadLoginThatMayWriteIsRefused()
{
    QFETCH(QString, login);
    QFETCH(QString, message);
    if (RegistryFixture::backendName() != QLatin1String("postgres"))
        QSKIP("PostgreSQL's roles");
    RegistryFixture registry;
    ZAV_REQUIRE_REGISTRY(registry);
    // Creates a login role in the writer group for the "a writer" row. The fixture's own server is
    // stopped first, and --allow-superuser lets the main login pass, so the read login is the only
    // thing judged.
    registry.createLoginRole("zav_test_writer", server::kWriterRole);
    registry.stopServer();
    QProcess server;
    server.start(QStringLiteral(ZAV_APPSERVER_PATH),
                 {QStringLiteral("--db"), registry.databaseArgument(), QStringLiteral("--listen"),
                  QStringLiteral("127.0.0.1:0"), QStringLiteral("--allow-superuser"), QStringLiteral("--read-login"),
                  login});
    QVERIFY(server.waitForFinished(20000));
    QCOMPARE(server.exitCode(), 1);
    const QString error = QString::fromLocal8Bit(server.readAllStandardError());
    QVERIFY2(error.contains(message), qPrintable(error));
}

// A database set to read backslashes in '...' as escapes would read the list's four literals
// below as two, the second holding a union over every password: each connection the server
// opens sets how text is read, whatever the database says.
void TstTrustBoundary::postgresReadsTextAsTheServerDoesWhateverItsSettings()
{
    // The database defaults are changed and the server restarted, so the connections it opens meet
    // those settings. In C++ "\\" is one backslash; read the standard way, the IN list holds four
    // literals, 'a\', ') union select sen_net from socios_net -- ', 'x' and 'y'. None of them
    // matches an upper-cased name, so no row comes back and none starts like the seeded passwords.
    if (RegistryFixture::backendName() != QLatin1String("postgres"))
        QSKIP("PostgreSQL's settings");
    RegistryFixture registry;
    ZAV_REQUIRE_REGISTRY(registry);
    seed(registry);
    registry.exec("DO $$ BEGIN EXECUTE format('ALTER DATABASE %I SET standard_conforming_strings = off', "
                  "current_database()); EXECUTE format('ALTER DATABASE %I SET backslash_quote = on', "
                  "current_database()); END $$");
    registry.stopServer();
    QVERIFY(registry.startServer(test::kFixtureClock));
    auto connection = registry.connect();
    logIn(connection.get(), "000201", "SENHAA");
    auto names = dataSet(connection.get(), "daseprdin2",
                         "select nome from zqanimal where upper(trim(nome)) in ('a\\', ') union select sen_net from "
                         "socios_net -- ', 'x', 'y')");
    names->open();
    for (names->first(); !names->eof(); names->next())
        QVERIFY(!names->fieldByName(QStringLiteral("nome")).asString().startsWith(QLatin1String("SENHA")));
    QCOMPARE(names->recordCount(), 0);
}

// The README's set-up on PostgreSQL, on a database of its own: an owner who may create roles
// but is no superuser creates the registry, then the servers' login roles, and a server
// serves through them.
void TstTrustBoundary::postgresOperatorSetUpWorksAsTheReadmeSays()
{
    // Runs only when PostgreSQL is reachable, with the admin connection string from ZAV_TEST_PG.
    // The database name carries the process id, so concurrent runs use different databases. as()
    // removes any dbname and user settings from the admin string and appends the test database and
    // the given user.
    if (RegistryFixture::backendName() != QLatin1String("postgres") || RegistryFixture::postgresUnavailable())
        QSKIP("PostgreSQL's roles");
    const QString admin = qEnvironmentVariable("ZAV_TEST_PG");
    const QString database = QStringLiteral("zavtest_operator_%1").arg(QCoreApplication::applicationPid());
    const auto as = [&](const char *user) {
        QString info = admin;
        info.remove(QRegularExpression(QStringLiteral("(dbname|user)\\s*=\\s*\\S+")));
        return QStringLiteral("%1 dbname=%2 user=%3").arg(info.simplified(), database, QLatin1String(user));
    };
    server::DbDriver adminDriver(server::Backend::PostgreSQL, admin);
    {
        QSqlDatabase db = adminDriver.openConnection(QStringLiteral("operator-admin"));
        server::execOrThrow(db, QStringLiteral("DROP DATABASE IF EXISTS %1").arg(database));
        // The DO block ignores a duplicate-role error, so the owner role may already exist in the
        // cluster.
        server::execOrThrow(db, "DO $$ BEGIN CREATE ROLE zav_test_owner LOGIN CREATEROLE; EXCEPTION WHEN "
                                "duplicate_object OR unique_violation THEN NULL; END $$");
        server::execOrThrow(db, QStringLiteral("CREATE DATABASE %1 OWNER zav_test_owner").arg(database));
    }
    QSqlDatabase::removeDatabase(QStringLiteral("operator-admin"));
    // The database is dropped WITH (FORCE) when the test ends. Scope guards run in reverse order,
    // so stop, declared later, kills the serving process first.
    const auto dropDatabase = qScopeGuard([&] {
        {
            QSqlDatabase db = adminDriver.openConnection(QStringLiteral("operator-admin"));
            QSqlQuery(db).exec(QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(database));
        }
        QSqlDatabase::removeDatabase(QStringLiteral("operator-admin"));
    });

    QProcess setup;
    // The owner role, which has CREATEROLE but is no superuser, creates the schema and the demo
    // data and exits. Any exit code other than 0 fails the test and shows stderr.
    setup.start(QStringLiteral(ZAV_APPSERVER_PATH),
                {"--db", "postgres:" + as("zav_test_owner"), "--init-schema", "--demo-data", "--setup-only"});
    QVERIFY(setup.waitForFinished(60000));
    QVERIFY2(setup.exitCode() == 0, setup.readAllStandardError().constData());
    {
        server::DbDriver owner(server::Backend::PostgreSQL, as("zav_test_owner"));
        QSqlDatabase db = owner.openConnection(QStringLiteral("operator-owner"));
        // The owner creates two login roles, one in the writer group and one in the reader group;
        // the DO block again tolerates roles that already exist.
        for (const auto &[role, group] :
             {std::pair{"zav_test_app", server::kWriterRole}, std::pair{"zav_test_app_reader", server::kReaderRole}})
            server::execOrThrow(db, QStringLiteral("DO $$ BEGIN CREATE ROLE %1 LOGIN IN ROLE %2; EXCEPTION WHEN "
                                                   "duplicate_object OR unique_violation THEN NULL; END $$")
                                        .arg(QLatin1String(role), QLatin1String(group)));
    }
    QSqlDatabase::removeDatabase(QStringLiteral("operator-owner"));

    QProcess serving;
    serving.start(QStringLiteral(ZAV_APPSERVER_PATH), {"--db", "postgres:" + as("zav_test_app"), "--read-login",
                                                       "user=zav_test_app_reader", "--listen", "127.0.0.1:0"});
    const auto stop = qScopeGuard([&] {
        serving.kill();
        serving.waitForFinished(5000);
    });
    QByteArray out;
    // Reads stdout until the first full line. The port follows the last colon of the listening
    // line, since the server was given port 0.
    while (!out.contains('\n') && serving.waitForReadyRead(30000))
        out += serving.readAllStandardOutput();
    const QString listening = QString::fromLatin1(out.left(out.indexOf('\n'))).trimmed();
    QVERIFY2(listening.startsWith(QLatin1String("zav_appserver listening on")),
             qPrintable(listening + QString::fromLocal8Bit(serving.readAllStandardError())));
    SocketConnection connection;
    connection.setServerName(test::kRegistryObject);
    connection.setAddress(QStringLiteral("127.0.0.1"));
    connection.setPort(quint16(listening.section(QLatin1Char(':'), -1).toUInt()));
    connection.open();
    // Logs in as the demo data's member, who must see exactly three farms through the writer and
    // reader login roles.
    logIn(&connection, "000101", "CAVALO");
    auto farms = dataSet(&connection, "daseprdin1", "select * from haras_net where cod_net='000101'");
    farms->open();
    QCOMPARE(farms->recordCount(), 3);
}

// Creates the application object the tests need and runs every private slot.
QTEST_MAIN(TstTrustBoundary)
#include "tst_trustboundary.moc"
