#pragma once

#include <QHostAddress>
#include <QObject>
#include <QSslCertificate>
#include <QSslKey>
#include <QTimer>

#include <memory>

#include "platform/remote/wire.h"
#include "serverclock.h"
#include "serversettings.h"

class QTcpSocket;

namespace zav::server {
class PlainSocket;
}

namespace zav::server {

class Dispatcher;
class ServerLog;
class LoginThrottle;
class StatementCapture;
class Session;

// Memory that requests' frames, or answers not yet taken by their clients, may take: shared by
// every connection of the listener (main thread only).
class MemoryBudget
{
public:
    explicit MemoryBudget(qint64 bytes) : m_available(bytes) {}
    bool take(qint64 bytes)
    {
        if (bytes > m_available)
            return false;
        m_available -= bytes;
        return true;
    }
    void giveBack(qint64 bytes) { m_available += bytes; }

private:
    qint64 m_available;
};

// One client's connection, served in the main thread's event loop: it cuts the incoming
// bytes into frames, hands each request to the dispatcher and writes the answer back. It reads
// the next request only once the answer is sent, so a client holds at most one frame of memory
// and one request of work. On plain TCP it reads nothing at all while a request is with the
// dispatcher, whose worker may take the client's next requests itself. A frame that starts and
// does not finish in time, an answer the client does not take, a connection that stays silent
// too long and one that has not logged in within the login time are closed.
class ClientConnection : public QObject
{
    Q_OBJECT
public:
    struct Services
    {
        const ServerSettings &settings;
        const ServerClock &clock;
        Dispatcher &dispatcher;
        ServerLog &log;
        MemoryBudget &requestBudget;
        MemoryBudget &answerBudget;
        LoginThrottle &loginThrottle;
        StatementCapture &statementCapture;
        QSslCertificate certificate;
        QSslKey key;
    };

    ClientConnection(qintptr descriptor, quint64 id, Services services, QObject *parent = nullptr);
    ~ClientConnection() override;

    // False when the descriptor could not be taken over; the object then only waits to be
    // deleted.
    bool isOpen() const { return m_open; }
    QHostAddress peer() const { return m_peer; }
    bool isLoggedIn() const { return m_loggedIn; }
    // Closes a connection not logged in yet, whose slot a newer one takes; false, and emits
    // loggedIn(), when its client has logged in meanwhile.
    bool evict();

signals:
    // Emitted once, when the connection has ended for whatever reason.
    void closed();
    // Emitted once, when its client has logged in (at once on an unguarded server).
    void loggedIn();

private:
    void readFrames();
    void answered(const QByteArray &answerFrame);
    void writeProgress();
    void stalled();
    void finish(const QString &why = {});
    void loginTimeUp();
    // After each answer: whether the client logged in with it, or is out of time to.
    void followLogin();
    void releaseBudget();
    // Counts what is left to write of the answer against the answers' budget; false when it
    // is spent.
    bool holdAnswer();
    // The connection's stream: a PlainSocket on plain TCP, a QSslSocket with TLS.
    void write(const QByteArray &bytes);
    void flush();
    qint64 bytesAvailable() const;
    QByteArray read(qint64 max);
    qint64 bytesToWrite() const;

    Services m_services;
    std::unique_ptr<QTcpSocket> m_socket; // TLS
    std::unique_ptr<PlainSocket> m_plain; // plain TCP
    std::shared_ptr<Session> m_session;
    wire::FrameReader m_reader;
    QHostAddress m_peer;
    QString m_peerText;
    QTimer m_stallTimer; // a frame under way, a TLS handshake, or an answer not taken
    QTimer m_idleTimer;
    QTimer m_loginTimer;
    qint64 m_reserved = 0;   // of the requests' budget, for the bytes of the frame now arriving
    qint64 m_answerHeld = 0; // of the answers' budget, for the answer not yet written
    bool m_busy = false;     // a request is with the dispatcher or its answer is being sent
    bool m_loggedIn = false;
    bool m_loginOverdue = false; // the login time ran out while a request was under way
    bool m_open = false;
    bool m_finished = false;
};

} // namespace zav::server
