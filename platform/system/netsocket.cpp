/*
 * Puts the system's TCP calls, POSIX or Winsock, behind one small set of functions. Each platform
 * branch defines the native handle, buffer length and poll types, the timed-out code, which errors
 * mean "try again", and the flags that keep a write to a closed peer from raising a signal.
 * connectTcp resolves the host, tries each address with a non-blocking connect that pollOne waits
 * on, and reads the outcome through SO_ERROR. receiveSome and sendSome return 0 when the socket is
 * not ready, so callers pair them with waitUntilReady.
 */
#include "netsocket.h"

#ifdef _WIN32
#ifndef _WIN32_WINNT
#define _WIN32_WINNT 0x0601 // Windows 7: WSAPoll, inet_pton
#endif
// Winsock's headers come before windows.h, which would otherwise bring the old Winsock.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <windows.h>

#include <mutex>
#include <string>
#else
#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace zav::net {

namespace {

#ifdef _WIN32
// Socket is cast to and from SOCKET throughout, so both must be the same size for no handle bits
// to be lost.
static_assert(sizeof(SOCKET) == sizeof(Socket));
using Native = SOCKET;
using Length = int; // of a buffer or an address, as Winsock takes it
using PollEntry = WSAPOLLFD;
constexpr int kTimedOut = WSAETIMEDOUT;
constexpr short kHangUpEvents = 0; // WSAPoll reports a closed peer as readable, with POLLHUP

// Winsock is started once for the process and left running: the program ends with it.
void startWinsock()
{
    static std::once_flag started;
    std::call_once(started, [] {
        WSADATA data;
        WSAStartup(MAKEWORD(2, 2), &data);
    });
}

// These errors mean the call would block, was interrupted or is still under way; callers report 0
// or wait instead of failing.
bool isTransient(int error)
{
    return error == WSAEWOULDBLOCK || error == WSAEINTR || error == WSAEINPROGRESS;
}

int pollSockets(PollEntry *entries, unsigned long count, int timeoutMs)
{
    return WSAPoll(entries, count, timeoutMs);
}

void setNonBlocking(Socket socket)
{
    u_long on = 1;
    ioctlsocket(Native(socket), FIONBIO, &on);
}

constexpr int kSendFlags = 0; // Winsock raises no signal on a closed connection
#else
using Native = int;
using Length = size_t;
using PollEntry = pollfd;
constexpr int kTimedOut = ETIMEDOUT;
#ifdef POLLRDHUP
// POLLRDHUP reports a peer that shut its sending side, which lets isQuiet see a closed connection
// with no data pending.
constexpr short kHangUpEvents = POLLRDHUP;
#else
constexpr short kHangUpEvents = 0;
#endif

void startWinsock() {}

bool isTransient(int error)
{
    return error == EAGAIN || error == EWOULDBLOCK || error == EINTR || error == EINPROGRESS;
}

int pollSockets(PollEntry *entries, unsigned long count, int timeoutMs)
{
    return ::poll(entries, nfds_t(count), timeoutMs);
}

// FD_CLOEXEC keeps the socket from passing to programs this process starts with exec.
void setNonBlocking(Socket socket)
{
    ::fcntl(socket, F_SETFL, ::fcntl(socket, F_GETFL) | O_NONBLOCK);
    ::fcntl(socket, F_SETFD, ::fcntl(socket, F_GETFD) | FD_CLOEXEC);
}

#ifdef MSG_NOSIGNAL
// MSG_NOSIGNAL stops SIGPIPE for each send; where it is missing, ignoreBrokenPipeSignal covers the
// signal for the whole process.
constexpr int kSendFlags = MSG_NOSIGNAL;
#else
constexpr int kSendFlags = 0;
#endif
#endif

// Polls one socket, trying again when a signal interrupted the wait.
int pollOne(Socket socket, short events, int timeoutMs, short *returned, int &error)
{
    PollEntry entry{};
    entry.fd = Native(socket);
    entry.events = events;
    int ready = 0;
    // error is assigned only when poll failed. A retry after an interrupted wait starts the full
    // timeout over.
    do
        ready = pollSockets(&entry, 1, timeoutMs);
    while (ready < 0 && isTransient(error = lastError()));
    if (ready < 0)
        error = lastError();
    if (returned)
        *returned = entry.revents;
    return ready;
}

// The addresses of host:port, freed when done with.
struct Addresses
{
    addrinfo *first = nullptr;
    ~Addresses()
    {
        if (first)
            ::freeaddrinfo(first);
    }
};

// Whether the connect() begun on `socket` ends within waitMs; says why not in `error`.
bool connectedWithin(Socket socket, const addrinfo *address, int waitMs, int &error)
{
    // A connect that completes at once succeeds, and one that fails at once with a lasting error
    // fails without waiting. Only a connect still in progress is waited on.
    if (::connect(Native(socket), address->ai_addr, socklen_t(address->ai_addrlen)) == 0)
        return true;
    error = lastError();
    if (!isTransient(error))
        return false;
    // A non-blocking connect becomes writable when it finishes, whether or not it succeeded. A
    // negative waitMs waits without limit.
    const int ready = pollOne(socket, POLLOUT, waitMs, nullptr, error);
    if (ready <= 0) {
        if (ready == 0)
            error = kTimedOut;
        return false;
    }
    // SO_ERROR then gives the connect's own outcome, 0 when connected.
    int failure = 0;
    socklen_t size = sizeof failure;
    if (::getsockopt(Native(socket), SOL_SOCKET, SO_ERROR, reinterpret_cast<char *>(&failure), &size) != 0)
        failure = lastError();
    error = failure;
    return failure == 0;
}

} // namespace

int lastError()
{
#ifdef _WIN32
    return WSAGetLastError();
#else
    return errno;
#endif
}

std::string errorText(int error)
{
#ifdef _WIN32
    char text[512] = {};
    const DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                                        DWORD(error), 0, text, sizeof text, nullptr);
    // FormatMessageA returns the length without the terminator. The trailing CR, LF and period are
    // cut so the text can sit inside a sentence.
    std::string message(text, length);
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == '.'))
        message.pop_back();
    return message;
#else
    return std::strerror(error);
#endif
}

Connected connectTcp(const char *host, unsigned short port, const std::function<int()> &remainingMs)
{
    startWinsock();
    Connected result;
    addrinfo hints{};
    // AF_UNSPEC returns both IPv4 and IPv6 addresses, tried in the order the resolver lists them.
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    Addresses addresses;
    const int lookup = ::getaddrinfo(host, std::to_string(port).c_str(), &hints, &addresses.first);
    if (lookup != 0) {
        result.failure = Connected::Failure::HostNotFound;
        result.why = gai_strerror(lookup);
        return result;
    }
    // The last failure seen decides the result, so a host whose final address timed out reports
    // TimedOut even if earlier addresses were refused.
    int error = kTimedOut;
    for (const addrinfo *address = addresses.first; address; address = address->ai_next) {
        const Socket socket = Socket(::socket(address->ai_family, address->ai_socktype, address->ai_protocol));
        if (socket == kInvalidSocket) {
            error = lastError();
            continue;
        }
        setNonBlocking(socket);
        // remainingMs is asked again for each address, so each try gets whatever time it reports
        // at that moment.
        if (connectedWithin(socket, address, remainingMs(), error)) {
            const int on = 1; // requests are whole frames: each goes out at once
            ::setsockopt(Native(socket), IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char *>(&on), sizeof on);
            result.socket = socket;
            return result;
        }
        // A socket that failed is closed before the next address is tried; the Addresses guard
        // frees the list on every return.
        closeSocket(socket);
    }
    result.failure = error == kTimedOut ? Connected::Failure::TimedOut : Connected::Failure::Other;
    result.why = errorText(error);
    return result;
}

void closeSocket(Socket socket)
{
    if (socket == kInvalidSocket)
        return;
#ifdef _WIN32
    ::closesocket(Native(socket));
#else
    ::close(socket);
#endif
}

long long receiveSome(Socket socket, char *buffer, long long size, int &error)
{
    const auto read = ::recv(Native(socket), buffer, Length(size), 0);
    if (read > 0)
        return read;
    // recv returning 0 means the peer closed: error becomes 0 and the result is -1, as for a
    // failure.
    error = read == 0 ? 0 : lastError();
    return read < 0 && isTransient(error) ? 0 : -1;
}

long long sendSome(Socket socket, const char *data, long long size, int &error)
{
    const auto written = ::send(Native(socket), data, Length(size), kSendFlags);
    if (written >= 0)
        return written;
    error = lastError();
    return isTransient(error) ? 0 : -1;
}

int waitUntilReady(Socket socket, Wait what, int timeoutMs, int &error)
{
    return pollOne(socket, what == Wait::Read ? POLLIN : POLLOUT, timeoutMs, nullptr, error);
}

bool isQuiet(Socket socket)
{
    int error = 0;
    // A zero timeout makes this a look without waiting. Pending data, a hang-up or a failed poll
    // each make the socket count as not quiet.
    return pollOne(socket, short(POLLIN | kHangUpEvents), 0, nullptr, error) == 0;
}

bool isNumericAddress(const char *host)
{
    startWinsock();
    in6_addr address{};
    return ::inet_pton(AF_INET, host, &address) == 1 || ::inet_pton(AF_INET6, host, &address) == 1;
}

void ignoreBrokenPipeSignal()
{
#if !defined(_WIN32) && defined(SIGPIPE)
    static std::once_flag once;
    std::call_once(once, [] {
        struct sigaction current
        {};
        // Only the default action is replaced, so a handler or ignore that the program set itself
        // is left alone; call_once makes later calls do nothing.
        if (::sigaction(SIGPIPE, nullptr, &current) == 0 && current.sa_handler == SIG_DFL) {
            struct sigaction ignore
            {};
            ignore.sa_handler = SIG_IGN;
            ::sigaction(SIGPIPE, &ignore, nullptr);
        }
    });
#endif
}

} // namespace zav::net
