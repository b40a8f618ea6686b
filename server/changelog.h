#pragma once

#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QVariant>

#include "schema.h"

namespace zav::server {

// The registry's change log: triggers on every pending and final entry table write one row
// into zav_change_log for each row inserted, updated or deleted, inside the transaction that
// made the change. Before a member's transaction commits, the server reads what it did to the
// record from there, whatever statements it used, and judges that (see recordeffect.h).
//
// PostgreSQL tags each row with its transaction's id, so concurrent transactions never see
// each other's. SQLite serves one writer at a time: the rows there at the start of a member's
// write transaction are left over from writes made outside the server, and are cleared.
inline constexpr const char *kChangeLogTable = "zav_change_log";

// Creates the log and its triggers; each statement leaves what exists as it is, so that an
// existing registry gains them. Run by the registry's owner.
QStringList changeLogStatements(Backend backend);
// Whether the registry has the log and a trigger on each entry table.
bool hasChangeLog(QSqlDatabase &db, Backend backend);

struct RowChange
{
    enum class Kind { Insert, Update, Delete };
    QString table;
    Kind kind = Kind::Insert;
    // Pending entries are known by farm and number; final rows by number alone.
    QString oldFarm, newFarm;
    qint64 oldNumber = -1, newNumber = -1;
    // An updated or deleted pending entry as it stood before the change.
    bool wasClosed = false;
    QString oldReference;
    // An update of a paid entry (one with a payment reference) that changed more than its
    // closing.
    bool paidEntryChanged = false;
    // An update of a pending entry that changed more than the payment's columns (reference,
    // closing date, protocol number): what the entry owes is judged again.
    bool edited = false;
};

// What the transaction open on db has changed so far, in the order it did.
QList<RowChange> transactionChanges(QSqlDatabase &db, Backend backend);
// Forgets the log's rows of this transaction (PostgreSQL) or every row it holds (SQLite). On a
// serving SQLite connection, whose authorizer lets only the triggers write the log.
void clearChanges(QSqlDatabase &db, Backend backend);

} // namespace zav::server
