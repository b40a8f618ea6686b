#include "reportmetrics.h"

#include <QFontMetricsF>
#include <QPaintDevice>

#include <algorithm>

#include "platform/report/reportband.h"

namespace zav {

namespace {

constexpr qreal MillimetresPerInch = 25.4;

} // namespace

ReportMetrics::ReportMetrics(QPaintDevice *device, const QFont &defaultFont)
    : m_device(device), m_defaultFont(defaultFont), m_pixelsPerMmX(device->logicalDpiX() / MillimetresPerInch),
      m_pixelsPerMmY(device->logicalDpiY() / MillimetresPerInch)
{}

QSizeF ReportMetrics::pageSize() const
{
    return QSizeF(m_device->width() / m_pixelsPerMmX, m_device->height() / m_pixelsPerMmY);
}

QRectF ReportMetrics::toPixels(const QRectF &millimetres) const
{
    return QRectF(millimetres.x() * m_pixelsPerMmX, millimetres.y() * m_pixelsPerMmY,
                  millimetres.width() * m_pixelsPerMmX, millimetres.height() * m_pixelsPerMmY);
}

QFont ReportMetrics::fontFor(const ReportElement &element) const
{
    return element.font().value_or(m_defaultFont);
}

int ReportMetrics::textFlags(const ReportElement &element) const
{
    // Text hangs from the top of its frame unless told otherwise, so that the first line of a
    // memo and the single-line fields beside it share a baseline.
    Qt::Alignment alignment = element.alignment();
    if (!(alignment & Qt::AlignVertical_Mask))
        alignment |= Qt::AlignTop;
    if (element.wordWrap())
        return int(alignment) | Qt::TextWordWrap;
    // A single line may run past its frame, as a label does on a form.
    return int(alignment) | Qt::TextSingleLine | Qt::TextDontClip;
}

qreal ReportMetrics::wrappedTextHeight(const ReportElement &element, const QString &text) const
{
    if (text.isEmpty())
        return 0;
    const QFontMetricsF metrics(fontFor(element), m_device);
    const QRectF available(0, 0, element.frame().width() * m_pixelsPerMmX, 1e9);
    return metrics.boundingRect(available, textFlags(element), text).height() / m_pixelsPerMmY;
}

qreal ReportMetrics::bandHeight(const ReportBand &band, const ReportDataSource *source, int row) const
{
    if (!band.autoHeight())
        return band.height() > 0 ? band.height() : band.framesBottom();

    qreal height = std::max(band.height(), band.framesBottom());
    for (const ReportElement &element : band.elements()) {
        if (!element.wordWrap())
            continue;
        const qreal textHeight = wrappedTextHeight(element, element.textFor(source, row));
        height = std::max(height, element.frame().top() + textHeight);
    }
    return height;
}

} // namespace zav
