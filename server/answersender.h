#pragma once

#include <QByteArray>

namespace zav::server {

// A plain TCP connection's answers leave from the worker that made them, the moment they are
// made, instead of waiting for the main thread's next turn. The dispatcher lends the worker a
// duplicate of the connection's descriptor for the one answer (taken in the main thread while
// the connection is open, so that it can never name anything else, whatever happens to the
// connection meanwhile); what the socket does not take at once goes the usual way.

// A duplicate of `descriptor` for one answer; -1 when none can be had.
int lendSocket(qintptr descriptor);
// Writes what the socket takes of `frame` now, without waiting; returns the bytes written.
// The lent descriptor stays open: its borrower closes it.
qsizetype sendNow(int lent, const QByteArray &frame);

} // namespace zav::server
