/*
 * Turns a GridTable into text for pasting and into CSV bytes. In tab-separated text, every cell is
 * written as displayed, with tabs and line breaks turned into spaces. In CSV, empty cells become
 * empty fields, numbers go through spreadsheetNumber() with the column's decimals, and other
 * values are quoted where needed. Both write a caption line first and then one line per row,
 * reading row.value(c) for every column.
 */
#include "gridtable.h"

#include <QLocale>

#include "displayformat.h"

namespace zav {

namespace {

bool isNumber(const QVariant &value)
{
    return value.typeId() == QMetaType::Double || value.typeId() == QMetaType::LongLong ||
           value.typeId() == QMetaType::Int;
}

// A cell as the member reads it in the grid; a tab or a line break inside it would start a
// new cell or row when pasted.
QString pasteText(const QVariant &value, const TableColumn &column)
{
    QString text = formatForDisplay(value, column.mask);
    // "\r\n" is replaced before the single characters, so a CRLF becomes one space and not two.
    text.replace(QLatin1Char('\t'), QLatin1Char(' '));
    text.replace(QLatin1String("\r\n"), QLatin1String(" "));
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    text.replace(QLatin1Char('\r'), QLatin1Char(' '));
    return text;
}

QString csvField(QString text)
{
    // A field holding ';', a quote or a line break is quoted, with inner quotes doubled: a"b
    // becomes "a""b".
    if (text.contains(QLatin1Char(';')) || text.contains(QLatin1Char('"')) || text.contains(QLatin1Char('\n')) ||
        text.contains(QLatin1Char('\r'))) {
        text.replace(QLatin1String("\""), QLatin1String("\"\""));
        return QLatin1Char('"') + text + QLatin1Char('"');
    }
    return text;
}

QString csvValue(const QVariant &value, const TableColumn &column)
{
    if (!value.isValid() || value.isNull())
        return {};
    // Numbers skip the display mask, so they carry no grouping separators that a spreadsheet would
    // read as text.
    if (isNumber(value))
        return spreadsheetNumber(value, column.decimals());
    return csvField(formatForDisplay(value, column.mask));
}

} // namespace

int TableColumn::decimals() const
{
    if (mask.isEmpty())
        return -1;
    const qsizetype point = mask.indexOf(QLatin1Char('.'));
    // Counts the characters after the first '.'. For "###,###,###,##0.00": size 18, point at 15,
    // 18 - 15 - 1 = 2. A mask without a point gives 0.
    return point < 0 ? 0 : int(mask.size() - point - 1);
}

QString spreadsheetNumber(const QVariant &value, int decimals)
{
    const QLocale brazil(QLocale::Portuguese, QLocale::Brazil);
    // A column mask gives fixed decimals. Without one, a double keeps up to 15 significant digits
    // and an integer is written whole. Example: 1234.5 with 2 decimals gives "1.234,50".
    QString text = decimals >= 0                         ? brazil.toString(value.toDouble(), 'f', decimals)
                   : value.typeId() == QMetaType::Double ? brazil.toString(value.toDouble(), 'g', 15)
                                                         : brazil.toString(value.toLongLong());
    // Removing the group separator turns "1.234,50" into "1234,50".
    return text.remove(brazil.groupSeparator());
}

QString tabSeparatedText(const GridTable &table)
{
    QStringList lines;
    QStringList captions;
    for (const TableColumn &column : table.columns)
        captions << pasteText(column.caption, column);
    lines << captions.join(QLatin1Char('\t'));
    for (const QVariantList &row : table.rows) {
        QStringList cells;
        for (int c = 0; c < table.columns.size(); ++c)
            cells << pasteText(row.value(c), table.columns.at(c));
        lines << cells.join(QLatin1Char('\t'));
    }
    // Every line ends with '\n', the last one included.
    return lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

QByteArray csvBytes(const GridTable &table)
{
    QStringList lines;
    QStringList captions;
    // Captions are always text: quoted if needed, never put through the mask.
    for (const TableColumn &column : table.columns)
        captions << csvField(column.caption);
    lines << captions.join(QLatin1Char(';'));
    for (const QVariantList &row : table.rows) {
        QStringList cells;
        for (int c = 0; c < table.columns.size(); ++c)
            cells << csvValue(row.value(c), table.columns.at(c));
        lines << cells.join(QLatin1Char(';'));
    }
    // The fixed prefix bytes come before the UTF-8 text, and every line, the last included, ends
    // in CRLF.
    return QByteArray("\xEF\xBB\xBF") + (lines.join(QLatin1String("\r\n")) + QLatin1String("\r\n")).toUtf8();
}

} // namespace zav
