/*
 * Keeps prepared statements keyed by their exact SQL text, one cache over SQLite and one over a
 * PostgreSQL connection, so a text seen again is not prepared again. Each hit or insert stamps its
 * entry from a counter that only rises. When the cache is at capacity, the entry with the lowest
 * stamp is released and dropped before a new one goes in. The SQLite cache refuses a text with no
 * statement or with more than one; the PostgreSQL cache also keeps a text that failed to prepare,
 * with an empty name. Every entry carries column data that callers reach through the `columns`
 * out-pointer.
 */
#include "statementcache.h"

#include <libpq-fe.h>
#include <sqlite3.h>

#include <cstring>

namespace zav::server {

namespace {

// What follows the first statement of a text holds nothing but blanks and comments.
bool onlyBlanks(const char *tail)
{
    while (tail && *tail) {
        if (*tail == ' ' || *tail == '\t' || *tail == '\n' || *tail == '\r' || *tail == '\f' || *tail == '\v')
            ++tail;
        else if (tail[0] == '-' && tail[1] == '-')
            while (*tail && *tail != '\n')
                ++tail;
        else if (tail[0] == '/' && tail[1] == '*') {
            const char *end = strstr(tail + 2, "*/");
            tail = end ? end + 2 : tail + strlen(tail);
        } else
            return false;
    }
    return true;
}

} // namespace

sqlite3_stmt *StatementCache::prepared(sqlite3 *db, const QString &sql, int &code, QString &message,
                                       StatementColumns **columns)
{
    const auto found = m_entries.find(sql);
    if (found != m_entries.end()) {
        found->second.lastUse = ++m_uses;
        if (columns)
            *columns = &found->second.columns;
        return found->second.statement;
    }
    const QByteArray text = sql.toUtf8();
    sqlite3_stmt *statement = nullptr;
    const char *tail = nullptr;
    // The length counts the terminating NUL, which lets SQLite use the buffer without copying it.
    code = sqlite3_prepare_v3(db, text.constData(), int(text.size()) + 1, SQLITE_PREPARE_PERSISTENT, &statement, &tail);
    if (code != SQLITE_OK || !statement) {
        message = QString::fromUtf8(sqlite3_errmsg(db));
        sqlite3_finalize(statement);
        // A text such as "-- note" prepares with SQLITE_OK but yields no statement.
        if (code == SQLITE_OK) { // nothing but blanks or comments
            code = SQLITE_MISUSE;
            message = QStringLiteral("No statement to execute");
        }
        return nullptr;
    }
    // For "select 1; select 2" the tail is " select 2", so the text is refused and never cached.
    if (!onlyBlanks(tail)) {
        sqlite3_finalize(statement);
        code = SQLITE_MISUSE;
        message = QStringLiteral("Unable to execute multiple statements at a time");
        return nullptr;
    }
    // Stamps are unique, so the linear scan finds exactly one least recently used entry.
    if (qsizetype(m_entries.size()) >= m_capacity) {
        auto oldest = m_entries.begin();
        for (auto it = m_entries.begin(); it != m_entries.end(); ++it)
            if (it->second.lastUse < oldest->second.lastUse)
                oldest = it;
        sqlite3_finalize(oldest->second.statement);
        m_entries.erase(oldest);
    }
    const auto added = m_entries.emplace(sql, Entry{statement, ++m_uses, {}}).first;
    if (columns)
        *columns = &added->second.columns;
    return statement;
}

QByteArray PostgresStatementCache::prepared(PGconn *connection, const QString &sql, QString &message, QString &state,
                                            StatementColumns **columns)
{
    const auto found = m_entries.find(sql);
    if (found != m_entries.end()) {
        found->second.lastUse = ++m_uses;
        if (columns)
            *columns = &found->second.columns;
        return found->second.name;
    }
    if (qsizetype(m_entries.size()) >= m_capacity) {
        auto oldest = m_entries.begin();
        for (auto it = m_entries.begin(); it != m_entries.end(); ++it)
            if (it->second.lastUse < oldest->second.lastUse)
                oldest = it;
        // A failed text has an empty name and nothing on the server to deallocate.
        if (!oldest->second.name.isEmpty())
            PQclear(PQexec(connection, ("DEALLOCATE " + oldest->second.name).constData()));
        m_entries.erase(oldest);
    }
    // Names come from their own counter, so a name freed by DEALLOCATE is never handed out again
    // by this cache.
    const QByteArray name = "zav_read_" + QByteArray::number(++m_names);
    PGresult *result = PQprepare(connection, name.constData(), sql.toUtf8().constData(), 0, nullptr);
    const bool ok = PQresultStatus(result) == PGRES_COMMAND_OK;
    if (!ok) {
        message = QString::fromUtf8(PQerrorMessage(connection));
        state = QString::fromLatin1(PQresultErrorField(result, PG_DIAG_SQLSTATE));
    }
    PQclear(result);
    // A text that does not prepare is remembered too, and sent as it stands from then on.
    const auto added = m_entries.emplace(sql, Entry{ok ? name : QByteArray(), ++m_uses, {}}).first;
    if (columns)
        *columns = &added->second.columns;
    return ok ? name : QByteArray();
}

void StatementCache::clear()
{
    // Every statement is finalized before its entry goes; m_uses keeps counting, so later stamps
    // still rise.
    for (auto &entry : m_entries)
        sqlite3_finalize(entry.second.statement);
    m_entries.clear();
}

} // namespace zav::server
