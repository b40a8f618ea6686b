#pragma once

#include <QHash>
#include <QSslCertificate>
#include <QSslKey>
#include <QTcpServer>

#include "accesscontrol.h"
#include "clientconnection.h"
#include "connectionsbeforelogin.h"
#include "dbdriver.h"
#include "dispatcher.h"
#include "serverlog.h"
#include "serversettings.h"

namespace zav::server {

// Accepts client connections and serves them all from the main thread's event loop; their
// requests run on the dispatcher's workers (which may read a plain TCP client's next requests
// themselves). Connections not logged in yet have slots of their own, in all and from one
// address: when those, or all the server's slots, are taken, a new connection takes the slot
// of the oldest connection not logged in from the address that holds the most. Only when every
// slot is a logged-in member's, or an address holds its cap of connections, is a new
// connection told so in a refusal frame and closed, and the server goes on; when the process
// runs out of descriptors, accepting pauses briefly and resumes.
class Listener : public QTcpServer
{
    Q_OBJECT
public:
    Listener(const DbDriver &driver, const ServerClock &clock, const ServerSettings &settings,
             QObject *parent = nullptr);
    ~Listener() override;
    void setTls(const QSslCertificate &certificate, const QSslKey &key);

    int connectionCount() const { return m_connectionCount; }

protected:
    void incomingConnection(qintptr socketDescriptor) override;

private:
    void refuse(qintptr socketDescriptor, const QString &message, const QString &why);
    // Frees a slot for a new connection from `address` if one not logged in holds it; false
    // when every slot that counts is a logged-in member's.
    bool makeRoomBeforeLogin(const QString &address);
    void acceptFailed(QAbstractSocket::SocketError error);

    const ServerSettings &m_settings;
    const ServerClock &m_clock;
    ServerLog m_log;
    Dispatcher m_dispatcher;
    MemoryBudget m_requestBudget;
    MemoryBudget m_answerBudget;
    LoginThrottle m_loginThrottle;
    StatementCapture m_statementCapture;
    QSslCertificate m_certificate;
    QSslKey m_key;
    int m_maxConnections;
    int m_maxBeforeLogin;
    ConnectionsBeforeLogin m_beforeLogin;
    int m_connectionCount = 0;
    int m_refusing = 0;
    QHash<QString, int> m_perAddress;
    quint64 m_nextId = 0;
};

} // namespace zav::server
