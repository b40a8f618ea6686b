#pragma once

#include <QString>
#include <QVariant>

namespace zav {

// Where a report section takes its rows from. The engine knows nothing of datasets: an adapter
// exposes a client dataset (or anything else with rows) through this interface.
class ReportDataSource
{
public:
    virtual ~ReportDataSource() = default;

    virtual int rowCount() const = 0;
    // The value of `fieldName` in `row` (0-based); a null QVariant for null or unknown fields.
    virtual QVariant value(int row, const QString &fieldName) const = 0;
};

} // namespace zav
