// What the registry's operator does with zav_appserver beside serving: its configuration file,
// a backup taken while members save, and an upgrade of a registry made by the previous release.
// SQLite only: a PostgreSQL registry is backed up with pg_dump and upgraded by --init-schema
// as its owner (README).
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSqlDriver>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <mutex>
#include <sqlite3.h>
#include <thread>
#include <vector>

#include "bench/appserverprocess.h"
#include "bench/benchmember.h"
#include "server/dbdriver.h"
#include "server/schema.h"

using zav::bench::AppServerProcess;
using zav::bench::BenchMember;
using zav::bench::MemberLogin;

namespace {

const QString kServer = QStringLiteral(ZAV_APPSERVER_PATH);
const QString kClock = QStringLiteral("2013-02-15T10:00:00");

struct Run
{
    int exitCode = -1;
    QString output; // standard output and error together
};

Run runServer(const QStringList &arguments)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(kServer, arguments);
    Run run;
    if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit)
        return run;
    run.exitCode = process.exitCode();
    run.output = QString::fromUtf8(process.readAll());
    return run;
}

Run check(const QString &file)
{
    return runServer({QStringLiteral("--db"), QStringLiteral("sqlite:") + file, QStringLiteral("--check")});
}

// Every row of every registry table, each table's rows in one order: what an upgrade must keep.
QMap<QString, QStringList> registryRows(const QString &file)
{
    zav::server::DbDriver driver(zav::server::Backend::SQLite, file);
    const QString name = QStringLiteral("rows-") + file;
    QMap<QString, QStringList> rows;
    {
        QSqlDatabase db = driver.openConnection(name, zav::server::DbDriver::Access::ReadOnly);
        QSqlQuery q(db);
        for (const zav::server::TableDef &table : zav::server::registryTables()) {
            if (table.isView())
                continue;
            if (!q.exec(QStringLiteral("SELECT * FROM %1").arg(table.name)))
                continue; // a table the older schema lacks has no rows to keep
            QStringList lines;
            while (q.next()) {
                QStringList values;
                for (int i = 0; i < q.record().count(); ++i)
                    values << q.record().fieldName(i) + QLatin1Char('=') + q.value(i).toString();
                lines << values.join(QLatin1Char('|'));
            }
            lines.sort();
            rows.insert(table.name.toLower(), lines);
        }
    }
    QSqlDatabase::removeDatabase(name);
    return rows;
}

// Runs a script of several statements on a new SQLite registry, through the server's own
// connection, which knows the registry's timestamp collation.
bool runSqlScript(const QString &file, const QByteArray &script, QString &error)
{
    const zav::server::DbDriver driver(zav::server::Backend::SQLite, file);
    const QString name = QStringLiteral("script");
    bool ok = false;
    {
        QSqlDatabase db = driver.openConnection(name);
        sqlite3 *handle = *static_cast<sqlite3 *const *>(db.driver()->handle().data());
        char *message = nullptr;
        ok = sqlite3_exec(handle, script.constData(), nullptr, nullptr, &message) == SQLITE_OK;
        if (!ok)
            error = QString::fromUtf8(message);
        sqlite3_free(message);
    }
    QSqlDatabase::removeDatabase(name);
    return ok;
}

} // namespace

class TestRegistryOperations : public QObject
{
    Q_OBJECT

private slots:
    void configurationFile_data();
    void configurationFile();
    void backupWhileMembersSave();
    void upgradeFromThePreviousRelease();

private:
    QTemporaryDir m_dir;
};

void TestRegistryOperations::configurationFile_data()
{
    // {good} is a sound registry, {bad} a path where none is, {new} one the file makes.
    QTest::addColumn<QString>("file");
    QTest::addColumn<QStringList>("commandLine");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("output");
    QTest::newRow("the file's registry") << "# the registry\n\ndb = sqlite:{good}\n"
                                         << QStringList{"--check"} << 0 << "ok";
    QTest::newRow("the command line overrides the file")
        << "db = sqlite:{bad}\n"
        << QStringList{"--db", "sqlite:{good}", "--check"} << 0 << "ok";
    QTest::newRow("switches, and a quoted value")
        << "db = \"sqlite:{new}\"\ninit-schema = yes\nsetup-only = YES\ndemo-data = no\n"
        << QStringList{} << 0 << "";
    QTest::newRow("an empty value is no value") << "db = sqlite:{good}\ntls-cert =\ntls-key =\n"
                                                << QStringList{"--check"} << 0 << "ok";
    QTest::newRow("an unknown key") << "db = sqlite:{good}\nmax-conections = 5\n"
                                    << QStringList{"--check"} << 1 << ":2: unknown key 'max-conections'";
    QTest::newRow("a switch neither yes nor no") << "init-schema = maybe\n"
                                                 << QStringList{"--check"} << 1 << ":1: init-schema takes yes or no";
    QTest::newRow("not a setting") << "listen 127.0.0.1:211\n" << QStringList{"--check"} << 1 << ":1: not a setting";
    QTest::newRow("a limit that is not a number") << "db = sqlite:{new}\nworkers = many\nsetup-only = yes\n"
                                                  << QStringList{} << 1 << "--workers needs a positive whole number";
}

void TestRegistryOperations::configurationFile()
{
    QFETCH(QString, file);
    QFETCH(QStringList, commandLine);
    QFETCH(int, exitCode);
    QFETCH(QString, output);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString good = dir.filePath(QStringLiteral("good.db"));
    QCOMPARE(runServer({"--db", "sqlite:" + good, "--init-schema", "--setup-only"}).exitCode, 0);
    const auto fill = [&](QString text) {
        return text.replace(QLatin1String("{good}"), good)
            .replace(QLatin1String("{bad}"), dir.filePath(QStringLiteral("missing/none.db")))
            .replace(QLatin1String("{new}"), dir.filePath(QStringLiteral("new.db")));
    };
    const QString path = dir.filePath(QStringLiteral("zav_appserver.conf"));
    {
        QFile conf(path);
        QVERIFY(conf.open(QIODevice::WriteOnly));
        conf.write(fill(file).toUtf8());
    }
    QStringList arguments{QStringLiteral("--config"), path};
    for (const QString &argument : commandLine)
        arguments << fill(argument);
    const Run run = runServer(arguments);
    QVERIFY2(run.exitCode == exitCode, qPrintable(run.output));
    QVERIFY2(run.output.contains(output), qPrintable(run.output));
    if (file.contains(QLatin1String("init-schema = yes"))) // the switches made a registry
        QCOMPARE(check(dir.filePath(QStringLiteral("new.db"))).exitCode, 0);
}

void TestRegistryOperations::backupWhileMembersSave()
{
    constexpr int kMembers = 20;
    const QString registry = m_dir.filePath(QStringLiteral("busy.db"));
    const QString copy = m_dir.filePath(QStringLiteral("backups/busy-copy.db"));
    QVERIFY(QDir().mkpath(m_dir.filePath(QStringLiteral("backups"))));
    AppServerProcess server(kServer);
    // The demo registry has 15 breeders per unit of size, logins 001001... password HARAS.
    server.runSetup({"--db", "sqlite:" + registry, "--init-schema", "--demo-data", "--size", "2", "--setup-only"});
    // The members all come from the loopback: their logins are let in at once.
    server.serve(QStringLiteral("sqlite:") + registry,
                 {QStringLiteral("--clock"), kClock, QStringLiteral("--max-connections-before-login-per-address"),
                  QString::number(2 * kMembers)},
                 AppServerProcess::MemberChecks::On);

    // Each member saves coverings until told to stop; every save the server acknowledged is
    // kept with the instant of its acknowledgement.
    struct Save
    {
        QString farm;
        qint64 number;
        qint64 acknowledgedNs;
    };
    QElapsedTimer clock;
    clock.start();
    std::mutex mutex;
    std::vector<Save> saves;
    QStringList errors;
    std::atomic<bool> stop{false};
    std::atomic<int> loggedIn{0};
    std::vector<std::thread> members;
    for (int i = 0; i < kMembers; ++i)
        members.emplace_back([&, i] {
            try {
                BenchMember member(
                    server.port(),
                    MemberLogin{QStringLiteral("%1").arg(1001 + i, 6, 10, QLatin1Char('0')), QStringLiteral("HARAS")});
                member.logIn();
                ++loggedIn;
                for (int save = 0; !stop; ++save) {
                    const qint64 number = member.saveCovering(QDate(2012, 8, 1).addDays(save % 150));
                    const qint64 at = clock.nsecsElapsed();
                    const std::lock_guard lock(mutex);
                    saves.push_back({member.farm(), number, at});
                }
            } catch (const std::exception &e) {
                const std::lock_guard lock(mutex);
                errors << QString::fromUtf8(e.what());
            }
        });
    const auto savedCount = [&] {
        const std::lock_guard lock(mutex);
        return saves.size();
    };
    // The backup starts once every member is saving.
    QElapsedTimer waited;
    waited.start();
    while ((loggedIn < kMembers || savedCount() < size_t(3 * kMembers)) && waited.elapsed() < 60000 && errors.isEmpty())
        QTest::qWait(20);
    const qint64 backupBegan = clock.nsecsElapsed();
    const Run backup = runServer({"--db", "sqlite:" + registry, "--backup", copy});
    const qint64 backupEnded = clock.nsecsElapsed();
    // The members go on saving after it: the server kept serving.
    const size_t savedAtBackupEnd = savedCount();
    while (savedCount() < savedAtBackupEnd + kMembers && waited.elapsed() < 90000 && errors.isEmpty())
        QTest::qWait(20);
    stop = true;
    for (std::thread &member : members)
        member.join();
    QVERIFY2(errors.isEmpty(), qPrintable(errors.join(QLatin1Char('\n'))));
    QCOMPARE(loggedIn.load(), kMembers);
    QVERIFY2(backup.exitCode == 0, qPrintable(backup.output));
    QVERIFY(!QFile::exists(copy + QStringLiteral(".partial")));
    QVERIFY2(savedCount() >= savedAtBackupEnd + kMembers, "the members' saves stopped while the backup ran");

    const Run checked = check(copy);
    QVERIFY2(checked.exitCode == 0, qPrintable(checked.output));
    QCOMPARE(checked.output.trimmed(), QStringLiteral("ok"));

    // Every save acknowledged before the backup began is in the copy; none acknowledged after
    // it ended is missing from the registry itself.
    zav::server::DbDriver driver(zav::server::Backend::SQLite, copy);
    QSet<QString> copied;
    {
        QSqlDatabase db = driver.openConnection(QStringLiteral("copy"), zav::server::DbDriver::Access::ReadOnly);
        QSqlQuery q(db);
        QVERIFY(q.exec(QStringLiteral("SELECT haras_lanc, incremento FROM lan_cob_temp")));
        while (q.next())
            copied << q.value(0).toString().trimmed() + QLatin1Char('/') + q.value(1).toString();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("copy"));
    int before = 0, after = 0;
    for (const Save &save : saves) {
        const QString key = save.farm.trimmed() + QLatin1Char('/') + QString::number(save.number);
        if (save.acknowledgedNs < backupBegan) {
            ++before;
            QVERIFY2(copied.contains(key), qPrintable(QStringLiteral("save %1 is not in the backup").arg(key)));
        } else if (save.acknowledgedNs > backupEnded) {
            ++after;
        }
    }
    QVERIFY(before >= 3 * kMembers);
    QVERIFY(after >= kMembers);
    qInfo("%d saves acknowledged before the backup began, all in the copy; %d after it ended", before, after);
}

void TestRegistryOperations::upgradeFromThePreviousRelease()
{
    // A registry made by the previous release (its change log had no 'edited' column and its
    // triggers did not fill it), with a member's pending and final entries.
    QFile fixture(QStringLiteral(ZAV_TEST_DATA_DIR "/registry-previous-release.sql"));
    QVERIFY(fixture.open(QIODevice::ReadOnly));
    const QString registry = m_dir.filePath(QStringLiteral("previous.db"));
    QString error;
    QVERIFY2(runSqlScript(registry, fixture.readAll(), error), qPrintable(error));
    const QMap<QString, QStringList> before = registryRows(registry);
    QVERIFY(!before.value(QStringLiteral("lan_cob_temp")).isEmpty());
    QVERIFY(!before.value(QStringLiteral("lan_cob2")).isEmpty());

    // The check tells what is missing and what to do; the server does not serve it as it is.
    const Run old = check(registry);
    QCOMPARE(old.exitCode, 1);
    QVERIFY2(old.output.contains(QLatin1String("--init-schema")), qPrintable(old.output));
    const Run refused = runServer({"--db", "sqlite:" + registry, "--listen", "127.0.0.1:0"});
    QCOMPARE(refused.exitCode, 1);
    QVERIFY2(refused.output.contains(QLatin1String("--init-schema")), qPrintable(refused.output));

    // What the service's start runs: the upgrade, then the server.
    const Run upgrade = runServer({"--db", "sqlite:" + registry, "--init-schema", "--setup-only"});
    QVERIFY2(upgrade.exitCode == 0, qPrintable(upgrade.output));
    QCOMPARE(registryRows(registry), before);
    const Run upgraded = check(registry);
    QVERIFY2(upgraded.exitCode == 0, qPrintable(upgraded.output));
    // Run again, it changes nothing.
    QCOMPARE(runServer({"--db", "sqlite:" + registry, "--init-schema", "--setup-only"}).exitCode, 0);
    QCOMPARE(registryRows(registry), before);

    // The upgraded registry is served, and its change log now tells an edit of a pending entry.
    AppServerProcess server(kServer);
    server.serve(QStringLiteral("sqlite:") + registry, {QStringLiteral("--clock"), kClock},
                 AppServerProcess::MemberChecks::On);
    server.stop();
    zav::server::DbDriver driver(zav::server::Backend::SQLite, registry);
    {
        QSqlDatabase db = driver.openConnection(QStringLiteral("upgraded"));
        QSqlQuery q(db);
        QVERIFY(q.exec(QStringLiteral("UPDATE lan_cob_temp SET resultado = 'VAZIA' WHERE incremento = 1")));
        QVERIFY(q.exec(QStringLiteral("SELECT op, edited FROM zav_change_log WHERE tbl = 'lan_cob_temp'")));
        QVERIFY(q.next());
        QCOMPARE(q.value(0).toString(), QStringLiteral("U"));
        QCOMPARE(q.value(1).toInt(), 1);
    }
    QSqlDatabase::removeDatabase(QStringLiteral("upgraded"));
}

QTEST_GUILESS_MAIN(TestRegistryOperations)
#include "tst_registryoperations.moc"
