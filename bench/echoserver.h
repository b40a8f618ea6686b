#pragma once

#include <QtGlobal>

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace zav::bench {

// The physical limit of a round trip on loopback: a TCP server that sends every frame (a
// 4-byte big-endian length and its bytes) straight back, with Nagle's delay off on both
// sides, one thread per connection. Nothing is parsed or looked up.
class EchoServer
{
public:
    EchoServer(); // listens on a free loopback port; throws when it cannot
    ~EchoServer();
    EchoServer(const EchoServer &) = delete;
    EchoServer &operator=(const EchoServer &) = delete;

    quint16 port() const { return m_port; }

private:
    void acceptLoop();

    int m_listener = -1;
    quint16 m_port = 0;
    std::atomic<bool> m_stopping{false};
    std::mutex m_mutex;
    std::vector<int> m_connections;
    std::vector<std::thread> m_threads;
    std::thread m_acceptor;
};

// Writes and reads whole buffers on a blocking socket; false when the peer is gone.
bool sendAll(int socket, const char *data, size_t size);
bool receiveAll(int socket, char *data, size_t size);
// A blocking loopback connection with Nagle's delay off; throws when it cannot connect.
int connectLoopback(quint16 port);

} // namespace zav::bench
