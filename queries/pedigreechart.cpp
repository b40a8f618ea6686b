/*
 * Creates the chart widget over the tree's in-memory table and prepares a printer for it. The
 * printer gets the page, margins, header font, header lines and legend the pedigree prints with.
 */
#include "pedigreechart.h"

#include "platform/orgchart/orgchart.h"

namespace pedigreechart {

zav::OrgChart *create(zav::ClientDataSet *tree, const QString &accessibleName, QWidget *parent)
{
    auto *chart = new zav::OrgChart(parent);
    chart->setObjectName(QStringLiteral("chart"));
    chart->setAccessibleName(accessibleName);
    chart->setNodeSize(QSize(160, 16));
    chart->setIndents(2, 2);
    // Node key, link to the child node and shown text come from the ID, parent and nome columns
    // that pedigreetree::fill writes.
    chart->setDataSet(tree, QStringLiteral("ID"), QStringLiteral("parent"), QStringLiteral("nome"));
    return chart;
}

zav::OrgChartPrinter printer(zav::OrgChart &chart, const QStringList &headerLines,
                             const QList<zav::OrgChartLegendEntry> &legend, const QString &documentTitle)
{
    // Expanded before the printer is made over the chart, so branches the member collapsed are
    // printed as well.
    chart.expandAll();
    zav::OrgChartPrinter printer(chart);
    printer.setPageSize(QPageSize(QPageSize::A4));
    printer.setOrientation(QPageLayout::Landscape);
    printer.setMargins(QMarginsF(12.7, 27, 12.7, 12.7));
    printer.setHeaderMargin(6.35);
    printer.setFooterMargin(6.35);
    printer.setHeaderFont(QFont(QStringLiteral("Tahoma"), 10, QFont::Bold));
    printer.setHeaderLines(headerLines);
    printer.setLegend(legend);
    printer.setDocumentTitle(documentTitle);
    return printer;
}

} // namespace pedigreechart
