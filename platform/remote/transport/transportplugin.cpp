/*
 * Makes the plugin's factory return a new TLS transport on each call.
 */
#include "transportplugin.h"

#include "tlstransport.h"

namespace zav {

std::unique_ptr<Transport> SocketTransportPlugin::createTransport()
{
    return makeTlsTransport();
}

} // namespace zav
