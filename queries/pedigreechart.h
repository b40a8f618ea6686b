#pragma once

#include <QList>
#include <QStringList>

#include "platform/orgchart/orgchartprinter.h"

class QWidget;
namespace zav {
class ClientDataSet;
class OrgChart;
} // namespace zav

// The chart of a five-generation tree (pedigreetree.h) as the pedigree and the planned mating
// show and print it.
namespace pedigreechart {

// A chart named "chart" over the tree's table, its nodes sized for a name each.
zav::OrgChart *create(zav::ClientDataSet *tree, const QString &accessibleName, QWidget *parent);

// The whole tree (the branches the member closed too) on an A4 page in landscape, with the
// header's lines on the left and the legend of the repeated ancestors.
zav::OrgChartPrinter printer(zav::OrgChart &chart, const QStringList &headerLines,
                             const QList<zav::OrgChartLegendEntry> &legend, const QString &documentTitle);

} // namespace pedigreechart
