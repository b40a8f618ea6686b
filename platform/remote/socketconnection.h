#pragma once

#include <QCborMap>
#include <QObject>
#include <QString>
#include <QVariant>

#include <memory>
#include <stdexcept>

class QTcpSocket;

namespace zav {

// An error reported by the application server (or by the transport to it). Carries the
// server's message and, where the server gave one, a code such as a unique-key violation.
class RemoteError : public std::runtime_error
{
public:
    explicit RemoteError(const QString &message, const QString &code = QString())
        : std::runtime_error(message.toStdString()), m_message(message), m_code(code)
    {}
    QString message() const { return m_message; }
    QString code() const { return m_code; }

private:
    QString m_message;
    QString m_code;
};

// A connection to one named server object of zav_appserver. Calls are synchronous: each
// request blocks until the server answers, as every user action of the client expects.
class SocketConnection : public QObject
{
    Q_OBJECT
public:
    static constexpr quint16 kDefaultPort = 211;

    explicit SocketConnection(QObject *parent = nullptr);
    ~SocketConnection() override;

    QString serverName() const { return m_serverName; }
    void setServerName(const QString &name) { m_serverName = name; }

    // Setting a non-empty address clears the host and the other way round: at most one of
    // the two is set when the connection opens.
    QString address() const { return m_address; }
    void setAddress(const QString &address);
    QString host() const { return m_host; }
    void setHost(const QString &host);
    quint16 port() const { return m_port; }
    void setPort(quint16 port) { m_port = port; }
    void setTimeoutMs(int ms) { m_timeoutMs = ms; }
    void setUseTls(bool on) { m_useTls = on; }

    void open(); // throws RemoteError
    void close();
    bool isConnected() const;

    // Sends one request (the server object's name is added) and returns the answer map.
    // Throws RemoteError with the server's message when the request failed.
    QCborMap request(QCborMap message);

    // Requests sent so far on this object, answered or not: the cost of a user action is
    // counted in round trips.
    quint64 roundTrips() const { return m_roundTrips; }

    // The late-bound call of a server method without arguments.
    QVariant appServerCall(const QString &method);

    // A server transaction spanning the requests that follow on this connection.
    void beginTransaction();
    void commitTransaction();
    void rollbackTransaction();

signals:
    void connectedChanged(bool connected);

private:
    QCborMap roundTrip(const QCborMap &message);

    QString m_serverName;
    QString m_address;
    QString m_host;
    quint16 m_port = kDefaultPort;
    int m_timeoutMs = 60000;
    bool m_useTls = false;
    std::unique_ptr<QTcpSocket> m_socket;
    quint64 m_roundTrips = 0;
};

// Rolls its transaction back when it goes out of scope without commit().
class RemoteTransaction
{
public:
    explicit RemoteTransaction(SocketConnection *connection) : m_connection(connection)
    {
        m_connection->beginTransaction();
    }
    ~RemoteTransaction()
    {
        if (m_open) {
            try {
                m_connection->rollbackTransaction();
            } catch (...) {
                // the connection is gone: the server rolls back on its own
            }
        }
    }
    RemoteTransaction(const RemoteTransaction &) = delete;
    RemoteTransaction &operator=(const RemoteTransaction &) = delete;
    void commit()
    {
        m_connection->commitTransaction();
        m_open = false;
    }

private:
    SocketConnection *m_connection;
    bool m_open = true;
};

} // namespace zav
