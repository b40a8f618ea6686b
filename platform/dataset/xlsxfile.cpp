/*
 * Writes a GridTable to a one-sheet .xlsx through libxlsxwriter. The bold, date and date-time
 * formats are made once. Each column gets its own number format from its mask, kept in a list by
 * column index. Captions fill row 0. Each later cell is written according to its QVariant type,
 * while each column's widest displayed text is tracked to size the column at the end.
 * WorkbookCloser closes the workbook on every return. The explicit close() on success is the call
 * whose result reports whether the file was written.
 */
#include "xlsxfile.h"

#include <QDateTime>
#include <QDir>
#include <QFile>

#include <algorithm>

#include <xlsxwriter.h>

#include "displayformat.h"

namespace zav {

namespace {

bool isNumber(const QVariant &value)
{
    return value.typeId() == QMetaType::Double || value.typeId() == QMetaType::LongLong ||
           value.typeId() == QMetaType::Int;
}

QDateTime asDateTime(const QVariant &value)
{
    return value.typeId() == QMetaType::QDate ? value.toDate().startOfDay() : value.toDateTime();
}

lxw_datetime spreadsheetDate(const QDateTime &dt)
{
    // The seconds are whole seconds; milliseconds are not carried over.
    return lxw_datetime{dt.date().year(), dt.date().month(),  dt.date().day(),
                        dt.time().hour(), dt.time().minute(), double(dt.time().second())};
}

// "###,###,###,##0.00" reads "#,##0.00" in a spreadsheet; no mask keeps the cell's number
// as it is.
QByteArray numberFormat(const TableColumn &column)
{
    const int decimals = column.decimals();
    // No mask gives an empty format, and numbers in that column are written with no format.
    if (decimals < 0)
        return {};
    // Any comma in the mask turns on grouping. "###,###,###,##0.00" gives "#,##0.00", and "0.000"
    // gives "0.000".
    QByteArray format = column.mask.contains(QLatin1Char(',')) ? "#,##0" : "0";
    if (decimals > 0)
        format += '.' + QByteArray(decimals, '0');
    return format;
}

// Closes the workbook on every way out; workbook_close also frees it.
struct WorkbookCloser
{
    // Owned until close(); null after that, so the destructor does not close it twice.
    lxw_workbook *workbook;
    lxw_error result = LXW_NO_ERROR;
    ~WorkbookCloser()
    {
        // Reached on the early returns after the workbook was created; the result of this close is
        // not read.
        if (workbook)
            workbook_close(workbook);
    }
    lxw_error close()
    {
        result = workbook_close(workbook);
        workbook = nullptr;
        return result;
    }
};

} // namespace

bool writeXlsx(const GridTable &table, const QString &path, QString *error)
{
    // libxlsxwriter builds its parts in temporary files before zipping them: in the system's
    // temporary folder, which is writable where the program's own may not be.
    QByteArray tmpdir = QDir::toNativeSeparators(QDir::tempPath()).toUtf8();
    lxw_workbook_options options{};
    // options.tmpdir points into tmpdir, which is declared before the workbook and so outlives the
    // WorkbookCloser's closing.
    options.tmpdir = tmpdir.data();
    // libxlsxwriter takes its file name in UTF-8 on every system.
    const QByteArray fileName = QDir::toNativeSeparators(path).toUtf8();
    WorkbookCloser workbook{workbook_new_opt(fileName.constData(), &options)};
    // workbook_new_opt returns null when the workbook cannot be created.
    if (!workbook.workbook) {
        if (error)
            *error = QStringLiteral("Não foi possível criar a planilha.");
        return false;
    }
    // A null name gives the library's default sheet name.
    lxw_worksheet *sheet = workbook_add_worksheet(workbook.workbook, nullptr);
    lxw_format *bold = workbook_add_format(workbook.workbook);
    format_set_bold(bold);
    lxw_format *dateFormat = workbook_add_format(workbook.workbook);
    format_set_num_format(dateFormat, "dd/mm/yyyy");
    lxw_format *dateTimeFormat = workbook_add_format(workbook.workbook);
    format_set_num_format(dateTimeFormat, "dd/mm/yyyy hh:mm:ss");

    QList<lxw_format *> numberFormats;
    QList<int> widths;
    for (int c = 0; c < table.columns.size(); ++c) {
        const TableColumn &column = table.columns.at(c);
        const QByteArray format = numberFormat(column);
        lxw_format *cellFormat = nullptr;
        // Columns without a mask get a null entry, so numberFormats stays aligned with the column
        // index c.
        if (!format.isEmpty()) {
            cellFormat = workbook_add_format(workbook.workbook);
            format_set_num_format(cellFormat, format.constData());
        }
        numberFormats << cellFormat;
        // Widths are counted in characters, starting from the caption's length.
        widths << int(column.caption.size());
        worksheet_write_string(sheet, 0, lxw_col_t(c), column.caption.toUtf8().constData(), bold);
    }

    for (int r = 0; r < table.rows.size(); ++r) {
        const QVariantList &row = table.rows.at(r);
        // Data rows start at sheet row 1, because row 0 holds the captions.
        const auto sheetRow = lxw_row_t(r + 1);
        for (int c = 0; c < table.columns.size(); ++c) {
            const QVariant value = row.value(c);
            const auto sheetColumn = lxw_col_t(c);
            const TableColumn &column = table.columns.at(c);
            // Measured before empty cells are skipped, so an empty cell also counts the length of
            // its displayed text.
            widths[c] = std::max(widths.at(c), int(formatForDisplay(value, column.mask).size()));
            // Empty cells are not written and stay blank.
            if (!value.isValid() || value.isNull())
                continue;
            if (value.typeId() == QMetaType::QDateTime || value.typeId() == QMetaType::QDate) {
                const QDateTime dt = asDateTime(value);
                lxw_datetime cell = spreadsheetDate(dt);
                // A time of exactly midnight gets the date-only format. A QDate becomes midnight,
                // so it always does; a QDateTime at 00:00:00 does too.
                worksheet_write_datetime(sheet, sheetRow, sheetColumn, &cell,
                                         dt.time() == QTime(0, 0) ? dateFormat : dateTimeFormat);
            } else if (isNumber(value)) {
                worksheet_write_number(sheet, sheetRow, sheetColumn, value.toDouble(), numberFormats.at(c));
            } else if (value.typeId() == QMetaType::Bool) {
                worksheet_write_boolean(sheet, sheetRow, sheetColumn, value.toBool(), nullptr);
            } else {
                worksheet_write_string(sheet, sheetRow, sheetColumn, value.toString().toUtf8().constData(), nullptr);
            }
        }
    }
    for (int c = 0; c < widths.size(); ++c)
        worksheet_set_column(sheet, lxw_col_t(c), lxw_col_t(c), std::min(widths.at(c), 60) + 2.0, nullptr);
    // Freezing the first row keeps the captions visible while the sheet scrolls.
    worksheet_freeze_panes(sheet, 1, 0);

    // The file is written when the workbook closes, so a failure to write shows up here.
    const lxw_error result = workbook.close();
    if (result != LXW_NO_ERROR) {
        if (error)
            *error = QString::fromUtf8(lxw_strerror(result));
        return false;
    }
    return true;
}

} // namespace zav
