/*
 * Builds report elements through private-constructor factories that each set the kind, the frame
 * and the one member that kind reads, and resolves an element's content for a row. The setters
 * return the element itself, so calls chain after a ReportBand add...() call. textFor and imageFor
 * check the kind, the source and the row range before asking the data source, so a row of -1
 * yields empty text or a null image.
 */
#include "reportelement.h"

#include <QByteArray>

#include "platform/imaging/jpegcodec.h"
#include "platform/report/reportdatasource.h"
#include "platform/report/reportvalueformat.h"

namespace zav {

// Other members keep their declared defaults until a factory or setter changes them.
ReportElement::ReportElement(Kind kind, const QRectF &frame) : m_kind(kind), m_frame(frame) {}

ReportElement ReportElement::text(const QRectF &frame, const QString &text)
{
    ReportElement element(Kind::Text, frame);
    element.m_text = text;
    return element;
}

ReportElement ReportElement::field(const QRectF &frame, const QString &fieldName)
{
    ReportElement element(Kind::Field, frame);
    element.m_fieldName = fieldName;
    return element;
}

ReportElement ReportElement::line(qreal top, ReportLineWeight weight, qreal left, qreal width)
{
    // The frame has zero height, because the thickness comes from the weight when painted; a zero
    // width is resolved by the painter.
    ReportElement element(Kind::Line, QRectF(left, top, width, 0));
    element.m_lineWeight = weight;
    return element;
}

ReportElement ReportElement::box(const QRectF &frame, ReportLineWeight weight)
{
    ReportElement element(Kind::Frame, frame);
    element.m_lineWeight = weight;
    return element;
}

ReportElement ReportElement::image(const QRectF &frame, const QImage &image)
{
    ReportElement element(Kind::Image, frame);
    element.m_image = image;
    return element;
}

// Shares the Image kind with image(); a non-empty field name is what makes imageFor read the
// source instead of the static picture.
ReportElement ReportElement::fieldImage(const QRectF &frame, const QString &fieldName)
{
    ReportElement element(Kind::Image, frame);
    element.m_fieldName = fieldName;
    return element;
}

ReportElement ReportElement::systemValue(const QRectF &frame, ReportSystemValue value)
{
    ReportElement element(Kind::SystemValue, frame);
    element.m_systemValue = value;
    return element;
}

ReportElement &ReportElement::setFont(const QFont &font)
{
    m_font = font;
    return *this;
}

ReportElement &ReportElement::setAlignment(Qt::Alignment alignment)
{
    m_alignment = alignment;
    return *this;
}

ReportElement &ReportElement::setWordWrap(bool wrap)
{
    m_wordWrap = wrap;
    return *this;
}

ReportElement &ReportElement::setDisplayFormat(const QString &format)
{
    m_displayFormat = format;
    return *this;
}

ReportElement &ReportElement::setFormatter(ReportFormatter formatter)
{
    m_formatter = std::move(formatter);
    return *this;
}

QString ReportElement::textFor(const ReportDataSource *source, int row) const
{
    if (m_kind == Kind::Text)
        return m_text;
    // Line, Frame, Image and SystemValue elements yield no text here; the painter formats system
    // values itself.
    if (m_kind != Kind::Field || !source || row < 0 || row >= source->rowCount())
        return QString();
    const QVariant value = source->value(row, m_fieldName);
    // A formatter, when set, wins over the display format.
    return m_formatter ? m_formatter(value) : formatReportValue(value, m_displayFormat);
}

QImage ReportElement::imageFor(const ReportDataSource *source, int row) const
{
    if (m_kind != Kind::Image)
        return QImage();
    // An empty field name marks a static image, returned whatever the source or row.
    if (m_fieldName.isEmpty())
        return m_image;
    if (!source || row < 0 || row >= source->rowCount())
        return QImage();
    const QByteArray bytes = source->value(row, m_fieldName).toByteArray();
    if (bytes.isEmpty())
        return QImage();
    // Pictures are stored as JPEG; a damaged one leaves its frame empty rather than stopping
    // the report.
    return decodeJpeg(bytes);
}

qreal ReportElement::lineThickness() const
{
    // For example, Thick gives 0.6 mm and Thin 0.2 mm.
    return m_lineWeight == ReportLineWeight::Thick ? 0.6 : 0.2;
}

} // namespace zav
