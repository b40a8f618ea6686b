#pragma once

#include <QList>
#include <QString>
#include <QVariant>

namespace zav {

// A column of rows taken out of a grid: its caption and the display mask its numbers are
// written with ("###,###,###,##0.00" gives two decimals).
struct TableColumn
{
    QString caption;
    QString mask;

    // Decimals of the mask's numbers, or -1 when the column has no mask.
    int decimals() const;
};

// Rows taken out of a grid as the member sees them (filtered, in the grid's order), with each
// value kept in its type: dates as QDateTime, numbers as numbers, check boxes as bool.
struct GridTable
{
    QList<TableColumn> columns;
    QList<QVariantList> rows;
};

// The rows as tab-separated lines under a line of captions, as spreadsheets paste them.
QString tabSeparatedText(const GridTable &table);

// The rows as Brazilian spreadsheets open a .csv: UTF-8 with a byte order mark, ';' between
// fields, decimal comma, dates as dd/MM/yyyy, and CRLF line ends.
QByteArray csvBytes(const GridTable &table);

// A number as a Brazilian spreadsheet reads it in a cell: decimal comma, no grouping.
QString spreadsheetNumber(const QVariant &value, int decimals);

} // namespace zav
