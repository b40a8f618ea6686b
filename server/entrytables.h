#pragma once

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

namespace zav::server {

// Codes (of members, farms, fees, payment references) compare as SQL compares them in a
// fixed-width column: exactly, but for trailing blanks.
QString withoutPadding(const QString &code);
inline bool sameCode(const QString &a, const QString &b)
{
    return withoutPadding(a) == withoutPadding(b);
}

// The only tables a member's transaction writes: his entries waiting for payment, and the
// registry's final records that a payment or a notice creates. Lower-case names.
const QStringList &pendingEntryTables();
const QStringList &finalEntryTables();
inline bool isEntryTable(const QString &lowerCaseName)
{
    return pendingEntryTables().contains(lowerCaseName) || finalEntryTables().contains(lowerCaseName);
}

// The death and removal notices: a final table with no pending entry behind it.
inline constexpr const char *kNoticeTable = "zqcomunicado3";

// What a paid pending entry determines of the final row its payment creates: each final
// column with the pending column it holds, the registry's processing flags the program
// always writes as 'N', and nothing else (every other column but the row's number stays
// empty).
struct FinalRowRule
{
    QString finalTable;
    QString pendingTable;
    QList<QPair<QString, QString>> copied; // final column, pending column
    QStringList flags;                     // written as 'N'
};
const QList<FinalRowRule> &finalRowRules();
const FinalRowRule *finalRowRuleFor(const QString &finalTable);

} // namespace zav::server
