/*
 * Builds a band's elements in the order they are added. Each add method makes the element with a
 * ReportElement factory, appends it and returns it, so setters can be chained. framesBottom()
 * gives the lowest point any element reaches.
 */
#include "reportband.h"

#include <algorithm>

namespace zav {

ReportElement &ReportBand::add(ReportElement element)
{
    m_elements.push_back(std::move(element));
    return m_elements.back();
}

ReportElement &ReportBand::addText(const QRectF &frame, const QString &text, Qt::Alignment alignment)
{
    return add(ReportElement::text(frame, text)).setAlignment(alignment);
}

ReportElement &ReportBand::addField(const QRectF &frame, const QString &fieldName, Qt::Alignment alignment)
{
    return add(ReportElement::field(frame, fieldName)).setAlignment(alignment);
}

ReportElement &ReportBand::addMemo(const QRectF &frame, const QString &fieldName)
{
    // A memo is a field element with word wrap, left at the default alignment.
    return add(ReportElement::field(frame, fieldName)).setWordWrap(true);
}

ReportElement &ReportBand::addLine(qreal top, ReportLineWeight weight, qreal left, qreal width)
{
    return add(ReportElement::line(top, weight, left, width));
}

ReportElement &ReportBand::addFrame(const QRectF &frame, ReportLineWeight weight)
{
    return add(ReportElement::box(frame, weight));
}

ReportElement &ReportBand::addImage(const QRectF &frame, const QString &fieldName)
{
    return add(ReportElement::fieldImage(frame, fieldName));
}

ReportElement &ReportBand::addImage(const QRectF &frame, const QImage &image)
{
    return add(ReportElement::image(frame, image));
}

ReportElement &ReportBand::addSystemValue(const QRectF &frame, ReportSystemValue value, Qt::Alignment alignment)
{
    return add(ReportElement::systemValue(frame, value)).setAlignment(alignment);
}

qreal ReportBand::framesBottom() const
{
    // Starting at 0 means that an empty band, or one whose elements all lie above 0, gives 0.
    qreal bottom = 0;
    for (const ReportElement &element : m_elements) {
        // Lines reach down from their frame's top by their thickness, and other elements by their
        // frame height: a line at top 10 with thickness 0.5 reaches 10.5.
        const qreal extent =
            element.kind() == ReportElement::Kind::Line ? element.lineThickness() : element.frame().height();
        bottom = std::max(bottom, element.frame().top() + extent);
    }
    return bottom;
}

} // namespace zav
