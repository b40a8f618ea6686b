#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QString>

#include "platform/system/netsocket.h"
#include "transport.h"

namespace zav {

// The byte stream over the system's TCP sockets (platform/system/netsocket.h). The socket
// never blocks: every wait is a poll within the caller's time limit. TLS is the plugin's (TlsTransport, transport/),
// which puts its records in place of the plain bytes through the protected hooks.
class TcpTransport : public Transport
{
public:
    TcpTransport() = default;
    TcpTransport(const TcpTransport &) = delete;
    TcpTransport &operator=(const TcpTransport &) = delete;
    ~TcpTransport() override;

    Opened open(const QString &host, quint16 port, const QByteArray &authoritiesPem, int timeoutMs,
                QString &detail) override;
    bool isConnected() const override { return m_connected; }
    void write(const QByteArray &bytes) override { m_toWrite += bytes; }
    qint64 bytesToWrite() const override { return m_toWrite.size(); }
    qint64 bytesAvailable() const override { return m_received.size(); }
    bool waitForBytesWritten(int timeoutMs) override;
    bool waitForReadyRead(int timeoutMs) override;
    QByteArray readAll() override;
    QString errorString() const override { return m_error; }
    qintptr descriptor() const override { return qintptr(m_socket); }

protected:
    // The messages Qt's sockets give for the same events, kept so that what a member or the
    // registry's operator reads of a failed connection stays the same.
    static const QString &timedOutMessage();
    static const QString &remoteClosedMessage();
    static QString systemError(int code) { return QString::fromLocal8Bit(net::errorText(code)); }
    // What is left of a time limit (negative: none) started on `clock`; 0 once it is spent.
    static int remainingMs(const QElapsedTimer &clock, int timeoutMs);

    // Connects to the first of the host's addresses that answers in time; says why not in
    // `detail`.
    bool connectTcp(const QString &host, quint16 port, const QElapsedTimer &clock, int timeoutMs, QString &detail);
    // Waits until the socket is ready for `events`, for at most timeoutMs (negative: no limit).
    bool waitFor(net::Wait what, int timeoutMs);
    void setConnected() { m_connected = true; }
    void lose(const QString &why);

    // Bytes read into `buffer`: more than 0; 0 when none came yet (`wanted` then says what to
    // wait for); -1 when the connection ended, said by lose().
    virtual qint64 receiveSome(char *buffer, qint64 size, net::Wait &wanted);
    // Bytes of `data` sent, with the same meanings.
    virtual qint64 sendSome(const char *data, qint64 size, net::Wait &wanted);

private:
    void keepWhatArrived();

    net::Socket m_socket = net::kInvalidSocket;
    bool m_connected = false;
    QByteArray m_toWrite;
    QByteArray m_received;
    QString m_error;
};

} // namespace zav
