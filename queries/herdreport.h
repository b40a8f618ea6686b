#pragma once

#include <QString>

namespace zav {
class ReportDataSource;
class ReportEngine;
} // namespace zav

// Which side of the farm the herd list shows: the animals it bred or the animals it owns. The
// list's last column names the other side.
enum class HerdSide { Breeder, Owner };

// The printable herd list: landscape A4, one line per animal, the title, the subtitle that
// describes the filters, and the date of printing and "Página n de m" at the foot of each
// page. Replaces whatever the engine held; the source must outlive the printing.
void buildHerdReport(zav::ReportEngine &report, const zav::ReportDataSource &animals, const QString &subtitle,
                     HerdSide side);
