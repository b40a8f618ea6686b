#pragma once

#include <QColor>
#include <QFont>
#include <QList>
#include <QMarginsF>
#include <QPageLayout>
#include <QPageSize>
#include <QString>
#include <QStringList>

class QPagedPaintDevice;
class QWidget;

namespace zav {

class OrgChart;

// A coloured square and its words, printed under the chart; an entry without a colour is
// words alone.
struct OrgChartLegendEntry
{
    QColor colour;
    QString text;
};

// Prints a chart on one page: the page header's lines at the top left, the chart as it is
// shown (expanded branches only) scaled to fill the space between the margins, and the legend
// in the page footer, wrapped into lines that take room from the chart when they need more
// than the bottom margin. Positions and sizes are in millimetres.
class OrgChartPrinter
{
public:
    explicit OrgChartPrinter(OrgChart &chart);

    void setPageSize(const QPageSize &size) { m_pageSize = size; }
    void setOrientation(QPageLayout::Orientation orientation) { m_orientation = orientation; }
    QPageLayout::Orientation orientation() const { return m_orientation; }
    // The chart's area: left, top, right, bottom.
    void setMargins(const QMarginsF &millimetres) { m_margins = millimetres; }
    QMarginsF margins() const { return m_margins; }
    // Distances of the page header from the paper's top and of the footer from its bottom.
    void setHeaderMargin(qreal millimetres) { m_headerMargin = millimetres; }
    void setFooterMargin(qreal millimetres) { m_footerMargin = millimetres; }
    void setHeaderFont(const QFont &font) { m_headerFont = font; }
    QFont headerFont() const { return m_headerFont; }
    // The left part of the page header, one line each.
    void setHeaderLines(const QStringList &lines) { m_headerLines = lines; }
    QStringList headerLines() const { return m_headerLines; }
    void setLegend(const QList<OrgChartLegendEntry> &legend) { m_legend = legend; }
    QList<OrgChartLegendEntry> legend() const { return m_legend; }
    // The PDF's title and the print job's name.
    void setDocumentTitle(const QString &title) { m_documentTitle = title; }
    QString documentTitle() const { return m_documentTitle; }

    // The page size and orientation with no device margins: the printer draws its own.
    QPageLayout pageLayout() const;
    // Paints the page on an unpainted device that paints from the paper's corner.
    bool paint(QPagedPaintDevice *device) const;
    bool printToPdf(const QString &fileName, QString *error = nullptr) const;
    // The page in a modal print preview; its print button goes through the print dialog.
    void preview(QWidget *parent) const;

private:
    OrgChart &m_chart;
    QPageSize m_pageSize{QPageSize::A4};
    QPageLayout::Orientation m_orientation = QPageLayout::Landscape;
    QMarginsF m_margins{12.7, 27, 12.7, 12.7};
    qreal m_headerMargin = 6.35;
    qreal m_footerMargin = 6.35;
    QFont m_headerFont{QStringLiteral("Tahoma"), 10, QFont::Bold};
    QStringList m_headerLines;
    QList<OrgChartLegendEntry> m_legend;
    QString m_documentTitle;
};

} // namespace zav
