#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

namespace zav::bench {

// One connection of one benchmark client; each round trip is one point query.
class QueryClient
{
public:
    virtual ~QueryClient() = default;
    // Runs the query and throws unless exactly one row comes back.
    virtual void run(const QString &sql) = 0;
};

// A client of zav_appserver on loopback: the query goes through the registry object's
// read-only provider, as the client program sends it.
std::unique_ptr<QueryClient> makeAppServerClient(quint16 port);

// A client speaking PostgreSQL's own protocol through libpq.
std::unique_ptr<QueryClient> makeLibpqClient(const QString &conninfo);

// A client of the echo server: each round trip sends the query's text as a frame and waits
// for it to come back, the least any round trip can cost.
std::unique_ptr<QueryClient> makeEchoClient(quint16 port);

using ClientFactory = std::function<std::unique_ptr<QueryClient>()>;

// Runs `trips` round trips spread over `clients` threads, each with a connection of its own,
// each query picked at random from `queries`. Returns round trips per second over all clients,
// timed from the moment every client is connected and warmed up until the last one is done.
// Throws the first client's error.
double measureRoundTrips(const ClientFactory &factory, int clients, int trips, const QStringList &queries);

} // namespace zav::bench
