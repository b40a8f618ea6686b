/*
 * Serves the echo benchmark over loopback TCP. The constructor binds a listener to a port the
 * system picks and starts an accept thread, which gives each accepted socket its own thread; that
 * thread reads length-prefixed frames and writes each one back whole. Sockets and threads are kept
 * under a mutex so the destructor can stop the acceptor first, then wake, join and close every
 * connection.
 */
#include "echoserver.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>
#include <string>

namespace zav::bench {

namespace {

void noDelay(int socket)
{
    const int on = 1;
    setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

sockaddr_in loopback(quint16 port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

void echo(int socket)
{
    std::string body;
    for (;;) {
        unsigned char header[4];
        if (!receiveAll(socket, reinterpret_cast<char *>(header), sizeof header))
            return;
        // Decodes the 4-byte big-endian length: header bytes 0,0,1,2 give 258.
        const size_t length = size_t(header[0]) << 24 | size_t(header[1]) << 16 | size_t(header[2]) << 8 | header[3];
        // The header stays in front of the body so one sendAll returns the frame unchanged; the
        // string's storage is reused from frame to frame.
        body.resize(sizeof header + length);
        std::memcpy(body.data(), header, sizeof header);
        if (!receiveAll(socket, body.data() + sizeof header, length) || !sendAll(socket, body.data(), body.size()))
            return;
    }
}

} // namespace

bool sendAll(int socket, const char *data, size_t size)
{
    while (size > 0) {
        // MSG_NOSIGNAL makes a vanished peer return an error instead of raising SIGPIPE.
        const ssize_t sent = ::send(socket, data, size, MSG_NOSIGNAL);
        if (sent <= 0)
            return false;
        data += sent;
        size -= size_t(sent);
    }
    return true;
}

bool receiveAll(int socket, char *data, size_t size)
{
    while (size > 0) {
        const ssize_t received = ::recv(socket, data, size, 0);
        if (received <= 0)
            return false;
        data += received;
        size -= size_t(received);
    }
    return true;
}

int connectLoopback(quint16 port)
{
    const int socket = ::socket(AF_INET, SOCK_STREAM, 0);
    if (socket < 0)
        throw std::runtime_error("cannot create a socket");
    const sockaddr_in address = loopback(port);
    if (::connect(socket, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0) {
        ::close(socket);
        throw std::runtime_error("cannot connect to the echo server");
    }
    noDelay(socket);
    return socket;
}

EchoServer::EchoServer()
{
    m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
    // Port 0 lets the system choose a free port; getsockname below reads back the one it chose.
    sockaddr_in address = loopback(0);
    socklen_t length = sizeof address;
    if (m_listener < 0 || ::bind(m_listener, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0 ||
        ::listen(m_listener, 64) != 0 ||
        ::getsockname(m_listener, reinterpret_cast<sockaddr *>(&address), &length) != 0) {
        if (m_listener >= 0)
            ::close(m_listener);
        throw std::runtime_error("cannot listen for the echo server");
    }
    m_port = ntohs(address.sin_port);
    m_acceptor = std::thread([this] { acceptLoop(); });
}

EchoServer::~EchoServer()
{
    // Shutting down the listener makes the blocked accept fail, so acceptLoop returns and the join
    // cannot hang.
    m_stopping = true;
    ::shutdown(m_listener, SHUT_RDWR);
    m_acceptor.join();
    ::close(m_listener);
    {
        const std::scoped_lock lock(m_mutex);
        // Shutdown wakes each echo thread out of recv; closing waits until after the joins so no
        // thread uses a closed descriptor.
        for (const int socket : m_connections)
            ::shutdown(socket, SHUT_RDWR);
    }
    for (std::thread &thread : m_threads)
        thread.join();
    for (const int socket : m_connections)
        ::close(socket);
}

void EchoServer::acceptLoop()
{
    while (!m_stopping) {
        const int socket = ::accept(m_listener, nullptr, nullptr);
        if (socket < 0)
            return;
        noDelay(socket);
        const std::scoped_lock lock(m_mutex);
        m_connections.push_back(socket);
        // Each thread ends only when its peer closes or the destructor shuts its socket down.
        m_threads.emplace_back([socket] { echo(socket); });
    }
}

} // namespace zav::bench
