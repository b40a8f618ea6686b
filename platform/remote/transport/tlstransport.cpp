/*
 * Opens a TLS client connection on the TCP socket that TcpTransport connects, then reads and
 * writes through OpenSSL. open() builds a new SSL_CTX on each call (TLS 1.2 or later, peer
 * verification, the given authorities or the system's) and connects TCP; shakeHands() then binds
 * an SSL object to the socket's descriptor, sets the host or address check, and drives SSL_connect
 * until it finishes or the shared deadline runs out. receiveSome() and sendSome() clear OpenSSL's
 * error queue before each call so that goesOn() sees only that call's errors. goesOn() then
 * reports either a wait for the socket or a lost connection.
 */
#include "tlstransport.h"

#include <QStringList>

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include "../tcptransport.h"
#include "platform/system/netsocket.h"

namespace zav {

namespace {

// OpenSSL's queued errors, oldest first; `fallback` when it queued none.
QString tlsErrors(const QString &fallback)
{
    QStringList errors;
    // ERR_get_error pops the queue, so the loop leaves it empty; ERR_error_string_n truncates any
    // message longer than the 256-byte buffer.
    while (const unsigned long code = ERR_get_error()) {
        char text[256];
        ERR_error_string_n(code, text, sizeof text);
        errors << QString::fromLatin1(text);
    }
    return errors.isEmpty() ? fallback : errors.join(QStringLiteral("; "));
}

// Lets unique_ptr free OpenSSL objects with their own free functions.
struct SslContextDeleter
{
    void operator()(SSL_CTX *context) const { SSL_CTX_free(context); }
};
struct SslDeleter
{
    void operator()(SSL *ssl) const { SSL_free(ssl); }
};

class TlsTransport final : public TcpTransport
{
public:
    ~TlsTransport() override
    {
        // Like an abort: no TLS goodbye before the socket closes.
        m_ssl.reset();
    }

    Opened open(const QString &host, quint16 port, const QByteArray &authoritiesPem, int timeoutMs,
                QString &detail) override
    {
        // The clock starts before anything else, so the TCP connect and the handshake share one
        // timeoutMs budget.
        QElapsedTimer clock;
        clock.start();
        // This handle frees the context when open() returns; the SSL object made from it in
        // shakeHands() holds OpenSSL's own reference, so m_ssl stays usable.
        const std::unique_ptr<SSL_CTX, SslContextDeleter> context(SSL_CTX_new(TLS_client_method()));
        if (!context) {
            detail = tlsErrors(QStringLiteral("TLS is not available"));
            return Opened::Unreachable;
        }
        // Servers offering only older protocol versions fail the handshake.
        SSL_CTX_set_min_proto_version(context.get(), TLS1_2_VERSION);
        // An empty PEM trusts the system's default store; a PEM with no usable certificate fails
        // open() before any TCP connect is tried.
        if (authoritiesPem.isEmpty())
            SSL_CTX_set_default_verify_paths(context.get());
        else if (!addAuthorities(context.get(), authoritiesPem))
            return Opened::AuthoritiesUnreadable;
        // With SSL_VERIFY_PEER and no callback, a certificate that fails verification stops
        // SSL_connect, and shakeHands() reports CertificateRefused.
        SSL_CTX_set_verify(context.get(), SSL_VERIFY_PEER, nullptr);
        // A write may stop part-way; it goes on from the same bytes, which may have moved.
        SSL_CTX_set_mode(context.get(), SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
        if (!connectTcp(host, port, clock, timeoutMs, detail))
            return Opened::Unreachable;
        return shakeHands(context.get(), host, clock, timeoutMs, detail);
    }

protected:
    qint64 receiveSome(char *buffer, qint64 size, net::Wait &wanted) override
    {
        size_t read = 0;
        // Clearing first means SSL_get_error and goesOn() judge only this read's errors.
        ERR_clear_error();
        if (SSL_read_ex(m_ssl.get(), buffer, size_t(size), &read) == 1)
            return qint64(read);
        // 0 means nothing yet, with `wanted` telling whether to wait for read or write; -1 means
        // goesOn() has already called lose().
        return goesOn(SSL_get_error(m_ssl.get(), 0), wanted) ? 0 : -1;
    }

    qint64 sendSome(const char *data, qint64 size, net::Wait &wanted) override
    {
        size_t written = 0;
        ERR_clear_error();
        // With partial writes enabled, success may report fewer bytes written than `size`.
        if (SSL_write_ex(m_ssl.get(), data, size_t(size), &written) == 1)
            return qint64(written);
        return goesOn(SSL_get_error(m_ssl.get(), 0), wanted) ? 0 : -1;
    }

private:
    // Adds each PEM certificate in the text to the context's store, and is true when at least one
    // was added. A certificate the store refuses is not counted. The BIO reads pem's bytes in
    // place, so pem must stay alive until BIO_free.
    static bool addAuthorities(SSL_CTX *context, const QByteArray &pem)
    {
        BIO *bio = BIO_new_mem_buf(pem.constData(), int(pem.size()));
        X509_STORE *store = SSL_CTX_get_cert_store(context);
        int added = 0;
        while (X509 *certificate = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr)) {
            if (X509_STORE_add_cert(store, certificate) == 1)
                ++added;
            // X509_STORE_add_cert keeps its own reference, so the copy read here is freed on every
            // pass.
            X509_free(certificate);
        }
        BIO_free(bio);
        ERR_clear_error(); // the end of the text reads as an error
        return added > 0;
    }

    Opened shakeHands(SSL_CTX *context, const QString &host, const QElapsedTimer &clock, int timeoutMs, QString &detail)
    {
        m_ssl.reset(SSL_new(context));
        // From here OpenSSL reads and writes the TCP socket's descriptor itself.
        if (!m_ssl || SSL_set_fd(m_ssl.get(), int(descriptor())) != 1) {
            detail = tlsErrors(QStringLiteral("TLS is not available"));
            return Opened::Unreachable;
        }
        // The certificate must name the host as configured: its address, or its name.
        X509_VERIFY_PARAM *checks = SSL_get0_param(m_ssl.get());
        const QByteArray name = host.toUtf8();
        // An IP literal is matched against the certificate's address entries and sends no SNI. A
        // name is sent as SNI and must match the certificate's DNS names, with flags 0 keeping
        // OpenSSL's default wildcard rules.
        if (net::isNumericAddress(name.constData())) {
            X509_VERIFY_PARAM_set1_ip_asc(checks, name.constData());
        } else {
            SSL_set_tlsext_host_name(m_ssl.get(), name.constData());
            X509_VERIFY_PARAM_set1_host(checks, name.constData(), 0);
        }
        // Each WANT_READ or WANT_WRITE waits for the socket with what is left of the deadline, so
        // a stalled server ends in waitFor's error instead of hanging.
        for (;;) {
            ERR_clear_error();
            const int shaken = SSL_connect(m_ssl.get());
            if (shaken == 1) {
                setConnected();
                return Opened::Yes;
            }
            const int why = SSL_get_error(m_ssl.get(), shaken);
            if (why != SSL_ERROR_WANT_READ && why != SSL_ERROR_WANT_WRITE)
                break;
            if (!waitFor(why == SSL_ERROR_WANT_READ ? net::Wait::Read : net::Wait::Write,
                         remainingMs(clock, timeoutMs))) {
                detail = errorString();
                return Opened::Unreachable;
            }
        }
        // After any other failure, a verification result is checked first because it names the
        // exact certificate check that failed.
        const long verified = SSL_get_verify_result(m_ssl.get());
        if (verified != X509_V_OK) {
            detail = QString::fromLatin1(X509_verify_cert_error_string(verified));
            ERR_clear_error();
            return Opened::CertificateRefused;
        }
        // There was no verification error, so the handshake broke for another reason: OpenSSL's
        // queued messages are reported, or "remote closed" when the queue is empty.
        detail = tlsErrors(remoteClosedMessage());
        return Opened::Unreachable;
    }

    // True when TLS waits for the socket (`wanted` then says for what); otherwise the
    // connection is over, and said why.
    bool goesOn(int why, net::Wait &wanted)
    {
        if (why == SSL_ERROR_WANT_READ || why == SSL_ERROR_WANT_WRITE) {
            wanted = why == SSL_ERROR_WANT_READ ? net::Wait::Read : net::Wait::Write;
            return true;
        }
        const int code = net::lastError();
        // A peer that closes TCP without sending close_notify shows up as this SSL error in
        // OpenSSL 3; it is treated like a clean close.
        const bool endedWithoutGoodbye = why == SSL_ERROR_SSL && ERR_GET_LIB(ERR_peek_error()) == ERR_LIB_SSL &&
                                         ERR_GET_REASON(ERR_peek_error()) == SSL_R_UNEXPECTED_EOF_WHILE_READING;
        // A clean close_notify, a SYSCALL error with no system error code, and the unexpected EOF
        // above all become the same remote-closed loss.
        if (why == SSL_ERROR_ZERO_RETURN || (why == SSL_ERROR_SYSCALL && code == 0) || endedWithoutGoodbye) {
            ERR_clear_error();
            lose(remoteClosedMessage());
        } else if (why == SSL_ERROR_SYSCALL) {
            lose(systemError(code));
        } else {
            lose(tlsErrors(remoteClosedMessage()));
        }
        return false;
    }

    std::unique_ptr<SSL, SslDeleter> m_ssl;
};

} // namespace

std::unique_ptr<Transport> makeTlsTransport()
{
    // OpenSSL writes to the socket itself: a connection the server closed must fail the write,
    // not end the program.
    net::ignoreBrokenPipeSignal();
    return std::make_unique<TlsTransport>();
}

} // namespace zav
