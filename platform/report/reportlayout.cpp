/*
 * Assigns bands to pages from top to bottom, tracking a running position in millimetres. PageFlow
 * holds the current page and the y where the next band goes; place() measures each band for its
 * row and breaks the page when the band would cross the body bottom. layOutSection feeds it a
 * section's header, one detail per row with group breaks, and then the footer. layOutReport wraps
 * the sections in the title and summary and calls finish() to close the last page with its footer.
 */
#include "reportlayout.h"

#include <QVariant>

#include "platform/report/reportdatasource.h"
#include "platform/report/reportengine.h"
#include "platform/report/reportmetrics.h"

namespace zav {

namespace {

class PageFlow
{
public:
    // The header and footer are measured once with no source, so they take the same height on
    // every page; the body lies between them.
    PageFlow(const ReportEngine &report, const ReportMetrics &metrics)
        : m_report(report), m_metrics(metrics), m_headerHeight(metrics.bandHeight(report.pageHeader(), nullptr, -1)),
          m_footerHeight(metrics.bandHeight(report.pageFooter(), nullptr, -1)),
          m_bodyTop(report.margins().top() + m_headerHeight),
          m_bodyBottom(metrics.pageSize().height() - report.margins().bottom() - m_footerHeight)
    {
        startPage();
    }

    void place(const ReportBand &band, const ReportDataSource *source, int row)
    {
        if (band.isEmpty())
            return;
        const qreal height = m_metrics.bandHeight(band, source, row);
        // A band moves to a new page only if the current page already holds body bands; on an
        // empty page it is placed anyway and may overrun the footer.
        if (m_y + height > m_bodyBottom && pageHasBody())
            breakPage();
        m_pages.last().bands.append({&band, source, row, m_y, height});
        m_y += height;
    }

    // Starts a new page unless the current one is still empty between header and footer.
    void breakPageIfUsed()
    {
        if (pageHasBody())
            breakPage();
    }

    QList<ReportPage> finish()
    {
        finishPage();
        return m_pages;
    }

private:
    // A zero-height band leaves m_y at m_bodyTop, so the page still counts as empty.
    bool pageHasBody() const { return m_y > m_bodyTop; }

    void startPage()
    {
        m_pages.append(ReportPage());
        if (!m_report.pageHeader().isEmpty())
            m_pages.last().bands.append(
                {&m_report.pageHeader(), nullptr, -1, m_report.margins().top(), m_headerHeight});
        m_y = m_bodyTop;
    }

    void finishPage()
    {
        // The footer sits at m_bodyBottom whether or not the body filled the page.
        if (!m_report.pageFooter().isEmpty())
            m_pages.last().bands.append({&m_report.pageFooter(), nullptr, -1, m_bodyBottom, m_footerHeight});
    }

    void breakPage()
    {
        finishPage();
        startPage();
    }

    const ReportEngine &m_report;
    const ReportMetrics &m_metrics;
    const qreal m_headerHeight;
    const qreal m_footerHeight;
    const qreal m_bodyTop;
    const qreal m_bodyBottom;
    QList<ReportPage> m_pages;
    qreal m_y = 0;
};

void layOutSection(const ReportSection &section, PageFlow &flow)
{
    const ReportDataSource *source = section.dataSource();
    const int rows = source ? source->rowCount() : 0;
    // The header uses row 0 even when there are no rows; textFor then returns empty text because
    // that row is out of range.
    flow.place(section.header(), source, 0);
    QVariant group;
    for (int row = 0; row < rows; ++row) {
        if (!section.groupField().isEmpty()) {
            const QVariant value = source->value(row, section.groupField());
            // Example: with group values A, A, B, B's first row starts a new page unless the
            // current page holds nothing yet.
            if (row > 0 && value != group)
                flow.breakPageIfUsed();
            group = value;
        }
        flow.place(section.detail(), source, row);
    }
    // With no rows this passes -1, which textFor and imageFor treat as out of range.
    flow.place(section.footer(), source, rows - 1);
}

} // namespace

QList<ReportPage> layOutReport(const ReportEngine &report, const ReportMetrics &metrics)
{
    PageFlow flow(report, metrics);
    flow.place(report.title(), nullptr, -1);
    for (const ReportSection &section : report.sections())
        layOutSection(section, flow);
    flow.place(report.summary(), nullptr, -1);
    return flow.finish();
}

} // namespace zav
