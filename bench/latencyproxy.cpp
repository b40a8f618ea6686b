/*
 * Relays TCP connections on the loopback, holding each chunk read from either side for half the
 * configured round trip before writing it to the other side, and counting round trips, bytes and
 * connections. The constructor binds a listener on a port the kernel picks and starts a thread
 * running run(); the destructor sets m_stop and joins that thread. Each turn of run() sends the
 * chunks that are due, drops finished relays, and polls the listener and every open relay's two
 * sockets until the next chunk is due, waiting 5 ms at most. It then accepts a new client, or
 * queues what it read. The counters are atomics, so counts() can read them from another thread
 * while the relay runs.
 */
#include "latencyproxy.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <deque>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace zav::bench {

namespace {

using Clock = std::chrono::steady_clock;

// Turns Nagle's algorithm off, so a small chunk goes out as soon as it is due instead of waiting
// to be joined with later bytes.
int loopbackSocket()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    return fd;
}

// Port 0 lets bind choose a free port, which the constructor reads back with getsockname.
sockaddr_in loopback(quint16 port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

// Bytes read from one side, due on the other at a time.
struct Chunk
{
    Clock::time_point due;
    std::string bytes;
};

// One client's connection: its socket, the server's, and what waits in each direction.
struct Relay
{
    int client = -1;
    int server = -1;
    // up carries client-to-server chunks and down carries server-to-client chunks. Each deque
    // stays in due order, so the send loop only needs to look at the front.
    std::deque<Chunk> up, down;
    bool serverSpokeLast = true; // the client's first words are a round trip of their own
    // Set when a send fails or a read ends. The relay is then no longer polled, and it is erased
    // once both queues are empty.
    bool closed = false;

    ~Relay()
    {
        if (client >= 0)
            ::close(client);
        if (server >= 0)
            ::close(server);
    }
};

// Loops over partial sends until the whole string is written. MSG_NOSIGNAL makes a peer that has
// closed give an error instead of SIGPIPE. An empty string sends nothing and returns true, which
// the set-up chunk relies on.
bool sendAll(int fd, const std::string &bytes)
{
    size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        sent += size_t(n);
    }
    return true;
}

} // namespace

LatencyProxy::LatencyProxy(quint16 target, int roundTripMs) : m_target(target), m_roundTripMs(roundTripMs)
{
    m_listener = loopbackSocket();
    const int on = 1;
    ::setsockopt(m_listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address = loopback(0);
    socklen_t length = sizeof address;
    if (::bind(m_listener, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 ||
        ::listen(m_listener, 64) != 0 ||
        ::getsockname(m_listener, reinterpret_cast<sockaddr *>(&address), &length) != 0)
        throw std::runtime_error("the latency proxy cannot listen");
    m_port = ntohs(address.sin_port);
    // The thread starts last, after every member that run() reads has been set.
    m_thread = std::thread([this] { run(); });
}

LatencyProxy::~LatencyProxy()
{
    // run() tests m_stop at the top of each turn, and poll waits about 5 ms at most, so the join
    // returns soon after this.
    m_stop = true;
    m_thread.join();
    ::close(m_listener);
}

LatencyProxy::Counts LatencyProxy::counts() const
{
    return {m_roundTrips.load(), m_bytesUp.load(), m_bytesDown.load(), m_connections.load()};
}

void LatencyProxy::run()
{
    // Half the round trip, in microseconds: a 25 ms round trip gives 12500 µs each way.
    const auto half = std::chrono::microseconds(m_roundTripMs * 500);
    std::vector<std::unique_ptr<Relay>> relays;
    while (!m_stop) {
        // What is due goes out; closed relays go.
        const Clock::time_point now = Clock::now();
        Clock::time_point next = now + std::chrono::milliseconds(5);
        for (auto &relay : relays) {
            // After a failed send the queue still drains, because every chunk that comes due is
            // popped whether or not its send succeeds.
            for (auto [queue, to] : {std::pair{&relay->up, relay->server}, std::pair{&relay->down, relay->client}}) {
                while (!queue->empty() && queue->front().due <= now) {
                    if (!sendAll(to, queue->front().bytes))
                        relay->closed = true;
                    queue->pop_front();
                }
                if (!queue->empty())
                    next = std::min(next, queue->front().due);
            }
        }
        // A closed relay stays until every chunk queued on it has come due and been popped.
        std::erase_if(relays, [](const auto &r) { return r->closed && r->up.empty() && r->down.empty(); });

        // Index 0 is the listener. Each open relay then adds its client socket and its server
        // socket, in the order the read loop below walks with at.
        std::vector<pollfd> watched{{m_listener, POLLIN, 0}};
        for (auto &relay : relays)
            if (!relay->closed) {
                watched.push_back({relay->client, POLLIN, 0});
                watched.push_back({relay->server, POLLIN, 0});
            }
        const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(next - Clock::now()).count();
        // If nothing is ready, or poll fails, the loop goes back to sending what is due.
        if (::poll(watched.data(), watched.size(), int(std::max<qint64>(0, wait))) <= 0)
            continue;
        const Clock::time_point arrived = Clock::now();
        if (watched[0].revents & POLLIN) {
            auto relay = std::make_unique<Relay>();
            relay->client = ::accept(m_listener, nullptr, nullptr);
            relay->server = loopbackSocket();
            const sockaddr_in target = loopback(m_target);
            if (relay->client >= 0 &&
                ::connect(relay->server, reinterpret_cast<const sockaddr *>(&target), sizeof target) == 0) {
                const int on = 1;
                ::setsockopt(relay->client, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
                // The connection's own set-up: a round trip before the client's first bytes.
                relay->up.push_back({arrived + 2 * half, std::string()});
                ++m_connections;
                relays.push_back(std::move(relay));
            }
        }
        // at walks through watched in step with the relays that were polled. A relay accepted in
        // this same turn lies beyond watched.size() and is skipped by the bounds check.
        size_t at = 1;
        for (auto &relay : relays) {
            if (relay->closed)
                continue;
            for (int side = 0; side < 2; ++side, ++at) {
                if (at >= watched.size() || !(watched[at].revents & (POLLIN | POLLHUP | POLLERR)))
                    continue;
                char buffer[65536];
                const ssize_t n = ::recv(side == 0 ? relay->client : relay->server, buffer, sizeof buffer, 0);
                // End of stream or an error on either side closes both directions. The descriptors
                // stay open until the relay is erased.
                if (n <= 0) {
                    relay->closed = true;
                    ::shutdown(relay->client, SHUT_RDWR);
                    ::shutdown(relay->server, SHUT_RDWR);
                    continue;
                }
                if (side == 0) {
                    // The client's first bytes count as a round trip, since serverSpokeLast starts
                    // true. A request, an answer, then another request counts 2.
                    if (relay->serverSpokeLast)
                        ++m_roundTrips;
                    relay->serverSpokeLast = false;
                    m_bytesUp += n;
                    // Never before what is queued already: bytes keep their order.
                    const Clock::time_point due =
                        std::max(arrived + half, relay->up.empty() ? arrived : relay->up.back().due);
                    relay->up.push_back({due, std::string(buffer, size_t(n))});
                } else {
                    relay->serverSpokeLast = true;
                    m_bytesDown += n;
                    // No max is needed here, because arrived only grows, so the down queue is
                    // already in due order.
                    relay->down.push_back({arrived + half, std::string(buffer, size_t(n))});
                }
            }
        }
    }
}

} // namespace zav::bench
