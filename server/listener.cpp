#include "listener.h"

#include <QAtomicInt>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTcpSocket>
#include <QThread>

#include <memory>

#include "platform/remote/wire.h"
#include "session.h"

namespace zav::server {

namespace {

QAtomicInt connectionCounter;

void logLine(const QString &line)
{
    fprintf(stderr, "zav_appserver: %s\n", qPrintable(line));
    fflush(stderr);
}

class ConnectionThread : public QThread
{
public:
    ConnectionThread(qintptr descriptor, const DbDriver &driver, const ServerClock &clock, QSslCertificate certificate,
                     QSslKey key)
        : m_descriptor(descriptor), m_driver(driver), m_clock(clock), m_certificate(std::move(certificate)),
          m_key(std::move(key))
    {}

protected:
    void run() override
    {
        const int id = connectionCounter.fetchAndAddRelaxed(1) + 1;
        std::unique_ptr<QTcpSocket> socket;
        if (!m_certificate.isNull()) {
            auto tls = std::make_unique<QSslSocket>();
            if (!tls->setSocketDescriptor(m_descriptor))
                return;
            tls->setLocalCertificate(m_certificate);
            tls->setPrivateKey(m_key);
            tls->startServerEncryption();
            if (!tls->waitForEncrypted(10000)) {
                logLine(
                    QStringLiteral("connection %1 closed: TLS handshake failed: %2").arg(id).arg(tls->errorString()));
                return;
            }
            socket = std::move(tls);
        } else {
            socket = std::make_unique<QTcpSocket>();
            if (!socket->setSocketDescriptor(m_descriptor))
                return;
        }
        socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        const QString peer = socket->peerAddress().toString();

        Session session(m_driver, m_clock, QStringLiteral("zav-connection-%1").arg(id));
        wire::FrameReader reader;
        for (;;) {
            if (socket->bytesAvailable() == 0 && !socket->waitForReadyRead(-1))
                break; // the client went away
            reader.append(socket->readAll());
            QCborMap request;
            wire::FrameReader::Status status;
            while ((status = reader.next(request)) == wire::FrameReader::Status::Frame) {
                const QCborMap answer = session.handle(request);
                if (!session.failureLog().isEmpty())
                    logLine(QStringLiteral("request failed from %1: %2").arg(peer, session.failureLog()));
                socket->write(wire::encodeFrame(answer));
                while (socket->bytesToWrite() > 0)
                    if (!socket->waitForBytesWritten(30000))
                        return;
            }
            if (status == wire::FrameReader::Status::Broken) {
                logLine(QStringLiteral("connection from %1 closed: %2").arg(peer, reader.error()));
                socket->abort();
                return;
            }
        }
    }

private:
    qintptr m_descriptor;
    const DbDriver &m_driver;
    const ServerClock &m_clock;
    QSslCertificate m_certificate;
    QSslKey m_key;
};

} // namespace

Listener::Listener(const DbDriver &driver, const ServerClock &clock, QObject *parent)
    : QTcpServer(parent), m_driver(driver), m_clock(clock)
{}

void Listener::setTls(const QSslCertificate &certificate, const QSslKey &key)
{
    m_certificate = certificate;
    m_key = key;
}

void Listener::incomingConnection(qintptr socketDescriptor)
{
    // The thread owns itself: it lives as long as its client stays connected and is deleted
    // once it has finished, whatever becomes of the listener meanwhile.
    auto *thread = new ConnectionThread(socketDescriptor, m_driver, m_clock, m_certificate, m_key);
    connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    thread->start();
}

} // namespace zav::server
