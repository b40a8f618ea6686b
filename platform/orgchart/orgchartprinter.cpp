#include "orgchartprinter.h"

#include <QDir>
#include <QFile>
#include <QFontMetricsF>
#include <QPainter>
#include <QPdfWriter>
#include <QPrintPreviewDialog>
#include <QPrinter>

#include "orgchart.h"
#include "platform/report/reportfonts.h"

namespace zav {

namespace {

constexpr int PdfResolution = 300;

} // namespace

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

    // The chart between the margins.
    m_chart.paintChart(&painter, dots(m_margins.left(), m_margins.top(), contentWidth,
                                      paper.height() - m_margins.top() - m_margins.bottom()));

    // The legend in the footer: a square in each entry's colour and its words.
    QFont legendFont = m_headerFont;
    legendFont.setBold(false);
    legendFont.setPointSizeF(m_headerFont.pointSizeF() - 1);
    painter.setFont(legendFont);
    const QFontMetricsF metrics(legendFont, device);
    const qreal legendHeight = metrics.height() / yDots;
    const qreal legendTop = paper.height() - m_footerMargin - legendHeight;
    const qreal square = legendHeight * 0.7;
    qreal left = m_margins.left();
    for (const OrgChartLegendEntry &entry : m_legend) {
        if (entry.colour.isValid()) {
            const QRectF swatch = dots(left, legendTop + (legendHeight - square) / 2, square, square);
            painter.fillRect(swatch, entry.colour);
            painter.setPen(QColor(64, 64, 64));
            painter.drawRect(swatch);
            left += square + 1;
        }
        const qreal width = metrics.horizontalAdvance(entry.text) / xDots;
        painter.setPen(Qt::black);
        painter.drawText(dots(left, legendTop, width + 1, legendHeight), Qt::AlignLeft | Qt::AlignVCenter, entry.text);
        left += width + 4;
    }
    return painter.end();
}

bool OrgChartPrinter::printToPdf(const QString &fileName, QString *error) const
{
    QFile file(fileName);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        if (error)
            *error = QStringLiteral("Não foi possível criar o arquivo %1: %2")
                         .arg(QDir::toNativeSeparators(fileName), file.errorString());
        return false;
    }
    QPdfWriter writer(&file);
    writer.setResolution(PdfResolution);
    writer.setPageLayout(pageLayout());
    writer.setTitle(m_documentTitle);
    if (!paint(&writer)) {
        if (error)
            *error = QStringLiteral("Não foi possível gerar o arquivo %1.").arg(QDir::toNativeSeparators(fileName));
        return false;
    }
    if (!file.flush()) {
        if (error)
            *error = QStringLiteral("Não foi possível gravar o arquivo %1: %2")
                         .arg(QDir::toNativeSeparators(fileName), file.errorString());
        return false;
    }
    if (error)
        error->clear();
    return true;
}

void OrgChartPrinter::preview(QWidget *parent) const
{
    QPrinter printer(QPrinter::HighResolution);
    // Full page puts the origin at the paper's corner, as on the PDF writer.
    printer.setFullPage(true);
    printer.setPageSize(m_pageSize);
    printer.setPageOrientation(m_orientation);
    printer.setDocName(m_documentTitle);
    QPrintPreviewDialog dialog(&printer, parent);
    if (!m_documentTitle.isEmpty())
        dialog.setWindowTitle(m_documentTitle);
    QObject::connect(&dialog, &QPrintPreviewDialog::paintRequested, &dialog,
                     [this](QPrinter *target) { paint(target); });
    dialog.exec();
}

} // namespace zav
