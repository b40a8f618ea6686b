#pragma once

#include <QCborMap>
#include <QObject>
#include <QThread>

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
    enum class Task { Handle, Expire, End };
    // `answer` is the answer's frame, empty for a task that answers nothing.
    using Finished = std::function<void(const QByteArray &answer, const RequestFailure &failure, bool inTransaction)>;

    Worker(const DbDriver &driver, const ServerSettings &settings, int index);
    ~Worker();
    Worker(const Worker &) = delete;
    Worker &operator=(const Worker &) = delete;

    // Runs the task in the worker's thread; `finished` is then called in that thread.
    void run(quint64 ticket, Task task, std::shared_ptr<Session> session, QCborMap request, Finished finished);
    // Any thread: stops the task `ticket` if it is still running.
    void interrupt(quint64 ticket, Interruption why) { m_database.interrupt(ticket, why); }

private:
    QThread m_thread;
    QObject m_context; // lives in m_thread: queued calls run there
    WorkerDatabase m_database;
};

} // namespace zav::server
