#pragma once

#include <QFont>
#include <QImage>
#include <QRectF>
#include <QString>
#include <QVariant>

#include <functional>
#include <optional>

namespace zav {

class ReportDataSource;

// Turns a field's value into the text printed for it, where a display format is not enough.
using ReportFormatter = std::function<QString(const QVariant &value)>;

enum class ReportSystemValue {
    PrintDate,     // "dd/MM/yyyy" of the moment of printing
    PrintDateTime, // "dd/MM/yyyy HH:mm" of the moment of printing
    PageNumber,    // "n"
    PageCount,     // "m"
    PageNofM,      // "Página n de m"
};

enum class ReportLineWeight { Thin, Thick };

// One thing drawn in a band. Its frame is in millimetres from the band's top-left corner
// (the band starts at the page's left margin). Built by ReportBand's add...() functions; the
// setters return the element so that a band reads as a list of one-line declarations.
class ReportElement
{
public:
    enum class Kind { Text, Field, Line, Frame, Image, SystemValue };

    static ReportElement text(const QRectF &frame, const QString &text);
    static ReportElement field(const QRectF &frame, const QString &fieldName);
    // A horizontal rule at `top`; a width of 0 runs it across the page between the margins.
    static ReportElement line(qreal top, ReportLineWeight weight, qreal left, qreal width);
    // The outline of a box drawn along the inside of its frame.
    static ReportElement box(const QRectF &frame, ReportLineWeight weight);
    static ReportElement image(const QRectF &frame, const QImage &image);
    static ReportElement fieldImage(const QRectF &frame, const QString &fieldName);
    static ReportElement systemValue(const QRectF &frame, ReportSystemValue value);

    ReportElement &setFont(const QFont &font);
    // Horizontal and vertical; text sits at the top of its frame unless a vertical flag is given.
    ReportElement &setAlignment(Qt::Alignment alignment);
    // Word-wrapped text fills its frame's width; in a band that follows its content the frame
    // grows downwards to take all the lines, otherwise the text is cut at the frame.
    ReportElement &setWordWrap(bool wrap);
    ReportElement &setDisplayFormat(const QString &format);
    ReportElement &setFormatter(ReportFormatter formatter);

    Kind kind() const { return m_kind; }
    QRectF frame() const { return m_frame; }
    QString fieldName() const { return m_fieldName; }
    std::optional<QFont> font() const { return m_font; }
    Qt::Alignment alignment() const { return m_alignment; }
    bool wordWrap() const { return m_wordWrap; }
    ReportLineWeight lineWeight() const { return m_lineWeight; }
    ReportSystemValue systemValue() const { return m_systemValue; }
    QImage staticImage() const { return m_image; }

    // The text of a Text or Field element for `row` of `source` (empty without a source).
    QString textFor(const ReportDataSource *source, int row) const;
    // The picture of an Image element: the static one, or the field's bytes decoded.
    QImage imageFor(const ReportDataSource *source, int row) const;
    // The thickness of a Line or Frame element in millimetres.
    qreal lineThickness() const;

private:
    explicit ReportElement(Kind kind, const QRectF &frame);

    Kind m_kind;
    QRectF m_frame;
    QString m_text;
    QString m_fieldName;
    QString m_displayFormat;
    ReportFormatter m_formatter;
    std::optional<QFont> m_font;
    Qt::Alignment m_alignment = Qt::AlignLeft;
    bool m_wordWrap = false;
    ReportLineWeight m_lineWeight = ReportLineWeight::Thin;
    ReportSystemValue m_systemValue = ReportSystemValue::PageNofM;
    QImage m_image;
};

} // namespace zav
