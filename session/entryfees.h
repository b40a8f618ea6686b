#pragma once

#include <QString>

// What each kind of pending entry owes the registry, beyond the birth's lateness
// (birthterm.h) and the covering's filing window (coveringseason.h). The entry forms price
// what they save with these rules, and the server refuses a saved entry priced otherwise, so
// both read them from here.
namespace entryFees {

// A covering whose mare was not covered: filed free of charge.
inline const QString kNotCoveredResult = QStringLiteral("NÃO PADREADA");

// Whether a covering with this result pays the fee of its filing window: "CHEIA" and "SEM
// NOTICIA" (in any letter case) do; "VAZIA" and "ABORTO" are free, their fee code still
// recorded.
bool coveringResultIsCharged(const QString &result);

// A passage into reproduction: "00026" for a stallion ("MACHO", in any letter case), "00025"
// for any other animal.
QString passageFeeCode(const QString &sex);

} // namespace entryFees
