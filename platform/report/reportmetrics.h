#pragma once

#include <QFont>
#include <QRectF>
#include <QSizeF>
#include <QString>

class QPaintDevice;

namespace zav {

class ReportBand;
class ReportDataSource;
class ReportElement;

// Millimetres on one paint device: conversion to its pixels, the font of an element, and
// the size of text as that device will render it. Layout and painting share one instance so
// that what was measured is what gets drawn.
class ReportMetrics
{
public:
    ReportMetrics(QPaintDevice *device, const QFont &defaultFont);

    // The device's whole page; painting starts at its top-left corner.
    QSizeF pageSize() const;
    QRectF toPixels(const QRectF &millimetres) const;

    QFont fontFor(const ReportElement &element) const;
    // QPainter::drawText flags for a text-bearing element.
    int textFlags(const ReportElement &element) const;
    // The height in millimetres that `text` needs when wrapped in `element`'s frame width.
    qreal wrappedTextHeight(const ReportElement &element, const QString &text) const;

    // The band's height in millimetres for `row` of `source` (see ReportBand).
    qreal bandHeight(const ReportBand &band, const ReportDataSource *source, int row) const;

private:
    QPaintDevice *m_device;
    QFont m_defaultFont;
    qreal m_pixelsPerMmX;
    qreal m_pixelsPerMmY;
};

} // namespace zav
