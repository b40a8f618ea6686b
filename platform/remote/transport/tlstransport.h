#pragma once

#include <memory>

#include "../transport.h"

namespace zav {

// The transport over TLS: OpenSSL's records on the system's TCP sockets, the server's
// certificate checked against the given authorities (or the system's) and the host's name or
// address.
std::unique_ptr<Transport> makeTlsTransport();

} // namespace zav
