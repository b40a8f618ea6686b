#pragma once

#include "platform/report/reportdatasource.h"

namespace zav {

class ClientDataSet;

// A client dataset's visible rows as report rows: what a filter or a master row hides is not
// printed. The dataset is not owned and must outlive the report's printing; its cursor is
// left where it is.
class DataSetReportSource : public ReportDataSource
{
public:
    explicit DataSetReportSource(const ClientDataSet &dataSet) : m_dataSet(dataSet) {}

    int rowCount() const override;
    // Field names are matched without regard to case, as the dataset does.
    QVariant value(int row, const QString &fieldName) const override;

private:
    const ClientDataSet &m_dataSet;
};

} // namespace zav
