#pragma once

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QString>

#include <memory>
#include <unordered_map>

namespace zav::server {

// The statements one SQLite connection ran lately, prepared and kept by their SQL text: the
// forms send the same texts again and again, and preparing is most of a point query's cost.
// When full, the statement used longest ago is dropped. The statements belong to the
// connection: clear() before it closes.
class StatementCache
{
public:
    explicit StatementCache(qsizetype capacity = 64) : m_capacity(qMax<qsizetype>(1, capacity)) {}
    StatementCache(const StatementCache &) = delete;
    StatementCache &operator=(const StatementCache &) = delete;

    // The statement for `sql` prepared on db, ready to exec(); nullptr, with the database's
    // error in `error`, when the text does not prepare.
    QSqlQuery *prepared(const QSqlDatabase &db, const QString &sql, QSqlError &error);
    void clear() { m_entries.clear(); }
    qsizetype size() const { return qsizetype(m_entries.size()); }

private:
    struct Entry
    {
        std::unique_ptr<QSqlQuery> query;
        quint64 lastUse = 0;
    };

    qsizetype m_capacity;
    quint64 m_uses = 0;
    std::unordered_map<QString, Entry> m_entries;
};

} // namespace zav::server
