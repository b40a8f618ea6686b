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
void monta_protocolo(zav::ReportEngine &ppReport1, const zav::ReportDataSource &ppDBpassagem,
                     const zav::ReportDataSource &ppDBcobertura, const zav::ReportDataSource &ppDBnascimento,
                     const QString &usuario_nome);

// One page per birth with its markings drawing; the births are expected ordered by mare.
void monta_nascimentos(zav::ReportEngine &ppReport2, const zav::ReportDataSource &ppDBnascimento);
