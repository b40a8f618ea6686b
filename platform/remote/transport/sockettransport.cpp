#include "sockettransport.h"

#include <QElapsedTimer>
#include <QStringList>

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <mutex>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace zav {

namespace {

// The messages Qt's sockets give for the same events, kept so that what a member or the
// registry's operator reads of a failed connection stays the same.
const QString kTimedOut = QStringLiteral("Socket operation timed out");
const QString kRemoteClosed = QStringLiteral("The remote host closed the connection");

QString systemError(int code)
{
    return QString::fromLocal8Bit(std::strerror(code));
}

// OpenSSL's queued errors, oldest first; `fallback` when it queued none.
QString tlsErrors(const QString &fallback)
{
    QStringList errors;
    while (const unsigned long code = ERR_get_error()) {
        char text[256];
        ERR_error_string_n(code, text, sizeof text);
        errors << QString::fromLatin1(text);
    }
    return errors.isEmpty() ? fallback : errors.join(QStringLiteral("; "));
}

// What is left of a time limit (negative: none) started on `clock`; 0 once it is spent.
int remainingMs(const QElapsedTimer &clock, int timeoutMs)
{
    if (timeoutMs < 0)
        return -1;
    return int(qMax<qint64>(0, timeoutMs - clock.elapsed()));
}

struct SslContextDeleter
{
    void operator()(SSL_CTX *context) const { SSL_CTX_free(context); }
};
struct SslDeleter
{
    void operator()(SSL *ssl) const { SSL_free(ssl); }
};

// The byte stream on the system's sockets, with OpenSSL's TLS over it when asked. The socket
// does not block: every wait is a poll() with the caller's time limit.
class SocketTransport final : public Transport
{
public:
    ~SocketTransport() override
    {
        // Like an abort: the connection is dropped at once, without a TLS goodbye.
        m_ssl.reset();
        if (m_fd >= 0)
            ::close(m_fd);
    }

    Opened open(const QString &host, quint16 port, bool tls, const QByteArray &authoritiesPem, int timeoutMs,
                QString &detail) override
    {
        QElapsedTimer clock;
        clock.start();
        std::unique_ptr<SSL_CTX, SslContextDeleter> context;
        if (tls) {
            context.reset(SSL_CTX_new(TLS_client_method()));
            if (!context) {
                detail = tlsErrors(QStringLiteral("TLS is not available"));
                return Opened::Unreachable;
            }
            SSL_CTX_set_min_proto_version(context.get(), TLS1_2_VERSION);
            if (authoritiesPem.isEmpty()) {
                SSL_CTX_set_default_verify_paths(context.get());
            } else if (!addAuthorities(context.get(), authoritiesPem)) {
                return Opened::AuthoritiesUnreadable;
            }
            SSL_CTX_set_verify(context.get(), SSL_VERIFY_PEER, nullptr);
            // A write may stop part-way; it goes on from the same bytes, which may have moved.
            SSL_CTX_set_mode(context.get(), SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
        }
        if (!connectTcp(host, port, clock, timeoutMs, detail))
            return Opened::Unreachable;
        if (tls)
            return shakeHands(context.get(), host, clock, timeoutMs, detail);
        m_connected = true;
        return Opened::Yes;
    }

    bool isConnected() const override { return m_connected; }
    void write(const QByteArray &bytes) override { m_toWrite += bytes; }
    qint64 bytesToWrite() const override { return m_toWrite.size(); }
    qint64 bytesAvailable() const override { return m_received.size(); }

    bool waitForBytesWritten(int timeoutMs) override
    {
        QElapsedTimer clock;
        clock.start();
        while (m_connected && !m_toWrite.isEmpty()) {
            short wanted = POLLOUT;
            const qint64 written = sendSome(wanted);
            if (written > 0) {
                m_toWrite.remove(0, written);
                return true;
            }
            if (written < 0 || !waitFor(wanted, remainingMs(clock, timeoutMs)))
                return false;
        }
        return false;
    }

    bool waitForReadyRead(int timeoutMs) override
    {
        QElapsedTimer clock;
        clock.start();
        const qsizetype before = m_received.size();
        while (m_connected) {
            // All that has arrived is taken; the wait is only for the first new byte.
            short wanted = POLLIN;
            const qint64 read = receiveSome(wanted);
            if (read > 0)
                continue;
            if (m_received.size() > before)
                return true;
            if (read < 0 || !waitFor(wanted, remainingMs(clock, timeoutMs)))
                return false;
        }
        return m_received.size() > before;
    }

    QByteArray readAll() override { return std::exchange(m_received, QByteArray()); }
    QString errorString() const override { return m_error; }
    qintptr descriptor() const override { return m_fd; }
    void moveToThread(QThread *) override {} // a descriptor belongs to no thread

private:
    static bool isAddress(const QByteArray &host)
    {
        in6_addr address;
        return ::inet_pton(AF_INET, host.constData(), &address) == 1 ||
               ::inet_pton(AF_INET6, host.constData(), &address) == 1;
    }

    static bool addAuthorities(SSL_CTX *context, const QByteArray &pem)
    {
        BIO *bio = BIO_new_mem_buf(pem.constData(), int(pem.size()));
        X509_STORE *store = SSL_CTX_get_cert_store(context);
        int added = 0;
        while (X509 *certificate = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr)) {
            if (X509_STORE_add_cert(store, certificate) == 1)
                ++added;
            X509_free(certificate);
        }
        BIO_free(bio);
        ERR_clear_error(); // the end of the text reads as an error
        return added > 0;
    }

    bool connectTcp(const QString &host, quint16 port, const QElapsedTimer &clock, int timeoutMs, QString &detail)
    {
        addrinfo hints{};
        hints.ai_family = AF_UNSPEC;
        hints.ai_socktype = SOCK_STREAM;
        addrinfo *found = nullptr;
        const int lookup =
            ::getaddrinfo(host.toUtf8().constData(), QByteArray::number(port).constData(), &hints, &found);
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
            if (connectedWithin(fd, address, clock, timeoutMs, failure)) {
                m_fd = fd;
                const int on = 1;
                ::setsockopt(m_fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
                ::freeaddrinfo(found);
                return true;
            }
            ::close(fd);
        }
        ::freeaddrinfo(found);
        detail = failure == ETIMEDOUT ? kTimedOut : systemError(failure);
        return false;
    }

    static bool connectedWithin(int fd, const addrinfo *address, const QElapsedTimer &clock, int timeoutMs,
                                int &failure)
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
            ready = ::poll(&watched, 1, remainingMs(clock, timeoutMs));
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

    Opened shakeHands(SSL_CTX *context, const QString &host, const QElapsedTimer &clock, int timeoutMs, QString &detail)
    {
        m_ssl.reset(SSL_new(context));
        if (!m_ssl || SSL_set_fd(m_ssl.get(), m_fd) != 1) {
            detail = tlsErrors(QStringLiteral("TLS is not available"));
            return Opened::Unreachable;
        }
        // The certificate must name the host as configured: its address, or its name.
        X509_VERIFY_PARAM *checks = SSL_get0_param(m_ssl.get());
        const QByteArray name = host.toUtf8();
        if (isAddress(name)) {
            X509_VERIFY_PARAM_set1_ip_asc(checks, name.constData());
        } else {
            SSL_set_tlsext_host_name(m_ssl.get(), name.constData());
            X509_VERIFY_PARAM_set1_host(checks, name.constData(), 0);
        }
        for (;;) {
            ERR_clear_error();
            const int shaken = SSL_connect(m_ssl.get());
            if (shaken == 1) {
                m_connected = true;
                return Opened::Yes;
            }
            const int why = SSL_get_error(m_ssl.get(), shaken);
            if (why != SSL_ERROR_WANT_READ && why != SSL_ERROR_WANT_WRITE)
                break;
            if (!waitFor(why == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT, remainingMs(clock, timeoutMs))) {
                detail = m_error;
                return Opened::Unreachable;
            }
        }
        const long verified = SSL_get_verify_result(m_ssl.get());
        if (verified != X509_V_OK) {
            detail = QString::fromLatin1(X509_verify_cert_error_string(verified));
            ERR_clear_error();
            return Opened::CertificateRefused;
        }
        detail = tlsErrors(kRemoteClosed);
        return Opened::Unreachable;
    }

    // Waits until the socket is ready for `events`, for at most timeoutMs (negative: no limit).
    bool waitFor(short events, int timeoutMs)
    {
        pollfd watched{m_fd, events, 0};
        int ready = 0;
        do
            ready = ::poll(&watched, 1, timeoutMs);
        while (ready < 0 && errno == EINTR);
        if (ready == 0)
            m_error = kTimedOut;
        else if (ready < 0)
            m_error = systemError(errno);
        return ready > 0;
    }

    // Bytes taken into m_received: more than 0, or 0 when none came yet (`wanted` says what
    // to wait for), or -1 when the connection ended.
    qint64 receiveSome(short &wanted)
    {
        char buffer[64 * 1024];
        if (m_ssl) {
            size_t read = 0;
            ERR_clear_error();
            if (SSL_read_ex(m_ssl.get(), buffer, sizeof buffer, &read) == 1) {
                m_received.append(buffer, qsizetype(read));
                return qint64(read);
            }
            return tlsWouldBlock(SSL_get_error(m_ssl.get(), 0), wanted) ? 0 : -1;
        }
        const ssize_t read = ::recv(m_fd, buffer, sizeof buffer, 0);
        if (read > 0) {
            m_received.append(buffer, qsizetype(read));
            return read;
        }
        if (read < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
            return 0;
        lose(read == 0 ? kRemoteClosed : systemError(errno));
        return -1;
    }

    // Bytes of m_toWrite sent: more than 0, or 0 when the socket takes none yet (`wanted`
    // says what to wait for), or -1 when the connection ended.
    qint64 sendSome(short &wanted)
    {
        if (m_ssl) {
            size_t written = 0;
            ERR_clear_error();
            if (SSL_write_ex(m_ssl.get(), m_toWrite.constData(), size_t(m_toWrite.size()), &written) == 1)
                return qint64(written);
            return tlsWouldBlock(SSL_get_error(m_ssl.get(), 0), wanted) ? 0 : -1;
        }
        const ssize_t written = ::send(m_fd, m_toWrite.constData(), size_t(m_toWrite.size()), MSG_NOSIGNAL);
        if (written >= 0)
            return written;
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)
            return 0;
        lose(systemError(errno));
        return -1;
    }

    // True when TLS waits for the socket (`wanted` then says for what); otherwise the
    // connection is over, and said why.
    bool tlsWouldBlock(int why, short &wanted)
    {
        if (why == SSL_ERROR_WANT_READ || why == SSL_ERROR_WANT_WRITE) {
            wanted = why == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT;
            return true;
        }
        const int code = errno;
        const bool endedWithoutGoodbye = why == SSL_ERROR_SSL && ERR_GET_LIB(ERR_peek_error()) == ERR_LIB_SSL &&
                                         ERR_GET_REASON(ERR_peek_error()) == SSL_R_UNEXPECTED_EOF_WHILE_READING;
        if (why == SSL_ERROR_ZERO_RETURN || (why == SSL_ERROR_SYSCALL && code == 0) || endedWithoutGoodbye) {
            ERR_clear_error();
            lose(kRemoteClosed);
        } else if (why == SSL_ERROR_SYSCALL) {
            lose(systemError(code));
        } else {
            lose(tlsErrors(kRemoteClosed));
        }
        return false;
    }

    void lose(const QString &why)
    {
        m_connected = false;
        m_error = why;
    }

    int m_fd = -1;
    std::unique_ptr<SSL, SslDeleter> m_ssl;
    bool m_connected = false;
    QByteArray m_toWrite;
    QByteArray m_received;
    QString m_error;
};

} // namespace

std::unique_ptr<Transport> makeSocketTransport()
{
    // TLS writes to the socket with write(), which raises SIGPIPE on a connection the server
    // closed; the program then ends unless it has chosen what SIGPIPE does. Where it has not,
    // the signal is ignored, and the write fails as a lost connection.
    static std::once_flag sigpipe;
    std::call_once(sigpipe, [] {
        struct sigaction current
        {};
        if (::sigaction(SIGPIPE, nullptr, &current) == 0 && current.sa_handler == SIG_DFL) {
            struct sigaction ignore
            {};
            ignore.sa_handler = SIG_IGN;
            ::sigaction(SIGPIPE, &ignore, nullptr);
        }
    });
    return std::make_unique<SocketTransport>();
}

} // namespace zav
