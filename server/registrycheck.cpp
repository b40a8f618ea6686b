#include "registrycheck.h"

#include <QSet>
#include <QSqlQuery>

#include <cstdio>

#include "changelog.h"
#include "schema.h"
#include "sidecarownership.h"

namespace zav::server {

namespace {

// Reads every row of an executed query and lowercases its first column, so names compare without
// regard to how the schema or the TableDefs spell their case.
QSet<QString> namesOf(QSqlQuery &q)
{
    QSet<QString> names;
    while (q.next())
        names << q.value(0).toString().toLower();
    return names;
}

// What the server needs of the registry's schema: every table and view the forms name, every
// column of each table, and this version's change log with its triggers. Answers one line per
// thing missing.
QStringList schemaProblems(QSqlDatabase &db)
{
    QStringList problems;
    QSqlQuery q(db);
    // If the catalogue cannot be read at all, that single line is the whole answer and no table is
    // checked.
    if (!q.exec(QStringLiteral("SELECT name FROM sqlite_master WHERE type IN ('table', 'view')")))
        return {QStringLiteral("cannot read the schema: %1").arg(q.lastError().text())};
    const QSet<QString> present = namesOf(q);
    for (const TableDef &table : registryTables()) {
        const QString name = table.name.toLower();
        if (!present.contains(name)) {
            problems << QStringLiteral("missing %1 %2")
                            .arg(table.isView() ? QStringLiteral("view") : QStringLiteral("table"), name);
            continue;
        }
        if (table.isView())
            continue;
        // A failure here answers the problems found so far plus this line, without checking later
        // tables or the change log.
        if (!q.exec(QStringLiteral("SELECT name FROM pragma_table_info('%1')").arg(name)))
            return problems << QStringLiteral("cannot read the columns of %1: %2").arg(name, q.lastError().text());
        const QSet<QString> columns = namesOf(q);
        for (const ColumnDef &column : table.columns)
            if (!columns.contains(column.name.toLower()))
                problems << QStringLiteral("missing column %1.%2").arg(name, column.name.toLower());
    }
    if (!hasChangeLog(db, Backend::SQLite))
        problems << QStringLiteral("the change log (zav_change_log and its triggers) is not this version's");
    // Appended only when something is missing, so the advice is always the last line printed.
    if (!problems.isEmpty())
        problems << QStringLiteral("the registry's schema is not this version's: run zav_appserver --init-schema on "
                                   "it (it adds what is missing and changes no member's data)");
    return problems;
}

} // namespace

// Returns 2 unless the integrity check ran, including when opening the connection throws.
int checkRegistry(const DbDriver &driver)
{
    if (driver.backend() != Backend::SQLite) {
        fprintf(stderr, "zav_appserver: --check reads SQLite registry files; PostgreSQL checks its own storage\n");
        return 2;
    }
    const QString name = QStringLiteral("zav-check");
    int result = 2;
    try {
        // Held while the file is opened, so any write-ahead log index files created by opening
        // keep the registry's owner, as in backupRegistry.
        const SidecarOwnership ownership(driver.target());
        QSqlDatabase db = driver.openConnection(name, DbDriver::Access::ReadOnly);
        {
            QSqlQuery q(db);
            if (!q.exec(QStringLiteral("PRAGMA integrity_check"))) {
                fprintf(stderr, "zav_appserver: cannot check: %s\n", qPrintable(q.lastError().text()));
            } else {
                QStringList lines;
                while (q.next())
                    lines << q.value(0).toString();
                // A file whose pages are damaged is not read further: its schema could not be trusted.
                if (lines == QStringList{QStringLiteral("ok")})
                    lines = schemaProblems(db);
                // Returns 1 both for damaged pages (integrity lines other than "ok") and for
                // schema problems.
                result = lines.isEmpty() ? 0 : 1;
                if (lines.isEmpty())
                    lines << QStringLiteral("ok");
                for (const QString &line : lines)
                    printf("%s\n", qPrintable(line));
            }
        }
        db.close();
    } catch (const std::exception &e) {
        fprintf(stderr, "zav_appserver: cannot check: %s\n", e.what());
    }
    // Outside the try, so the connection name is released even after an exception.
    QSqlDatabase::removeDatabase(name);
    fflush(stdout);
    return result;
}

} // namespace zav::server
