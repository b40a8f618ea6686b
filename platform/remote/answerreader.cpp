/*
 * Decodes one answer frame, a CBOR map, by hand from a byte view, falling back to Qt's CBOR reader
 * for any item the hand-written paths do not take. AnswerDecoder walks a single cursor, m_at,
 * forward through the bytes. The map's "rows" entry, when it holds an array, is read cell by cell
 * into QVariants and appended to `rows`. Every other entry lands in `message`. The readers report
 * failure by returning false, and the Qt-backed ones also leave a description in m_problem.
 */
#include "answerreader.h"

#include <QCborStreamReader>
#include <QFloat16>

#include <cstring>

namespace zav::wire {

namespace {

// The CBOR major types, as the top three bits of an item's first byte; major 6 has no name here
// and so always goes through Qt.
enum Major : int { Unsigned = 0, Negative = 1, Bytes = 2, Text = 3, Array = 4, Map = 5, Simple = 7 };
constexpr uchar kBreak = 0xff;
// Low five bits of a Simple item: false, true, null and undefined, then the lengths of half,
// single and double floats.
constexpr int kFalse = 20, kTrue = 21, kNull = 22, kUndefined = 23, kHalf = 25, kSingle = 26, kDouble = 27;
// A list announces its length before its items arrive: no more is reserved up front.
constexpr quint64 kMaxReserved = 4096;

// The first bytes of an item: its major type, the low bits of its first byte, and the
// argument they give (a value, a length or a count).
struct Head
{
    int major = 0;
    int info = 0;
    quint64 argument = 0;
    // Bytes the head itself takes, which the caller adds to m_at; readHead never moves the cursor.
    qsizetype size = 0;
    bool indefinite() const { return info == 31; }
};

class AnswerDecoder
{
public:
    explicit AnswerDecoder(QByteArrayView body)
        : m_begin(reinterpret_cast<const uchar *>(body.data())), m_at(m_begin), m_end(m_begin + body.size())
    {}

    // Any bytes after the map's last entry are left unread and do not make the frame fail.
    bool decode(QCborMap &message, Rows &rows, QString &error)
    {
        Head head;
        if (!readHead(head) || head.major != Map) {
            error = QStringLiteral("malformed frame: not a map");
            return false;
        }
        // Only now is the map's head passed, because readHead left m_at on it.
        m_at += head.size;
        for (quint64 entry = 0; head.indefinite() || entry < head.argument; ++entry) {
            if (head.indefinite() && atBreak())
                return true;
            // The keys a server writes are short ASCII texts: compared and stored as they lie.
            QByteArrayView asciiKey;
            QCborValue key;
            // On a non-ASCII or non-text key, takeAsciiText leaves m_at where it was, so readEntry
            // reads the same key again from its start.
            const bool ascii = takeAsciiText(asciiKey);
            if (!ascii && !readEntry(key))
                return failed(error, QStringLiteral("malformed frame: %1").arg(m_problem));
            const bool rowsKey = ascii ? asciiKey == "rows" : key.isString() && key.toString() == QLatin1String("rows");
            Head value;
            // readHead does not advance, so readRows reads this array's head once more itself. A
            // "rows" value that is not an array is kept in `message` like any other entry. A
            // second "rows" array appends its rows after the first's.
            if (rowsKey && readHead(value) && value.major == Array) {
                if (!readRows(rows))
                    return failed(error, QStringLiteral("malformed frame: rows"));
                continue;
            }
            QCborValue item;
            if (!readEntry(item))
                return failed(error, QStringLiteral("malformed frame: %1").arg(m_problem));
            if (ascii)
                message.insert(QLatin1String(asciiKey.data(), asciiKey.size()), item);
            else
                message.insert(key, item);
        }
        return true;
    }

private:
    bool failed(QString &error, const QString &why)
    {
        error = why;
        return false;
    }

    // Example: bytes 0x19 0x01 0xF4 give major 0 and info 25, so 2 argument bytes follow, read
    // big-endian as 500, with size 3. Infos 28 to 30 are refused.
    bool readHead(Head &head) const
    {
        if (m_at >= m_end)
            return false;
        head.major = m_at[0] >> 5;
        head.info = m_at[0] & 0x1f;
        if (head.info < 24 || head.indefinite()) {
            head.argument = head.indefinite() ? 0 : quint64(head.info);
            head.size = 1;
            return true;
        }
        if (head.info > 27)
            return false;
        const int bytes = 1 << (head.info - 24);
        // Bounds check before reading the 1, 2, 4 or 8 argument bytes.
        if (m_end - m_at < 1 + bytes)
            return false;
        quint64 argument = 0;
        for (int i = 1; i <= bytes; ++i)
            argument = (argument << 8) | m_at[i];
        head.argument = argument;
        head.size = 1 + bytes;
        return true;
    }

    bool atBreak()
    {
        if (m_at < m_end && *m_at == kBreak) {
            ++m_at;
            return true;
        }
        return false;
    }

    // The bytes of a definite text or byte string whose head is `head`, or none when they
    // run past the end.
    bool takeString(const Head &head, QByteArrayView &bytes)
    {
        // readHead has already checked that the head fits, so the remaining count cannot go
        // negative. Comparing it as unsigned turns away any declared length longer than the bytes
        // that are left.
        if (head.indefinite() || head.argument > quint64(m_end - m_at - head.size))
            return false;
        bytes = QByteArrayView(m_at + head.size, qsizetype(head.argument));
        m_at += head.size + qsizetype(head.argument);
        return true;
    }

    // A definite text of ASCII characters only, passed; false, passing nothing, for any other
    // item.
    bool takeAsciiText(QByteArrayView &text)
    {
        Head head;
        const uchar *start = m_at;
        if (!readHead(head) || head.major != Text || !takeString(head, text))
            return false;
        for (const char c : text) {
            if (uchar(c) >= 0x80) {
                // The cursor goes back to the head, so the caller can read the item another way.
                m_at = start;
                return false;
            }
        }
        return true;
    }

    // A key or value of the answer's map: a number, a text or a flag straight from the bytes,
    // the rest through Qt.
    bool readEntry(QCborValue &item)
    {
        Head head;
        // With no bytes left, Qt's reader is still called so that m_problem gets its wording of
        // the error.
        if (!readHead(head))
            return readWithQt(item);
        qint64 integer = 0;
        QString text;
        switch (takeIntegerOrText(head, integer, text)) {
        case Taken::Integer:
            item = integer;
            return true;
        case Taken::Text:
            item = text;
            return true;
        case Taken::Invalid:
            return false;
        case Taken::Nothing:
            break;
        }
        // Undefined, the floats and other simple values take the Qt path below.
        if (head.major == Simple && (head.info == kFalse || head.info == kTrue || head.info == kNull)) {
            item = head.info == kNull ? QCborValue(nullptr) : QCborValue(head.info == kTrue);
            m_at += head.size;
            return true;
        }
        return readWithQt(item);
    }

    enum class Taken { Nothing, Integer, Text, Invalid };
    // A signed 64-bit integer or a definite text, read and passed; Nothing for any other item.
    Taken takeIntegerOrText(const Head &head, qint64 &integer, QString &text)
    {
        // Only integers whose value fits in qint64 are taken here. Example: Negative with argument
        // 9 gives -1 - 9 = -10, and the largest allowed argument gives INT64_MIN. Larger ones go
        // to Qt.
        if ((head.major == Unsigned || head.major == Negative) && !head.indefinite() &&
            head.argument <= quint64(INT64_MAX)) {
            integer = head.major == Unsigned ? qint64(head.argument) : -1 - qint64(head.argument);
            m_at += head.size;
            return Taken::Integer;
        }
        QByteArrayView bytes;
        if (head.major != Text || !takeString(head, bytes))
            return Taken::Nothing;
        // Unlike the other cases, bad UTF-8 fails the whole frame instead of falling back to Qt.
        if (!bytes.isValidUtf8()) {
            m_problem = QStringLiteral("invalid UTF-8 in a text");
            return Taken::Invalid;
        }
        text = QString::fromUtf8(bytes);
        return Taken::Text;
    }

    // One item the way Qt's reader decodes it.
    bool readWithQt(QCborValue &value)
    {
        // Qt's reader sees only the bytes from m_at on, so its offset is counted from the cursor
        // and added back onto it.
        const qsizetype offset = m_at - m_begin;
        QCborStreamReader reader(reinterpret_cast<const char *>(m_at), m_end - m_at);
        value = QCborValue::fromCbor(reader);
        const QCborError error = reader.lastError();
        if (error != QCborError::NoError) {
            m_problem = error.toString();
            return false;
        }
        m_at = m_begin + offset + reader.currentOffset();
        return true;
    }

    bool readRows(Rows &rows)
    {
        Head list;
        if (!readHead(list) || list.major != Array)
            return false;
        m_at += list.size;
        // The declared count comes from the frame and can be anything, so at most kMaxReserved
        // slots are reserved. The list still grows past that as rows arrive.
        if (!list.indefinite())
            rows.reserve(qsizetype(qMin(list.argument, kMaxReserved)));
        for (quint64 index = 0; list.indefinite() || index < list.argument; ++index) {
            if (list.indefinite() && atBreak())
                return true;
            Head head;
            if (!readHead(head) || head.major != Array)
                return false;
            m_at += head.size;
            QList<QVariant> row;
            if (!head.indefinite())
                row.reserve(qsizetype(qMin(head.argument, kMaxReserved)));
            for (quint64 column = 0; head.indefinite() || column < head.argument; ++column) {
                if (head.indefinite() && atBreak())
                    break;
                // The cell is appended first and filled in place. On failure the partly read row
                // is dropped, but earlier rows stay in `rows`.
                if (!readCell(row.emplace_back()))
                    return false;
            }
            rows.append(std::move(row));
        }
        return true;
    }

    // One value of a row: the common kinds straight from the bytes, the rest through Qt.
    bool readCell(QVariant &value)
    {
        Head head;
        // Unlike readEntry, running out of bytes here fails without going through Qt, so m_problem
        // is not set.
        if (!readHead(head))
            return false;
        qint64 integer = 0;
        QString text;
        switch (takeIntegerOrText(head, integer, text)) {
        case Taken::Integer:
            value = integer;
            return true;
        case Taken::Text:
            value = text;
            return true;
        case Taken::Invalid:
            return false;
        case Taken::Nothing:
            break;
        }
        switch (head.major) {
        case Bytes: {
            QByteArrayView bytes;
            if (!takeString(head, bytes))
                break;
            value = bytes.toByteArray();
            return true;
        }
        case Simple:
            if (!readSimple(head, value))
                break;
            // readSimple only converts, so the cursor is moved here. A float's bits sit inside the
            // head, so head.size covers them.
            m_at += head.size;
            return true;
        default:
            break;
        }
        // What is left, such as tagged items, indefinite strings, maps and nested arrays, goes
        // through Qt and is turned into a QVariant by fromCbor.
        QCborValue item;
        if (!readWithQt(item))
            return false;
        value = fromCbor(item);
        return true;
    }

    static bool readSimple(const Head &head, QVariant &value)
    {
        switch (head.info) {
        case kFalse:
        case kTrue:
            value = head.info == kTrue;
            return true;
        case kNull:
        // Both null and undefined become an invalid QVariant, so a cell cannot tell them apart.
        case kUndefined:
            value = QVariant();
            return true;
        case kHalf: {
            const auto bits = quint16(head.argument);
            qfloat16 half;
            // The argument's low 16 bits hold the half float's bit pattern. They are copied into a
            // qfloat16 and widened through float to double. The single and double cases do the
            // same with 32 and 64 bits.
            std::memcpy(static_cast<void *>(&half), &bits, sizeof bits);
            value = double(float(half));
            return true;
        }
        case kSingle: {
            const auto bits = quint32(head.argument);
            float single = 0;
            std::memcpy(&single, &bits, sizeof bits);
            value = double(single);
            return true;
        }
        case kDouble: {
            const quint64 bits = head.argument;
            double real = 0;
            std::memcpy(&real, &bits, sizeof bits);
            value = real;
            return true;
        }
        default:
            return false;
        }
    }

    // m_begin stays fixed for offsets, m_at is the cursor every reader moves past what it
    // consumes, and m_end bounds every read.
    const uchar *m_begin;
    const uchar *m_at;
    const uchar *m_end;
    QString m_problem;
};

} // namespace

// A fresh decoder for each body. `message` and `rows` keep what they already held, and `error` is
// written only when the result is false.
bool readAnswer(QByteArrayView body, QCborMap &message, Rows &rows, QString &error)
{
    return AnswerDecoder(body).decode(message, rows, error);
}

} // namespace zav::wire
