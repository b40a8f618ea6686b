#include "statementcache.h"

namespace zav::server {

QSqlQuery *StatementCache::prepared(const QSqlDatabase &db, const QString &sql, QSqlError &error)
{
    const auto found = m_entries.find(sql);
    if (found != m_entries.end()) {
        found->second.lastUse = ++m_uses;
        return found->second.query.get();
    }
    auto query = std::make_unique<QSqlQuery>(db);
    query->setForwardOnly(true);
    query->setNumericalPrecisionPolicy(QSql::LowPrecisionDouble);
    if (!query->prepare(sql)) {
        error = query->lastError();
        return nullptr;
    }
    if (qsizetype(m_entries.size()) >= m_capacity) {
        auto oldest = m_entries.begin();
        for (auto it = m_entries.begin(); it != m_entries.end(); ++it)
            if (it->second.lastUse < oldest->second.lastUse)
                oldest = it;
        m_entries.erase(oldest);
    }
    QSqlQuery *kept = query.get();
    m_entries.emplace(sql, Entry{std::move(query), ++m_uses});
    return kept;
}

} // namespace zav::server
