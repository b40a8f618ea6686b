#include "registrycheck.h"

#include <QSqlQuery>

#include <cstdio>

namespace zav::server {

int checkRegistry(const DbDriver &driver)
{
    if (driver.backend() != Backend::SQLite) {
        fprintf(stderr, "zav_appserver: --check reads SQLite registry files; PostgreSQL checks its own storage\n");
        return 2;
    }
    const QString name = QStringLiteral("zav-check");
    int result = 2;
    try {
        QSqlDatabase db = driver.openConnection(name, DbDriver::Access::ReadOnly);
        {
            QSqlQuery q(db);
            if (!q.exec(QStringLiteral("PRAGMA integrity_check"))) {
                fprintf(stderr, "zav_appserver: cannot check: %s\n", qPrintable(q.lastError().text()));
            } else {
                QStringList lines;
                while (q.next())
                    lines << q.value(0).toString();
                for (const QString &line : lines)
                    printf("%s\n", qPrintable(line));
                result = lines == QStringList{QStringLiteral("ok")} ? 0 : 1;
            }
        }
        db.close();
    } catch (const std::exception &e) {
        fprintf(stderr, "zav_appserver: cannot check: %s\n", e.what());
    }
    QSqlDatabase::removeDatabase(name);
    fflush(stdout);
    return result;
}

} // namespace zav::server
