#pragma once

#include <QString>

#include "clientdataset.h"

namespace zav {

// Loads a dataset data packet in its published XML form into an in-memory dataset:
// DATAPACKET / METADATA / FIELDS / FIELD (attrname, fieldtype, WIDTH) and ROWDATA / ROW with
// one attribute per column. The first row becomes current. Throws DataSetError when the file
// is missing or is not such a packet.
void loadDataPacket(ClientDataSet &dataSet, const QString &fileName);

} // namespace zav
