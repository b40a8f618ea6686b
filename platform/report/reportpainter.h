#pragma once

#include <QDateTime>
#include <QMarginsF>
#include <QString>

class QPainter;

namespace zav {

class ReportElement;
class ReportMetrics;
struct PlacedBand;
struct ReportPage;

// The second pass: paints laid-out pages with a painter that is active on the device the
// layout was measured on (a PDF writer or a printer alike).
class ReportPainter
{
public:
    ReportPainter(QPainter &painter, const ReportMetrics &metrics, const QMarginsF &margins, int pageCount,
                  const QDateTime &printTime);

    void paintPage(const ReportPage &page, int pageNumber);

private:
    void paintElement(const ReportElement &element, const PlacedBand &placed, int pageNumber);
    void paintText(const ReportElement &element, const QRectF &frame, const QString &text, bool grows);
    QString systemText(const ReportElement &element, int pageNumber) const;
    qreal contentWidth() const;

    QPainter &m_painter;
    const ReportMetrics &m_metrics;
    QMarginsF m_margins;
    int m_pageCount;
    QDateTime m_printTime;
};

} // namespace zav
