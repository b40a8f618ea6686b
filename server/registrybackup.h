#pragma once

#include <QString>

#include "dbdriver.h"

namespace zav::server {

// Copies the SQLite registry of `driver` to `destination` with SQLite's online backup: the
// copy is the registry as it stood at one instant, every transaction committed before the
// backup began and none that committed after, taken while the server goes on serving (the
// registry is in WAL mode, so its writers do not wait for the copy). The copy is written
// beside the destination and renamed over it once whole, so a destination never holds half a
// copy. Prints what it did, or why not, and answers the program's exit code: 0 when the copy
// is written, 2 when it is not.
int backupRegistry(const DbDriver &driver, const QString &destination);

} // namespace zav::server
