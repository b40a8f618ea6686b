#include "dispatcher.h"

#include "answersender.h"
#include "platform/remote/wire.h"
#include "serverobjects.h"
#include "session.h"
#include "worker.h"

#include <QCborArray>
#include <QtEndian>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <ctime>

namespace zav::server {

namespace {

constexpr int kWatchIntervalMs = 500;
// PostgreSQL stops a statement at statement_timeout by itself; the dispatcher steps in only
// when that did not happen (a client's text may change the setting for its own session).
constexpr int kGraceMs = 2000;
// A worker that has answered a plain TCP client waits this long for the client's next request
// and takes it itself, for at most so many requests in a row, while no other request waits for
// a worker: a client that asks again at once keeps its worker without a turn through the main
// thread; one that does not gives it back after this short wait.
constexpr long kNextRequestWaitNs = 1'000'000;
constexpr int kMaxRequestsKept = 32;
// Larger requests are read the usual way, within the connections' memory budget.
constexpr qint64 kMaxKeptFrameBytes = 64 * 1024;
constexpr qsizetype kUsualRequestBytes = 4096;

qint64 steadyMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Whether a request may write: on SQLite such requests take their turn. A member's `begin`
// writes nothing yet; on an unguarded server the transaction begins in the database at once.
bool requestWrites(const QCborMap &request, bool beginWrites)
{
    const QString op = request.value(QLatin1String("op")).toString();
    if (op == wire::op::Apply || (beginWrites && op == wire::op::Begin))
        return true;
    if (op != wire::op::Execute)
        return false;
    const ServerObject *object = findServerObject(request.value(QLatin1String("object")).toString());
    const Provider *provider = object ? object->provider(request.value(QLatin1String("provider")).toString()) : nullptr;
    return provider && provider->kind == Provider::Kind::ReadWrite;
}

// Whether the request, or any request of its batch, passes `test`.
template <typename Test> bool anyRequest(const QCborMap &request, Test test)
{
    if (request.value(QLatin1String("op")).toString() != wire::op::Batch)
        return test(request);
    const QCborArray requests = request.value(QLatin1String("requests")).toArray();
    for (const QCborValue &one : requests)
        if (test(one.toMap()))
            return true;
    return false;
}

bool requestBegins(const QCborMap &request)
{
    return request.value(QLatin1String("op")).toString() == wire::op::Begin;
}

QByteArray busyAnswer()
{
    return wire::encodeFrame(
        QCborMap{{QLatin1String("ok"), false},
                 {QLatin1String("error"),
                  QStringLiteral("O servidor está ocupado e não pôde atender o pedido a tempo. Tente de novo em "
                                 "instantes.")},
                 {QLatin1String("code"), wire::code::Limit}});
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

void Dispatcher::submit(const std::shared_ptr<Session> &session, const QCborMap &request, Done done, qintptr socket,
                        bool workerMayRead)
{
    Job job;
    job.kind = Kind::Request;
    job.session = session;
    job.request = request;
    job.done = std::move(done);
    job.socket = socket;
    job.workerMayRead = socket >= 0 && workerMayRead;
    job.gone = std::make_shared<std::atomic<bool>>(false);
    job.begins = anyRequest(request, requestBegins);
    job.writes = m_driver.backend() == Backend::SQLite && anyRequest(request, [this](const QCborMap &one) {
                     return requestWrites(one, m_settings.unguardedSessions);
                 });
    enqueue(std::move(job));
}

void Dispatcher::abandon(const std::shared_ptr<Session> &session)
{
    for (auto it = m_queue.begin(); it != m_queue.end();)
        it = it->session == session && it->kind == Kind::Request ? m_queue.erase(it) : std::next(it);
    for (Slot &slot : m_workers)
        if (slot.runningTicket != 0 && slot.running.session == session) {
            slot.abandoned = true;
            if (slot.running.gone)
                *slot.running.gone = true;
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

void Dispatcher::enqueue(Job job, bool first)
{
    job.ticket = ++m_nextTicket;
    job.queued.start();
    if (first)
        m_queue.push_front(std::move(job));
    else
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
    m_waiting = !m_queue.empty();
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
    const Worker::Task task = job.kind == Kind::Request              ? Worker::Task::Handle
                              : job.kind == Kind::ExpireTransaction  ? Worker::Task::Expire
                              : job.kind == Kind::OverrunTransaction ? Worker::Task::Overrun
                                                                     : Worker::Task::End;
    const quint64 ticket = job.ticket;
    std::shared_ptr<Session> session = job.session;
    const Session *asker = session.get(); // kept alive by the running job
    QCborMap request = job.request;
    // Taken now, while the connection is surely open: its job would be gone otherwise.
    const int lent = job.kind == Kind::Request ? lendSocket(job.socket) : -1;
    slot.running = std::move(job);
    slot.requestStartedMs->store(steadyMs());
    auto kept = std::make_shared<int>(0);
    slot.worker->run(
        ticket, task, std::move(session), std::move(request),
        [this, index, ticket, lent, kept, asker, mayRead = slot.running.workerMayRead, started = slot.requestStartedMs,
         gone = slot.running.gone](const QByteArray &answer, const RequestFailure &failure, bool inTransaction,
                                   QCborMap &next) {
            // In the worker's thread: the answer goes out now.
            const qsizetype sent = sendNow(lent, answer);
            // A client whose answer went out whole and who asks again at once keeps the worker
            // (its connection reads nothing meanwhile); the main thread hears of it at the end.
            // A failure goes to the main thread's log at once.
            if (mayRead && lent >= 0 && sent == answer.size() && failure.isEmpty() && !inTransaction &&
                *kept < kMaxRequestsKept && takeNextRequest(lent, *gone, asker->mayAskLarge(), next)) {
                ++*kept;
                started->store(steadyMs());
                return true;
            }
            if (lent >= 0)
                ::close(lent);
            const QByteArray rest = sent > 0 ? answer.mid(sent) : answer;
            QMetaObject::invokeMethod(
                this, [=, this] { finished(index, ticket, rest, failure, inTransaction); }, Qt::QueuedConnection);
            return false;
        },
        slot.running.gone);
}

bool Dispatcher::takeNextRequest(int lent, const std::atomic<bool> &gone, bool mayAskLarge, QCborMap &next) const
{
    if (m_waiting.load() || gone.load())
        return false;
    pollfd watched{lent, POLLIN | POLLRDHUP, 0};
    const timespec wait{0, kNextRequestWaitNs};
    if (::ppoll(&watched, 1, &wait, nullptr) != 1 || (watched.revents & (POLLRDHUP | POLLHUP | POLLERR)) ||
        !(watched.revents & POLLIN))
        return false; // silent, or gone: the main thread finds out which
    if (m_waiting.load() || gone.load())
        return false;
    // Only a whole frame already in the socket is taken: it is looked at in place, and
    // anything else (a frame still arriving, a large or broken one) stays for the main
    // thread, which reads it with its limits and answers as it always does.
    // One look covers a usual request whole; a larger one is looked at again, whole.
    std::array<char, kUsualRequestBytes> usual;
    const qsizetype seen = ::recv(lent, usual.data(), usual.size(), MSG_PEEK | MSG_DONTWAIT);
    if (seen < 4)
        return false;
    const quint32 length = qFromBigEndian<quint32>(usual.data());
    if (qint64(length) > qMin(kMaxKeptFrameBytes, m_settings.maxFrameBytes()) ||
        (!mayAskLarge && qint64(length) > kMaxFrameBeforeLogin))
        return false;
    const qsizetype frameBytes = qsizetype(4 + length);
    const bool seenWhole = frameBytes <= seen;
    QByteArray frame;
    if (seenWhole) {
        frame = QByteArray::fromRawData(usual.data(), frameBytes);
    } else {
        frame.resize(frameBytes);
        if (::recv(lent, frame.data(), size_t(frame.size()), MSG_PEEK | MSG_DONTWAIT) != frame.size())
            return false;
    }
    wire::FrameReader reader(quint32(qMin<qint64>(m_settings.maxFrameBytes(), wire::kMaxFrameSize)),
                             m_settings.maxFrameItems);
    reader.append(frame);
    QCborMap request;
    if (reader.next(request) != wire::FrameReader::Status::Frame)
        return false;
    // Requests that take turns with other clients' go through the dispatcher.
    if (anyRequest(request, requestBegins) ||
        (m_driver.backend() == Backend::SQLite &&
         anyRequest(request, [this](const QCborMap &one) { return requestWrites(one, m_settings.unguardedSessions); })))
        return false;
    // Nobody else reads the socket while the worker has the client: what was looked at is
    // what is taken.
    char *into = seenWhole ? usual.data() : frame.data();
    if (::recv(lent, into, size_t(frameBytes), MSG_DONTWAIT) != frameBytes)
        return false; // cannot happen; the connection is then broken anyway
    next = request;
    return true;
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
        if (slot.pinned != job.session) {
            slot.pinned = job.session;
            slot.pinnedSince.start();
            slot.overrunQueued = false;
        }
        slot.idleSince.start();
        // A SQLite transaction that has written holds the write lock until it ends.
        if (m_driver.backend() == Backend::SQLite && job.session->holdsWriteTurn())
            m_writer = job.session.get();
        else if (m_writer == job.session.get())
            m_writer = nullptr;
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
    // A write may wait for a transaction that holds the write turn as long as that may last.
    const qint64 writeWaitMs = qMax(limitMs, qint64(m_settings.maxTransactionSeconds) * 1000 + kGraceMs);
    for (Slot &slot : m_workers) {
        if (slot.runningTicket == 0)
            continue;
        if (!slot.stopped && steadyMs() - slot.requestStartedMs->load() > limitMs + kGraceMs) {
            slot.stopped = true;
            slot.worker->interrupt(slot.runningTicket, Interruption::TimeLimit);
        }
        // A plain TCP connection reads nothing while its request runs: whether its client
        // has left is asked here.
        if (!slot.abandoned && slot.running.socket >= 0) {
            pollfd watched{int(slot.running.socket), POLLRDHUP, 0};
            if (::poll(&watched, 1, 0) == 1 && (watched.revents & (POLLRDHUP | POLLHUP | POLLERR))) {
                if (slot.running.gone)
                    *slot.running.gone = true;
                slot.worker->interrupt(slot.runningTicket, Interruption::ClientGone);
            }
        }
    }
    // Requests that waited for a worker as long as one may run are answered at once; those
    // whose client has left are dropped, and their connection finds out as it reads again.
    // The answers go out after the queue is looked through: a connection may queue its next
    // request as it learns of one.
    std::vector<std::pair<Job, bool>> ended; // and whether it is answered busy
    for (auto it = m_queue.begin(); it != m_queue.end();) {
        bool gone = false;
        if (it->kind == Kind::Request && it->socket >= 0) {
            pollfd watched{int(it->socket), POLLRDHUP, 0};
            gone = ::poll(&watched, 1, 0) == 1 && (watched.revents & (POLLRDHUP | POLLHUP | POLLERR));
        }
        if (it->kind == Kind::Request && (gone || it->queued.elapsed() > (it->writes ? writeWaitMs : limitMs))) {
            ended.emplace_back(std::move(*it), !gone);
            it = m_queue.erase(it);
        } else {
            ++it;
        }
    }
    for (auto &[job, busy] : ended) {
        if (!job.done)
            continue;
        if (!busy) {
            job.done(QByteArray(), RequestFailure());
            continue;
        }
        const QString op = job.request.value(QLatin1String("op")).toString();
        job.done(
            busyAnswer(),
            RequestFailure{wire::op::isKnown(op) ? op : QString(), {}, {}, QStringLiteral("no worker free in time")});
    }
    expireTransactions();
}

void Dispatcher::expireTransactions()
{
    const qint64 idleLimitMs = qint64(m_settings.idleTransactionSeconds) * 1000;
    const qint64 lifeLimitMs = qint64(m_settings.maxTransactionSeconds) * 1000;
    for (Slot &slot : m_workers) {
        if (!slot.pinned)
            continue;
        // One that lasted too long ends before its next request, whatever it sends.
        if (slot.pinnedSince.elapsed() > lifeLimitMs && !slot.overrunQueued) {
            slot.overrunQueued = true;
            if (slot.runningTicket != 0 && slot.running.session == slot.pinned)
                slot.worker->interrupt(slot.runningTicket, Interruption::TimeLimit);
            Job overrun;
            overrun.kind = Kind::OverrunTransaction;
            overrun.session = slot.pinned;
            enqueue(std::move(overrun), true);
            continue;
        }
        if (slot.runningTicket != 0 || slot.idleSince.elapsed() <= idleLimitMs)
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
