#pragma once

#include <QString>
#include <QVariant>

namespace zav {

// Writes a value as the member reads it: Brazilian dates and numbers, and display masks
// such as "###,###,###,##0.00" (grouping with '.', decimal comma) or "###,##0".
QString formatForDisplay(const QVariant &value, const QString &mask = QString());

} // namespace zav
