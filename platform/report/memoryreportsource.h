#pragma once

#include <QList>
#include <QVariantMap>

#include "platform/report/reportdatasource.h"

namespace zav {

// Rows held in memory as field name -> value maps: for reports over data the client computes
// itself, and for tests.
class MemoryReportSource : public ReportDataSource
{
public:
    MemoryReportSource() = default;
    explicit MemoryReportSource(QList<QVariantMap> rows);

    void appendRow(const QVariantMap &row);

    int rowCount() const override;
    QVariant value(int row, const QString &fieldName) const override;

private:
    QList<QVariantMap> m_rows;
};

} // namespace zav
