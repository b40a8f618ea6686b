/*
 * Holds the report's settings and bands and drives output. paint() lays all pages out on the
 * target device and then paints them in order. The PDF and preview entry points both pass paint()
 * to output helpers as a callback. Layout and painting share one ReportMetrics built from the same
 * device, so the measured heights match what is drawn.
 */
#include "reportengine.h"

#include <QPagedPaintDevice>
#include <QPainter>

#include "platform/report/printoutput.h"
#include "platform/report/reportfonts.h"
#include "platform/report/reportlayout.h"
#include "platform/report/reportmetrics.h"
#include "platform/report/reportpainter.h"

namespace zav {

namespace {} // namespace

// Defaults: A4 paper, 10 mm margins on each side, Arial 9 pt.
ReportEngine::ReportEngine()
    : m_pageSize(QPageSize::A4), m_margins(10, 10, 10, 10), m_defaultFont(QStringLiteral("Arial"), 9)
{}

ReportSection &ReportEngine::addSection(const ReportDataSource *source)
{
    // The deque keeps the returned reference valid as later sections are added.
    m_sections.emplace_back(source);
    return m_sections.back();
}

QPageLayout ReportEngine::pageLayout() const
{
    return QPageLayout(m_pageSize, m_orientation, QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter);
}

bool ReportEngine::paint(QPagedPaintDevice *device) const
{
    // Substitutes go in before any font is measured, so layout and painting see the same faces.
    installReportFontSubstitutes();
    const ReportMetrics metrics(device, m_defaultFont);
    const QList<ReportPage> pages = layOutReport(*this, metrics);

    QPainter painter;
    if (!painter.begin(device))
        return false;
    const QDateTime printTime = m_printDateTime.isValid() ? m_printDateTime : QDateTime::currentDateTime();
    // The painter gets the page count up front for the "n of m" system values.
    ReportPainter pagePainter(painter, metrics, m_margins, int(pages.size()), printTime);
    for (int index = 0; index < pages.size(); ++index) {
        // The device starts on its first page; each later page needs newPage() before it is
        // painted.
        if (index > 0)
            device->newPage();
        pagePainter.paintPage(pages.at(index), index + 1);
    }
    return painter.end();
}

bool ReportEngine::printToPdf(const QString &fileName, QString *error) const
{
    return writePdfFile(
        fileName, pageLayout(), m_documentTitle, [this](QPagedPaintDevice *device) { return paint(device); }, error);
}

void ReportEngine::preview(QWidget *parent) const
{
    // The callback drops paint()'s result; the preview has nothing to report it to.
    showPrintPreview(parent, m_pageSize, m_orientation, m_documentTitle,
                     [this](QPagedPaintDevice *printer) { paint(printer); });
}

} // namespace zav
