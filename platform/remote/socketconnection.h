#pragma once

#include <QCborMap>
#include <QCborValue>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QVariant>

#include <functional>
#include <memory>
#include <stdexcept>

#include "transport.h"
#include "wire.h"

namespace zav {

// An error reported by the application server (or by the transport to it). Carries the
// server's message and, where the server gave one, a code such as a unique-key violation.
// Transport errors carry a message for the member and the technical detail apart.
class RemoteError : public std::runtime_error
{
public:
    explicit RemoteError(const QString &message, const QString &code = QString(), const QString &detail = QString())
        : std::runtime_error(message.toStdString()), m_message(message), m_code(code), m_detail(detail)
    {}
    QString message() const { return m_message; }
    QString code() const { return m_code; }
    QString detail() const { return m_detail; }
    // The server could not be reached or the connection fell: nothing the server decided.
    bool isConnectionError() const;

private:
    QString m_message;
    QString m_code;
    QString m_detail;
};

// What a batch's requests were answered, in order: each answer's map and, for a query, its
// rows and columns. Only the requests up to the first that failed are answered.
struct BatchAnswers
{
    struct Answer
    {
        QCborMap answer;
        QList<QList<QVariant>> rows;
        QList<wire::FieldDef> fields;
    };
    QList<Answer> answers;
    qsizetype failed = -1; // the place of the request that failed, if one did

    bool succeeded() const { return failed < 0; }
    // The failure's error, as a request sent alone would have thrown it.
    RemoteError error() const;
    void throwIfFailed() const
    {
        if (!succeeded())
            throw error();
    }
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
    // TLS: the server's certificate must chain to the PEM certificates `authoritiesPem` (empty:
    // the system's store) and name the host or address connected to; otherwise the connection
    // is refused.
    void setTls(bool on, const QByteArray &authoritiesPem = {});
    // Where TLS connections come from (not owned); by default the plugin zav_transport, loaded
    // on the first connection over TLS and kept. Plain TCP needs no plugin.
    void setTransportFactory(TransportFactory *factory) { m_transportFactory = factory; }

    // Throws RemoteError. May run on another thread while nothing else uses the connection.
    void open();
    void close();
    bool isConnected() const;

    // Sends one request (the server object's name is added) and returns the answer map.
    // Throws RemoteError with the server's message when the request failed. A connection
    // found lost before the request is sent is opened again once, with the same settings;
    // not while a transaction is open, which the server has rolled back: that is reported
    // as lost (code TransactionLost), never replayed.
    // Given `rows`, the answer's rows are decoded straight into it rather than into the map.
    QCborMap request(QCborMap message, QList<QList<QVariant>> *rows = nullptr);
    // The same for the request a dataset makes most, an open or execute (`operation`) of
    // `sql` on the named provider, written straight into its frame. Given `fields`, it gets
    // the answer's column descriptions, decoded once per shape on this connection, and the
    // answer holds them only when the server sent them.
    QCborMap query(const QString &operation, const QString &provider, const QString &sql,
                   QList<QList<QVariant>> *rows = nullptr, QList<wire::FieldDef> *fields = nullptr);

    // Sends the requests (maps as request() takes them) in one frame, answered in one: a
    // single round trip. The server runs them in order and stops at the first that fails; a
    // transaction begun in the batch is then rolled back. Throws only when the batch itself
    // could not be sent or answered; a request's failure is in the answers.
    BatchAnswers batch(const QList<QCborMap> &requests);

    // The late-bound call of a server method without arguments.
    QVariant appServerCall(const QString &method);

    // Requests sent on this connection so far: every user action is a chain of them, so
    // their number is what an action costs.
    qint64 roundTrips() const { return m_roundTrips; }

    // A server transaction spanning the requests that follow on this connection.
    void beginTransaction();
    void commitTransaction();
    void rollbackTransaction();
    bool inTransaction() const { return m_inTransaction; }
    // Runs right after the connection was opened again by a request (e.g. to log in again on
    // the server's fresh session), before that request goes on.
    void setReopenedHook(std::function<void()> hook) { m_reopened = std::move(hook); }

signals:
    void connectedChanged(bool connected);

private:
    // Sends one request's frame, the connection opened again first when found lost, and
    // returns the answer of a request that succeeded.
    QCborMap exchange(const QByteArray &frame, QList<QList<QVariant>> *rows, QList<wire::FieldDef> *fields = nullptr);
    // Opens the connection again when found lost between requests (not inside a transaction).
    void reopenIfLost();
    // Given `body`, the answer's frame is left undecoded there and the map returned is empty.
    QCborMap roundTrip(const QByteArray &frame, QList<QList<QVariant>> *rows, QByteArray *body = nullptr);
    // Gives an answer with rows its shape's column descriptions, sent by the server only the
    // first time this connection met the shape: decoded into `fields` when given, otherwise
    // into the answer ("fields").
    void resolveShape(QCborMap &answer, QList<wire::FieldDef> *fields);
    bool isLost();
    void connectSocket();

    QString m_serverName;
    QString m_address;
    QString m_host;
    quint16 m_port = kDefaultPort;
    int m_timeoutMs = 60000;
    bool m_useTls = false;
    TransportFactory *m_transportFactory = nullptr;
    QByteArray m_authoritiesPem;
    bool m_inTransaction = false;
    std::function<void()> m_reopened;
    qint64 m_roundTrips = 0;
    std::unique_ptr<Transport> m_socket;
    // The shapes the server described on this connection, by id, as sent and decoded; a new
    // connection starts without any.
    struct Shape
    {
        QCborValue described;
        QList<wire::FieldDef> fields;
    };
    QHash<qint64, Shape> m_shapes;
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
