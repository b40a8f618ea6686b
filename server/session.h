#pragma once

#include <QCborMap>
#include <QSqlDatabase>
#include <QString>

#include <functional>

#include "dbdriver.h"
#include "serverclock.h"

namespace zav::server {

struct Provider;

// One client connection's view of the server: its own database connection, the
// transaction it may hold open across requests, and a second, read-only connection that
// serves read-only providers outside that transaction. Requests are handled here without any
// socket, so the handling can be tested in process as well as end to end.
class Session
{
public:
    Session(const DbDriver &driver, const ServerClock &clock, QString connectionName);
    ~Session();
    Session(const Session &) = delete;
    Session &operator=(const Session &) = delete;

    // Answers one request; never throws. A failure answers {ok:false, error, code} and is
    // described in failureLog() for the server's log (without SQL text or values).
    QCborMap handle(const QCborMap &request);
    QString failureLog() const { return m_failureLog; }

private:
    QCborMap open(const Provider &provider, const QString &sql);
    QCborMap execute(const Provider &provider, const QString &sql);
    QCborMap apply(const Provider &provider, const QString &sql, const QCborArray &changes, int maxErrors);
    QCborMap clockAnswer() const;
    QSqlDatabase &db();
    QSqlDatabase &readOnlyDb();
    // Runs body on the connection through which the provider may read or write.
    void runFor(const Provider &provider, const std::function<void(QSqlDatabase &)> &body);
    void begin();
    void commit();
    void rollback();

    const DbDriver &m_driver;
    const ServerClock &m_clock;
    QString m_connectionName;
    QString m_readOnlyConnectionName;
    QSqlDatabase m_db;
    QSqlDatabase m_readOnlyDb;
    bool m_inTransaction = false;
    QString m_failureLog;
};

} // namespace zav::server
