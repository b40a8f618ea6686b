#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QCborMap>
#include <QCborValue>
#include <QDateTime>
#include <QString>
#include <QVariant>

// The wire protocol shared by the client and zav_appserver: every message is one frame,
// a 4-byte big-endian length followed by one CBOR map.
namespace zav::wire {

// Frames larger than this are refused: the peer is treated as broken and disconnected.
inline constexpr quint32 kMaxFrameSize = 64u * 1024u * 1024u;

// The protocol a client speaks, sent in its hello; the server refuses any other. Version 2:
// an answer with rows names its shape, an id of the connection, and describes the shape's
// columns only the first time the connection meets it.
inline constexpr qint64 kProtocolVersion = 2;

// The most requests one batch may hold.
inline constexpr qsizetype kMaxBatchRequests = 256;

// `sizeHint`: the bytes the frame is expected to take, so the buffer grows at most rarely.
QByteArray encodeFrame(const QCborMap &message, qsizetype sizeHint = 256);

// The rows of an answer, each a list of the registry's values in column order.
using Rows = QList<QList<QVariant>>;

// Collects bytes from a stream and cuts them into frames.
class FrameReader
{
public:
    enum class Status { NeedMore, Frame, Broken };

    // A reader may take frames smaller than the protocol's limit, and only up to maxItems
    // values (maps, arrays, texts, numbers... counted before any is decoded); a negative
    // maxItems counts none.
    explicit FrameReader(quint32 maxFrameSize = kMaxFrameSize, qsizetype maxItems = -1)
        : m_maxFrameSize(maxFrameSize), m_maxItems(maxItems)
    {}

    void append(const QByteArray &bytes) { m_buffer.append(bytes); }
    // Takes the next complete frame out of the buffer. On Broken, error() says why. Given
    // `rows`, an answer's "rows" are decoded straight into it instead of into the map.
    Status next(QCborMap &message, Rows *rows = nullptr);
    // Takes the next complete frame's body out of the buffer as it is, undecoded.
    Status nextBody(QByteArray &body);
    QString error() const { return m_error; }
    qsizetype buffered() const { return m_buffer.size(); }
    // The size of the frame now arriving as its header announced it, or -1 before a header.
    qint64 announcedSize() const;

private:
    // The next complete frame's body where it lies in the buffer, checked against the limits;
    // the caller takes it out of the buffer once read. A frame over the item limit is dropped.
    Status peek(QByteArrayView &body);

    quint32 m_maxFrameSize;
    qsizetype m_maxItems;
    QByteArray m_buffer;
    QString m_error;
};

// Column types the registry's datasets know.
enum class FieldType { String, Integer, Float, DateTime, Boolean, Blob, Memo };

QString fieldTypeName(FieldType type);
FieldType fieldTypeFromName(const QString &name);

struct FieldDef
{
    QString name;
    FieldType type = FieldType::String;
    int size = 0;       // characters, for strings
    bool fixed = false; // fixed-width (CHAR) column
    bool required = false;

    QCborMap toCbor() const;
    static FieldDef fromCbor(const QCborMap &map);
};

// Values travel as CBOR: null, text, integer, double, bool, bytes, and date-times as tagged
// values. Date-times are the registry's local wall-clock times; they travel without a zone.
QCborValue toCbor(const QVariant &value);
QVariant fromCbor(const QCborValue &value);

// Date-time helpers used on both sides: the registry keeps naive local times.
QDateTime naiveDateTime(const QDate &date, const QTime &time = QTime(0, 0));
QString sqlDateTimeText(const QDateTime &value); // "yyyy-MM-dd HH:mm:ss"
QDateTime parseSqlDateTime(const QString &text); // accepts '-' or '/', with or without time

// Operation names.
namespace op {
inline const QString Hello = QStringLiteral("hello");
inline const QString Open = QStringLiteral("open");
inline const QString Execute = QStringLiteral("execute");
inline const QString Apply = QStringLiteral("apply");
inline const QString Call = QStringLiteral("call");
inline const QString Begin = QStringLiteral("begin");
inline const QString Commit = QStringLiteral("commit");
inline const QString Rollback = QStringLiteral("rollback");
// Several requests in one frame ("requests"), run in order and answered in one frame:
// {ok, answers: [...]}, each answer in its request's place. The first that fails ends the
// batch: its answer is the last, "failed" is its place, and a transaction the batch began
// and left open is rolled back.
inline const QString Batch = QStringLiteral("batch");
inline bool isKnown(const QString &name)
{
    for (const QString *known : {&Hello, &Open, &Execute, &Apply, &Call, &Begin, &Commit, &Rollback, &Batch})
        if (name == *known)
            return true;
    return false;
}
} // namespace op

// Error codes a response may carry besides its message.
namespace code {
inline const QString UniqueViolation = QStringLiteral("unique");
inline const QString Failed = QStringLiteral("failed");
// One of the server's limits (time, size, load, login tries): the message is the server's
// own, written for the member, and says what to do.
inline const QString Limit = QStringLiteral("limit");
// Raised by the client itself: the server could not be reached, or the connection fell
// while a request was under way (it may or may not have run).
inline const QString ConnectionLost = QStringLiteral("connection");
// The connection fell while a transaction was open: the server rolled it back.
inline const QString TransactionLost = QStringLiteral("transaction-lost");
// The client speaks another version of the protocol than the server.
inline const QString Version = QStringLiteral("version");
} // namespace code

} // namespace zav::wire
