#pragma once

#include <QString>

#include "gridtable.h"

namespace zav {

// Writes the table to an .xlsx workbook of one sheet: captions in bold, dates as dates,
// numbers as numbers (with the column's decimals), every column as wide as its longest text.
// On failure returns false and says why in error.
bool writeXlsx(const GridTable &table, const QString &path, QString *error);

} // namespace zav
