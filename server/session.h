#pragma once

#include <QByteArray>
#include <QCborMap>
#include <QHash>
#include <QList>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

#include "accesscontrol.h"
#include "platform/remote/wire.h"
#include "resultcursor.h"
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
// Before the login a request holds only a login, the clock or the version: a few hundred bytes.
// A larger one from a client not logged in is refused before it is read.
inline constexpr qint64 kMaxFrameBeforeLogin = 16 * 1024;
// The longest SQL text a member's request may hold; the program's longest is a few hundred
// characters, and a text is never cut into tokens before this is known.
inline constexpr qsizetype kMaxMemberSqlText = 64 * 1024;

class Session
{
public:
    Session(quint64 id, const ServerClock &clock, LoginThrottle *throttle = nullptr, const QString &address = {},
            StatementCapture *capture = nullptr)
        : m_id(id), m_clock(clock), m_access(throttle, capture, address)
    {}
    Session(const Session &) = delete;
    Session &operator=(const Session &) = delete;

    quint64 id() const { return m_id; }
    // Whether the client may send requests larger than a login's (kMaxFrameBeforeLogin): he
    // logged in, or the server checks no one. Any thread.
    bool mayAskLarge() const { return m_mayAskLarge.load(std::memory_order_relaxed); }
    bool inTransaction() const { return m_inTransaction; }

    // Answers one request with the answer's frame; never throws. A failure answers
    // {ok:false, error, code} and is described in failure() for the server's log.
    QByteArray handle(const QCborMap &request, WorkerDatabase &database);
    const RequestFailure &failure() const { return m_failure; }

    // The transaction waited too long for its next request, or lasted too long in all: it is
    // rolled back, and the next request of this session is told so instead of being run.
    enum class Expiry { Idle, TooLong };
    void expireTransaction(WorkerDatabase &database, Expiry why);
    // Whether its transaction has written, and so holds SQLite's single write turn. A
    // member's transaction on SQLite begins in the database only at its first write, so that
    // one that only reads never holds the others' saves up. Read by the dispatcher between
    // requests.
    bool holdsWriteTurn() const { return m_inTransaction && m_transactionBegun; }
    // The client is gone: an open transaction is rolled back.
    void end(WorkerDatabase &database);

private:
    // One request, or the requests of a batch in order.
    QByteArray handleOne(const QCborMap &request, WorkerDatabase &database);
    QByteArray handleBatch(const QCborMap &batch, WorkerDatabase &database);
    QByteArray dispatch(const QCborMap &request, const QString &op);
    // What the login query answered: its rows, and the first row's first value.
    struct LoginRows
    {
        int rows = 0;
        QString member;
    };
    QByteArray open(const Provider &provider, const SqlStatement &statement, LoginRows *login = nullptr);
    QCborMap execute(const Provider &provider, const SqlStatement &statement);
    QCborMap apply(const Provider &provider, const SqlStatement &statement, const QCborArray &changes, int maxErrors);
    QCborMap clockAnswer() const;
    // Runs the SELECT on a SQLite connection through a kept prepared statement, and says in
    // `statementText` the text that statement was prepared from.
    std::unique_ptr<SqliteCursor> sqliteCursor(QSqlDatabase &database, const SqlStatement &statement,
                                               QString &statementText);
    // The same on a PostgreSQL connection.
    std::unique_ptr<PostgresCursor> postgresCursor(QSqlDatabase &database, const SqlStatement &statement,
                                                   QString &statementText);
    // The columns of the result of the statement prepared from `statementText`, reading the
    // registry `tables`, described as the client sees them.
    struct ResultDescription
    {
        QList<wire::FieldDef> fields;
        QByteArray signature;        // equal for results of one shape
        QList<ResultColumn> columns; // what it was made from
    };
    const ResultDescription &describe(const QString &statementText, const QStringList &tables,
                                      const QList<ResultColumn> &columns);
    // Puts the columns into the answer: on a shape the connection met before only its id,
    // otherwise the descriptions too, with a new id, which `newShape` returns to be kept
    // once the answer goes out (0 when none).
    void describeInto(wire::FrameWriter &answer, const ResultDescription &description, qint64 &newShape) const;
    // Runs body on the connection through which the provider may read or write.
    void runFor(const Provider &provider, WorkerDatabase::Use use, const std::function<void(QSqlDatabase &)> &body);
    // Every transaction that may write for a member, his own or one the server opens around a
    // single write of his, begins and ends through these: at its end what it did to the record
    // is judged (recordeffect.h) and it commits only when sound; otherwise it is rolled back.
    void beginJudged(QSqlDatabase &database);
    void commitJudged(QSqlDatabase &database);
    void begin();
    // Before a write inside the client's transaction: the database's transaction begins now
    // if it has not yet.
    void writeInTransaction();
    void commit();
    void rollback();

    // The server's checks of who asks and what he may ask are off (protocol tests only).
    bool unguarded() const;

    quint64 m_id;
    const ServerClock &m_clock;
    AccessControl m_access;
    std::atomic<bool> m_mayAskLarge{false};
    bool m_inTransaction = false;
    bool m_transactionBegun = false; // in the database
    std::optional<Expiry> m_transactionExpired;
    RequestFailure m_failure;
    // Result descriptions by SQL text, and the ids of the shapes this connection was sent:
    // a client repeats its texts, and a shape is described to it once.
    QHash<QString, ResultDescription> m_descriptions;
    QHash<QByteArray, qint64> m_shapeIds;
    // Lent for the request being handled.
    WorkerDatabase *m_database = nullptr;
};

} // namespace zav::server
