#pragma once

#include <QCborMap>
#include <QObject>
#include <QThread>

#include <atomic>
#include <functional>
#include <memory>

#include "serverlog.h"
#include "workerdatabase.h"

namespace zav::server {

class Session;

// One thread of the dispatcher's pool and the database connections it owns.
class Worker
{
public:
    // Expire: the transaction waited too long for its next request; Overrun: it lasted too
    // long in all.
    enum class Task { Handle, Expire, Overrun, End };
    // `answer` is the answer's frame, empty for a task that answers nothing. Returning true
    // with `next` set runs that request of the same session next, in the same task.
    using Finished = std::function<bool(const QByteArray &answer, const RequestFailure &failure, bool inTransaction,
                                        QCborMap &next)>;

    Worker(const DbDriver &driver, const ServerSettings &settings, int index);
    ~Worker();
    Worker(const Worker &) = delete;
    Worker &operator=(const Worker &) = delete;

    // Runs the task in the worker's thread; `finished` is then called in that thread. Once
    // `gone` is set, a next request is not run: it is answered with nothing.
    void run(quint64 ticket, Task task, std::shared_ptr<Session> session, QCborMap request, Finished finished,
             std::shared_ptr<const std::atomic<bool>> gone = {});
    // Any thread: stops the task `ticket` if it is still running.
    void interrupt(quint64 ticket, Interruption why) { m_database.interrupt(ticket, why); }

private:
    QThread m_thread;
    QObject m_context; // lives in m_thread: queued calls run there
    WorkerDatabase m_database;
};

} // namespace zav::server
