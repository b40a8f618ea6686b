/*
 * Implements the wire protocol's frame codec and value conversions. encodeFrame() writes a 4-byte
 * placeholder, appends the map's CBOR and then stamps the body length into it. FrameReader keeps
 * incoming bytes in one buffer. Its peek() checks the header against the size limit and, for long
 * enough bodies, counts CBOR items before anything is decoded. next() and nextBody() then decode
 * or copy the body and drop it from the buffer. The rest maps QVariants to CBOR and back, keeping
 * date-times as zone-less wall-clock values tagged UTC, and parses SQL-style date text.
 */
#include "wire.h"

#include "answerreader.h"

#include <QBuffer>
#include <QCborStreamReader>
#include <QCborStreamWriter>
#include <QScopeGuard>
#include <QtEndian>

namespace zav::wire {

QByteArray encodeFrame(const QCborMap &message, qsizetype sizeHint)
{
    QByteArray frame;
    // Reserves at least 16 body bytes beyond the header; the default hint of 256 reserves 260.
    frame.reserve(4 + qMax<qsizetype>(sizeHint, 16));
    // The four header bytes are placeholders, filled once the body's size is known.
    frame.resize(4);
    {
        QBuffer buffer(&frame);
        // Append mode places the CBOR after the placeholder header instead of over it.
        buffer.open(QIODevice::WriteOnly | QIODevice::Append); // after the header
        QCborStreamWriter writer(&buffer);
        message.toCborValue().toCbor(writer);
    }
    // A 300-byte body makes a 304-byte frame whose header reads 00 00 01 2C.
    qToBigEndian<quint32>(quint32(frame.size() - 4), frame.data());
    return frame;
}

namespace {

// Counts the values of one CBOR item without decoding it, and stops counting past maxItems:
// decoding a frame of many small values takes many times the frame's size in memory.
bool withinItemLimit(const QByteArray &body, qsizetype maxItems)
{
    // Nesting deeper than this counts as over the limit.
    constexpr int kMaxDepth = 1024;
    QCborStreamReader reader(body);
    qsizetype items = 0;
    int depth = 0;
    do {
        // Malformed input answers true, so that the full decoder in next() reports the actual
        // parse error.
        if (reader.lastError() != QCborError::NoError)
            return true; // malformed: the decoder says how
        // At the end of a container the reader steps out, and the loop ends once the top-level
        // item is closed.
        if (depth > 0 && !reader.hasNext()) {
            if (!reader.leaveContainer())
                return true;
            --depth;
            continue;
        }
        // Every item counts once, containers included: [1, 2] is three items.
        if (++items > maxItems)
            return false;
        if (reader.isArray() || reader.isMap()) {
            // Going past kMaxDepth answers false; a failed enterContainer answers true, leaving
            // the error to the decoder.
            if (++depth > kMaxDepth || !reader.enterContainer())
                return depth <= kMaxDepth;
        } else if (!reader.next()) {
            return true;
        }
    } while (depth > 0);
    return true;
}

} // namespace

// Read from the header alone, before the body arrives; it can be as large as 4294967295.
qint64 FrameReader::announcedSize() const
{
    if (m_buffer.size() < 4)
        return -1;
    return qFromBigEndian<quint32>(m_buffer.constData());
}

FrameReader::Status FrameReader::peek(QByteArrayView &body)
{
    if (m_buffer.size() < 4)
        return Status::NeedMore;
    const quint32 length = qFromBigEndian<quint32>(m_buffer.constData());
    // The length is checked before waiting for the body, so an oversized header is refused at
    // once. This case leaves the buffer as it is.
    if (length > m_maxFrameSize) {
        m_error = QStringLiteral("frame of %1 bytes exceeds the limit of %2").arg(length).arg(m_maxFrameSize);
        return Status::Broken;
    }
    // The 64-bit sum cannot overflow, even for a length near quint32's maximum.
    if (quint64(m_buffer.size()) < 4ull + length)
        return Status::NeedMore;
    body = QByteArrayView(m_buffer.constData() + 4, qsizetype(length));
    // Every value takes at least one byte: a frame no longer than the limit is within it.
    if (m_maxItems >= 0 && body.size() > m_maxItems &&
        !withinItemLimit(QByteArray::fromRawData(body.data(), body.size()), m_maxItems)) {
        // A frame over the item limit is dropped, so the next call moves on to the frame after it.
        m_buffer.remove(0, 4 + body.size());
        m_error = QStringLiteral("frame holds more than %1 values").arg(m_maxItems);
        return Status::Broken;
    }
    return Status::Frame;
}

FrameReader::Status FrameReader::nextBody(QByteArray &body)
{
    QByteArrayView frame;
    const Status status = peek(frame);
    if (status == Status::Frame) {
        body = frame.toByteArray();
        m_buffer.remove(0, 4 + frame.size());
    }
    return status;
}

FrameReader::Status FrameReader::next(QCborMap &message, Rows *rows)
{
    // The frame is read where it lies, and taken out of the buffer once read.
    QByteArrayView frame;
    const Status status = peek(frame);
    if (status != Status::Frame)
        return status;
    // fromRawData wraps the buffer's bytes without copying, so `body` is valid only until the
    // guard removes them.
    const QByteArray body = QByteArray::fromRawData(frame.data(), frame.size());
    // The guard removes the frame on every return from here, Broken ones included, so a bad frame
    // is never read twice.
    const auto consume = qScopeGuard([this, &body] { m_buffer.remove(0, 4 + body.size()); });
    if (rows) {
        // The map and rows are reset first, so nothing from the previous frame remains.
        message = QCborMap();
        rows->clear();
        return readAnswer(body, message, *rows, m_error) ? Status::Frame : Status::Broken;
    }
    QCborParserError parseError;
    const QCborValue value = QCborValue::fromCbor(body, &parseError);
    if (parseError.error != QCborError::NoError) {
        m_error = QStringLiteral("malformed frame: %1").arg(parseError.errorString());
        return Status::Broken;
    }
    if (!value.isMap()) {
        m_error = QStringLiteral("malformed frame: not a map");
        return Status::Broken;
    }
    message = value.toMap();
    return Status::Frame;
}

QString fieldTypeName(FieldType type)
{
    switch (type) {
    case FieldType::String:
        return QStringLiteral("string");
    case FieldType::Integer:
        return QStringLiteral("integer");
    case FieldType::Float:
        return QStringLiteral("float");
    case FieldType::DateTime:
        return QStringLiteral("datetime");
    case FieldType::Boolean:
        return QStringLiteral("boolean");
    case FieldType::Blob:
        return QStringLiteral("blob");
    case FieldType::Memo:
        return QStringLiteral("memo");
    }
    // Reached only for a value outside the enum, which then reads as "string".
    return QStringLiteral("string");
}

FieldType fieldTypeFromName(const QString &name)
{
    for (FieldType t : {FieldType::String, FieldType::Integer, FieldType::Float, FieldType::DateTime,
                        FieldType::Boolean, FieldType::Blob, FieldType::Memo})
        if (fieldTypeName(t) == name)
            return t;
    // An unknown or empty name falls back to String, and so does a missing "type" key.
    return FieldType::String;
}

QCborMap FieldDef::toCbor() const
{
    QCborMap map;
    map[QLatin1String("name")] = name;
    map[QLatin1String("type")] = fieldTypeName(type);
    map[QLatin1String("size")] = size;
    map[QLatin1String("fixed")] = fixed;
    map[QLatin1String("required")] = required;
    return map;
}

FieldDef FieldDef::fromCbor(const QCborMap &map)
{
    FieldDef def;
    def.name = map.value(QLatin1String("name")).toString();
    def.type = fieldTypeFromName(map.value(QLatin1String("type")).toString());
    // A missing or non-integer size reads as 0; missing flags read as false.
    def.size = int(map.value(QLatin1String("size")).toInteger());
    def.fixed = map.value(QLatin1String("fixed")).toBool();
    def.required = map.value(QLatin1String("required")).toBool();
    return def;
}

QDateTime naiveDateTime(const QDate &date, const QTime &time)
{
    // Qt::UTC serves only as a fixed frame: the date and time fields stay as given, whatever the
    // machine's zone.
    return QDateTime(date, time, Qt::UTC);
}

QCborValue toCbor(const QVariant &value)
{
    // An invalid variant, or a null one of any type, goes out as CBOR null.
    if (!value.isValid() || value.isNull())
        return QCborValue(QCborValue::Null);
    switch (value.typeId()) {
    case QMetaType::Bool:
        return QCborValue(value.toBool());
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::Short:
    case QMetaType::Long:
        return QCborValue(value.toLongLong());
    case QMetaType::Double:
    case QMetaType::Float:
        return QCborValue(value.toDouble());
    case QMetaType::QByteArray:
        return QCborValue(value.toByteArray());
    case QMetaType::QDate:
        // A date becomes a date-time at midnight.
        return QCborValue(naiveDateTime(value.toDate()));
    case QMetaType::QDateTime: {
        const QDateTime dt = value.toDateTime();
        // The fields are kept and the zone is dropped: 14:00 local goes out as 14:00 tagged UTC.
        return QCborValue(naiveDateTime(dt.date(), dt.time()));
    }
    default:
        // Any other type, text included, goes out as its toString() text.
        return QCborValue(value.toString());
    }
}

QVariant fromCbor(const QCborValue &value)
{
    if (value.isNull() || value.isUndefined())
        return QVariant();
    if (value.isBool())
        return value.toBool();
    // Integers come back as qint64, whatever width they were sent with.
    if (value.isInteger())
        return value.toInteger();
    if (value.isDouble())
        return value.toDouble();
    if (value.isByteArray())
        return value.toByteArray();
    if (value.isDateTime()) {
        // A date-time sent with an offset is shifted to UTC before its zone is dropped; one
        // written by toCbor is already UTC and keeps its fields.
        const QDateTime dt = value.toDateTime().toUTC();
        return naiveDateTime(dt.date(), dt.time());
    }
    // Text comes back as a QString; any other kind, such as an array or a map, gives toString()'s
    // empty default.
    return value.toString();
}

QString sqlDateTimeText(const QDateTime &value)
{
    return value.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

QDateTime parseSqlDateTime(const QString &text)
{
    QString t = text.trimmed();
    // '/' date separators and an ISO 'T' are turned into the SQL form first.
    t.replace(QLatin1Char('/'), QLatin1Char('-'));
    t.replace(QLatin1Char('T'), QLatin1Char(' '));
    // Fewer than 10 characters cannot hold yyyy-MM-dd, so the result is an invalid date-time.
    if (t.size() < 10)
        return {};
    const QDate date = QDate::fromString(t.left(10), QStringLiteral("yyyy-MM-dd"));
    if (!date.isValid())
        return {};
    QTime time(0, 0);
    if (t.size() > 10) {
        // mid(11) skips the single separator character after the date.
        QString rest = t.mid(11);
        // A '+' zone suffix and a trailing 'Z' are cut off; the time is kept as written, not
        // shifted.
        const qsizetype zone = rest.indexOf(QLatin1Char('+'));
        if (zone > 0)
            rest.truncate(zone);
        if (rest.endsWith(QLatin1Char('Z')))
            rest.chop(1);
        // Eight or more characters are read as HH:mm:ss, fewer as HH:mm, so "10:20" gives
        // 10:20:00.
        time = QTime::fromString(rest.left(8), rest.size() >= 8 ? QStringLiteral("HH:mm:ss") : QStringLiteral("HH:mm"));
        if (!time.isValid())
            return {};
        // Digits after "HH:mm:ss." are milliseconds, padded to three: ".5" gives 500 and ".123456"
        // gives 123.
        if (rest.size() > 9) {
            const int ms = rest.mid(9, 3).leftJustified(3, QLatin1Char('0')).toInt();
            time = time.addMSecs(ms);
        }
    }
    return naiveDateTime(date, time);
}

} // namespace zav::wire
