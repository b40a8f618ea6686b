#pragma once

#include <QMutex>
#include <QSqlDatabase>
#include <QString>

#include <atomic>
#include <chrono>

#include "dbdriver.h"
#include "serversettings.h"
#include "statementcache.h"

typedef struct pg_cancel PGcancel;
typedef struct pg_conn PGconn;
typedef struct sqlite3_stmt sqlite3_stmt;

namespace zav::server {

// Why a running request was stopped from outside.
enum class Interruption { None, TimeLimit, ClientGone };

// The database connections of one worker thread, lent to one request at a time: a
// read-write connection and a read-only one, opened on first use and named after the
// worker. Between requests of different clients it puts back what a client's text may have
// changed on the connection (settings, temporary tables, a transaction left open), so that
// one member's request never runs under another's leftovers. A transaction left open is
// ended after every request; the rest is put back only on a connection that ran something
// other than the server's plain reads since it was last put back, which is what a client
// switch costs nothing for in the common case.
//
// interrupt() may be called from any thread: it stops the database work of the request that
// is running, which then fails with the interruption's message.
class WorkerDatabase
{
public:
    WorkerDatabase(const DbDriver &driver, const ServerSettings &settings, QString name);
    ~WorkerDatabase();
    WorkerDatabase(const WorkerDatabase &) = delete;
    WorkerDatabase &operator=(const WorkerDatabase &) = delete;

    const DbDriver &driver() const { return m_driver; }
    const ServerSettings &settings() const { return m_settings; }

    // What a request does with a connection: run a client's text, which may leave settings or
    // temporary tables behind, or a plain read (a SELECT that the server checked changes
    // nothing of the connection's session).
    enum class Use { ClientText, PlainRead };
    QSqlDatabase &readWrite(Use use = Use::ClientText);
    QSqlDatabase &readOnly(Use use = Use::ClientText);
    // A read on `db` that was taken for a plain one turned out not to be.
    void markChanged(const QSqlDatabase &db);
    // Closes both connections; from the worker's thread, before it ends.
    void closeAll();

    // Around each request: `ticket` names the request for interrupt(); `sessionId` the
    // client, whose change from the previous request's resets the connections.
    void beginRequest(quint64 ticket, quint64 sessionId);
    // Ends a transaction the client's text left open unless its session holds one.
    void endRequest(bool sessionHoldsTransaction);

    // Stops request `ticket` if it is still the one running; any thread.
    void interrupt(quint64 ticket, Interruption why);
    Interruption interruption() const { return m_interruption.load(); }
    // The time limit of the running request has passed (SQLite's progress check).
    bool pastDeadline() const;
    // Asks PostgreSQL to stop sending the rest of a result the request no longer wants.
    void cancelStatement();

    // The statement `sql` prepared on `db`, one of this worker's SQLite connections, and kept
    // for the next request with the same text; nullptr with the database's error when the
    // text does not prepare. Reset it once read.
    // `columns`, when given, points to where the statement's description is kept.
    sqlite3_stmt *cachedStatement(QSqlDatabase &db, const QString &sql, QSqlError &error,
                                  StatementColumns **columns = nullptr);
    // The libpq connection under `db`, one of this worker's PostgreSQL connections.
    static PGconn *postgresConnection(const QSqlDatabase &db);
    // The name the query `sql` (parameters written $1, $2...) is prepared under on `db`, one
    // of this worker's PostgreSQL connections, kept for the next request with the same text;
    // empty when it does not prepare, or the connection is inside a transaction (a failure
    // would abort it). forgetPrepared() when the statements turn out gone.
    QByteArray preparedQuery(QSqlDatabase &db, const QString &sql, StatementColumns **columns = nullptr);
    void forgetPrepared(const QSqlDatabase &db);

private:
    void open(QSqlDatabase &db, const QString &name, DbDriver::Access access);
    void close(QSqlDatabase &db, const QString &name);
    void resetForNewSession(QSqlDatabase &db, const QString &name, DbDriver::Access access);
    void endStrayTransaction(QSqlDatabase &db);

    const DbDriver &m_driver;
    const ServerSettings &m_settings;
    QString m_name;
    QString m_readOnlyName;
    QSqlDatabase m_readWrite;
    QSqlDatabase m_readOnly;
    StatementCache m_readWriteStatements;
    StatementCache m_readOnlyStatements;
    PostgresStatementCache m_readWriteQueries;
    PostgresStatementCache m_readOnlyQueries;
    quint64 m_lastSession = 0;
    // Whether a client's text ran on the connection since it was opened or last put back.
    bool m_readWriteChanged = false;
    bool m_readOnlyChanged = false;

    // Shared with interrupt(): the running request and the handles that stop it.
    mutable QMutex m_mutex;
    quint64 m_ticket = 0;
    PGcancel *m_readWriteCancel = nullptr;
    PGcancel *m_readOnlyCancel = nullptr;
    void *m_readWriteSqlite = nullptr;
    void *m_readOnlySqlite = nullptr;
    std::atomic<Interruption> m_interruption{Interruption::None};
    std::atomic<std::chrono::steady_clock::rep> m_deadline{0};
};

} // namespace zav::server
