#pragma once

#include <QCborMap>
#include <QSqlDatabase>
#include <QString>

#include <functional>

#include "accesscontrol.h"
#include "serverclock.h"
#include "serverlog.h"
#include "workerdatabase.h"

namespace zav::server {

struct Provider;

// One client connection's state on the server: the transaction it may hold open across
// requests, and whether the server rolled that transaction back for it. Requests run on the
// database connections of whichever worker serves them; a session that holds a transaction
// is served by the same worker until the transaction ends. Requests are handled here without
// any socket, so the handling can be tested in process as well as end to end.
class Session
{
public:
    Session(quint64 id, const ServerClock &clock, LoginThrottle *throttle = nullptr, const QString &address = {})
        : m_id(id), m_clock(clock), m_access(throttle, address)
    {}
    Session(const Session &) = delete;
    Session &operator=(const Session &) = delete;

    quint64 id() const { return m_id; }
    bool inTransaction() const { return m_inTransaction; }

    // Answers one request; never throws. A failure answers {ok:false, error, code} and is
    // described in failure() for the server's log.
    QCborMap handle(const QCborMap &request, WorkerDatabase &database);
    const RequestFailure &failure() const { return m_failure; }

    // The transaction waited too long for its next request: it is rolled back, and the next
    // request of this session is told so instead of being run.
    void expireTransaction(WorkerDatabase &database);
    // The client is gone: an open transaction is rolled back.
    void end(WorkerDatabase &database);

private:
    QCborMap dispatch(const QCborMap &request, const QString &op);
    QCborMap open(const Provider &provider, const QString &sql);
    QCborMap execute(const Provider &provider, const QString &sql);
    QCborMap apply(const Provider &provider, const QString &sql, const QCborArray &changes, int maxErrors);
    QCborMap clockAnswer() const;
    // Runs body on the connection through which the provider may read or write.
    void runFor(const Provider &provider, const std::function<void(QSqlDatabase &)> &body);
    void begin();
    void commit();
    void rollback();

    // The server's checks of who asks and what he may ask are off (protocol tests only).
    bool unguarded() const;

    quint64 m_id;
    const ServerClock &m_clock;
    AccessControl m_access;
    bool m_inTransaction = false;
    bool m_transactionExpired = false;
    RequestFailure m_failure;
    // Lent for the request being handled.
    WorkerDatabase *m_database = nullptr;
};

} // namespace zav::server
