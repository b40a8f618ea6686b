#pragma once

#include <QHash>
#include <QString>

#include <unordered_map>

#include "resultcolumn.h"

typedef struct sqlite3 sqlite3;
typedef struct sqlite3_stmt sqlite3_stmt;
typedef struct pg_conn PGconn;

namespace zav::server {

// The statements one SQLite connection ran lately, prepared and kept by their SQL text: the
// forms send the same texts again and again, and preparing is most of a point query's cost.
// When full, the statement used longest ago is finalized. The statements belong to the
// connection: clear() before it closes.
class StatementCache
{
public:
    explicit StatementCache(qsizetype capacity = 64) : m_capacity(qMax<qsizetype>(1, capacity)) {}
    ~StatementCache() { clear(); }
    StatementCache(const StatementCache &) = delete;
    StatementCache &operator=(const StatementCache &) = delete;

    // The statement for `sql` prepared on db, reset and without bindings; nullptr when the
    // text does not prepare as one statement, with SQLite's result code in `code` and its
    // message in `message`.
    // `columns`, when given, points to where the statement's description is kept.
    sqlite3_stmt *prepared(sqlite3 *db, const QString &sql, int &code, QString &message,
                           StatementColumns **columns = nullptr);
    void clear();
    qsizetype size() const { return qsizetype(m_entries.size()); }

private:
    struct Entry
    {
        sqlite3_stmt *statement = nullptr;
        quint64 lastUse = 0;
        StatementColumns columns;
    };

    qsizetype m_capacity;
    quint64 m_uses = 0;
    std::unordered_map<QString, Entry> m_entries;
};

// The same for one PostgreSQL connection: statements prepared on the server under names of
// their own, so that a text sent again is neither parsed nor planned again. The names live
// in the connection's session: forget() them when it is discarded or opened afresh.
class PostgresStatementCache
{
public:
    explicit PostgresStatementCache(qsizetype capacity = 64) : m_capacity(qMax<qsizetype>(1, capacity)) {}
    PostgresStatementCache(const PostgresStatementCache &) = delete;
    PostgresStatementCache &operator=(const PostgresStatementCache &) = delete;

    // The name `sql` is prepared under on the connection, preparing it first when new (one
    // more round trip); empty, with the server's message and SQLSTATE the first time, when
    // it does not prepare. Call only outside a transaction: a failure would abort it.
    // `columns`, when given, points to where the statement's description is kept.
    QByteArray prepared(PGconn *connection, const QString &sql, QString &message, QString &state,
                        StatementColumns **columns = nullptr);
    void forget() { m_entries.clear(); }
    qsizetype size() const { return qsizetype(m_entries.size()); }

private:
    struct Entry
    {
        QByteArray name;
        quint64 lastUse = 0;
        StatementColumns columns;
    };

    qsizetype m_capacity;
    quint64 m_uses = 0;
    quint64 m_names = 0;
    std::unordered_map<QString, Entry> m_entries;
};

} // namespace zav::server
