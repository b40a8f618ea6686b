#pragma once

#include <QCborArray>
#include <QCborMap>
#include <QTcpServer>
#include <QTcpSocket>

#include <atomic>
#include <thread>

#include "platform/remote/wire.h"

namespace zav::test {

// Stands between a client and the application server and, once armed, lets through one
// request of the given operation, waits for the server's answer (so the server has done
// what was asked) and then drops the client's connection instead of passing the answer on:
// the client's write is done, and the client cannot know it. Everything else passes as it
// is. It serves one connection at a time, on a thread of its own, since the client blocks on
// its sockets.
class AnswerDropper
{
public:
    explicit AnswerDropper(quint16 serverPort) : m_serverPort(serverPort)
    {
        m_thread = std::thread([this] { run(); });
        while (m_port.load() == 0)
            std::this_thread::yield();
    }
    ~AnswerDropper()
    {
        m_stop = true;
        m_thread.join();
    }
    AnswerDropper(const AnswerDropper &) = delete;
    AnswerDropper &operator=(const AnswerDropper &) = delete;

    quint16 port() const { return m_port.load(); }
    // The next request whose "op" is `operation`, or the next batch holding one, loses its
    // answer.
    void dropAnswerTo(const char *operation) { m_operation.store(operation); }
    bool dropped() const { return m_dropped.load(); }
    // While unreachable, every new connection is closed as soon as it is made.
    void setReachable(bool reachable) { m_reachable = reachable; }

private:
    static bool carries(const QCborMap &request, QLatin1String operation)
    {
        const QString op = request.value(QLatin1String("op")).toString();
        if (op != QLatin1String("batch"))
            return op == operation;
        const QCborArray requests = request.value(QLatin1String("requests")).toArray();
        for (const QCborValue &one : requests)
            if (one.toMap().value(QLatin1String("op")).toString() == operation)
                return true;
        return false;
    }

    void run()
    {
        QTcpServer listener;
        listener.listen(QHostAddress::LocalHost, 0);
        m_port = listener.serverPort();
        while (!m_stop) {
            if (!listener.waitForNewConnection(20))
                continue;
            QTcpSocket *client = listener.nextPendingConnection();
            if (m_reachable)
                relay(*client);
            client->abort();
            delete client;
        }
    }

    void relay(QTcpSocket &client)
    {
        QTcpSocket server;
        server.connectToHost(QHostAddress::LocalHost, m_serverPort);
        if (!server.waitForConnected(5000))
            return;
        wire::FrameReader requests;
        bool dropNextAnswer = false;
        while (!m_stop && client.state() == QAbstractSocket::ConnectedState &&
               server.state() == QAbstractSocket::ConnectedState) {
            if (client.waitForReadyRead(5) || client.bytesAvailable() > 0) {
                const QByteArray bytes = client.readAll();
                server.write(bytes);
                server.flush();
                requests.append(bytes);
                QCborMap request;
                while (requests.next(request) == wire::FrameReader::Status::Frame) {
                    const char *armed = m_operation.load();
                    if (armed && carries(request, QLatin1String(armed))) {
                        dropNextAnswer = true;
                        m_operation.store(nullptr);
                    }
                }
            }
            if (server.waitForReadyRead(5) || server.bytesAvailable() > 0) {
                const QByteArray answer = server.readAll();
                if (dropNextAnswer) {
                    m_dropped = true;
                    return; // the client's connection falls with the answer unsent
                }
                client.write(answer);
                client.flush();
            }
        }
    }

    quint16 m_serverPort;
    std::atomic<quint16> m_port{0};
    std::atomic<const char *> m_operation{nullptr};
    std::atomic<bool> m_dropped{false};
    std::atomic<bool> m_reachable{true};
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

} // namespace zav::test
