/*
 * Holds report rows as a list of name-to-value maps; value() answers a null QVariant for a row out
 * of range or a field that the row lacks.
 */
#include "memoryreportsource.h"

namespace zav {

MemoryReportSource::MemoryReportSource(QList<QVariantMap> rows) : m_rows(std::move(rows)) {}

void MemoryReportSource::appendRow(const QVariantMap &row)
{
    m_rows.append(row);
}

int MemoryReportSource::rowCount() const
{
    return int(m_rows.size());
}

QVariant MemoryReportSource::value(int row, const QString &fieldName) const
{
    if (row < 0 || row >= m_rows.size())
        return QVariant();
    // Field names must match exactly, case included.
    return m_rows.at(row).value(fieldName);
}

} // namespace zav
