#pragma once

#include <QList>

namespace zav {

class ReportBand;
class ReportDataSource;
class ReportEngine;
class ReportMetrics;

// One band put on a page: which band, for which row of which source, where and how tall
// (millimetres from the top of the page).
struct PlacedBand
{
    const ReportBand *band = nullptr;
    const ReportDataSource *source = nullptr;
    int row = -1;
    qreal top = 0;
    qreal height = 0;
};

struct ReportPage
{
    QList<PlacedBand> bands;
};

// The first pass: decides which bands go on which page, so the page count is known before
// anything is painted. Every page gets the page header at the top margin and the page footer
// at the bottom margin; the title, the sections and the summary flow between them, and a band
// that does not fit in what is left of a page starts the next one. Bands are never split: one
// taller than a whole page gets a page of its own and runs over the footer.
QList<ReportPage> layOutReport(const ReportEngine &report, const ReportMetrics &metrics);

} // namespace zav
