#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QObject>
#include <QSocketNotifier>

#include <memory>

namespace zav::server {

// A plain TCP connection's descriptor, read and written in the main thread's event loop. Unlike
// a QTcpSocket it reads nothing on its own: while reading is paused nothing is taken from the
// network, so that a worker may take the client's next request straight from the descriptor.
class PlainSocket : public QObject
{
    Q_OBJECT
public:
    explicit PlainSocket(QObject *parent = nullptr) : QObject(parent) {}
    ~PlainSocket() override;

    bool open(qintptr descriptor);
    qintptr descriptor() const { return m_descriptor; }
    QHostAddress peerAddress() const { return m_peer; }
    bool isOpen() const { return m_descriptor >= 0; }

    // Watches for the client's bytes (and its leaving) or stops doing so.
    void setReading(bool on);
    // Reads what the network holds now, up to `max` bytes; an empty result with the socket
    // still open means nothing is there yet.
    QByteArray read(qint64 max);
    qint64 bytesAvailable() const;
    // Sends what the network takes now and the rest as it takes it.
    void write(const QByteArray &bytes);
    qint64 bytesToWrite() const { return m_pending.size() - m_pendingSent; }
    // Tries once more to send what waits, without waiting.
    void flush() { sendPending(); }
    void close();
    // Closes at once, dropping what waits to be sent, in the process and in the network.
    void abort();

signals:
    void readyRead();
    void bytesWritten();
    void disconnected();

private:
    void sendPending();
    void lost();

    qintptr m_descriptor = -1;
    QHostAddress m_peer;
    std::unique_ptr<QSocketNotifier> m_readNotifier;
    std::unique_ptr<QSocketNotifier> m_writeNotifier;
    QByteArray m_pending;
    qsizetype m_pendingSent = 0;
};

} // namespace zav::server
