#include "listener.h"

#include <QTcpSocket>
#include <QTimer>

#include <memory>

#include <sys/socket.h>
#include <unistd.h>

#include "platform/remote/wire.h"

namespace zav::server {

namespace {

// A refused client may be sending its first request: it is read and dropped for up to this
// long, so that closing the connection does not reset it before the client reads why.
constexpr int kRefusalLingerMs = 1000;
constexpr int kMaxRefusing = 64; // more refusals at once are closed without a word
constexpr int kAcceptPauseMs = 200;

QString addressKey(const QHostAddress &address)
{
    bool isV4 = false;
    const quint32 v4 = address.toIPv4Address(&isV4);
    return isV4 ? QHostAddress(v4).toString() : address.toString();
}

} // namespace

Listener::Listener(const DbDriver &driver, const ServerClock &clock, const ServerSettings &settings, QObject *parent)
    : QTcpServer(parent), m_settings(settings), m_clock(clock), m_log(settings.logLinesPerMinute),
      m_dispatcher(driver, settings), m_requestBudget(settings.frameBudgetBytes()),
      m_answerBudget(settings.answerBudgetBytes()), m_statementCapture(settings.captureStatementsFile),
      m_maxConnections(settings.effectiveMaxConnections()),
      m_maxBeforeLogin(settings.effectiveMaxConnectionsBeforeLogin())
{
    connect(this, &QTcpServer::acceptError, this, &Listener::acceptFailed);
}

void Listener::setTls(const QSslCertificate &certificate, const QSslKey &key)
{
    m_certificate = certificate;
    m_key = key;
}

Listener::~Listener()
{
    // Connections end before the dispatcher they hand their sessions to.
    qDeleteAll(findChildren<ClientConnection *>(Qt::FindDirectChildrenOnly));
}

void Listener::incomingConnection(qintptr socketDescriptor)
{
    const auto refuseAsFull = [&] {
        refuse(
            socketDescriptor,
            QStringLiteral("O servidor está atendendo o número máximo de conexões. Tente de novo em alguns minutos."),
            QStringLiteral("%1 connections are served").arg(m_connectionCount));
    };
    if (m_connectionCount >= m_maxConnections && m_beforeLogin.count() == 0) {
        refuseAsFull();
        return;
    }
    sockaddr_storage peer{};
    socklen_t length = sizeof peer;
    if (::getpeername(int(socketDescriptor), reinterpret_cast<sockaddr *>(&peer), &length) != 0) {
        ::close(int(socketDescriptor)); // the client left already
        return;
    }
    const QString address = addressKey(QHostAddress(reinterpret_cast<const sockaddr *>(&peer)));
    if (m_perAddress.value(address) >= m_settings.maxConnectionsPerAddress) {
        refuse(socketDescriptor,
               QStringLiteral("Há conexões demais abertas a partir deste endereço. Feche outras cópias do programa ou "
                              "tente de novo em alguns minutos."),
               QStringLiteral("%1 connections from %2 are served").arg(m_perAddress.value(address)).arg(address));
        return;
    }
    if (!makeRoomBeforeLogin(address)) {
        refuseAsFull();
        return;
    }
    auto *connection = new ClientConnection(socketDescriptor, ++m_nextId,
                                            {m_settings, m_clock, m_dispatcher, m_log, m_requestBudget, m_answerBudget,
                                             m_loginThrottle, m_statementCapture, m_certificate, m_key},
                                            this);
    if (!connection->isOpen()) {
        delete connection;
        ::close(int(socketDescriptor));
        return;
    }
    ++m_connectionCount;
    ++m_perAddress[address];
    if (!connection->isLoggedIn())
        m_beforeLogin.add(connection, address);
    connect(connection, &ClientConnection::loggedIn, this, [this, connection] { m_beforeLogin.remove(connection); });
    connect(connection, &ClientConnection::closed, this, [this, connection, address] {
        m_beforeLogin.remove(connection);
        --m_connectionCount;
        if (--m_perAddress[address] <= 0)
            m_perAddress.remove(address);
        connection->deleteLater();
    });
}

bool Listener::makeRoomBeforeLogin(const QString &address)
{
    // One from this address over its share gives way to the newer one, within the address.
    while (m_beforeLogin.countFrom(address) >= m_settings.maxConnectionsBeforeLoginPerAddress)
        if (ClientConnection *oldest = m_beforeLogin.oldestFrom(address); !oldest || oldest->evict())
            break;
    while (m_beforeLogin.count() >= m_maxBeforeLogin || m_connectionCount >= m_maxConnections) {
        ClientConnection *oldest = m_beforeLogin.oldestFromBusiestAddress();
        if (!oldest)
            return false; // every slot is a logged-in member's
        oldest->evict();
    }
    return true;
}

void Listener::refuse(qintptr socketDescriptor, const QString &message, const QString &why)
{
    m_log.event(QStringLiteral("connection refused: %1").arg(why));
    const QByteArray frame = wire::encodeFrame(QCborMap{
        {QLatin1String("ok"), false}, {QLatin1String("error"), message}, {QLatin1String("code"), wire::code::Limit}});
    if (m_refusing >= kMaxRefusing) {
        ::send(int(socketDescriptor), frame.constData(), size_t(frame.size()), MSG_DONTWAIT | MSG_NOSIGNAL);
        ::close(int(socketDescriptor));
        return;
    }
    auto *socket = new QTcpSocket(this);
    if (!socket->setSocketDescriptor(socketDescriptor)) {
        delete socket;
        ::close(int(socketDescriptor));
        return;
    }
    ++m_refusing;
    socket->write(frame);
    // Whatever the client sends meanwhile is read and dropped; it closes first, or the
    // server does after the linger time.
    connect(socket, &QTcpSocket::readyRead, socket, [socket] { socket->readAll(); });
    auto ended = std::make_shared<bool>(false);
    auto done = [this, socket, ended] {
        if (*ended)
            return;
        *ended = true;
        --m_refusing;
        socket->abort();
        socket->deleteLater();
    };
    connect(socket, &QTcpSocket::disconnected, this, done);
    QTimer::singleShot(kRefusalLingerMs, socket, done);
}

void Listener::acceptFailed(QAbstractSocket::SocketError)
{
    // Out of descriptors (or another passing failure): Qt has paused accepting. Waiting
    // clients stay in the backlog until descriptors are free again.
    m_log.event(QStringLiteral("cannot accept a connection: %1").arg(errorString()));
    QTimer::singleShot(kAcceptPauseMs, this, [this] { resumeAccepting(); });
}

} // namespace zav::server
