#pragma once

#include <QByteArrayView>
#include <QCborMap>
#include <QString>

#include "wire.h"

namespace zav::wire {

// Decodes the body of an answer frame (one CBOR map) whose "rows" go straight into `rows`
// as the registry's values, and every other entry into `message`. The items a server writes
// (definite texts and lists, numbers, null, booleans, the rows' list of unknown length) are
// read in place from the bytes; anything else is handed to Qt's CBOR reader one item at a
// time, so every valid frame decodes as the CBOR tree would. False, with `error` set, on a
// malformed frame.
bool readAnswer(QByteArrayView body, QCborMap &message, Rows &rows, QString &error);

} // namespace zav::wire
