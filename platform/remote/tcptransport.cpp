/*
 * Carries a byte stream over one system TCP socket opened by net::connectTcp within a time limit.
 * write() only queues into m_toWrite; waitForBytesWritten() sends from it, waitForReadyRead()
 * drains the socket into m_received, and readAll() hands that over. Both directions go through the
 * virtual receiveSome()/sendSome(), so a subclass can put its own records in place of the plain
 * bytes. Failures are recorded in m_error by waitFor() and lose(); lose() also clears m_connected,
 * which ends every wait loop, and only open() sets it.
 */
#include "tcptransport.h"

#include <utility>

namespace zav {

TcpTransport::~TcpTransport()
{
    // Like an abort: the connection is dropped at once.
    net::closeSocket(m_socket);
}

const QString &TcpTransport::timedOutMessage()
{
    // A function-local static, built once on first use, so the returned reference stays valid.
    static const QString message = QStringLiteral("Socket operation timed out");
    return message;
}

const QString &TcpTransport::remoteClosedMessage()
{
    static const QString message = QStringLiteral("The remote host closed the connection");
    return message;
}

int TcpTransport::remainingMs(const QElapsedTimer &clock, int timeoutMs)
{
    if (timeoutMs < 0)
        return -1;
    // Example: a 500 ms limit with 200 ms elapsed gives 300; with 700 ms elapsed it gives 0, never
    // a negative number.
    return int(qMax<qint64>(0, timeoutMs - clock.elapsed()));
}

Transport::Opened TcpTransport::open(const QString &host, quint16 port, const QByteArray &, int timeoutMs,
                                     QString &detail)
{
    QElapsedTimer clock;
    clock.start();
    // Every connect failure maps to Unreachable; `authoritiesPem` is unused by plain TCP.
    if (!connectTcp(host, port, clock, timeoutMs, detail))
        return Opened::Unreachable;
    setConnected();
    return Opened::Yes;
}

bool TcpTransport::connectTcp(const QString &host, quint16 port, const QElapsedTimer &clock, int timeoutMs,
                              QString &detail)
{
    const net::Connected connected =
        net::connectTcp(host.toUtf8().constData(), port, [&] { return remainingMs(clock, timeoutMs); });
    switch (connected.failure) {
    case net::Connected::Failure::None:
        m_socket = connected.socket;
        return true;
    case net::Connected::Failure::HostNotFound:
        detail = QStringLiteral("Host not found (%1)").arg(QString::fromLocal8Bit(connected.why));
        return false;
    case net::Connected::Failure::TimedOut:
        detail = timedOutMessage();
        return false;
    case net::Connected::Failure::Other:
        detail = QString::fromLocal8Bit(connected.why);
        return false;
    }
    // Reached only for a value outside the four named cases.
    return false;
}

bool TcpTransport::waitForBytesWritten(int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    while (m_connected && !m_toWrite.isEmpty()) {
        net::Wait wanted = net::Wait::Write;
        // The whole queue is offered at once; only what the socket took is removed. Example: 10 KB
        // queued and 4 KB taken leaves 6 KB, and the call returns true at once.
        const qint64 written = sendSome(m_toWrite.constData(), m_toWrite.size(), wanted);
        if (written > 0) {
            m_toWrite.remove(0, written);
            return true;
        }
        if (written < 0) {
            // A server that refuses a client answers and closes at once, maybe before the
            // request is taken: what it sent is kept to be read all the same.
            keepWhatArrived();
            return false;
        }
        // On a timeout or poll failure, waitFor() has set m_error, but the connection is still
        // marked as open.
        if (!waitFor(wanted, remainingMs(clock, timeoutMs)))
            return false;
    }
    return false;
}

void TcpTransport::keepWhatArrived()
{
    // receiveSome() calls lose() when it fails, which would overwrite the reason the write failed.
    const QString why = m_error;
    char buffer[64 * 1024];
    net::Wait wanted = net::Wait::Read;
    // Stops at 0 (nothing more ready now) or -1 (the read side ended too).
    for (qint64 read = 0; (read = receiveSome(buffer, sizeof buffer, wanted)) > 0;)
        m_received.append(buffer, read);
    m_error = why;
}

bool TcpTransport::waitForReadyRead(int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    const qsizetype before = m_received.size();
    char buffer[64 * 1024];
    while (m_connected) {
        // All that has arrived is taken; the wait is only for the first new byte.
        net::Wait wanted = net::Wait::Read;
        const qint64 read = receiveSome(buffer, sizeof buffer, wanted);
        if (read > 0) {
            m_received.append(buffer, read);
            continue;
        }
        // Reached only once the socket is drained, so true means at least one new byte and nothing
        // left waiting.
        if (m_received.size() > before)
            return true;
        if (read < 0 || !waitFor(wanted, remainingMs(clock, timeoutMs)))
            return false;
    }
    // Reached after the connection was lost partway, with bytes possibly taken earlier in this
    // call.
    return m_received.size() > before;
}

QByteArray TcpTransport::readAll()
{
    // Leaves m_received empty, so bytesAvailable() then reports 0.
    return std::exchange(m_received, QByteArray());
}

bool TcpTransport::waitFor(net::Wait what, int timeoutMs)
{
    int error = 0;
    const int ready = net::waitUntilReady(m_socket, what, timeoutMs, error);
    if (ready == 0)
        m_error = timedOutMessage();
    else if (ready < 0)
        m_error = systemError(error);
    return ready > 0;
}

void TcpTransport::lose(const QString &why)
{
    m_connected = false;
    m_error = why;
}

qint64 TcpTransport::receiveSome(char *buffer, qint64 size, net::Wait &wanted)
{
    int error = 0;
    const qint64 read = net::receiveSome(m_socket, buffer, size, error);
    if (read == 0)
        wanted = net::Wait::Read;
    else if (read < 0)
        lose(error == 0 ? remoteClosedMessage() : systemError(error));
    return read;
}

qint64 TcpTransport::sendSome(const char *data, qint64 size, net::Wait &wanted)
{
    int error = 0;
    const qint64 written = net::sendSome(m_socket, data, size, error);
    if (written == 0)
        wanted = net::Wait::Write;
    else if (written < 0)
        lose(systemError(error));
    return written;
}

} // namespace zav
