/*
 * Reads a statement's rows one at a time for SQLite and for PostgreSQL behind one ResultCursor
 * interface. Each cursor runs its statement and holds the first row before it describes the
 * columns. Where possible it reuses a StatementColumns description stored with the statement: for
 * SQLite while the re-prepare count is unchanged, for PostgreSQL while the column type ids match.
 * writeCell puts a cell straight into a FrameWriter when the stored value already fits the wire
 * field. Otherwise it goes through rawValue and the driver's readValue, the same conversion
 * value() uses. Each write returns an approximate byte count, so the caller can bound the answer's
 * size.
 */
#include "resultcursor.h"

#include <QDateTime>

#include <libpq-fe.h>
#include <sqlite3.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "dbdriver.h"
#include "platform/remote/framewriter.h"

namespace zav::server {

namespace {

// What a value adds to an answer's size, near enough to bound it.
qint64 answerBytes(const QVariant &value)
{
    // Costs 9 per value, plus 2 per UTF-16 unit of text or 1 per blob byte; for example "abc"
    // counts 15 and a 4-byte blob counts 13.
    switch (value.typeId()) {
    case QMetaType::QString:
        return 9 + value.toString().size() * 2;
    case QMetaType::QByteArray:
        return 9 + value.toByteArray().size();
    default:
        return 9;
    }
}

// Lets pure ASCII text go to the frame as bytes, skipping a QString conversion.
bool isAscii(const char *text, qsizetype size)
{
    for (qsizetype i = 0; i < size; ++i)
        if (static_cast<unsigned char>(text[i]) >= 0x80)
            return false;
    return true;
}

// A text cell of a String or Memo column: without a fixed-width column's trailing blanks,
// and as valid UTF-8 (text that is not is read as Qt reads it).
qint64 writeText(wire::FrameWriter &frame, const char *text, qsizetype size, bool fixed)
{
    // Example: fixed "AB  " with size 4 is trimmed to size 2 and counts 9 + 2·2 = 13, as
    // answerBytes would count "AB".
    if (fixed)
        while (size > 0 && text[size - 1] == ' ')
            --size;
    if (isAscii(text, size)) {
        frame.text(text, size);
        return 9 + size * 2;
    }
    // Non-ASCII bytes are decoded by QString::fromUtf8, which replaces invalid sequences. The
    // count uses UTF-16 units, not bytes.
    const QString value = QString::fromUtf8(text, size);
    frame.text(value);
    return 9 + value.size() * 2;
}

bool isTextType(wire::FieldType type)
{
    return type == wire::FieldType::String || type == wire::FieldType::Memo;
}

// SQLite: the type Qt's driver gives a column declared as `declared`.
wire::FieldType sqliteDeclaredType(const char *declared)
{
    // Matching is exact and ignores case, except for the numeric prefix. "NUMERIC(10,2)" gives
    // Float, while "varchar(20)" and any other unlisted name give String.
    const QByteArray name = QByteArray(declared).toLower();
    if (name == "integer" || name == "int")
        return wire::FieldType::Integer;
    if (name == "double" || name == "float" || name == "real" || name.startsWith("numeric"))
        return wire::FieldType::Float;
    if (name == "blob")
        return wire::FieldType::Blob;
    if (name == "boolean" || name == "bool")
        return wire::FieldType::Boolean;
    return wire::FieldType::String;
}

// SQLite: the type of an undeclared column (an expression), from its first row's value.
wire::FieldType sqliteStorageType(int storage)
{
    // SQLITE_NULL and SQLITE_TEXT both fall to String.
    switch (storage) {
    case SQLITE_INTEGER:
        return wire::FieldType::Integer;
    case SQLITE_FLOAT:
        return wire::FieldType::Float;
    case SQLITE_BLOB:
        return wire::FieldType::Blob;
    default:
        return wire::FieldType::String;
    }
}

// PostgreSQL type ids, as in its catalogue.
enum PostgresType : unsigned int {
    Bool = 16,
    Bytea = 17,
    Int8 = 20,
    Int2 = 21,
    Int4 = 23,
    RegProc = 24,
    Oid = 26,
    Xid = 28,
    Cid = 29,
    Float4 = 700,
    Float8 = 701,
    AbsTime = 702,
    RelTime = 703,
    Date = 1082,
    Time = 1083,
    Timestamp = 1114,
    TimestampTz = 1184,
    Bit = 1560,
    VarBit = 1562,
    TimeTz = 1266,
    Numeric = 1700,
};

// PostgreSQL: the value type Qt's driver reads a column of type `type` as.
QMetaType::Type postgresValueType(unsigned int type)
{
    // Unlisted types, such as text and varchar, are read as QString. Numeric is read as Double.
    switch (type) {
    case Bool:
        return QMetaType::Bool;
    case Int8:
        return QMetaType::LongLong;
    case Int2:
    case Int4:
    case RegProc:
    case Xid:
    case Cid:
        return QMetaType::Int;
    case Numeric:
    case Float4:
    case Float8:
        return QMetaType::Double;
    case AbsTime:
    case RelTime:
    case Date:
        return QMetaType::QDate;
    case Time:
    case TimeTz:
        return QMetaType::QTime;
    case Timestamp:
    case TimestampTz:
        return QMetaType::QDateTime;
    case Bytea:
        return QMetaType::QByteArray;
    default:
        return QMetaType::QString;
    }
}

// PostgreSQL: the width Qt's driver reports for a text column.
int postgresTextWidth(const PGresult *result, int column)
{
    const unsigned int type = PQftype(result, column);
    int width = PQfsize(result, column);
    const int modifier = PQfmod(result, column);
    // bit and varbit report their bit length as the modifier. For a variable-length type (size
    // -1), varchar(20) has modifier 24 and gives 20. Plain text has modifier -1 and ends at 0
    // through qMax.
    if (type == Bit || type == VarBit)
        width = modifier;
    else if (width == -1 && modifier >= 4)
        width = modifier - 4; // the declared length, past the header PostgreSQL counts in
    return qMax(0, width);
}

bool parseInteger(const char *text, qint64 &value)
{
    // errno is cleared first because strtoll sets it only on a range error. "12x", "" and values
    // out of range all fail.
    char *end = nullptr;
    errno = 0;
    value = std::strtoll(text, &end, 10);
    return errno == 0 && end != text && *end == '\0';
}

} // namespace

QVariant ResultCursor::value(int column, const wire::FieldDef &def) const
{
    return m_driver.readValue(rawValue(column), def.type, def.fixed);
}

qint64 ResultCursor::writeConverted(wire::FrameWriter &frame, const QVariant &raw, const wire::FieldDef &def) const
{
    // The slow path: the driver converts the value to the field's type, then it is encoded as
    // CBOR.
    const QVariant value = m_driver.readValue(raw, def.type, def.fixed);
    frame.value(wire::toCbor(value));
    return answerBytes(value);
}

// --- SQLite ---------------------------------------------------------------------------

SqliteCursor::SqliteCursor(sqlite3_stmt *statement, const DbDriver &driver, StatementColumns *known)
    : ResultCursor(driver), m_statement(statement)
{
    // The first step runs before the columns are described. If it fails, the constructor stops,
    // leaving the cursor with no columns and its error set.
    m_firstRowPending = step();
    if (failed())
        return;
    const int count = sqlite3_column_count(m_statement);
    // SQLite re-prepares a statement on its own after a schema change and counts it here. The
    // stored description holds only while this count and the column count are unchanged.
    const int prepares = sqlite3_stmt_status(m_statement, SQLITE_STMTSTATUS_REPREPARE, 0);
    if (known && known->prepares == prepares && known->columns.size() == count) {
        m_columns = known->columns;
    } else {
        m_columns.reserve(count);
        for (int i = 0; i < count; ++i) {
            ResultColumn column;
            // Double quotes are stripped from the reported column names.
            column.name = QString::fromUtf8(sqlite3_column_name(m_statement, i)).remove(u'"');
            const char *declared = sqlite3_column_decltype(m_statement, i);
            column.typedByValue = !declared || !*declared;
            if (!column.typedByValue)
                column.type = sqliteDeclaredType(declared);
            m_columns << column;
        }
        // Rebuilding the description leaves namesCheckedAtPrepare at its default -1, so the
        // earlier check of names for parameters is no longer taken as current.
        if (known)
            *known = StatementColumns{m_columns, prepares, {}};
    }
    // Columns are described after the first step: an expression's type is its first value's.
    for (int i = 0; i < count; ++i) {
        if (!m_columns.at(i).typedByValue)
            continue;
        // Value-typed columns are retyped on every run, even from a stored description, because
        // the first row can differ. With no rows they become String.
        const wire::FieldType type =
            m_firstRowPending ? sqliteStorageType(sqlite3_column_type(m_statement, i)) : wire::FieldType::String;
        if (m_columns.at(i).type != type)
            m_columns[i].type = type;
    }
}

SqliteCursor::~SqliteCursor()
{
    // Only resets, so the statement can be stepped again later; the cursor never finalizes it.
    sqlite3_reset(m_statement);
}

bool SqliteCursor::readsOnly() const
{
    return sqlite3_stmt_readonly(m_statement) != 0;
}

// Returns false both at the end of rows and on an error. Only an error sets m_error, with SQLite's
// result code as the native code.
bool SqliteCursor::step()
{
    const int result = sqlite3_step(m_statement);
    if (result == SQLITE_ROW)
        return true;
    if (result != SQLITE_DONE) {
        sqlite3 *db = sqlite3_db_handle(m_statement);
        m_error = QSqlError(QStringLiteral("Unable to fetch row"), QString::fromUtf8(sqlite3_errmsg(db)),
                            QSqlError::ConnectionError, QString::number(result));
    }
    return false;
}

// The first call hands out the row the constructor already stepped to.
bool SqliteCursor::next()
{
    if (m_firstRowPending) {
        m_firstRowPending = false;
        return true;
    }
    return !failed() && step();
}

QVariant SqliteCursor::rawValue(int column) const
{
    switch (sqlite3_column_type(m_statement, column)) {
    case SQLITE_INTEGER:
        return QVariant(qint64(sqlite3_column_int64(m_statement, column)));
    case SQLITE_FLOAT:
        return QVariant(sqlite3_column_double(m_statement, column));
    case SQLITE_BLOB:
        return QByteArray(static_cast<const char *>(sqlite3_column_blob(m_statement, column)),
                          sqlite3_column_bytes(m_statement, column));
    case SQLITE_NULL:
        // A null cell reads as a null QString variant, whatever the column's type.
        return QVariant(QMetaType::fromType<QString>());
    default:
        return QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(m_statement, column)),
                                 sqlite3_column_bytes(m_statement, column));
    }
}

qint64 SqliteCursor::writeCell(wire::FrameWriter &frame, int column, const wire::FieldDef &def)
{
    // The fast paths apply only when the storage class matches the field type. An integer stored
    // in a Float column, for example, is converted instead.
    switch (sqlite3_column_type(m_statement, column)) {
    case SQLITE_NULL:
        frame.null();
        return 9;
    case SQLITE_TEXT:
        if (isTextType(def.type)) {
            const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(m_statement, column));
            return writeText(frame, text, sqlite3_column_bytes(m_statement, column), def.fixed);
        }
        break;
    case SQLITE_INTEGER:
        if (def.type == wire::FieldType::Integer) {
            frame.integer(sqlite3_column_int64(m_statement, column));
            return 9;
        }
        if (def.type == wire::FieldType::Boolean) {
            frame.boolean(sqlite3_column_int64(m_statement, column) != 0);
            return 9;
        }
        break;
    case SQLITE_FLOAT:
        if (def.type == wire::FieldType::Float) {
            frame.real(sqlite3_column_double(m_statement, column));
            return 9;
        }
        break;
    default:
        break;
    }
    return writeConverted(frame, rawValue(column), def);
}

// --- PostgreSQL -----------------------------------------------------------------------

PostgresCursor::PostgresCursor(PGconn *connection, const DbDriver &driver, const QByteArray &sqlUtf8,
                               const QByteArray &statement, const QList<QByteArray> &parameters,
                               StatementColumns *known)
    : ResultCursor(driver), m_connection(connection)
{
    // An empty statement name sends the SQL text itself. Otherwise the named prepared statement
    // runs with text parameters (null length and format arrays) and text results (format 0).
    bool sent = false;
    if (statement.isEmpty()) {
        sent = PQsendQuery(m_connection, sqlUtf8.constData());
    } else {
        std::vector<const char *> values;
        values.reserve(size_t(parameters.size()));
        for (const QByteArray &parameter : parameters)
            values.push_back(parameter.constData());
        sent = PQsendQueryPrepared(m_connection, statement.constData(), int(values.size()), values.data(), nullptr,
                                   nullptr, 0);
    }
    if (!sent) {
        fail(nullptr);
        return;
    }
    // Single-row mode must be set right after sending; from then on each row arrives as its own
    // PGresult instead of the whole result being buffered.
    PQsetSingleRowMode(m_connection);
    if (!take() && failed())
        return;
    // A null result means no result came back at all, so there is nothing to describe. A zero-row
    // end still leaves its description in m_result.
    if (!m_result)
        return;
    const int count = PQnfields(m_result);
    // The stored description is reused only when the count and the order of type ids match.
    // prepares stays 0 because PostgreSQL has no re-prepare count here.
    if (known && known->nativeTypes.size() == count) {
        bool same = true;
        for (int i = 0; i < count && same; ++i)
            same = PQftype(m_result, i) == known->nativeTypes.at(i);
        if (same) {
            m_columns = known->columns;
            m_types = known->nativeTypes;
            return;
        }
    }
    m_columns.reserve(count);
    m_types.reserve(count);
    for (int i = 0; i < count; ++i) {
        const unsigned int type = PQftype(m_result, i);
        ResultColumn column;
        column.name = QString::fromUtf8(PQfname(m_result, i));
        column.type = fieldTypeOf(QMetaType(postgresValueType(type)));
        column.size = column.type == wire::FieldType::String ? postgresTextWidth(m_result, i) : 0;
        m_columns << column;
        m_types << type;
    }
    if (known)
        *known = StatementColumns{m_columns, 0, m_types};
}

PostgresCursor::~PostgresCursor()
{
    // Reading the remaining results to the end is what frees the connection; otherwise the next
    // statement is refused as busy.
    if (m_result)
        PQclear(m_result);
    // The connection takes its next statement only once this one's results are all read.
    while (PGresult *rest = PQgetResult(m_connection))
        PQclear(rest);
}

// When sending failed there is no result, so the SQLSTATE code stays empty and no "(code)" is
// added.
void PostgresCursor::fail(const PGresult *result)
{
    // As Qt's driver reports it, so that the server's messages stay the same.
    QString message = QString::fromUtf8(PQerrorMessage(m_connection));
    QString code;
    if (result) {
        code = QString::fromLatin1(PQresultErrorField(result, PG_DIAG_SQLSTATE));
        message += QStringLiteral("(%1)").arg(code);
    }
    m_error = QSqlError(QStringLiteral("QPSQL: Unable to create query"), message, QSqlError::StatementError, code);
}

// Frees the previous row before fetching. Returns true only for a row. The final TUPLES_OK is
// single-row mode's zero-row end, and COMMAND_OK is a statement that returns no rows.
bool PostgresCursor::take()
{
    if (m_result) {
        PQclear(m_result);
        m_result = nullptr;
    }
    m_rowPending = false;
    if (m_done)
        return false;
    m_result = PQgetResult(m_connection);
    if (!m_result) {
        m_done = true;
        return false;
    }
    switch (PQresultStatus(m_result)) {
    case PGRES_SINGLE_TUPLE:
        m_rowPending = true;
        return true;
    case PGRES_TUPLES_OK:
    case PGRES_COMMAND_OK:
        m_done = true; // the end; its description stays readable until the next take()
        return false;
    default:
        fail(m_result);
        m_done = true;
        return false;
    }
}

bool PostgresCursor::next()
{
    if (m_rowPending) {
        m_rowPending = false;
        return true;
    }
    if (failed() || m_done)
        return false;
    // take() marks the row as pending, and it is cleared here because this call hands it out now.
    if (take()) {
        m_rowPending = false;
        return true;
    }
    return false;
}

QVariant PostgresCursor::rawValue(int column) const
{
    const unsigned int type = m_types.at(column);
    const QMetaType::Type valueType = postgresValueType(type);
    // Each single-row result holds exactly one row, so row 0 is always the current one.
    if (PQgetisnull(m_result, 0, column))
        return QVariant(QMetaType(valueType));
    const char *text = PQgetvalue(m_result, 0, column);
    switch (valueType) {
    case QMetaType::Bool:
        // PostgreSQL's text form of a boolean is "t" or "f".
        return bool(text[0] == 't');
    case QMetaType::LongLong:
        // A negative text is parsed as signed. Any other is read as unsigned, giving a ULongLong
        // variant.
        if (text[0] == '-')
            return QByteArray::fromRawData(text, qstrlen(text)).toLongLong();
        return QByteArray::fromRawData(text, qstrlen(text)).toULongLong();
    case QMetaType::Int:
        return std::atoi(text);
    case QMetaType::Double: {
        bool ok = false;
        const double value = QByteArray::fromRawData(text, qstrlen(text)).toDouble(&ok);
        if (ok)
            return value;
        if (qstricmp(text, "NaN") == 0)
            return qQNaN();
        if (qstricmp(text, "Infinity") == 0)
            return qInf();
        if (qstricmp(text, "-Infinity") == 0)
            return -qInf();
        return QVariant();
    }
    case QMetaType::QDate:
        return QDate::fromString(QString::fromLatin1(text), Qt::ISODate);
    case QMetaType::QTime:
        return QTime::fromString(QString::fromLatin1(text), Qt::ISODate);
    case QMetaType::QDateTime: {
        QString value = QString::fromLatin1(text);
        // Text shorter than a full date (10 characters) gives an invalid QDateTime.
        if (value.size() < 10)
            return QDateTime();
        const QChar sign = value.at(value.size() - 3);
        // An offset written as hours only, such as "...+02", becomes "...+02:00" so that ISO
        // parsing accepts it. The result is then shown in local time.
        if (sign == u'-' || sign == u'+')
            value += QLatin1String(":00");
        return QDateTime::fromString(value, Qt::ISODate).toLocalTime();
    }
    case QMetaType::QByteArray: {
        size_t size = 0;
        // libpq undoes bytea's text escaping. The bytes are copied into the QByteArray before the
        // libpq buffer is freed.
        unsigned char *data = PQunescapeBytea(reinterpret_cast<const unsigned char *>(text), &size);
        const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
        PQfreemem(data);
        return bytes;
    }
    default:
        return QString::fromUtf8(text, PQgetlength(m_result, 0, column));
    }
}

qint64 PostgresCursor::writeCell(wire::FrameWriter &frame, int column, const wire::FieldDef &def)
{
    if (PQgetisnull(m_result, 0, column)) {
        frame.null();
        return 9;
    }
    const unsigned int type = m_types.at(column);
    const QMetaType::Type valueType = postgresValueType(type);
    const char *text = PQgetvalue(m_result, 0, column);
    // The text fast path needs both a text field and a column read as QString. A date column shown
    // in a String field, for example, is converted instead.
    if (isTextType(def.type) && valueType == QMetaType::QString)
        return writeText(frame, text, PQgetlength(m_result, 0, column), def.fixed);
    qint64 integer = 0;
    // Only int2, int4 and int8 are written directly, and only when the whole text parses. Anything
    // else falls through to the conversion.
    if (def.type == wire::FieldType::Integer && (type == Int2 || type == Int4 || type == Int8) &&
        parseInteger(text, integer)) {
        frame.integer(integer);
        return 9;
    }
    if (def.type == wire::FieldType::Boolean && type == Bool) {
        frame.boolean(text[0] == 't');
        return 9;
    }
    return writeConverted(frame, rawValue(column), def);
}

// QTime and any other unlisted type map to String, and the unsigned types map to Integer.
wire::FieldType fieldTypeOf(QMetaType type)
{
    switch (type.id()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
        return wire::FieldType::Integer;
    case QMetaType::Double:
        return wire::FieldType::Float;
    case QMetaType::Bool:
        return wire::FieldType::Boolean;
    case QMetaType::QByteArray:
        return wire::FieldType::Blob;
    case QMetaType::QDate:
    case QMetaType::QDateTime:
        return wire::FieldType::DateTime;
    default:
        return wire::FieldType::String;
    }
}

} // namespace zav::server
