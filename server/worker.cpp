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

void Worker::run(quint64 ticket, Task task, std::shared_ptr<Session> session, QCborMap request, Finished finished)
{
    QMetaObject::invokeMethod(
        &m_context,
        [this, ticket, task, session = std::move(session), request = std::move(request),
         finished = std::move(finished)] {
            QByteArray answer;
            RequestFailure failure;
            m_database.beginRequest(ticket, session->id());
            try {
                switch (task) {
                case Task::Handle:
                    answer = session->handle(request, m_database);
                    failure = session->failure();
                    break;
                case Task::Expire:
                    session->expireTransaction(m_database);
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
            finished(answer, failure, session->inTransaction());
        },
        Qt::QueuedConnection);
}

} // namespace zav::server
