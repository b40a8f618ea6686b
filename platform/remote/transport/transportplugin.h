#pragma once

#include <QObject>

#include "../transport.h"

namespace zav {

// The plugin's root object: the TLS transport of tlstransport.h.
class SocketTransportPlugin : public QObject, public TransportFactory
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID ZAV_TRANSPORT_FACTORY_IID)
    Q_INTERFACES(zav::TransportFactory)
public:
    std::unique_ptr<Transport> createTransport() override;
};

} // namespace zav
