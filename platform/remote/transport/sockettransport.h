#pragma once

#include <memory>

#include "../transport.h"

namespace zav {

// The transport on Qt's sockets: QTcpSocket, or QSslSocket checking the server's certificate.
std::unique_ptr<Transport> makeSocketTransport();

} // namespace zav
