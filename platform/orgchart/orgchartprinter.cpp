#include "orgchartprinter.h"

#include <QFontMetricsF>
#include <QPagedPaintDevice>
#include <QPainter>

#include "orgchart.h"
#include "platform/report/printoutput.h"
#include "platform/report/reportfonts.h"

namespace zav {

OrgChartPrinter::OrgChartPrinter(OrgChart &chart) : m_chart(chart) {}

QPageLayout OrgChartPrinter::pageLayout() const
{
    return QPageLayout(m_pageSize, m_orientation, QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter);
}

bool OrgChartPrinter::paint(QPagedPaintDevice *device) const
{
    installReportFontSubstitutes();
    QPainter painter;
    if (!painter.begin(device))
        return false;
    // Device pixels from the paper's corner; fonts in points size themselves for the device.
    const qreal xDots = device->logicalDpiX() / 25.4;
    const qreal yDots = device->logicalDpiY() / 25.4;
    const QSizeF paper = device->pageLayout().fullRectPoints().size() * (25.4 / 72.0);
    const auto dots = [&](qreal left, qreal top, qreal width, qreal height) {
        return QRectF(left * xDots, top * yDots, width * xDots, height * yDots);
    };
    const qreal contentWidth = paper.width() - m_margins.left() - m_margins.right();

    // The page header's lines at the top left.
    painter.setFont(m_headerFont);
    painter.setPen(Qt::black);
    const qreal lineHeight = QFontMetricsF(m_headerFont, device).height() / yDots;
    qreal top = m_headerMargin;
    for (const QString &line : m_headerLines) {
        painter.drawText(dots(m_margins.left(), top, contentWidth, lineHeight), Qt::AlignLeft | Qt::AlignTop, line);
        top += lineHeight;
    }

    // The legend in the footer: a square in each entry's colour and its words, in as many
    // lines as it takes, an entry never split between two. Its lines grow up from the footer
    // margin, and the chart gives up the room they take above the bottom margin.
    QFont legendFont = m_headerFont;
    legendFont.setBold(false);
    legendFont.setPointSizeF(m_headerFont.pointSizeF() - 1);
    const QFontMetricsF metrics(legendFont, device);
    const qreal legendHeight = metrics.height() / yDots;
    const qreal square = legendHeight * 0.7;
    const qreal lineEnd = paper.width() - m_margins.right();
    struct PlacedEntry
    {
        const OrgChartLegendEntry *entry;
        qreal left;
        int line;
    };
    QList<PlacedEntry> placed;
    int lines = 0;
    qreal left = lineEnd; // no line yet
    for (const OrgChartLegendEntry &entry : m_legend) {
        const qreal width =
            (entry.colour.isValid() ? square + 1 : 0) + metrics.horizontalAdvance(entry.text) / xDots + 1;
        if (lines == 0 || (left > m_margins.left() && left + width > lineEnd)) {
            ++lines;
            left = m_margins.left();
        }
        placed.append({&entry, left, lines - 1});
        left += width + 3;
    }
    const qreal legendTop = paper.height() - m_footerMargin - lines * legendHeight;
    const qreal chartBottom = std::min(paper.height() - m_margins.bottom(), legendTop - (lines > 1 ? 1 : 0));

    // The chart between the margins, above the legend.
    m_chart.paintChart(&painter, dots(m_margins.left(), m_margins.top(), contentWidth, chartBottom - m_margins.top()));

    painter.setFont(legendFont);
    for (const PlacedEntry &p : std::as_const(placed)) {
        const qreal top = legendTop + p.line * legendHeight;
        qreal at = p.left;
        if (p.entry->colour.isValid()) {
            const QRectF swatch = dots(at, top + (legendHeight - square) / 2, square, square);
            painter.fillRect(swatch, p.entry->colour);
            painter.setPen(QColor(64, 64, 64));
            painter.drawRect(swatch);
            at += square + 1;
        }
        const qreal width = metrics.horizontalAdvance(p.entry->text) / xDots;
        painter.setPen(Qt::black);
        painter.drawText(dots(at, top, width + 1, legendHeight), Qt::AlignLeft | Qt::AlignVCenter, p.entry->text);
    }
    return painter.end();
}

bool OrgChartPrinter::printToPdf(const QString &fileName, QString *error) const
{
    return writePdfFile(
        fileName, pageLayout(), m_documentTitle, [this](QPagedPaintDevice *device) { return paint(device); }, error);
}

void OrgChartPrinter::preview(QWidget *parent) const
{
    showPrintPreview(parent, m_pageSize, m_orientation, m_documentTitle,
                     [this](QPagedPaintDevice *printer) { paint(printer); });
}

} // namespace zav
