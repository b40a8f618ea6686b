#include "transportplugin.h"

#include "sockettransport.h"

namespace zav {

std::unique_ptr<Transport> SocketTransportPlugin::createTransport()
{
    return makeSocketTransport();
}

} // namespace zav
