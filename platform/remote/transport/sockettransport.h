#pragma once

#include <memory>

#include "../transport.h"

namespace zav {

// The transport on the system's sockets, with OpenSSL's TLS checking the server's certificate.
std::unique_ptr<Transport> makeSocketTransport();

} // namespace zav
