#pragma once

#include <QString>
#include <QVariant>

namespace zav {

// The text of a field value as the registry prints it, in the Brazilian locale.
//
// Without a display format: dates "dd/MM/yyyy", date-times "dd/MM/yyyy HH:mm", times "HH:mm",
// integers as they are, other numbers with a decimal comma and no grouping, booleans
// "Sim"/"Não", null as empty text. A display format for a date or date-time is a QDate/QDateTime
// pattern (month and day names in Portuguese). A display format for a number is a picture such
// as "#,##0.00", "0.0" or "R$ #,##0.00": "," in the integer part groups thousands with ".", each
// "0" after "." is a decimal always shown, each "#" after it one shown only when not zero,
// and text around the picture is kept.
QString formatReportValue(const QVariant &value, const QString &displayFormat = QString());

} // namespace zav
