/*
 * Paints each laid-out page by walking its placed bands and drawing each element at its band's
 * top, offset by the left margin. Positions go from millimetres to device pixels through the
 * shared ReportMetrics, and text is wrapped with the same flags the layout measured with. System
 * values are formatted here, because only the painter knows the page number and the page count.
 */
#include "reportpainter.h"

#include <QLocale>
#include <QPainter>
#include <QPen>

#include <algorithm>

#include "platform/report/reportband.h"
#include "platform/report/reportlayout.h"
#include "platform/report/reportmetrics.h"

namespace zav {

ReportPainter::ReportPainter(QPainter &painter, const ReportMetrics &metrics, const QMarginsF &margins, int pageCount,
                             const QDateTime &printTime)
    : m_painter(painter), m_metrics(metrics), m_margins(margins), m_pageCount(pageCount), m_printTime(printTime)
{}

void ReportPainter::paintPage(const ReportPage &page, int pageNumber)
{
    for (const PlacedBand &placed : page.bands) {
        for (const ReportElement &element : placed.band->elements())
            paintElement(element, placed, pageNumber);
    }
}

qreal ReportPainter::contentWidth() const
{
    return m_metrics.pageSize().width() - m_margins.left() - m_margins.right();
}

void ReportPainter::paintElement(const ReportElement &element, const PlacedBand &placed, int pageNumber)
{
    // The element's frame in page millimetres.
    const QRectF frame = element.frame().translated(m_margins.left(), placed.top);
    switch (element.kind()) {
    case ReportElement::Kind::Text:
    case ReportElement::Kind::Field:
        // Wrapped text grows past its frame only in a band that follows its content, matching the
        // height the layout measured for that band.
        paintText(element, frame, element.textFor(placed.source, placed.row), placed.band->autoHeight());
        break;
    case ReportElement::Kind::SystemValue:
        // System values never grow, even in a band that follows its content.
        paintText(element, frame, systemText(element, pageNumber), false);
        break;
    case ReportElement::Kind::Line: {
        // A zero width runs from the element's left offset to the right margin: on a 210 mm page
        // with 10 mm margins and a left offset of 5, that is 190 − 5 = 185 mm.
        const qreal width = frame.width() > 0 ? frame.width() : contentWidth() - element.frame().left();
        m_painter.fillRect(m_metrics.toPixels(QRectF(frame.left(), frame.top(), width, element.lineThickness())),
                           Qt::black);
        break;
    }
    case ReportElement::Kind::Frame: {
        // Stroked rather than filled: a pen keeps at least one pixel where the preview shrinks
        // the page, where a thin filled strip may vanish. The outline lies inside the frame.
        const qreal t = element.lineThickness();
        // Insetting by half the thickness keeps the stroke inside the frame: a 0.6 mm pen centred
        // 0.3 mm in reaches exactly the frame's edge.
        const QRectF outline = m_metrics.toPixels(frame.adjusted(t / 2, t / 2, -t / 2, -t / 2));
        const qreal width = m_metrics.toPixels(QRectF(0, 0, t, t)).width();
        m_painter.save();
        m_painter.setPen(QPen(Qt::black, width, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
        m_painter.setBrush(Qt::NoBrush);
        m_painter.drawRect(outline);
        m_painter.restore();
        break;
    }
    case ReportElement::Kind::Image: {
        const QImage image = element.imageFor(placed.source, placed.row);
        // A missing, empty or undecodable field gives a null image, which leaves the frame blank.
        if (!image.isNull())
            m_painter.drawImage(m_metrics.toPixels(frame), image);
        break;
    }
    }
}

void ReportPainter::paintText(const ReportElement &element, const QRectF &frame, const QString &text, bool grows)
{
    if (text.isEmpty())
        return;
    m_painter.setFont(m_metrics.fontFor(element));
    m_painter.setPen(Qt::black);
    QRectF box = frame;
    // The box never shrinks below its frame: a 10 mm memo that needs 14 mm of wrapped text is
    // drawn in a 14 mm box.
    if (element.wordWrap() && grows)
        box.setHeight(std::max(frame.height(), m_metrics.wrappedTextHeight(element, text)));
    const QRectF pixels = m_metrics.toPixels(box);
    if (element.wordWrap() && !grows) {
        // A fixed band keeps its height: the memo is cut at its frame.
        m_painter.save();
        m_painter.setClipRect(pixels);
        m_painter.drawText(pixels, m_metrics.textFlags(element), text);
        m_painter.restore();
        return;
    }
    // Unwrapped text carries TextDontClip from textFlags, so it may run past its frame.
    m_painter.drawText(pixels, m_metrics.textFlags(element), text);
}

QString ReportPainter::systemText(const ReportElement &element, int pageNumber) const
{
    // The patterns are fixed, so the printed date does not follow the system locale.
    const QLocale locale(QLocale::Portuguese, QLocale::Brazil);
    switch (element.systemValue()) {
    case ReportSystemValue::PrintDate:
        return locale.toString(m_printTime.date(), QStringLiteral("dd/MM/yyyy"));
    case ReportSystemValue::PrintDateTime:
        return locale.toString(m_printTime, QStringLiteral("dd/MM/yyyy HH:mm"));
    case ReportSystemValue::PageNumber:
        return QString::number(pageNumber);
    case ReportSystemValue::PageCount:
        return QString::number(m_pageCount);
    case ReportSystemValue::PageNofM:
        return QStringLiteral("Página %1 de %2").arg(pageNumber).arg(m_pageCount);
    }
    return QString();
}

} // namespace zav
