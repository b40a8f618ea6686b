#pragma once

#include <memory>

#include "platform/dataset/clientdataset.h"
#include "platform/remote/socketconnection.h"

namespace zav::test {

// A dataset that sends `sql` through the server's `provider` on `connection`, as a form's do.
inline std::unique_ptr<ClientDataSet> dataSet(SocketConnection *connection, const QString &provider, const QString &sql)
{
    auto ds = std::make_unique<ClientDataSet>();
    ds->setRemoteServer(connection);
    ds->setProviderName(provider);
    ds->setCommandText(sql);
    return ds;
}

} // namespace zav::test
