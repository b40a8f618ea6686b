#pragma once

#include <QDate>
#include <QSqlDatabase>
#include <QString>
#include <QVariantMap>

namespace zav::server {

// What a pending entry saved or edited by a member owes, by the registry's fee rules (the
// ones the entry forms price with) and its fee table, read as the forms read them: the fee
// code of its kind (the birth's lateness, the covering's season and result, the passage
// animal's sex) on the server's date `today`, at the member price when one association member
// of the farm is in good standing and at the non-member price otherwise.
//
// Returns why the entry's fee code or value differs from that, for the member to read; empty
// when they agree. `row` is the entry as it stands, by lower-case column name, its values
// typed as the registry's catalogue says. Throws AccessDenied when the registry cannot be read.
QString wrongEntryFee(QSqlDatabase &db, const QString &pendingTable, const QVariantMap &row, const QDate &today);

} // namespace zav::server
