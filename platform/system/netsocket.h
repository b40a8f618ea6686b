#pragma once

#include <cstdint>
#include <functional>
#include <string>

// The client's TCP sockets, on whichever system it runs: the system's own sockets (POSIX, or
// Winsock on Windows) behind one small set of calls, so that nothing else of the client
// names a system header. Sockets are non-blocking; every wait is a poll within a time limit.
namespace zav::net {

#ifdef _WIN32
using Socket = std::uintptr_t; // Winsock's SOCKET
#else
using Socket = int;
#endif
inline constexpr Socket kInvalidSocket = Socket(-1);

enum class Wait { Read, Write };

// The system's code of the last failure of a socket call on this thread, and its text.
int lastError();
std::string errorText(int error);

struct Connected
{
    Socket socket = kInvalidSocket;
    enum class Failure { None, HostNotFound, TimedOut, Other } failure = Failure::None;
    std::string why; // the system's words, for HostNotFound and Other
};

// Connects to the first of the host's addresses that answers, each try given the time
// `remainingMs` says is left (negative: no limit). The socket does not block and sends each
// write at once (no Nagle delay).
Connected connectTcp(const char *host, unsigned short port, const std::function<int()> &remainingMs);

// Drops the connection at once.
void closeSocket(Socket socket);

// Bytes moved, more than 0; 0 when the socket is not ready (wait, then try again); -1 when
// the connection is over: `error` is then the system's code, or 0 when the peer closed it.
long long receiveSome(Socket socket, char *buffer, long long size, int &error);
long long sendSome(Socket socket, const char *data, long long size, int &error);

// Waits for the socket to be ready for `what`, at most timeoutMs (negative: no limit): 1 when
// ready, 0 when the time ran out, -1 on a failure, in `error`.
int waitUntilReady(Socket socket, Wait what, int timeoutMs, int &error);

// True when nothing waits to be read and the peer has not closed: a look, without waiting.
bool isQuiet(Socket socket);

// Whether `host` is a numeric IPv4 or IPv6 address rather than a name.
bool isNumericAddress(const char *host);

// A write to a connection the peer closed ends the program with SIGPIPE where the system has
// that signal, unless the program chose otherwise; libraries that write to the socket
// themselves (OpenSSL) are then kept from it: the write fails as a lost connection. Nothing
// where the signal does not exist.
void ignoreBrokenPipeSignal();

} // namespace zav::net
