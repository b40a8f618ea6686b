#pragma once

#include <QString>

namespace zav {
class ReportDataSource;
class ReportEngine;
} // namespace zav

// The two documents printed after a payment. Each function replaces whatever the engine held
// with the document's layout over the given sources; the sources must outlive the printing.
// Set the engine's print moment, if wanted, after calling them.

// The protocol of the entries just paid: passages, coverings, births. A kind of entry with no
// rows when the protocol is built has no section at all, not even its title.
void buildProtocolReport(zav::ReportEngine &report, const zav::ReportDataSource &passages,
                         const zav::ReportDataSource &coverings, const zav::ReportDataSource &births,
                         const QString &memberName);

// One page per birth with its markings drawing; the births are expected ordered by mare.
void buildBirthCommunications(zav::ReportEngine &report, const zav::ReportDataSource &births);
