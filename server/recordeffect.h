#pragma once

#include <QDate>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>

namespace zav::server {

class DbDriver;

// A member's transaction is judged at its end by what it did to the registry's record, read
// from the change log (changelog.h), whatever statements it used. It may commit only when:
//   - no final row that stood before it was changed or deleted, and no final row renumbered;
//   - no pending entry closed before it was changed or deleted, and no paid one (with a
//     payment reference) changed in anything but its closing;
//   - every pending entry it closed is his, in one of his farms, was open with a payment
//     reference when the transaction began and keeps that reference;
//   - each such entry has exactly one final row made by the transaction, whose every column
//     is what the entry determines (finalRowRules()), and every final row made for a payment
//     stands for exactly one such entry;
//   - every death or removal notice it made is complete, his, and for an animal owned by the
//     farm it is given for;
//   - every pending entry it saved or edited, in anything but the payment's columns, that
//     stands open owes the fee code and value it holds on the server's date `today`
//     (entryfeecheck.h).
// Throws AccessDenied, with what was wrong, otherwise; the caller rolls back.
void checkRecordEffect(QSqlDatabase &db, const DbDriver &driver, const QString &member, const QStringList &farms,
                       const QDate &today);

} // namespace zav::server
