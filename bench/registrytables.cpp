/*
 * Reads and writes a registry's tables directly, choosing between Qt's SQLite driver and libpq by
 * the storage prefix. Every select or exec opens a connection of its own and closes it before
 * returning, so a RegistryTables holds only the storage string; animals and entryCounts are both
 * built on select.
 */
#include "registrytables.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QUuid>

#include <stdexcept>

#include "pgcluster.h"

namespace zav::bench {

namespace {

const char *const kEntryTables[] = {"zqpadreacaotemp", "lan_cob_temp", "zqcomunicado3"};

QList<QStringList> selectSqlite(const QString &file, const QString &sql, bool readOnly = true)
{
    // Qt keeps connections in a global registry by name; a fresh UUID keeps calls from colliding.
    const QString name = QUuid::createUuid().toString();
    QList<QStringList> rows;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(file);
        if (readOnly)
            db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        if (!db.open())
            throw std::runtime_error(db.lastError().text().toStdString());
        QSqlQuery query(db);
        query.setForwardOnly(true);
        if (!query.exec(sql))
            throw std::runtime_error(query.lastError().text().toStdString());
        while (query.next()) {
            QStringList row;
            for (int i = 0; i < query.record().count(); ++i)
                row << query.value(i).toString();
            rows << row;
        }
    }
    QSqlDatabase::removeDatabase(name);
    return rows;
}

// Every value comes back as text; a NULL comes back from PQgetvalue as an empty string.
QList<QStringList> selectPostgres(const QString &conninfo, const QString &sql)
{
    const PgConnection connection = pgConnect(conninfo);
    const std::unique_ptr<PGresult, decltype(&PQclear)> result(PQexec(connection.get(), sql.toUtf8().constData()),
                                                               &PQclear);
    if (PQresultStatus(result.get()) != PGRES_TUPLES_OK)
        throw std::runtime_error(PQerrorMessage(connection.get()));
    QList<QStringList> rows;
    for (int r = 0; r < PQntuples(result.get()); ++r) {
        QStringList row;
        for (int c = 0; c < PQnfields(result.get()); ++c)
            row << QString::fromUtf8(PQgetvalue(result.get(), r, c));
        rows << row;
    }
    return rows;
}

} // namespace

RegistryTables::RegistryTables(QString storage) : m_storage(std::move(storage)) {}

QList<QStringList> RegistryTables::select(const QString &sql) const
{
    if (m_storage.startsWith(QLatin1String("sqlite:")))
        return selectSqlite(m_storage.mid(int(qstrlen("sqlite:"))), sql);
    if (m_storage.startsWith(QLatin1String("postgres:")))
        return selectPostgres(m_storage.mid(int(qstrlen("postgres:"))), sql);
    throw std::runtime_error("storage is neither sqlite: nor postgres:");
}

void RegistryTables::exec(const QString &sql) const
{
    if (m_storage.startsWith(QLatin1String("sqlite:")))
        selectSqlite(m_storage.mid(int(qstrlen("sqlite:"))), sql, false);
    else if (m_storage.startsWith(QLatin1String("postgres:")))
        pgExec(pgConnect(m_storage.mid(int(qstrlen("postgres:")))).get(), sql);
    else
        throw std::runtime_error("storage is neither sqlite: nor postgres:");
}

QStringList RegistryTables::animals() const
{
    QStringList registrations;
    for (const QStringList &row : select(QStringLiteral("SELECT inscr_ani FROM zqanimal")))
        registrations << row.value(0).trimmed();
    if (registrations.isEmpty())
        throw std::runtime_error("the registry has no animals");
    return registrations;
}

QMap<QString, qint64> RegistryTables::entryCounts() const
{
    QMap<QString, qint64> counts;
    for (const char *table : kEntryTables)
        counts[QLatin1String(table)] =
            select(QStringLiteral("SELECT count(*) FROM %1").arg(QLatin1String(table))).value(0).value(0).toLongLong();
    return counts;
}

} // namespace zav::bench
