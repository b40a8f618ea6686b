#pragma once

#include <QSqlDatabase>

#include "dbdriver.h"

namespace zav::server {

// Fills an empty registry with the demo data set: members, farms, a herd of several
// generations, coverings, fees, races, statements and bank slips. Deterministic: the same
// size always gives the same rows. size scales the herd (1 = a few thousand animals).
void loadDemoData(QSqlDatabase &db, const DbDriver &driver, int size);

} // namespace zav::server
