#include "sockettransport.h"

#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QStringList>
#include <QTcpSocket>

namespace zav {

namespace {

class SocketTransport final : public Transport
{
public:
    Opened open(const QString &host, quint16 port, bool tls, const QByteArray &authoritiesPem, int timeoutMs,
                QString &detail) override
    {
        if (tls) {
            auto secure = std::make_unique<QSslSocket>();
            QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
            if (!authoritiesPem.isEmpty()) {
                const QList<QSslCertificate> authorities = QSslCertificate::fromData(authoritiesPem);
                if (authorities.isEmpty())
                    return Opened::AuthoritiesUnreadable;
                configuration.setCaCertificates(authorities);
            }
            configuration.setPeerVerifyMode(QSslSocket::VerifyPeer);
            secure->setSslConfiguration(configuration);
            secure->connectToHostEncrypted(host, port);
            const bool encrypted = secure->waitForEncrypted(timeoutMs);
            if (!encrypted && !secure->sslHandshakeErrors().isEmpty()) {
                QStringList errors;
                for (const QSslError &error : secure->sslHandshakeErrors())
                    errors << error.errorString();
                detail = errors.join(QStringLiteral("; "));
                return Opened::CertificateRefused;
            }
            m_socket = std::move(secure);
            if (!encrypted) {
                detail = m_socket->errorString();
                return Opened::Unreachable;
            }
        } else {
            m_socket = std::make_unique<QTcpSocket>();
            m_socket->connectToHost(host, port);
            if (!m_socket->waitForConnected(timeoutMs)) {
                detail = m_socket->errorString();
                return Opened::Unreachable;
            }
        }
        m_socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        return Opened::Yes;
    }

    ~SocketTransport() override
    {
        if (m_socket)
            m_socket->abort();
    }

    bool isConnected() const override { return m_socket && m_socket->state() == QAbstractSocket::ConnectedState; }
    void write(const QByteArray &bytes) override { m_socket->write(bytes); }
    qint64 bytesToWrite() const override { return m_socket->bytesToWrite(); }
    qint64 bytesAvailable() const override { return m_socket->bytesAvailable(); }
    bool waitForBytesWritten(int timeoutMs) override { return m_socket->waitForBytesWritten(timeoutMs); }
    bool waitForReadyRead(int timeoutMs) override { return m_socket->waitForReadyRead(timeoutMs); }
    QByteArray readAll() override { return m_socket->readAll(); }
    QString errorString() const override { return m_socket->errorString(); }
    qintptr descriptor() const override { return m_socket->socketDescriptor(); }
    void moveToThread(QThread *thread) override { m_socket->moveToThread(thread); }

private:
    std::unique_ptr<QTcpSocket> m_socket;
};

} // namespace

std::unique_ptr<Transport> makeSocketTransport()
{
    return std::make_unique<SocketTransport>();
}

} // namespace zav
