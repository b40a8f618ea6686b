#include "dispatcher.h"

#include "answersender.h"
#include "platform/remote/wire.h"
#include "serverobjects.h"
#include "session.h"
#include "worker.h"

namespace zav::server {

namespace {

constexpr int kWatchIntervalMs = 500;
// PostgreSQL stops a statement at statement_timeout by itself; the dispatcher steps in only
// when that did not happen (a client's text may change the setting for its own session).
constexpr int kGraceMs = 2000;

// Whether a request may write: on SQLite such requests take their turn.
bool requestWrites(const QCborMap &request)
{
    const QString op = request.value(QLatin1String("op")).toString();
    if (op == wire::op::Begin || op == wire::op::Apply)
        return true;
    if (op != wire::op::Execute)
        return false;
    const ServerObject *object = findServerObject(request.value(QLatin1String("object")).toString());
    const Provider *provider = object ? object->provider(request.value(QLatin1String("provider")).toString()) : nullptr;
    return provider && provider->kind == Provider::Kind::ReadWrite;
}

QByteArray busyAnswer()
{
    return wire::encodeFrame(
        QCborMap{{QLatin1String("ok"), false},
                 {QLatin1String("error"),
                  QStringLiteral("O servidor está ocupado e não pôde atender o pedido a tempo. Tente de novo em "
                                 "instantes.")},
                 {QLatin1String("code"), QStringLiteral("limit")}});
}

} // namespace

Dispatcher::Dispatcher(const DbDriver &driver, const ServerSettings &settings, QObject *parent)
    : QObject(parent), m_driver(driver), m_settings(settings)
{
    m_workers.resize(size_t(qMax(1, settings.workers)));
    for (size_t i = 0; i < m_workers.size(); ++i)
        m_workers[i].worker = std::make_unique<Worker>(driver, settings, int(i) + 1);
    m_watchdog.setInterval(kWatchIntervalMs);
    connect(&m_watchdog, &QTimer::timeout, this, &Dispatcher::watch);
    m_watchdog.start();
}

Dispatcher::~Dispatcher()
{
    // Each worker finishes what it runs and closes its connections before its thread ends.
    for (Slot &slot : m_workers)
        slot.worker.reset();
}

void Dispatcher::submit(const std::shared_ptr<Session> &session, const QCborMap &request, Done done, qintptr socket)
{
    Job job;
    job.kind = Kind::Request;
    job.session = session;
    job.request = request;
    job.done = std::move(done);
    job.socket = socket;
    job.begins = request.value(QLatin1String("op")).toString() == wire::op::Begin;
    job.writes = m_driver.backend() == Backend::SQLite && requestWrites(request);
    enqueue(std::move(job));
}

void Dispatcher::abandon(const std::shared_ptr<Session> &session)
{
    for (auto it = m_queue.begin(); it != m_queue.end();)
        it = it->session == session && it->kind == Kind::Request ? m_queue.erase(it) : std::next(it);
    for (Slot &slot : m_workers)
        if (slot.runningTicket != 0 && slot.running.session == session) {
            slot.abandoned = true;
            slot.worker->interrupt(slot.runningTicket, Interruption::ClientGone);
        }
    for (Slot &slot : m_workers)
        if (slot.pinned == session) {
            Job end;
            end.kind = Kind::EndSession;
            end.session = session;
            enqueue(std::move(end));
            return;
        }
}

void Dispatcher::enqueue(Job job)
{
    job.ticket = ++m_nextTicket;
    job.queued.start();
    m_queue.push_back(std::move(job));
    schedule();
}

int Dispatcher::pinnedCount() const
{
    int count = 0;
    for (const Slot &slot : m_workers)
        count += slot.pinned ? 1 : 0;
    return count;
}

bool Dispatcher::mayStart(const Job &job, int index) const
{
    const Slot &slot = m_workers[size_t(index)];
    if (slot.runningTicket != 0)
        return false;
    const bool ownWorker = slot.pinned == job.session;
    if (!ownWorker) {
        if (slot.pinned)
            return false;
        for (const Slot &other : m_workers)
            if (other.pinned == job.session)
                return false; // it must wait for the worker that holds its transaction
    }
    // One worker always stays free of transactions, so that the others' requests go on.
    if (job.begins && !ownWorker && pinnedCount() >= qMax(1, workerCount() - 1))
        return false;
    if (job.writes && m_writer && m_writer != job.session.get())
        return false;
    return true;
}

void Dispatcher::schedule()
{
    for (auto it = m_queue.begin(); it != m_queue.end();) {
        // The worker that served this session last if it is free, otherwise the one idle the
        // longest, so that the other sessions' own workers stay theirs.
        const quint64 sessionId = it->session->id();
        int chosen = -1;
        for (int i = 0; i < workerCount() && chosen < 0; ++i)
            if (m_workers[size_t(i)].lastSession == sessionId && mayStart(*it, i))
                chosen = i;
        for (int i = 0; i < workerCount(); ++i)
            if ((chosen < 0 || (m_workers[size_t(chosen)].lastSession != sessionId &&
                                m_workers[size_t(i)].lastStart < m_workers[size_t(chosen)].lastStart)) &&
                mayStart(*it, i))
                chosen = i;
        if (chosen < 0) {
            ++it;
            continue;
        }
        Job job = std::move(*it);
        it = m_queue.erase(it);
        start(chosen, std::move(job));
    }
}

void Dispatcher::start(int index, Job job)
{
    Slot &slot = m_workers[size_t(index)];
    if (job.writes)
        m_writer = job.session.get();
    slot.runningTicket = job.ticket;
    slot.lastSession = job.session->id();
    slot.lastStart = ++m_starts;
    slot.stopped = false;
    slot.abandoned = false;
    slot.started.start();
    const Worker::Task task = job.kind == Kind::Request             ? Worker::Task::Handle
                              : job.kind == Kind::ExpireTransaction ? Worker::Task::Expire
                                                                    : Worker::Task::End;
    const quint64 ticket = job.ticket;
    std::shared_ptr<Session> session = job.session;
    QCborMap request = job.request;
    // Taken now, while the connection is surely open: its job would be gone otherwise.
    const int lent = job.kind == Kind::Request ? lendSocket(job.socket) : -1;
    slot.running = std::move(job);
    slot.worker->run(
        ticket, task, std::move(session), std::move(request),
        [this, index, ticket, lent](const QByteArray &answer, const RequestFailure &failure, bool inTransaction) {
            // In the worker's thread: the answer goes out now; the main thread learns of it
            // and writes whatever the socket did not take.
            const qsizetype sent = sendAndReturn(lent, answer);
            const QByteArray rest = sent > 0 ? answer.mid(sent) : answer;
            QMetaObject::invokeMethod(
                this, [=, this] { finished(index, ticket, rest, failure, inTransaction); }, Qt::QueuedConnection);
        });
}

void Dispatcher::finished(int index, quint64 ticket, const QByteArray &answer, const RequestFailure &failure,
                          bool inTransaction)
{
    Slot &slot = m_workers[size_t(index)];
    if (slot.runningTicket != ticket)
        return;
    Job job = std::move(slot.running);
    slot.running = Job();
    slot.runningTicket = 0;
    if (inTransaction) {
        slot.pinned = job.session;
        slot.idleSince.start();
        if (m_driver.backend() == Backend::SQLite)
            m_writer = job.session.get(); // its transaction holds the write lock
    } else {
        if (slot.pinned == job.session)
            slot.pinned.reset();
        if (m_writer == job.session.get())
            m_writer = nullptr;
    }
    if (slot.abandoned && inTransaction) {
        Job end;
        end.kind = Kind::EndSession;
        end.session = job.session;
        enqueue(std::move(end));
    } else if (job.done && !slot.abandoned) {
        job.done(answer, failure);
    }
    schedule();
}

void Dispatcher::watch()
{
    const qint64 limitMs = qint64(m_settings.statementTimeoutSeconds) * 1000;
    for (Slot &slot : m_workers) {
        if (slot.runningTicket != 0 && !slot.stopped && slot.started.elapsed() > limitMs + kGraceMs) {
            slot.stopped = true;
            slot.worker->interrupt(slot.runningTicket, Interruption::TimeLimit);
        }
    }
    // Requests that waited for a worker as long as one may run are answered at once.
    for (auto it = m_queue.begin(); it != m_queue.end();) {
        if (it->kind == Kind::Request && it->queued.elapsed() > limitMs) {
            Job job = std::move(*it);
            it = m_queue.erase(it);
            const QString op = job.request.value(QLatin1String("op")).toString();
            if (job.done)
                job.done(busyAnswer(),
                         RequestFailure{
                             wire::op::isKnown(op) ? op : QString(), {}, {}, QStringLiteral("no worker free in time")});
        } else {
            ++it;
        }
    }
    const qint64 idleLimitMs = qint64(m_settings.idleTransactionSeconds) * 1000;
    for (Slot &slot : m_workers) {
        if (!slot.pinned || slot.runningTicket != 0 || slot.idleSince.elapsed() <= idleLimitMs)
            continue;
        bool queued = false;
        for (const Job &job : m_queue)
            queued = queued || job.session == slot.pinned;
        if (queued)
            continue; // its next request is about to run
        Job expire;
        expire.kind = Kind::ExpireTransaction;
        expire.session = slot.pinned;
        enqueue(std::move(expire));
    }
}

} // namespace zav::server
