#pragma once

#include "dbdriver.h"

namespace zav::server {

// Checks a SQLite registry file (a registry served, or a backup's copy): SQLite's integrity
// check, with the server's timestamp collation known to it (the stock sqlite3 tool lacks it
// and fails on the registry's indexes), then whether the file holds every table, column and
// view of this version's schema with its change log. Prints "ok" or each problem found to
// standard output; answers the program's exit code: 0 for a sound file, 1 for problems, 2
// when the check could not run.
int checkRegistry(const DbDriver &driver);

} // namespace zav::server
