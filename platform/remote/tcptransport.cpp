#include "tcptransport.h"

#include <cerrno>
#include <cstring>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace zav {

namespace {

// Whether the connect() begun on `fd` ends within waitMs (negative: no limit); says why not in
// `failure`.
bool connectedWithin(int fd, const addrinfo *address, int waitMs, int &failure)
{
    if (::connect(fd, address->ai_addr, address->ai_addrlen) == 0)
        return true;
    if (errno != EINPROGRESS) {
        failure = errno;
        return false;
    }
    pollfd watched{fd, POLLOUT, 0};
    int ready = 0;
    do
        ready = ::poll(&watched, 1, waitMs);
    while (ready < 0 && errno == EINTR);
    if (ready <= 0) {
        failure = ready == 0 ? ETIMEDOUT : errno;
        return false;
    }
    socklen_t size = sizeof failure;
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &failure, &size) != 0)
        failure = errno;
    return failure == 0;
}

} // namespace

TcpTransport::~TcpTransport()
{
    // Like an abort: the connection is dropped at once.
    if (m_fd >= 0)
        ::close(m_fd);
}

const QString &TcpTransport::timedOutMessage()
{
    static const QString message = QStringLiteral("Socket operation timed out");
    return message;
}

const QString &TcpTransport::remoteClosedMessage()
{
    static const QString message = QStringLiteral("The remote host closed the connection");
    return message;
}

QString TcpTransport::systemError(int code)
{
    return QString::fromLocal8Bit(std::strerror(code));
}

int TcpTransport::remainingMs(const QElapsedTimer &clock, int timeoutMs)
{
    if (timeoutMs < 0)
        return -1;
    return int(qMax<qint64>(0, timeoutMs - clock.elapsed()));
}

Transport::Opened TcpTransport::open(const QString &host, quint16 port, const QByteArray &, int timeoutMs,
                                     QString &detail)
{
    QElapsedTimer clock;
    clock.start();
    if (!connectTcp(host, port, clock, timeoutMs, detail))
        return Opened::Unreachable;
    setConnected();
    return Opened::Yes;
}

bool TcpTransport::connectTcp(const QString &host, quint16 port, const QElapsedTimer &clock, int timeoutMs,
                              QString &detail)
{
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *found = nullptr;
    const int lookup = ::getaddrinfo(host.toUtf8().constData(), QByteArray::number(port).constData(), &hints, &found);
    if (lookup != 0) {
        detail = QStringLiteral("Host not found (%1)").arg(QString::fromLocal8Bit(gai_strerror(lookup)));
        return false;
    }
    int failure = ETIMEDOUT;
    for (const addrinfo *address = found; address; address = address->ai_next) {
        const int fd =
            ::socket(address->ai_family, address->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, address->ai_protocol);
        if (fd < 0) {
            failure = errno;
            continue;
        }
        if (connectedWithin(fd, address, remainingMs(clock, timeoutMs), failure)) {
            m_fd = fd;
            const int on = 1; // requests are whole frames: each goes out at once
            ::setsockopt(m_fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
            ::freeaddrinfo(found);
            return true;
        }
        ::close(fd);
    }
    ::freeaddrinfo(found);
    detail = failure == ETIMEDOUT ? timedOutMessage() : systemError(failure);
    return false;
}

bool TcpTransport::waitForBytesWritten(int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    while (m_connected && !m_toWrite.isEmpty()) {
        short wanted = POLLOUT;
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
        if (!waitFor(wanted, remainingMs(clock, timeoutMs)))
            return false;
    }
    return false;
}

void TcpTransport::keepWhatArrived()
{
    const QString why = m_error;
    char buffer[64 * 1024];
    short wanted = POLLIN;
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
        short wanted = POLLIN;
        const qint64 read = receiveSome(buffer, sizeof buffer, wanted);
        if (read > 0) {
            m_received.append(buffer, read);
            continue;
        }
        if (m_received.size() > before)
            return true;
        if (read < 0 || !waitFor(wanted, remainingMs(clock, timeoutMs)))
            return false;
    }
    return m_received.size() > before;
}

QByteArray TcpTransport::readAll()
{
    return std::exchange(m_received, QByteArray());
}

bool TcpTransport::waitFor(short events, int timeoutMs)
{
    pollfd watched{m_fd, events, 0};
    int ready = 0;
    do
        ready = ::poll(&watched, 1, timeoutMs);
    while (ready < 0 && errno == EINTR);
    if (ready == 0)
        m_error = timedOutMessage();
    else if (ready < 0)
        m_error = systemError(errno);
    return ready > 0;
}

void TcpTransport::lose(const QString &why)
{
    m_connected = false;
    m_error = why;
}

qint64 TcpTransport::receiveSome(char *buffer, qint64 size, short &wanted)
{
    const ssize_t read = ::recv(m_fd, buffer, size_t(size), 0);
    if (read > 0)
        return read;
    if (read < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
        wanted = POLLIN;
        return 0;
    }
    lose(read == 0 ? remoteClosedMessage() : systemError(errno));
    return -1;
}

qint64 TcpTransport::sendSome(const char *data, qint64 size, short &wanted)
{
    const ssize_t written = ::send(m_fd, data, size_t(size), MSG_NOSIGNAL);
    if (written >= 0)
        return written;
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) {
        wanted = POLLOUT;
        return 0;
    }
    lose(systemError(errno));
    return -1;
}

} // namespace zav
