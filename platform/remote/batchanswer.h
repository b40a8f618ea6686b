#pragma once

#include <QByteArrayView>
#include <QCborMap>
#include <QList>
#include <QString>

namespace zav::wire {

// Cuts the body of a batch's answer frame into its head ("ok", "failed") and the bodies of
// the answers it holds, in order, each read in place as an answer of its own. False, with
// `error` set, on a malformed frame.
bool splitBatchAnswer(QByteArrayView body, QCborMap &head, QList<QByteArrayView> &answers, QString &error);

} // namespace zav::wire
