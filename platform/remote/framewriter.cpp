/*
 * Builds one length-prefixed frame as CBOR in a single byte array. The constructor reserves the
 * first four bytes, each writer call appends one encoded item, and take() then stores the body's
 * length there, big-endian, and hands the buffer over. head() writes the initial byte and argument
 * shared by every sized item, picking the shortest encoding the value fits.
 */
#include "framewriter.h"

#include <QtEndian>

#include <cstring>

namespace zav::wire {

FrameWriter::FrameWriter(qsizetype sizeHint)
{
    m_data.reserve(4 + qMax<qsizetype>(sizeHint, 16));
    m_data.resize(4);
}

void FrameWriter::head(int major, quint64 argument)
{
    // The major type takes the top three bits. Arguments under 24 fit in the low five bits; larger
    // ones follow in 1, 2, 4 or 8 big-endian bytes, flagged by 24 to 27. A 300-byte text, for
    // example, gives 0x79 then 0x01 0x2c.
    const char type = char(major << 5);
    if (argument < 24) {
        m_data.append(char(type | char(argument)));
    } else if (argument <= 0xff) {
        const char bytes[2] = {char(type | 24), char(argument)};
        m_data.append(bytes, 2);
    } else if (argument <= 0xffff) {
        char bytes[3] = {char(type | 25)};
        qToBigEndian<quint16>(quint16(argument), bytes + 1);
        m_data.append(bytes, 3);
    } else if (argument <= 0xffffffffu) {
        char bytes[5] = {char(type | 26)};
        qToBigEndian<quint32>(quint32(argument), bytes + 1);
        m_data.append(bytes, 5);
    } else {
        char bytes[9] = {char(type | 27)};
        qToBigEndian<quint64>(argument, bytes + 1);
        m_data.append(bytes, 9);
    }
}

void FrameWriter::integer(qint64 value)
{
    // Negative integers use major type 1 with argument -1 - value, so -1 is written as 0x20 and
    // -500 as 0x39 0x01 0xf3.
    if (value >= 0)
        head(0, quint64(value));
    else
        head(1, quint64(-1 - value));
}

void FrameWriter::real(double value)
{
    quint64 bits;
    std::memcpy(&bits, &value, sizeof bits);
    // 0xfb is the CBOR head of a 64-bit IEEE double, whose bits follow in big-endian order.
    char bytes[9] = {char(0xfb)};
    qToBigEndian<quint64>(bits, bytes + 1);
    m_data.append(bytes, 9);
}

void FrameWriter::text(const QString &value)
{
    const QByteArray utf8 = value.toUtf8();
    text(utf8.constData(), utf8.size());
}

QByteArray FrameWriter::take()
{
    // The prefix counts the body only, not its own four bytes.
    qToBigEndian<quint32>(quint32(m_data.size() - 4), m_data.data());
    QByteArray frame = std::move(m_data);
    m_data = QByteArray();
    return frame;
}

} // namespace zav::wire
