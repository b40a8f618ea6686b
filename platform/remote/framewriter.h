#pragma once

#include <QByteArray>
#include <QCborValue>
#include <QLatin1StringView>
#include <QString>

namespace zav::wire {

// One frame written value by value into a single buffer: the 4-byte length, then the CBOR
// map. The server writes rows from the database's cells straight into it, and the client its
// usual requests, with no tree of values in between; readers take definite and indefinite
// containers alike.
class FrameWriter
{
public:
    explicit FrameWriter(qsizetype sizeHint = 1024);

    // Containers whose size is not known yet end with end().
    void beginMap() { m_data.append(char(0xbf)); }
    void beginMap(quint64 size) { head(5, size); }
    void beginArray() { m_data.append(char(0x9f)); }
    void beginArray(quint64 size) { head(4, size); }
    void end() { m_data.append(char(0xff)); }

    void key(QLatin1StringView name) { text(name.data(), name.size()); }
    void null() { m_data.append(char(0xf6)); }
    void boolean(bool value) { m_data.append(char(value ? 0xf5 : 0xf4)); }
    void integer(qint64 value);
    void real(double value);
    // UTF-8 text.
    void text(const char *utf8, qsizetype size)
    {
        head(3, quint64(size));
        m_data.append(utf8, size);
    }
    void text(const QString &value);
    void bytes(const char *data, qsizetype size)
    {
        head(2, quint64(size));
        m_data.append(data, size);
    }
    // Any other value, through Qt's own encoder.
    void value(const QCborValue &value) { m_data.append(value.toCbor()); }
    // A value already encoded, such as another frame's body.
    void encoded(QByteArrayView cbor) { m_data.append(cbor); }

    qsizetype size() const { return m_data.size(); }
    // The frame, its length filled in; the writer is empty afterwards.
    QByteArray take();

private:
    void head(int major, quint64 argument);

    QByteArray m_data;
};

} // namespace zav::wire
