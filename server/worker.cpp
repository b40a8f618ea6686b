#include "worker.h"

#include "session.h"

namespace zav::server {

Worker::Worker(const DbDriver &driver, const ServerSettings &settings, int index)
    : m_database(driver, settings, QStringLiteral("zav-worker-%1").arg(index))
{
    m_thread.setObjectName(QStringLiteral("zav-worker-%1").arg(index));
    m_context.moveToThread(&m_thread);
    m_thread.start();
}

Worker::~Worker()
{
    // Connections close in the thread that opened them.
    QMetaObject::invokeMethod(
        &m_context, [this] { m_database.closeAll(); }, Qt::BlockingQueuedConnection);
    m_thread.quit();
    m_thread.wait();
}

void Worker::run(quint64 ticket, Task task, std::shared_ptr<Session> session, QCborMap request, Finished finished,
                 std::shared_ptr<const std::atomic<bool>> gone)
{
    QMetaObject::invokeMethod(
        &m_context,
        [this, ticket, task, session = std::move(session), request = std::move(request), finished = std::move(finished),
         gone = std::move(gone)]() mutable {
            for (bool first = true;; first = false) {
                QByteArray answer;
                RequestFailure failure;
                m_database.beginRequest(ticket, session->id());
                // A client that left after its next request was taken: asked only now, after
                // the request is named for interrupt(), so that no leaving goes unnoticed.
                const bool skip = !first && gone && gone->load();
                try {
                    switch (task) {
                    case Task::Handle:
                        if (skip)
                            break;
                        answer = session->handle(request, m_database);
                        failure = session->failure();
                        break;
                    case Task::Expire:
                        session->expireTransaction(m_database, Session::Expiry::Idle);
                        break;
                    case Task::Overrun:
                        session->expireTransaction(m_database, Session::Expiry::TooLong);
                        break;
                    case Task::End:
                        session->end(m_database);
                        break;
                    }
                } catch (const std::exception &) {
                    // Only Expire and End get here, when the connection cannot be had: the
                    // database ends a transaction whose connection is gone by itself.
                }
                m_database.endRequest(session->inTransaction());
                QCborMap next;
                if (!finished(answer, failure, session->inTransaction(), next) || task != Task::Handle)
                    return;
                request = std::move(next);
            }
        },
        Qt::QueuedConnection);
}

} // namespace zav::server
