/*
 * Wraps a connected TCP descriptor for the event loop. open checks that it has a peer, makes it
 * non-blocking with Nagle's delay off, and sets up read and write notifiers. Bytes are taken only
 * when a caller calls read; the read notifier just emits readyRead or spots the client leaving.
 * write queues bytes in m_pending, and sendPending sends as much as the kernel takes, keeping the
 * write notifier on while bytes remain. End of stream or a hard error goes through lost, which
 * closes and emits disconnected, while close and abort emit nothing.
 */
#include "plainsocket.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <fcntl.h>

namespace zav::server {

PlainSocket::~PlainSocket()
{
    close();
}

bool PlainSocket::open(qintptr descriptor)
{
    const int fd = int(descriptor);
    sockaddr_storage peer{};
    socklen_t length = sizeof peer;
    // getpeername fails on anything but a connected socket, so open refuses it before changing
    // anything and the object stays closed.
    if (::getpeername(fd, reinterpret_cast<sockaddr *>(&peer), &length) != 0)
        return false;
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0)
        return false;
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    m_peer = QHostAddress(reinterpret_cast<const sockaddr *>(&peer));
    m_descriptor = descriptor;
    m_readNotifier = std::make_unique<QSocketNotifier>(descriptor, QSocketNotifier::Read);
    m_writeNotifier = std::make_unique<QSocketNotifier>(descriptor, QSocketNotifier::Write);
    // A writable socket would fire this notifier all the time, so sendPending turns it on only
    // while bytes wait.
    m_writeNotifier->setEnabled(false);
    connect(m_readNotifier.get(), &QSocketNotifier::activated, this, [this] {
        // Readable with nothing to read: the client has left (or the connection broke).
        char byte;
        // MSG_PEEK leaves the byte in the kernel, so the next read, by this object or a worker,
        // still gets it.
        const ssize_t peeked = ::recv(int(m_descriptor), &byte, 1, MSG_PEEK | MSG_DONTWAIT);
        if (peeked == 0 || (peeked < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
            lost();
            return;
        }
        emit readyRead();
    });
    connect(m_writeNotifier.get(), &QSocketNotifier::activated, this, [this] { sendPending(); });
    return true;
}

void PlainSocket::setReading(bool on)
{
    if (m_readNotifier)
        m_readNotifier->setEnabled(on);
}

qint64 PlainSocket::bytesAvailable() const
{
    int available = 0;
    if (m_descriptor < 0 || ::ioctl(int(m_descriptor), FIONREAD, &available) != 0)
        return 0;
    return available;
}

QByteArray PlainSocket::read(qint64 max)
{
    if (m_descriptor < 0 || max <= 0)
        return {};
    QByteArray bytes(qsizetype(max), Qt::Uninitialized);
    ssize_t got;
    do {
        got = ::recv(int(m_descriptor), bytes.data(), size_t(max), MSG_DONTWAIT);
    } while (got < 0 && errno == EINTR);
    if (got <= 0) {
        // EAGAIN or EWOULDBLOCK means nothing is there yet and the socket stays open; EINTR was
        // retried above.
        if (got == 0 || (errno != EAGAIN && errno != EWOULDBLOCK))
            lost();
        return {};
    }
    bytes.truncate(qsizetype(got));
    return bytes;
}

void PlainSocket::write(const QByteArray &bytes)
{
    if (m_descriptor < 0)
        return;
    // Sent bytes are cut from the front only here, so sendPending just moves m_pendingSent.
    // Example: 10 queued with 4 sent, then write of 3 leaves 9 queued and 0 sent.
    if (m_pendingSent > 0) {
        m_pending.remove(0, m_pendingSent);
        m_pendingSent = 0;
    }
    m_pending.append(bytes);
    sendPending();
}

void PlainSocket::sendPending()
{
    if (m_descriptor < 0)
        return;
    bool wrote = false;
    while (m_pendingSent < m_pending.size()) {
        const ssize_t sent = ::send(int(m_descriptor), m_pending.constData() + m_pendingSent,
                                    size_t(m_pending.size() - m_pendingSent), MSG_DONTWAIT | MSG_NOSIGNAL);
        if (sent > 0) {
            m_pendingSent += sent;
            wrote = true;
        } else if (sent < 0 && errno == EINTR) {
            continue;
        } else if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            break;
        } else {
            lost();
            return;
        }
    }
    if (m_pendingSent == m_pending.size()) {
        m_pending.clear();
        m_pendingSent = 0;
    }
    m_writeNotifier->setEnabled(!m_pending.isEmpty());
    if (wrote)
        emit bytesWritten();
}

void PlainSocket::lost()
{
    // The guard makes lost act once, so disconnected is emitted at most once per open.
    if (m_descriptor < 0)
        return;
    close();
    emit disconnected();
}

void PlainSocket::abort()
{
    if (m_descriptor < 0)
        return;
    // A zero linger makes the close send a reset and drop unsent data held by the kernel.
    const linger reset{1, 0};
    ::setsockopt(int(m_descriptor), SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    m_pending.clear();
    m_pendingSent = 0;
    close();
}

void PlainSocket::close()
{
    if (m_descriptor < 0)
        return;
    // The notifiers go before the descriptor is closed, so none watches a closed or reused
    // descriptor.
    m_readNotifier.reset();
    m_writeNotifier.reset();
    // What the client sent and nobody read would turn the close into a reset, which can
    // destroy a last answer (a refusal) before the client reads it: it is read and dropped.
    char sink[16 * 1024];
    // At most 16 reads of 16 KiB, 256 KiB in all, so a client that keeps sending cannot hold the
    // close in this loop.
    for (int i = 0; i < 16 && ::recv(int(m_descriptor), sink, sizeof sink, MSG_DONTWAIT) > 0; ++i) {
    }
    ::close(int(m_descriptor));
    m_descriptor = -1;
    m_pending.clear();
    m_pendingSent = 0;
}

} // namespace zav::server
