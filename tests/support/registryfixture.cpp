/*
 * Gives each test its own registry database and a running zav_appserver on it. The constructor
 * picks a SQLite file in the fixture's temporary directory or, when ZAV_TEST_BACKEND is postgres,
 * a fresh database made through the admin connection info in ZAV_TEST_PG. It then creates the
 * schema and starts the server; the first failure is kept in m_error and isReady() stays false.
 * startServer() learns the port from the server's first output line, which connect() then uses,
 * while insert(), rows(), scalar() and exec() reach the database directly over m_db. The
 * destructor stops the server before it closes and drops the database.
 */
#include "registryfixture.h"

#include <QAtomicInt>
#include <QCoreApplication>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

#include <csignal>
#include <sys/prctl.h>

#include "server/schema.h"

namespace zav::test {

namespace {

// A process-wide counter, so each fixture gets its own Qt connection name and, on PostgreSQL, its
// own database name.
QAtomicInt fixtureCounter;

bool wantsPostgres()
{
    // Any other value, or none at all, selects SQLite.
    return qEnvironmentVariable("ZAV_TEST_BACKEND") == QLatin1String("postgres");
}

// The client's connections load their sockets from a plugin, found beside the program; a test
// finds it where it was built.
void findTheClientsPlugins()
{
    QCoreApplication::addLibraryPath(QStringLiteral(ZAV_TRANSPORT_FOLDER));
}
// Qt calls the function once the QCoreApplication is constructed, so the library path is set
// before any test opens a connection.
Q_COREAPP_STARTUP_FUNCTION(findTheClientsPlugins)

} // namespace

bool RegistryFixture::postgresUnavailable()
{
    // PostgreSQL is requested but ZAV_TEST_PG is unset or empty. The constructor then does
    // nothing, and ZAV_REQUIRE_REGISTRY skips the test.
    return wantsPostgres() && qEnvironmentVariableIsEmpty("ZAV_TEST_PG");
}

QString RegistryFixture::backendName()
{
    return wantsPostgres() ? QStringLiteral("postgres") : QStringLiteral("sqlite");
}

RegistryFixture::RegistryFixture(const QString &clock, const QStringList &serverOptions)
    : m_serverOptions(serverOptions)
{
    // Returns with an empty connection name and m_ready false, so the destructor has nothing to
    // stop, close or drop.
    if (postgresUnavailable())
        return;
    // fetchAndAddRelaxed returns the value before the add, so ids start at 1 and no two fixtures
    // of the process share one.
    const int id = fixtureCounter.fetchAndAddRelaxed(1) + 1;
    m_connectionName = QStringLiteral("fixture-%1").arg(id);
    try {
        if (wantsPostgres()) {
            const QString adminInfo = qEnvironmentVariable("ZAV_TEST_PG");
            // The process id and fixture id keep databases apart within a run and between runs on
            // the shared cluster, e.g. zavtest_4242_3 for the third fixture of process 4242.
            m_pgDatabase = QStringLiteral("zavtest_%1_%2").arg(QCoreApplication::applicationPid()).arg(id);
            m_pgAdminConnection = m_connectionName + QStringLiteral("-admin");
            {
                // The driver and the handle live only in this block, but the named Qt connection
                // stays registered; the destructor finds it again by name to drop the database.
                server::DbDriver admin(server::Backend::PostgreSQL, adminInfo);
                QSqlDatabase adminDb = admin.openConnection(m_pgAdminConnection);
                // Any database already under this name is dropped first, so CREATE does not fail
                // on a leftover.
                server::execOrThrow(adminDb, QStringLiteral("DROP DATABASE IF EXISTS %1").arg(m_pgDatabase));
                server::execOrThrow(adminDb, QStringLiteral("CREATE DATABASE %1").arg(m_pgDatabase));
            }
            QString info = adminInfo;
            // Swaps any dbname=... in the admin info for the new database. For example, 'host=x
            // dbname=postgres' becomes 'host=x  dbname=zavtest_4242_3', and simplified() then
            // collapses the double blank.
            static const QRegularExpression dbname(QStringLiteral("dbname\\s*=\\s*\\S+"));
            info.remove(dbname);
            info += QStringLiteral(" dbname=") + m_pgDatabase;
            m_driver = std::make_unique<server::DbDriver>(server::Backend::PostgreSQL, info.simplified());
        } else {
            // The file lives in m_dir, a QTemporaryDir that goes away with the fixture.
            m_driver = std::make_unique<server::DbDriver>(server::Backend::SQLite,
                                                          m_dir.filePath(QStringLiteral("registry.db")));
        }
        // m_db stays open for the fixture's whole life and is the connection that exec(),
        // insert(), rows() and scalar() use.
        m_db = m_driver->openConnection(m_connectionName);
        m_driver->createSchema(m_db);
        // The reader login exists only on PostgreSQL. startServer() passes it as --read-login
        // unless the options hold kReadsInTransactions.
        if (wantsPostgres())
            createLoginRole(kReaderLogin, server::kReaderRole);
    } catch (const std::exception &e) {
        m_error = QString::fromStdString(e.what());
        return;
    }
    // m_ready is true only when the server started and reported a nonzero port.
    m_ready = startServer(clock);
}

void RegistryFixture::createLoginRole(const char *role, const char *group)
{
    // The DO block ignores duplicate_object and unique_violation, because the role may already
    // exist from an earlier fixture on the same cluster. role and group are pasted in unquoted, so
    // they must be plain identifiers.
    server::execOrThrow(m_db, QStringLiteral("DO $$ BEGIN CREATE ROLE %1 LOGIN IN ROLE %2; EXCEPTION WHEN "
                                             "duplicate_object OR unique_violation THEN NULL; END $$")
                                  .arg(QLatin1String(role), QLatin1String(group)));
}

RegistryFixture::~RegistryFixture()
{
    // The server goes first, so it no longer holds a connection to the database dropped below.
    stopServer();
    if (m_db.isOpen())
        m_db.close();
    // Qt's removeDatabase expects no QSqlDatabase copy of the connection to be alive, so m_db is
    // emptied first.
    m_db = QSqlDatabase();
    if (!m_connectionName.isEmpty() && QSqlDatabase::contains(m_connectionName))
        QSqlDatabase::removeDatabase(m_connectionName);
    if (!m_pgAdminConnection.isEmpty() && QSqlDatabase::contains(m_pgAdminConnection)) {
        {
            QSqlDatabase admin = QSqlDatabase::database(m_pgAdminConnection);
            // WITH (FORCE) drops the database even while sessions remain. The result is not
            // checked.
            QSqlQuery(admin).exec(QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(m_pgDatabase));
            admin.close();
        }
        QSqlDatabase::removeDatabase(m_pgAdminConnection);
    }
}

QString RegistryFixture::databaseArgument() const
{
    // Empty when construction stopped before a driver existed, for example when PostgreSQL was
    // unavailable.
    if (!m_driver)
        return {};
    // For example 'sqlite:' followed by the path of registry.db inside the temporary directory.
    return (m_driver->backend() == server::Backend::SQLite ? QStringLiteral("sqlite:") : QStringLiteral("postgres:")) +
           m_driver->target();
}

bool RegistryFixture::startServer(const QString &clock, quint16 port)
{
    // The program path is fixed at build time by ZAV_APPSERVER_PATH.
    m_server.setProgram(QStringLiteral(ZAV_APPSERVER_PATH));
    // The server listens on loopback only; port 0 leaves the choice to the server, and the real
    // port comes back on its first output line.
    QStringList args{QStringLiteral("--db"), databaseArgument(), QStringLiteral("--listen"),
                     QStringLiteral("127.0.0.1:%1").arg(port)};
    if (!clock.isEmpty())
        args << QStringLiteral("--clock") << clock;
    QStringList options = m_serverOptions;
    // removeAll returns how many copies it removed, so any kReadsInTransactions in the options
    // turns off the reader login. The marker itself never reaches the server's command line.
    const bool readerLogin = !options.removeAll(kReadsInTransactions);
    args += options;
    // Writing the registry's statement list: ZAV_CAPTURE_STATEMENTS names the file every
    // guarded server of the run appends the statements it admits to (capture mode).
    const QString capture = qEnvironmentVariable("ZAV_CAPTURE_STATEMENTS");
    // A server started with --unguarded-sessions is left out of capture, so the file gets only
    // statements from guarded servers.
    if (!capture.isEmpty() && !args.contains(QStringLiteral("--unguarded-sessions")))
        args << QStringLiteral("--capture-statements") << capture;
    // The shared test cluster is reached as its superuser; reads go through the reader's login.
    if (m_driver && m_driver->backend() == server::Backend::PostgreSQL) {
        args << QStringLiteral("--allow-superuser");
        if (readerLogin)
            args << QStringLiteral("--read-login") << QStringLiteral("user=%1").arg(QLatin1String(kReaderLogin));
    }
    m_server.setArguments(args);
    // SeparateChannels keeps standard error, the log, apart from standard output, where the port
    // is read.
    m_server.setProcessChannelMode(QProcess::SeparateChannels);
    // A test that crashes takes its server with it.
    m_server.setChildProcessModifier([] { prctl(PR_SET_PDEATHSIG, SIGTERM); });
    m_server.start();
    if (!m_server.waitForStarted(10000)) {
        m_error = QStringLiteral("zav_appserver did not start: ") + m_server.errorString();
        return false;
    }
    QByteArray out;
    // Output can arrive in pieces, so reading goes on until a newline is in hand; each wait has
    // its own 10-second limit.
    while (!out.contains('\n')) {
        if (!m_server.waitForReadyRead(10000)) {
            m_error = QStringLiteral("zav_appserver did not report its port: ") +
                      QString::fromLocal8Bit(m_server.readAllStandardError());
            return false;
        }
        out += m_server.readAllStandardOutput();
    }
    // The port is the digits after the last colon at the end of the first line; a line ending in
    // ':53127' gives 53127. Without such digits, or with 0, the start fails.
    static const QRegularExpression portPattern(QStringLiteral(":(\\d+)\\s*$"));
    const auto m = portPattern.match(QString::fromLatin1(out.left(out.indexOf('\n'))));
    m_port = m.hasMatch() ? quint16(m.captured(1).toUInt()) : 0;
    if (m_port == 0) {
        m_error = QStringLiteral("unexpected first line from zav_appserver: ") + QString::fromLatin1(out);
        return false;
    }
    return true;
}

void RegistryFixture::killServer()
{
    if (m_server.state() != QProcess::NotRunning) {
        // kill() sends SIGKILL, so the server gets no chance to finish anything, unlike the
        // SIGTERM from terminate() in stopServer().
        m_server.kill();
        m_server.waitForFinished(5000);
    }
}

QString RegistryFixture::serverLog()
{
    // Whatever the server has written by now: read until its log stays quiet for a while.
    m_server.setReadChannel(QProcess::StandardError);
    // Each wait lasts up to 300 ms, and the loop ends at the first quiet spell. Text written later
    // is added by the next call, because m_serverLog keeps growing.
    while (m_server.waitForReadyRead(300))
        m_serverLog += m_server.readAllStandardError();
    // Standard output is made the read channel again for later reads. readAllStandardError reads
    // regardless of the channel, so it also picks up what arrived at the very end.
    m_server.setReadChannel(QProcess::StandardOutput);
    m_serverLog += m_server.readAllStandardError();
    return QString::fromUtf8(m_serverLog);
}

void RegistryFixture::stopServer()
{
    if (m_server.state() != QProcess::NotRunning) {
        // SIGTERM gets 5 seconds to end the server before kill() is used.
        m_server.terminate();
        if (!m_server.waitForFinished(5000)) {
            m_server.kill();
            m_server.waitForFinished(5000);
        }
    }
}

// Each call opens a new connection to the port known right now, so after a restart on another port
// the old connections are stale. object selects the server object that answers.
std::unique_ptr<SocketConnection> RegistryFixture::connect(const QString &object) const
{
    auto connection = std::make_unique<SocketConnection>();
    connection->setServerName(object);
    connection->setAddress(QStringLiteral("127.0.0.1"));
    connection->setPort(m_port);
    connection->setTimeoutMs(20000);
    connection->open();
    return connection;
}

void RegistryFixture::exec(const QString &sql)
{
    server::execOrThrow(m_db, sql);
}

void RegistryFixture::insert(const QString &table, const QVariantMap &values)
{
    // Table and column names are checked against the server's catalogue. Each value is bound
    // through the driver with its column's declared type.
    const server::TableDef *def = server::findTable(table);
    if (!def)
        throw std::runtime_error(("unknown table " + table).toStdString());
    QStringList names, marks;
    QVariantList binds;
    // QVariantMap iterates in key order; names, marks and binds are appended together, so position
    // i refers to the same column in all three lists.
    for (auto it = values.begin(); it != values.end(); ++it) {
        const server::ColumnDef *column = def->column(it.key());
        if (!column)
            throw std::runtime_error(("unknown column " + it.key()).toStdString());
        names << column->name;
        marks << QStringLiteral("?");
        binds << m_driver->bindValue(it.value(), column->type);
    }
    QSqlQuery q(m_db);
    // Only catalogue names are pasted into the text; every value travels as a bound parameter.
    q.prepare(QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)").arg(def->name, names.join(','), marks.join(',')));
    for (const QVariant &b : binds)
        q.addBindValue(b);
    if (!q.exec())
        throw std::runtime_error(q.lastError().text().toStdString());
}

QList<QVariantMap> RegistryFixture::rows(const QString &sql)
{
    QSqlQuery q(m_db);
    if (!q.exec(sql))
        throw std::runtime_error(q.lastError().text().toStdString());
    // A registry table counts when its name appears in sql as a whole word, in any letter case.
    // For example, 'from LAN_COB2' selects lan_cob2 but not lan_cob_temp.
    const QStringList tables = [&] {
        QStringList t;
        for (const server::TableDef &def : server::registryTables())
            if (sql.contains(QRegularExpression(QStringLiteral("\\b%1\\b").arg(def.name),
                                                QRegularExpression::CaseInsensitiveOption)))
                t << def.name;
        return t;
    }();
    QList<QVariantMap> result;
    while (q.next()) {
        QVariantMap row;
        const QSqlRecord record = q.record();
        for (int i = 0; i < record.count(); ++i) {
            // Names are lower-cased, so tests index rows by lower-case column names whatever the
            // database reports.
            const QString name = record.fieldName(i).toLower();
            QVariant value = q.value(i);
            // The first listed table that has a column of this name decides the conversion. A
            // column found in no table, such as count(*), keeps the value as the driver read it.
            for (const QString &t : tables)
                if (const server::ColumnDef *c = server::findTable(t)->column(name)) {
                    value = m_driver->readValue(value, c->type, c->fixed);
                    break;
                }
            row.insert(name, value);
        }
        result << row;
    }
    return result;
}

QVariant RegistryFixture::scalar(const QString &sql)
{
    QSqlQuery q(m_db);
    // A query that succeeds with no rows also throws, with whatever text lastError holds at that
    // point.
    if (!q.exec(sql) || !q.next())
        throw std::runtime_error(q.lastError().text().toStdString());
    return q.value(0);
}

} // namespace zav::test
