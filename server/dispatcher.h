#pragma once

#include <QCborMap>
#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

#include "dbdriver.h"
#include "serverlog.h"
#include "serversettings.h"

namespace zav::server {

class Session;
class Worker;

// Runs clients' requests on a fixed pool of worker threads, each with its own database
// connections, so that the number of clients bounds neither threads nor database
// connections. Lives in the main thread.
//
// - A session that holds a transaction keeps its worker (and so its database connection)
//   until the transaction ends; one worker always stays free for the others.
// - On SQLite, writes wait their turn here, one session at a time, instead of inside the
//   database, where they would fail with "database is locked" or tie up workers.
// - A request that runs past the time limit is stopped; one that waits in the queue past it
//   (or, for a write, past the time a transaction may last) is answered that the server is
//   busy; a transaction idle past its limit, or lasting past its bound, is rolled back.
// - On SQLite a member's transaction takes the write turn at its first write, not at its
//   begin, and holds it until it ends.
class Dispatcher : public QObject
{
    Q_OBJECT
public:
    // `answerFrame` is what is left to write of the answer: all of it, or nothing when the
    // worker sent it on the request's socket.
    using Done = std::function<void(const QByteArray &answerFrame, const RequestFailure &failure)>;

    Dispatcher(const DbDriver &driver, const ServerSettings &settings, QObject *parent = nullptr);
    ~Dispatcher() override;

    // Queues one request of the session; `done` is called in the main thread with the answer.
    // A session has at most one request queued or running at a time.
    // With the descriptor of a plain TCP `socket`, the worker sends the answer itself as soon
    // as it is made; with `workerMayRead` it may go on with the client's next requests read
    // from the socket itself (the caller then reads nothing from it until `done`). Abandon the
    // session before the socket closes.
    void submit(const std::shared_ptr<Session> &session, const QCborMap &request, Done done, qintptr socket = -1,
                bool workerMayRead = false);
    // The session's client is gone: its running request is stopped and an open transaction
    // rolled back.
    void abandon(const std::shared_ptr<Session> &session);

    int workerCount() const { return int(m_workers.size()); }

private:
    enum class Kind { Request, ExpireTransaction, OverrunTransaction, EndSession };
    struct Job
    {
        quint64 ticket = 0;
        Kind kind = Kind::Request;
        std::shared_ptr<Session> session;
        QCborMap request;
        Done done;
        qintptr socket = -1;
        bool workerMayRead = false;
        bool writes = false;
        bool begins = false;
        QElapsedTimer queued;
        // Set when its client has left: the worker takes no further request of it.
        std::shared_ptr<std::atomic<bool>> gone;
    };
    struct Slot
    {
        std::unique_ptr<Worker> worker;
        quint64 runningTicket = 0;
        Job running;
        bool stopped = false;
        bool abandoned = false; // its client left while it ran
        QElapsedTimer started;
        // When the request the worker runs now began (steady clock, ms): the worker moves it
        // on as it takes a client's next requests itself.
        std::shared_ptr<std::atomic<qint64>> requestStartedMs = std::make_shared<std::atomic<qint64>>(0);
        std::shared_ptr<Session> pinned; // holds a transaction on this worker
        QElapsedTimer pinnedSince;       // when the transaction began
        bool overrunQueued = false;
        QElapsedTimer idleSince;
        // The session it served last, and when (in jobs started): a session goes back to its
        // own worker, whose connections then need no putting back for another client.
        quint64 lastSession = 0;
        quint64 lastStart = 0;
    };

    void enqueue(Job job, bool first = false);
    // Ends the transactions idle or lasting past their limits.
    void expireTransactions();
    void schedule();
    bool mayStart(const Job &job, int slot) const;
    void start(int slot, Job job);
    void finished(int slot, quint64 ticket, const QByteArray &answer, const RequestFailure &failure,
                  bool inTransaction);
    // In a worker's thread: takes the client's next request from `lent` if it arrives soon,
    // whole, and may run without the dispatcher's turn-taking (and, from a client not logged
    // in, is no larger than a login).
    bool takeNextRequest(int lent, const std::atomic<bool> &gone, bool mayAskLarge, QCborMap &next) const;
    void watch();
    int pinnedCount() const;

    const DbDriver &m_driver;
    const ServerSettings &m_settings;
    std::vector<Slot> m_workers;
    std::deque<Job> m_queue;
    // SQLite: the session whose write is running or whose transaction is open.
    Session *m_writer = nullptr;
    quint64 m_nextTicket = 0;
    quint64 m_starts = 0;
    QTimer m_watchdog;
    // Whether requests wait for a worker: then no worker keeps its client.
    std::atomic<bool> m_waiting{false};
};

} // namespace zav::server
