#pragma once

#include <QImage>
#include <QRectF>
#include <QString>

#include <deque>

#include "platform/report/reportelement.h"

namespace zav {

// A horizontal strip of a page holding elements positioned in millimetres.
//
// Its height is the one set with setHeight(), or, when none is set, down to the lowest
// element's frame. A band that follows its content (setAutoHeight) grows beyond that as far
// as its word-wrapped text needs. A band with no elements and no height is not printed.
class ReportBand
{
public:
    void setHeight(qreal millimetres) { m_height = millimetres; }
    qreal height() const { return m_height; }
    void setAutoHeight(bool follows) { m_autoHeight = follows; }
    bool autoHeight() const { return m_autoHeight; }

    ReportElement &addText(const QRectF &frame, const QString &text, Qt::Alignment alignment = Qt::AlignLeft);
    ReportElement &addField(const QRectF &frame, const QString &fieldName, Qt::Alignment alignment = Qt::AlignLeft);
    // A field's text word-wrapped in its box.
    ReportElement &addMemo(const QRectF &frame, const QString &fieldName);
    ReportElement &addLine(qreal top, ReportLineWeight weight = ReportLineWeight::Thin, qreal left = 0,
                           qreal width = 0);
    // A box outlined along the inside of its frame, for framing a group of lines.
    ReportElement &addFrame(const QRectF &frame, ReportLineWeight weight = ReportLineWeight::Thin);
    // A field holding JPEG bytes, stretched to the frame.
    ReportElement &addImage(const QRectF &frame, const QString &fieldName);
    ReportElement &addImage(const QRectF &frame, const QImage &image);
    ReportElement &addSystemValue(const QRectF &frame, ReportSystemValue value,
                                  Qt::Alignment alignment = Qt::AlignLeft);

    // A deque, so that a reference returned by add...() stays valid as more are added.
    const std::deque<ReportElement> &elements() const { return m_elements; }
    bool isEmpty() const { return m_elements.empty() && m_height <= 0; }
    // The bottom of the lowest element's frame, in millimetres.
    qreal framesBottom() const;

private:
    ReportElement &add(ReportElement element);

    qreal m_height = 0;
    bool m_autoHeight = false;
    std::deque<ReportElement> m_elements;
};

} // namespace zav
