#include "changelog.h"

#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>

#include <sqlite3.h>

#include <stdexcept>

#include "accesscontrol.h"
#include "dbdriver.h"
#include "entrytables.h"

namespace zav::server {

namespace {

// What the log keeps of a row (OLD or NEW in a trigger): a pending entry's farm, and whether it
// was closed and under which payment reference; for a final row nothing but its number.
struct RowKeys
{
    QString farm = QStringLiteral("NULL");
    QString closed = QStringLiteral("NULL");
    QString reference = QStringLiteral("NULL");
};
RowKeys keysOf(const QString &table, const QString &row)
{
    if (!pendingEntryTables().contains(table))
        return {};
    return {row + QStringLiteral(".haras_lanc"), QStringLiteral("(%1.data_fechamento IS NOT NULL)").arg(row),
            row + QStringLiteral(".documento_cobranca")};
}

// Whether an update of a pending entry changed any column but the excluded ones.
QString changedBesides(const QString &table, Backend backend, const QStringList &excluded)
{
    if (backend == Backend::PostgreSQL) {
        QString old = QStringLiteral("to_jsonb(OLD)"), now = QStringLiteral("to_jsonb(NEW)");
        for (const QString &column : excluded) {
            old += QStringLiteral(" - '%1'").arg(column);
            now += QStringLiteral(" - '%1'").arg(column);
        }
        return QStringLiteral("((%1) IS DISTINCT FROM (%2))").arg(old, now);
    }
    QStringList differs;
    for (const ColumnDef &column : findTable(table)->columns)
        if (!excluded.contains(column.name))
            differs << QStringLiteral("OLD.%1 IS NOT NEW.%1").arg(column.name);
    return QStringLiteral("(%1)").arg(differs.join(QStringLiteral(" OR ")));
}

// What an update of a pending entry changed: whether a paid entry (one with a payment
// reference) changed in anything but its closing, which is all the payment's commit writes;
// and whether the entry was edited, in anything but the payment's columns (its reference, its
// closing date and protocol number), so that what it owes is judged again.
struct UpdateFlags
{
    QString paidChanged = QStringLiteral("NULL");
    QString edited = QStringLiteral("NULL");
};
UpdateFlags updateFlags(const QString &table, Backend backend)
{
    if (!pendingEntryTables().contains(table))
        return {};
    const QStringList closing{QStringLiteral("data_fechamento"), QStringLiteral("protocolo_push")};
    return {QStringLiteral("(OLD.documento_cobranca IS NOT NULL AND %1)").arg(changedBesides(table, backend, closing)),
            changedBesides(table, backend, closing + QStringList{QStringLiteral("documento_cobranca")})};
}

// The trigger's statement for one row inserted (I), updated (U) or deleted (D).
QString logInsert(const QString &table, const QString &tableExpression, char op, Backend backend)
{
    const RowKeys none, old = op == 'I' ? none : keysOf(table, QStringLiteral("OLD")),
                        now = op == 'D' ? none : keysOf(table, QStringLiteral("NEW"));
    const QString oldNumber = op == 'I' ? QStringLiteral("NULL") : QStringLiteral("OLD.incremento");
    const QString newNumber = op == 'D' ? QStringLiteral("NULL") : QStringLiteral("NEW.incremento");
    const UpdateFlags flags = op == 'U' ? updateFlags(table, backend) : UpdateFlags();
    return QStringLiteral("INSERT INTO zav_change_log (tbl, op, old_farm, old_number, was_closed, new_farm, "
                          "new_number, old_reference, paid_changed, edited) VALUES (%1, '%2', %3, %4, %5, %6, %7, "
                          "%8, %9, %10)")
        .arg(tableExpression, QString(QLatin1Char(op)), old.farm, oldNumber, old.closed, now.farm, newNumber,
             old.reference, flags.paidChanged, flags.edited);
}

QStringList entryTables()
{
    return pendingEntryTables() + finalEntryTables();
}

} // namespace

QStringList changeLogStatements(Backend backend)
{
    QStringList statements;
    if (backend == Backend::SQLite) {
        // The log holds nothing between transactions: an earlier version's log and triggers
        // are made again as this version writes them.
        statements << QStringLiteral("DROP TABLE IF EXISTS zav_change_log");
        statements << QStringLiteral(
            "CREATE TABLE zav_change_log (id INTEGER PRIMARY KEY, tbl TEXT NOT NULL, op TEXT NOT NULL, old_farm "
            "TEXT, old_number INTEGER, was_closed INTEGER, new_farm TEXT, new_number INTEGER, old_reference TEXT, "
            "paid_changed INTEGER, edited INTEGER)");
        for (const QString &table : entryTables())
            for (const auto &[op, event] : {std::pair{'I', "INSERT"}, {'U', "UPDATE"}, {'D', "DELETE"}}) {
                const QString trigger = QStringLiteral("zav_log_%1_%2").arg(table, QString(QLatin1Char(op)).toLower());
                statements << QStringLiteral("DROP TRIGGER IF EXISTS %1").arg(trigger);
                statements << QStringLiteral("CREATE TRIGGER %1 AFTER %2 ON %3 BEGIN %4; END")
                                  .arg(trigger, QLatin1String(event), table,
                                       logInsert(table, QStringLiteral("'%1'").arg(table), op, backend));
            }
        return statements;
    }
    // PostgreSQL: the functions run as the registry's owner, so the servers' role may read
    // and clear the log but never write it.
    statements << QStringLiteral(
        "CREATE TABLE IF NOT EXISTS zav_change_log (id BIGINT GENERATED ALWAYS AS IDENTITY PRIMARY KEY, tx BIGINT "
        "NOT NULL DEFAULT txid_current(), tbl VARCHAR(20) NOT NULL, op CHAR(1) NOT NULL, old_farm VARCHAR(8), "
        "old_number BIGINT, was_closed BOOLEAN, new_farm VARCHAR(8), new_number BIGINT, old_reference "
        "VARCHAR(20), paid_changed BOOLEAN, edited BOOLEAN)");
    statements << QStringLiteral("ALTER TABLE zav_change_log ADD COLUMN IF NOT EXISTS edited BOOLEAN");
    statements << QStringLiteral("CREATE INDEX IF NOT EXISTS zav_change_log_tx ON zav_change_log (tx)");
    for (const auto &[kind, sample] : {std::pair{"pending", "lan_cob_temp"}, {"final", "lan_cob2"}}) {
        const QString table = QLatin1String(sample);
        statements << QStringLiteral("CREATE OR REPLACE FUNCTION public.zav_log_%1_change() RETURNS trigger "
                                     "LANGUAGE plpgsql SECURITY DEFINER SET search_path = public, pg_catalog AS $$ "
                                     "BEGIN "
                                     "IF TG_OP = 'INSERT' THEN %2; "
                                     "ELSIF TG_OP = 'UPDATE' THEN %3; "
                                     "ELSE %4; "
                                     "END IF; RETURN NULL; END $$")
                          .arg(QLatin1String(kind), logInsert(table, QStringLiteral("TG_TABLE_NAME"), 'I', backend),
                               logInsert(table, QStringLiteral("TG_TABLE_NAME"), 'U', backend),
                               logInsert(table, QStringLiteral("TG_TABLE_NAME"), 'D', backend));
    }
    for (const QString &table : entryTables())
        statements << QStringLiteral("CREATE OR REPLACE TRIGGER zav_log_change AFTER INSERT OR UPDATE OR DELETE ON %1 "
                                     "FOR EACH ROW EXECUTE FUNCTION public.zav_log_%2_change()")
                          .arg(table, pendingEntryTables().contains(table) ? QLatin1String("pending")
                                                                           : QLatin1String("final"));
    return statements;
}

bool hasChangeLog(QSqlDatabase &db, Backend backend)
{
    QSqlQuery q(db);
    const QString count = backend == Backend::SQLite
                              ? QStringLiteral("SELECT count(*) FROM sqlite_master WHERE type = 'trigger' AND name "
                                               "LIKE 'zav_log_%'")
                              : QStringLiteral("SELECT count(*) FROM pg_trigger WHERE tgname = 'zav_log_change'");
    if (!q.exec(count) || !q.next())
        return false;
    const qsizetype expected = backend == Backend::SQLite ? 3 * entryTables().size() : entryTables().size();
    return q.value(0).toLongLong() == expected &&
           q.exec(QStringLiteral("SELECT edited FROM zav_change_log WHERE 1 = 0"));
}

QList<RowChange> transactionChanges(QSqlDatabase &db, Backend backend)
{
    QSqlQuery q(db);
    const QString select = QStringLiteral("SELECT tbl, op, old_farm, old_number, was_closed, new_farm, new_number, "
                                          "old_reference, paid_changed, edited FROM zav_change_log");
    if (!q.exec(backend == Backend::SQLite ? select + QStringLiteral(" ORDER BY id")
                                           : select + QStringLiteral(" WHERE tx = txid_current() ORDER BY id")))
        throw std::runtime_error(q.lastError().text().toStdString());
    QList<RowChange> changes;
    while (q.next()) {
        RowChange change;
        change.table = q.value(0).toString().trimmed().toLower();
        const QString op = q.value(1).toString().trimmed();
        change.kind = op == QLatin1String("I")   ? RowChange::Kind::Insert
                      : op == QLatin1String("U") ? RowChange::Kind::Update
                                                 : RowChange::Kind::Delete;
        change.oldFarm = q.value(2).toString();
        change.oldNumber = q.value(3).isNull() ? -1 : q.value(3).toLongLong();
        change.wasClosed = q.value(4).toBool();
        change.newFarm = q.value(5).toString();
        change.newNumber = q.value(6).isNull() ? -1 : q.value(6).toLongLong();
        change.oldReference = q.value(7).toString();
        change.paidEntryChanged = q.value(8).toBool();
        change.edited = q.value(9).toBool();
        changes << change;
    }
    return changes;
}

void clearChanges(QSqlDatabase &db, Backend backend)
{
    if (backend == Backend::PostgreSQL) {
        execOrThrow(db, QStringLiteral("DELETE FROM zav_change_log WHERE tx = txid_current()"));
        return;
    }
    // The serving connection's authorizer refuses every write to the log but the triggers';
    // the server's own clearing runs with it set aside for this one statement.
    sqlite3 *sqlite = *static_cast<sqlite3 *const *>(db.driver()->handle().data());
    sqlite3_set_authorizer(sqlite, nullptr, nullptr);
    QSqlQuery q(db);
    const bool cleared = q.exec(QStringLiteral("DELETE FROM zav_change_log"));
    installSqliteAuthorizer(sqlite);
    if (!cleared)
        throw std::runtime_error(q.lastError().text().toStdString());
}

} // namespace zav::server
