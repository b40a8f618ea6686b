#include "clientconnection.h"

#include <QPointer>
#include <QSslSocket>
#include <QTcpSocket>

#include "dispatcher.h"
#include "plainsocket.h"
#include "platform/remote/wire.h"
#include "serverlog.h"
#include "session.h"

namespace zav::server {

namespace {

// What Qt reads from the network ahead of the frame reader: while a request runs, the rest
// of what the client sends waits in the network instead of the server's memory.
constexpr qint64 kSocketReadBuffer = 256 * 1024;

QCborMap refusal(const QString &message)
{
    return QCborMap{
        {QLatin1String("ok"), false}, {QLatin1String("error"), message}, {QLatin1String("code"), wire::code::Limit}};
}

} // namespace

ClientConnection::ClientConnection(qintptr descriptor, quint64 id, Services services, QObject *parent)
    : QObject(parent), m_services(std::move(services)),
      m_reader(quint32(qMin<qint64>(m_services.settings.maxFrameBytes(), wire::kMaxFrameSize)),
               m_services.settings.maxFrameItems)
{
    const bool tls = !m_services.certificate.isNull();
    m_stallTimer.setSingleShot(true);
    m_stallTimer.setInterval(m_services.settings.frameTimeoutSeconds * 1000);
    connect(&m_stallTimer, &QTimer::timeout, this, &ClientConnection::stalled);
    m_idleTimer.setSingleShot(true);
    m_idleTimer.setInterval(m_services.settings.idleTimeoutMinutes * 60 * 1000);
    connect(&m_idleTimer, &QTimer::timeout, this, [this] { finish(); });
    m_loggedIn = m_services.settings.unguardedSessions;
    m_loginTimer.setSingleShot(true);
    m_loginTimer.setInterval(m_services.settings.loginTimeoutSeconds * 1000);
    connect(&m_loginTimer, &QTimer::timeout, this, &ClientConnection::loginTimeUp);
    if (!m_loggedIn)
        m_loginTimer.start();

    if (!tls) {
        m_plain = std::make_unique<PlainSocket>();
        if (!m_plain->open(descriptor)) {
            m_plain.reset();
            m_finished = true;
            return;
        }
        m_open = true;
        m_peer = m_plain->peerAddress();
        m_peerText = m_peer.toString();
        m_session = std::make_shared<Session>(id, m_services.clock, &m_services.loginThrottle, m_peerText,
                                              &m_services.statementCapture);
        connect(m_plain.get(), &PlainSocket::readyRead, this, &ClientConnection::readFrames);
        connect(m_plain.get(), &PlainSocket::bytesWritten, this, &ClientConnection::writeProgress);
        connect(m_plain.get(), &PlainSocket::disconnected, this, [this] { finish(); });
        m_idleTimer.start();
        return;
    }

    m_socket = std::make_unique<QSslSocket>();
    if (!m_socket->setSocketDescriptor(descriptor)) {
        m_finished = true;
        return;
    }
    m_open = true;
    m_peer = m_socket->peerAddress();
    m_session = std::make_shared<Session>(id, m_services.clock, &m_services.loginThrottle, m_peer.toString(),
                                          &m_services.statementCapture);
    m_peerText = m_peer.toString();
    m_socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    m_socket->setReadBufferSize(kSocketReadBuffer);

    connect(m_socket.get(), &QTcpSocket::readyRead, this, &ClientConnection::readFrames);
    connect(m_socket.get(), &QTcpSocket::bytesWritten, this, &ClientConnection::writeProgress);
    connect(m_socket.get(), &QTcpSocket::disconnected, this, [this] { finish(); });
    connect(m_socket.get(), &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError error) {
        if (error != QAbstractSocket::RemoteHostClosedError)
            finish();
    });

    auto *ssl = static_cast<QSslSocket *>(m_socket.get());
    ssl->setLocalCertificate(m_services.certificate);
    ssl->setPrivateKey(m_services.key);
    connect(ssl, &QSslSocket::encrypted, this, [this] {
        m_stallTimer.stop();
        m_idleTimer.start();
    });
    m_stallTimer.start(); // the handshake must end in time, like a frame
    ssl->startServerEncryption();
}

void ClientConnection::write(const QByteArray &bytes)
{
    if (m_plain)
        m_plain->write(bytes);
    else
        m_socket->write(bytes);
}

void ClientConnection::flush()
{
    if (m_plain)
        m_plain->flush();
    else
        m_socket->flush();
}

qint64 ClientConnection::bytesAvailable() const
{
    return m_plain ? m_plain->bytesAvailable() : m_socket->bytesAvailable();
}

QByteArray ClientConnection::read(qint64 max)
{
    return m_plain ? m_plain->read(max) : m_socket->read(max);
}

qint64 ClientConnection::bytesToWrite() const
{
    return m_plain ? m_plain->bytesToWrite() : m_socket->bytesToWrite();
}

ClientConnection::~ClientConnection()
{
    releaseBudget();
    m_services.answerBudget.giveBack(std::exchange(m_answerHeld, 0));
    if (m_session)
        m_services.dispatcher.abandon(m_session);
}

bool ClientConnection::evict()
{
    // Its worker may have run the login and not yet handed the connection back.
    if (m_session && m_session->mayAskLarge()) {
        followLogin();
        return false;
    }
    finish(QStringLiteral("closed before its login: its slot went to a newer connection"));
    return true;
}

void ClientConnection::loginTimeUp()
{
    if (m_loggedIn)
        return;
    if (m_busy) {
        m_loginOverdue = true; // the request under way may be the login
        return;
    }
    finish(QStringLiteral("closed: no login in %1 s").arg(m_services.settings.loginTimeoutSeconds));
}

void ClientConnection::followLogin()
{
    if (m_loggedIn || !m_session)
        return;
    if (m_session->mayAskLarge()) {
        m_loggedIn = true;
        m_loginTimer.stop();
        emit loggedIn();
    } else if (m_loginOverdue) {
        loginTimeUp();
    }
}

void ClientConnection::releaseBudget()
{
    m_services.requestBudget.giveBack(m_reserved);
    m_reserved = 0;
}

bool ClientConnection::holdAnswer()
{
    const qint64 held = bytesToWrite();
    if (held > m_answerHeld && !m_services.answerBudget.take(held - m_answerHeld))
        return false;
    if (held < m_answerHeld)
        m_services.answerBudget.giveBack(m_answerHeld - held);
    m_answerHeld = held;
    return true;
}

void ClientConnection::readFrames()
{
    while (!m_busy && !m_finished) {
        // A client not logged in sends nothing larger than a login: a larger request is
        // refused as soon as its size is announced, before it is read or decoded.
        if (!m_services.settings.unguardedSessions && !m_session->mayAskLarge() &&
            m_reader.announcedSize() > kMaxFrameBeforeLogin) {
            write(wire::encodeFrame(refusal(QStringLiteral(
                "Pedido grande demais antes do login; a conexão foi encerrada. Faça o login e tente de novo."))));
            flush();
            finish(QStringLiteral("closed: a request of %1 bytes before the login").arg(m_reader.announcedSize()));
            return;
        }
        QCborMap request;
        const wire::FrameReader::Status status = m_reader.next(request);
        if (status == wire::FrameReader::Status::Broken) {
            write(wire::encodeFrame(
                refusal(QStringLiteral("Pedido inválido ou grande demais para o servidor; a conexão foi encerrada."))));
            flush();
            finish(QStringLiteral("closed: %1").arg(m_reader.error()));
            return;
        }
        if (status == wire::FrameReader::Status::Frame) {
            releaseBudget();
            m_stallTimer.stop();
            m_idleTimer.stop();
            m_busy = true;
            // Nothing is read while the request runs: its worker may read the next one.
            const bool workerMayRead = m_plain && m_reader.buffered() == 0;
            if (m_plain)
                m_plain->setReading(false);
            QPointer<ClientConnection> self(this);
            m_services.dispatcher.submit(
                m_session, request,
                [self](const QByteArray &answer, const RequestFailure &f) {
                    if (!self)
                        return;
                    if (!f.isEmpty())
                        self->m_services.log.requestFailed(self->m_peerText, f);
                    self->answered(answer);
                },
                // TLS answers need the socket's own writing; a worker never reads past bytes
                // the connection holds already.
                m_plain ? m_plain->descriptor() : qintptr(-1), workerMayRead);
            return;
        }
        // NeedMore: take what the network has. The frame's memory comes out of the budget as
        // its bytes arrive: a size announced and never sent costs the others nothing.
        if (bytesAvailable() == 0)
            break;
        const qint64 chunk = qMin<qint64>(bytesAvailable(), kSocketReadBuffer);
        if (!m_services.requestBudget.take(chunk)) {
            write(wire::encodeFrame(refusal(QStringLiteral("O servidor está ocupado. Tente de novo em instantes."))));
            flush();
            finish(QStringLiteral("closed: the servers' memory for requests is taken"));
            return;
        }
        m_reserved += chunk;
        const QByteArray bytes = read(chunk);
        if (bytes.isEmpty())
            break;
        m_reader.append(bytes);
        if (!m_stallTimer.isActive())
            m_stallTimer.start();
    }
}

void ClientConnection::answered(const QByteArray &answerFrame)
{
    if (m_finished)
        return;
    // Empty when the worker sent the whole answer already.
    if (!answerFrame.isEmpty()) {
        write(answerFrame);
        m_stallTimer.start();
    }
    // Answers their clients do not take may hold only so much of the server's memory.
    if (!holdAnswer()) {
        finish(QStringLiteral("closed: the servers' memory for answers not yet taken is spent"));
        return;
    }
    writeProgress();
}

void ClientConnection::writeProgress()
{
    if (!m_busy || m_finished)
        return;
    holdAnswer(); // what was written goes back to the budget
    if (bytesToWrite() > 0) {
        m_stallTimer.start(); // the client takes the answer: it has time again
        return;
    }
    m_stallTimer.stop();
    m_busy = false;
    followLogin();
    if (m_finished)
        return;
    m_idleTimer.start();
    if (m_plain)
        m_plain->setReading(true);
    // A next request may be waiting already.
    if (m_reader.buffered() > 0 || bytesAvailable() > 0)
        readFrames();
}

void ClientConnection::stalled()
{
    finish(m_busy
               ? QStringLiteral("closed: the answer was not taken in %1 s").arg(m_services.settings.frameTimeoutSeconds)
               : QStringLiteral("closed: a request did not arrive whole in %1 s")
                     .arg(m_services.settings.frameTimeoutSeconds));
}

void ClientConnection::finish(const QString &why)
{
    if (m_finished)
        return;
    m_finished = true;
    m_stallTimer.stop();
    m_idleTimer.stop();
    m_loginTimer.stop();
    if (!why.isEmpty())
        m_services.log.event(QStringLiteral("connection from %1 %2").arg(m_peerText, why));
    releaseBudget();
    m_services.answerBudget.giveBack(std::exchange(m_answerHeld, 0));
    if (m_session)
        m_services.dispatcher.abandon(m_session);
    m_session.reset();
    // An answer the client did not take is dropped with the connection, also from the
    // network's buffers.
    if (m_plain && m_busy && m_plain->bytesToWrite() > 0) {
        m_plain->abort();
    } else if (m_plain) {
        m_plain->flush(); // what was written (a refusal) goes out if the network takes it
        m_plain->close();
    } else if (m_socket->state() != QAbstractSocket::UnconnectedState) {
        // What was written (a refusal) still goes out; the socket is closed after it.
        m_socket->disconnectFromHost();
        if (m_socket->state() != QAbstractSocket::UnconnectedState)
            m_socket->abort();
    }
    emit closed();
}

} // namespace zav::server
