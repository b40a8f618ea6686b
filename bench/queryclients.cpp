/*
 * Puts three kinds of point-query client behind QueryClient, each owning one connection and making
 * one round trip per run, and measureRoundTrips drives many of them at once. Each client thread
 * builds its own client from the factory, warms up, meets the main thread at a first barrier, runs
 * its share of timed queries, and meets it again at a second barrier; the main thread's clock runs
 * only between the two. Errors are collected under a mutex, keeping the first, and thrown once
 * every thread has ended.
 */
#include "queryclients.h"

#include <QCborArray>
#include <QCborMap>
#include <QElapsedTimer>
#include <QThread>
#include <QtEndian>

#include <unistd.h>

#include <barrier>
#include <mutex>
#include <random>
#include <stdexcept>
#include <vector>

#include "echoserver.h"
#include "pgcluster.h"
#include "platform/remote/socketconnection.h"
#include "platform/remote/wire.h"

namespace zav::bench {

namespace {

// Untimed queries per client before the start barrier; they draw from the same random stream, so
// the timed queries continue that sequence.
constexpr int kWarmUpTrips = 50;

class AppServerClient : public QueryClient
{
public:
    explicit AppServerClient(quint16 port)
    {
        m_connection.setServerName(QStringLiteral("srvzav_pagseguro.ReDaMoPagSeguro"));
        m_connection.setHost(QStringLiteral("127.0.0.1"));
        m_connection.setPort(port);
        m_connection.setTimeoutMs(30000);
        m_connection.open();
    }

    void run(const QString &sql) override
    {
        // Sent, and rows and columns decoded, as a dataset does.
        wire::Rows answerRows;
        QList<wire::FieldDef> fields;
        m_connection.query(wire::op::Open, QStringLiteral("daseprdin1"), sql, &answerRows, &fields);
        const qsizetype rows = answerRows.size();
        // Every query names one existing key, so any other row count is reported as an error
        // together with the query.
        if (rows != 1)
            throw std::runtime_error(QStringLiteral("%1 rows for: %2").arg(rows).arg(sql).toStdString());
    }

private:
    SocketConnection m_connection;
};

class EchoClient : public QueryClient
{
public:
    explicit EchoClient(quint16 port) : m_socket(connectLoopback(port)) {}
    ~EchoClient() override { ::close(m_socket); }

    void run(const QString &sql) override
    {
        const QByteArray text = sql.toUtf8();
        // Frame: a four-byte big-endian byte count, then the UTF-8 text, so "abc" is 00 00 00 03
        // 61 62 63, seven bytes, and the reply must match all of them.
        QByteArray frame(4, Qt::Uninitialized);
        qToBigEndian<quint32>(quint32(text.size()), frame.data());
        frame += text;
        QByteArray back(frame.size(), Qt::Uninitialized);
        if (!sendAll(m_socket, frame.constData(), size_t(frame.size())) ||
            !receiveAll(m_socket, back.data(), size_t(back.size())) || back != frame)
            throw std::runtime_error("the echo server did not answer");
    }

private:
    int m_socket;
};

class LibpqClient : public QueryClient
{
public:
    explicit LibpqClient(const QString &conninfo) : m_connection(pgConnect(conninfo)) {}

    void run(const QString &sql) override
    {
        const std::unique_ptr<PGresult, decltype(&PQclear)> result(PQexec(m_connection.get(), sql.toUtf8().constData()),
                                                                   &PQclear);
        // Anything but a row result, a syntax error for example, throws with libpq's message.
        if (PQresultStatus(result.get()) != PGRES_TUPLES_OK)
            throw std::runtime_error(PQerrorMessage(m_connection.get()));
        if (PQntuples(result.get()) != 1)
            throw std::runtime_error(
                QStringLiteral("%1 rows for: %2").arg(PQntuples(result.get())).arg(sql).toStdString());
    }

private:
    PgConnection m_connection;
};

} // namespace

std::unique_ptr<QueryClient> makeAppServerClient(quint16 port)
{
    return std::make_unique<AppServerClient>(port);
}

std::unique_ptr<QueryClient> makeEchoClient(quint16 port)
{
    return std::make_unique<EchoClient>(port);
}

std::unique_ptr<QueryClient> makeLibpqClient(const QString &conninfo)
{
    return std::make_unique<LibpqClient>(conninfo);
}

double measureRoundTrips(const ClientFactory &factory, int clients, int trips, const QStringList &queries)
{
    // The main thread takes part in both barriers: it starts the clock when every client has
    // connected and warmed up, and stops it when all of them are done, before any disconnects.
    std::barrier started(clients + 1);
    std::barrier finished(clients + 1);
    std::mutex errorMutex;
    QString firstError;
    auto noteError = [&](const QString &message) {
        const std::scoped_lock lock(errorMutex);
        if (firstError.isEmpty())
            firstError = message;
    };

    std::vector<std::unique_ptr<QThread>> threads;
    for (int c = 0; c < clients; ++c) {
        // Trips are split as evenly as possible: 3000 over 8 clients gives 375 each, and 3003
        // gives the first three clients 376.
        const int share = trips / clients + (c < trips % clients ? 1 : 0);
        threads.emplace_back(QThread::create([&, c, share] {
            // Each client has its own fixed seed, so its query sequence is the same in every
            // measurement; queries must not be empty, since pick's upper bound is size - 1.
            std::mt19937 random(unsigned(c + 1));
            std::uniform_int_distribution<qsizetype> pick(0, queries.size() - 1);
            std::unique_ptr<QueryClient> client;
            try {
                client = factory();
                for (int i = 0; i < kWarmUpTrips; ++i)
                    client->run(queries.at(pick(random)));
            } catch (const std::exception &e) {
                noteError(QString::fromUtf8(e.what()));
                client.reset();
            }
            started.arrive_and_wait();
            try {
                for (int i = 0; client && i < share; ++i)
                    client->run(queries.at(pick(random)));
            } catch (const std::exception &e) {
                noteError(QString::fromUtf8(e.what()));
            }
            // The client is destroyed only when the lambda returns, after this barrier, so closing
            // connections falls outside the timing.
            finished.arrive_and_wait();
        }));
        threads.back()->start();
    }

    started.arrive_and_wait();
    QElapsedTimer timer;
    timer.start();
    finished.arrive_and_wait();
    const qint64 elapsedNs = timer.nsecsElapsed();
    // Every thread is joined before the vector destroys it and before firstError is read without
    // the lock.
    for (const auto &thread : threads)
        thread->wait();

    if (!firstError.isEmpty())
        throw std::runtime_error(firstError.toStdString());
    // qMax keeps a zero elapsed time from dividing by zero; 3000 trips in 0.25 s give 12000 per
    // second.
    return double(trips) * 1e9 / double(qMax<qint64>(elapsedNs, 1));
}

} // namespace zav::bench
