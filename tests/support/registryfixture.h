#pragma once

#include <QProcess>
#include <QSqlDatabase>
#include <QString>
#include <QTemporaryDir>
#include <QVariantMap>

#include <memory>

#include "platform/remote/socketconnection.h"
#include "server/dbdriver.h"

namespace zav::test {

inline const QString kRegistryObject = QStringLiteral("srvzav_pagseguro.ReDaMoPagSeguro");
inline const QString kVersionObject = QStringLiteral("srv_zavfire.redamoprincipal");

// A fresh registry for one test: an empty SQLite file, or a new database in the PostgreSQL
// server that ZAV_TEST_PG names when ZAV_TEST_BACKEND is "postgres"; the schema; and a real
// zav_appserver process on an ephemeral loopback port with its clock pinned. The test writes
// its own small data set and reads the tables back through sql().
inline const QString kFixtureClock = QStringLiteral("2013-02-15T10:00:00");
// Tests of the protocol itself send SQL no member's program sends; their server runs it
// without the checks of who asks.
inline const QStringList kUnguardedSessions{QStringLiteral("--unguarded-sessions")};
// PostgreSQL: the login role of zav_reader the server's read-only connections use.
inline constexpr const char *kReaderLogin = "zav_test_reader";
// Among the server options: start the server without a reader login, so that it reads in
// read-only transactions of its own (the fixture takes it out of the server's arguments).
inline const QString kReadsInTransactions = QStringLiteral("reads-in-transactions");

class RegistryFixture
{
public:
    explicit RegistryFixture(const QString &clock = kFixtureClock, const QStringList &serverOptions = {});
    ~RegistryFixture();
    RegistryFixture(const RegistryFixture &) = delete;
    RegistryFixture &operator=(const RegistryFixture &) = delete;

    // PostgreSQL: makes `role`, a login role that is a member of `group` (roles belong to the
    // whole cluster, so it may exist already); the test cluster trusts its local logins.
    void createLoginRole(const char *role, const char *group);

    // True when this run asks for PostgreSQL but no server is named: the test skips.
    static bool postgresUnavailable();
    static QString backendName();

    bool isReady() const { return m_ready; }
    QString error() const { return m_error; }
    quint16 port() const { return m_port; }
    // The registry's database as the server's --db takes it ("sqlite:FILE" or
    // "postgres:CONNINFO"), and its two halves.
    QString databaseArgument() const;
    server::Backend backend() const { return m_driver->backend(); }
    QString databaseTarget() const { return m_driver->target(); }

    std::unique_ptr<SocketConnection> connect(const QString &object = kRegistryObject) const;

    // Direct access to the registry's tables, for data sets and assertions.
    void exec(const QString &sql);
    void insert(const QString &table, const QVariantMap &values);
    QList<QVariantMap> rows(const QString &sql);
    QVariant scalar(const QString &sql);
    int count(const QString &sql) { return scalar(QStringLiteral("select count(*) from (%1) q").arg(sql)).toInt(); }

    // Restarts the server (after the test changed something it reads only at start); port 0
    // picks a free one. killServer() ends it at once, as a crash or kill -9 would.
    void stopServer();
    void killServer();
    bool startServer(const QString &clock, quint16 port = 0);
    // Options the server starts with from then on, such as its limits or TLS.
    void setServerOptions(const QStringList &options) { m_serverOptions = options; }
    bool isServerRunning() const { return m_server.state() == QProcess::Running; }
    qint64 serverProcessId() const { return m_server.processId(); }
    // What the server wrote to its log (standard error) so far.
    QString serverLog();

private:
    QTemporaryDir m_dir;
    std::unique_ptr<server::DbDriver> m_driver;
    QString m_connectionName;
    QSqlDatabase m_db;
    QString m_pgAdminConnection;
    QString m_pgDatabase;
    QProcess m_server;
    QStringList m_serverOptions;
    QByteArray m_serverLog;
    quint16 m_port = 0;
    bool m_ready = false;
    QString m_error;
};

// Skips the current test unless the fixture is ready, failing it when it should have been.
#define ZAV_REQUIRE_REGISTRY(fixture)                                                                                  \
    do {                                                                                                               \
        if (zav::test::RegistryFixture::postgresUnavailable())                                                         \
            QSKIP("ZAV_TEST_PG is not set: no PostgreSQL server for this run");                                        \
        QVERIFY2((fixture).isReady(), qPrintable((fixture).error()));                                                  \
    } while (0)

} // namespace zav::test
