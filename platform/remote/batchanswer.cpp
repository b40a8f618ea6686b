/*
 * Splits the body of a batch's answer frame, one CBOR map, without decoding the answers inside it.
 * Every entry but an "answers" array is decoded into the head map. Each element of that array is
 * only skipped over by the stream reader and kept as a view of its own bytes within `body`. Those
 * views point into the caller's buffer, so they are usable only while it lives, and each is later
 * decoded as an answer by itself.
 */
#include "batchanswer.h"

#include <QCborStreamReader>
#include <QCborValue>

namespace zav::wire {

namespace {

// Gathers a text string chunk by chunk, so an indefinite-length string split over several chunks
// comes out whole; true only when the string ended cleanly, false on a read error.
bool readText(QCborStreamReader &reader, QString &text)
{
    text.clear();
    auto chunk = reader.readString();
    while (chunk.status == QCborStreamReader::Ok) {
        text += chunk.data;
        chunk = reader.readString();
    }
    return chunk.status == QCborStreamReader::EndOfString;
}

} // namespace

bool splitBatchAnswer(QByteArrayView body, QCborMap &head, QList<QByteArrayView> &answers, QString &error)
{
    head = QCborMap();
    answers.clear();
    // fromRawData wraps the bytes without copying them, so the offsets the reader reports are
    // offsets into `body` and can slice it directly.
    const QByteArray bytes = QByteArray::fromRawData(body.data(), body.size());
    QCborStreamReader reader(bytes);
    if (!reader.isMap() || !reader.enterContainer()) {
        error = QStringLiteral("malformed batch answer: not a map");
        return false;
    }
    while (reader.lastError() == QCborError::NoError && reader.hasNext()) {
        QString key;
        // A key that is not text stops the loop; the check after the loop then finds entries left
        // over and reports the frame malformed.
        if (!reader.isString() || !readText(reader, key))
            break;
        if (key == QLatin1String("answers") && reader.isArray()) {
            if (!reader.enterContainer())
                break;
            while (reader.lastError() == QCborError::NoError && reader.hasNext()) {
                // The offsets before and after next() bound one whole encoded answer: an answer
                // starting at offset 10 that next() skips to 57 becomes the 47-byte slice from 10.
                const qint64 start = reader.currentOffset();
                if (!reader.next())
                    break;
                answers.append(body.sliced(start, reader.currentOffset() - start));
            }
            if (reader.lastError() != QCborError::NoError || !reader.leaveContainer())
                break;
            continue;
        }
        // Any other entry, and an "answers" value that is not an array, is decoded as a value;
        // fromCbor moves the reader past it.
        head.insert(key, QCborValue::fromCbor(reader));
    }
    if (reader.lastError() != QCborError::NoError || reader.hasNext() || !reader.leaveContainer()) {
        error = QStringLiteral("malformed batch answer: %1").arg(reader.lastError().toString());
        return false;
    }
    return true;
}

} // namespace zav::wire
