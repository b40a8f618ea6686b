#include "workerdatabase.h"

#include <QSqlDriver>
#include <QSqlQuery>

#include <libpq-fe.h>
#include <sqlite3.h>

#include "accesscontrol.h"

namespace zav::server {

namespace {

sqlite3 *sqliteHandle(const QSqlDatabase &db)
{
    const QVariant handle = db.driver() ? db.driver()->handle() : QVariant();
    if (!handle.isValid() || qstrcmp(handle.typeName(), "sqlite3*") != 0)
        return nullptr;
    return *static_cast<sqlite3 *const *>(handle.data());
}

PGconn *postgresHandle(const QSqlDatabase &db)
{
    const QVariant handle = db.driver() ? db.driver()->handle() : QVariant();
    // Qt's PostgreSQL driver hands out its libpq connection under the structure's own name.
    if (!handle.isValid() || qstrcmp(handle.typeName(), "pg_conn*") != 0)
        return nullptr;
    return *static_cast<PGconn *const *>(handle.data());
}

// SQLite's periodic check during a statement: a non-zero answer stops the statement.
int checkProgress(void *context)
{
    const auto *database = static_cast<const WorkerDatabase *>(context);
    return database->interruption() != Interruption::None || database->pastDeadline() ? 1 : 0;
}

constexpr int kProgressInstructions = 10000;

} // namespace

WorkerDatabase::WorkerDatabase(const DbDriver &driver, const ServerSettings &settings, QString name)
    : m_driver(driver), m_settings(settings), m_name(std::move(name)), m_readOnlyName(m_name + QStringLiteral("-ro"))
{}

WorkerDatabase::~WorkerDatabase()
{
    closeAll();
}

void WorkerDatabase::closeAll()
{
    // The reader goes first, so that on SQLite the writer is the last connection of this
    // worker to close and can tidy up the write-ahead log.
    close(m_readOnly, m_readOnlyName);
    if (m_readWrite.isOpen())
        endStrayTransaction(m_readWrite);
    close(m_readWrite, m_name);
}

void WorkerDatabase::open(QSqlDatabase &db, const QString &name, DbDriver::Access access)
{
    db = m_driver.openConnection(name, access);
    QMutexLocker lock(&m_mutex);
    if (sqlite3 *sqlite = sqliteHandle(db)) {
        sqlite3_progress_handler(sqlite, kProgressInstructions, checkProgress, this);
        if (!m_settings.unguardedSessions)
            installSqliteAuthorizer(sqlite);
        (access == DbDriver::Access::ReadOnly ? m_readOnlySqlite : m_readWriteSqlite) = sqlite;
    } else if (PGconn *pg = postgresHandle(db)) {
        (access == DbDriver::Access::ReadOnly ? m_readOnlyCancel : m_readWriteCancel) = PQgetCancel(pg);
    }
}

void WorkerDatabase::close(QSqlDatabase &db, const QString &name)
{
    (&db == &m_readOnly ? m_readOnlyStatements : m_readWriteStatements).clear();
    (&db == &m_readOnly ? m_readOnlyQueries : m_readWriteQueries).forget();
    (&db == &m_readOnly ? m_readOnlyChanged : m_readWriteChanged) = false; // the next one starts afresh
    {
        QMutexLocker lock(&m_mutex);
        PGcancel *&cancel = &db == &m_readOnly ? m_readOnlyCancel : m_readWriteCancel;
        if (cancel)
            PQfreeCancel(cancel);
        cancel = nullptr;
        (&db == &m_readOnly ? m_readOnlySqlite : m_readWriteSqlite) = nullptr;
    }
    if (db.isOpen())
        db.close();
    db = QSqlDatabase();
    if (QSqlDatabase::contains(name))
        QSqlDatabase::removeDatabase(name);
}

QSqlDatabase &WorkerDatabase::readWrite(Use use)
{
    if (!m_readWrite.isOpen())
        open(m_readWrite, m_name, DbDriver::Access::ReadWrite);
    if (use == Use::ClientText)
        m_readWriteChanged = true;
    return m_readWrite;
}

QSqlDatabase &WorkerDatabase::readOnly(Use use)
{
    if (use == Use::ClientText)
        m_readOnlyChanged = true;
    if (!m_readOnly.isOpen()) {
        // The writer opens first: it puts the file in WAL mode, which a read-only SQLite
        // connection cannot, and creates the log's shared-memory index, which a read-only
        // connection may lack the rights to create.
        if (m_driver.backend() == Backend::SQLite)
            readWrite(Use::PlainRead);
        open(m_readOnly, m_readOnlyName, DbDriver::Access::ReadOnly);
    }
    return m_readOnly;
}

void WorkerDatabase::markChanged(const QSqlDatabase &db)
{
    if (db.connectionName() == m_readOnlyName)
        m_readOnlyChanged = true;
    else
        m_readWriteChanged = true;
}

void WorkerDatabase::beginRequest(quint64 ticket, quint64 sessionId)
{
    {
        QMutexLocker lock(&m_mutex);
        m_ticket = ticket;
        m_interruption = Interruption::None;
        const auto limit = std::chrono::seconds(m_settings.statementTimeoutSeconds);
        m_deadline = (std::chrono::steady_clock::now() + limit).time_since_epoch().count();
    }
    if (sessionId != m_lastSession) {
        m_lastSession = sessionId;
        // A connection that only served plain reads since it was last put back holds
        // nothing of the previous client (endRequest ended any transaction).
        if (m_readWrite.isOpen() && m_readWriteChanged)
            resetForNewSession(m_readWrite, m_name, DbDriver::Access::ReadWrite);
        if (m_readOnly.isOpen() && m_readOnlyChanged)
            resetForNewSession(m_readOnly, m_readOnlyName, DbDriver::Access::ReadOnly);
        m_readWriteChanged = false;
        m_readOnlyChanged = false;
    }
}

void WorkerDatabase::endRequest(bool sessionHoldsTransaction)
{
    {
        QMutexLocker lock(&m_mutex);
        m_ticket = 0;
    }
    if (m_readOnly.isOpen())
        endStrayTransaction(m_readOnly);
    if (m_readWrite.isOpen() && !sessionHoldsTransaction)
        endStrayTransaction(m_readWrite);
    // A PostgreSQL connection that broke is opened afresh for the next request.
    for (QSqlDatabase *db : {&m_readWrite, &m_readOnly})
        if (PGconn *pg = db->isOpen() ? postgresHandle(*db) : nullptr)
            if (PQstatus(pg) == CONNECTION_BAD && !(db == &m_readWrite && sessionHoldsTransaction))
                close(*db, db == &m_readWrite ? m_name : m_readOnlyName);
}

void WorkerDatabase::interrupt(quint64 ticket, Interruption why)
{
    QMutexLocker lock(&m_mutex);
    if (ticket == 0 || ticket != m_ticket)
        return;
    m_interruption = why;
    for (void *sqlite : {m_readWriteSqlite, m_readOnlySqlite})
        if (sqlite)
            sqlite3_interrupt(static_cast<sqlite3 *>(sqlite));
    // Asks the PostgreSQL server to cancel what the connection runs; a connection that runs
    // nothing ignores it. The lock keeps the worker from moving on to another request first.
    char error[256];
    for (PGcancel *cancel : {m_readWriteCancel, m_readOnlyCancel})
        if (cancel)
            PQcancel(cancel, error, int(sizeof error));
}

void WorkerDatabase::cancelStatement()
{
    QMutexLocker lock(&m_mutex);
    char error[256];
    for (PGcancel *cancel : {m_readWriteCancel, m_readOnlyCancel})
        if (cancel)
            PQcancel(cancel, error, int(sizeof error));
}

sqlite3_stmt *WorkerDatabase::cachedStatement(QSqlDatabase &db, const QString &sql, QSqlError &error,
                                              StatementColumns **columns)
{
    sqlite3 *sqlite = sqliteHandle(db);
    StatementCache *cache = &db == &m_readOnly    ? &m_readOnlyStatements
                            : &db == &m_readWrite ? &m_readWriteStatements
                                                  : nullptr;
    if (!sqlite || !cache) {
        error = QSqlError(QStringLiteral("Unable to execute statement"), QStringLiteral("not a SQLite connection"),
                          QSqlError::StatementError);
        return nullptr;
    }
    int code = 0;
    QString message;
    sqlite3_stmt *statement = cache->prepared(sqlite, sql, code, message, columns);
    if (!statement)
        // As Qt's driver reports it, so that the server's messages stay the same.
        error = QSqlError(QStringLiteral("Unable to execute statement"), message, QSqlError::StatementError,
                          QString::number(code));
    return statement;
}

PGconn *WorkerDatabase::postgresConnection(const QSqlDatabase &db)
{
    return postgresHandle(db);
}

QByteArray WorkerDatabase::preparedQuery(QSqlDatabase &db, const QString &sql, StatementColumns **columns)
{
    PGconn *pg = postgresHandle(db);
    if (!pg || PQtransactionStatus(pg) != PQTRANS_IDLE || (&db != &m_readOnly && &db != &m_readWrite))
        return {};
    QString message, state;
    return (&db == &m_readOnly ? m_readOnlyQueries : m_readWriteQueries).prepared(pg, sql, message, state, columns);
}

void WorkerDatabase::forgetPrepared(const QSqlDatabase &db)
{
    (&db == &m_readOnly ? m_readOnlyQueries : m_readWriteQueries).forget();
}

bool WorkerDatabase::pastDeadline() const
{
    return std::chrono::steady_clock::now().time_since_epoch().count() > m_deadline.load();
}

void WorkerDatabase::resetForNewSession(QSqlDatabase &db, const QString &name, DbDriver::Access access)
{
    if (m_driver.backend() == Backend::PostgreSQL) {
        // Settings, temporary tables, prepared statements and the session's role go back to
        // what the connection started with (its start-up options).
        forgetPrepared(db); // DISCARD ALL drops them
        QSqlQuery q(db);
        if (!q.exec(QStringLiteral("DISCARD ALL"))) {
            close(db, name);
        }
        return;
    }
    // SQLite: a temporary table would hide the registry's table of the same name; the
    // connection is opened afresh instead. The server's own settings are put back.
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("SELECT count(*) FROM temp.sqlite_master")) || !q.next() || q.value(0).toInt() > 0) {
        q = QSqlQuery();
        close(db, name);
        return;
    }
    q.finish();
    try {
        m_driver.applySessionSettings(db, access);
    } catch (const std::exception &) {
        q = QSqlQuery();
        close(db, name);
    }
}

void WorkerDatabase::endStrayTransaction(QSqlDatabase &db)
{
    if (sqlite3 *sqlite = sqliteHandle(db)) {
        if (!sqlite3_get_autocommit(sqlite))
            QSqlQuery(db).exec(QStringLiteral("ROLLBACK"));
    } else if (PGconn *pg = postgresHandle(db)) {
        const PGTransactionStatusType status = PQtransactionStatus(pg);
        if (status == PQTRANS_INTRANS || status == PQTRANS_INERROR)
            QSqlQuery(db).exec(QStringLiteral("ROLLBACK"));
    }
}

} // namespace zav::server
