#include "socketconnection.h"

#include <QSslSocket>
#include <QTcpSocket>

#include "wire.h"

namespace zav {

SocketConnection::SocketConnection(QObject *parent) : QObject(parent) {}

SocketConnection::~SocketConnection() = default;

void SocketConnection::setAddress(const QString &address)
{
    m_address = address;
    if (!address.isEmpty())
        m_host.clear();
}

void SocketConnection::setHost(const QString &host)
{
    m_host = host;
    if (!host.isEmpty())
        m_address.clear();
}

bool SocketConnection::isConnected() const
{
    return m_socket && m_socket->state() == QAbstractSocket::ConnectedState;
}

void SocketConnection::open()
{
    if (isConnected())
        return;
    const QString target = !m_address.isEmpty() ? m_address : m_host;
    if (target.isEmpty())
        throw RemoteError(tr("No address or host is set for the server"));

    if (m_useTls) {
        auto tls = std::make_unique<QSslSocket>();
        tls->connectToHostEncrypted(target, m_port);
        if (!tls->waitForEncrypted(m_timeoutMs))
            throw RemoteError(tr("Cannot connect to %1:%2: %3").arg(target).arg(m_port).arg(tls->errorString()));
        m_socket = std::move(tls);
    } else {
        auto plain = std::make_unique<QTcpSocket>();
        plain->connectToHost(target, m_port);
        if (!plain->waitForConnected(m_timeoutMs))
            throw RemoteError(tr("Cannot connect to %1:%2: %3").arg(target).arg(m_port).arg(plain->errorString()));
        m_socket = std::move(plain);
    }
    m_socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);

    // The server checks that the named object exists before anything else is asked of it.
    try {
        request(QCborMap{{QLatin1String("op"), wire::op::Hello}});
    } catch (...) {
        m_socket.reset();
        throw;
    }
    emit connectedChanged(true);
}

void SocketConnection::close()
{
    if (!m_socket)
        return;
    m_socket->abort();
    m_socket.reset();
    emit connectedChanged(false);
}

QCborMap SocketConnection::roundTrip(const QCborMap &message)
{
    if (!isConnected())
        throw RemoteError(tr("The connection to the server is closed"));
    ++m_roundTrips;
    m_socket->write(wire::encodeFrame(message));
    while (m_socket->bytesToWrite() > 0) {
        if (!m_socket->waitForBytesWritten(m_timeoutMs)) {
            const QString why = m_socket->errorString();
            close();
            throw RemoteError(tr("Lost the connection to the server: %1").arg(why));
        }
    }
    wire::FrameReader reader;
    for (;;) {
        QCborMap answer;
        switch (reader.next(answer)) {
        case wire::FrameReader::Status::Frame:
            return answer;
        case wire::FrameReader::Status::Broken: {
            const QString why = reader.error();
            close();
            throw RemoteError(tr("Invalid answer from the server: %1").arg(why));
        }
        case wire::FrameReader::Status::NeedMore:
            break;
        }
        if (m_socket->bytesAvailable() == 0 && !m_socket->waitForReadyRead(m_timeoutMs)) {
            const QString why = m_socket->errorString();
            close();
            throw RemoteError(tr("Lost the connection to the server: %1").arg(why));
        }
        reader.append(m_socket->readAll());
    }
}

QCborMap SocketConnection::request(QCborMap message)
{
    message[QLatin1String("object")] = m_serverName;
    QCborMap answer = roundTrip(message);
    if (!answer.value(QLatin1String("ok")).toBool())
        throw RemoteError(answer.value(QLatin1String("error")).toString(),
                          answer.value(QLatin1String("code")).toString());
    return answer;
}

QVariant SocketConnection::appServerCall(const QString &method)
{
    const QCborMap answer = request(QCborMap{{QLatin1String("op"), wire::op::Call}, {QLatin1String("method"), method}});
    return wire::fromCbor(answer.value(QLatin1String("result")));
}

void SocketConnection::beginTransaction()
{
    request(QCborMap{{QLatin1String("op"), wire::op::Begin}});
}

void SocketConnection::commitTransaction()
{
    request(QCborMap{{QLatin1String("op"), wire::op::Commit}});
}

void SocketConnection::rollbackTransaction()
{
    request(QCborMap{{QLatin1String("op"), wire::op::Rollback}});
}

} // namespace zav
