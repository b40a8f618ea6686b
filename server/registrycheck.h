#pragma once

#include "dbdriver.h"

namespace zav::server {

// Checks the integrity of a SQLite registry file, with the server's timestamp collation
// known to the check (the stock sqlite3 tool lacks it and fails on the registry's indexes).
// Prints "ok" or each problem found to standard output; answers the program's exit code:
// 0 for a sound file, 1 for problems, 2 when the check could not run.
int checkRegistry(const DbDriver &driver);

} // namespace zav::server
