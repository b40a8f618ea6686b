#include "demodata.h"

namespace zav::server {

void loadDemoData(QSqlDatabase &, const DbDriver &, int) {}

} // namespace zav::server
