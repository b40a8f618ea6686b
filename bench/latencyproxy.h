#pragma once

#include <QtGlobal>

#include <atomic>
#include <thread>

namespace zav::bench {

// A TCP relay on the loopback that holds every chunk of bytes for half a round-trip time in
// each direction, as a slow link between a member and the registry does, and counts what
// crosses it: the round trips (each time the client speaks again after the server answered),
// the bytes each way and the connections opened, whose set-up also costs a round trip.
// Runs in a thread of its own; the client under measurement may block on its sockets.
class LatencyProxy
{
public:
    struct Counts
    {
        qint64 roundTrips = 0;
        qint64 bytesUp = 0;
        qint64 bytesDown = 0;
        qint64 connections = 0;
    };

    // Relays 127.0.0.1:port() to 127.0.0.1:target; throws when it cannot listen.
    LatencyProxy(quint16 target, int roundTripMs);
    ~LatencyProxy();
    LatencyProxy(const LatencyProxy &) = delete;
    LatencyProxy &operator=(const LatencyProxy &) = delete;

    quint16 port() const { return m_port; }
    Counts counts() const;

private:
    void run();

    quint16 m_target;
    int m_roundTripMs;
    int m_listener = -1;
    quint16 m_port = 0;
    std::atomic<bool> m_stop{false};
    std::atomic<qint64> m_roundTrips{0}, m_bytesUp{0}, m_bytesDown{0}, m_connections{0};
    std::thread m_thread;
};

} // namespace zav::bench
