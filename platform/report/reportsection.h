#pragma once

#include <QString>

#include "platform/report/reportband.h"

namespace zav {

class ReportDataSource;

// A run of rows from one data source: the header band once before the rows, the detail band
// once per row, the footer band once after them. Fields in the header take the first row's
// values and fields in the footer the last row's.
//
// With a group field, a row whose value of that field differs from the previous row's starts
// a new page (the rows are expected in group order).
class ReportSection
{
public:
    explicit ReportSection(const ReportDataSource *source) : m_source(source) {}

    const ReportDataSource *dataSource() const { return m_source; }

    ReportBand &header() { return m_header; }
    ReportBand &detail() { return m_detail; }
    ReportBand &footer() { return m_footer; }
    const ReportBand &header() const { return m_header; }
    const ReportBand &detail() const { return m_detail; }
    const ReportBand &footer() const { return m_footer; }

    void setGroupField(const QString &fieldName) { m_groupField = fieldName; }
    QString groupField() const { return m_groupField; }

private:
    const ReportDataSource *m_source;
    ReportBand m_header;
    ReportBand m_detail;
    ReportBand m_footer;
    QString m_groupField;
};

} // namespace zav
