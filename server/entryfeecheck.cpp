/*
 * Checks a member's pending entry against the fee it should owe. wrongEntryFee picks one of three
 * fee rules by the pending table's name. Each rule yields an OwedFee holding either a fee code or
 * the reason no code applies. When a code applies and is charged, the farm's standing decides
 * which of the fee table's two price columns is read, and the entry's own code and value are
 * compared with that code and amount. Every query goes through run, which throws what
 * entryNotChecked() returns when a statement fails, so a registry that cannot be read ends the
 * check instead of giving a verdict.
 */
#include "entryfeecheck.h"

#include <QLocale>
#include <QSqlQuery>

#include "accesscontrol.h"
#include "entrytables.h"
#include "session/birthterm.h"
#include "session/coveringseason.h"
#include "session/entryfees.h"

namespace zav::server {

namespace {

// The fee code an entry owes, or why it can owe none, and whether the fee table's price is
// charged or the entry is free under that code.
struct OwedFee
{
    // Empty when no fee applies; outOfTerm then holds the reason, and wrongEntryFee returns that
    // reason without pricing anything.
    QString code;
    // False when the entry owes the code but at no price: the expected amount becomes 0 and the
    // fee table is not read.
    bool charged = true;
    QString outOfTerm;

    static OwedFee owes(const QString &code, bool charged = true) { return {code, charged, {}}; }
    static OwedFee none(const QString &why) { return {{}, true, why}; }
};

// Drops only trailing blanks, so a code read from a fixed-width column compares equal to the same
// code typed without padding.
QString text(const QVariantMap &row, const char *column)
{
    return withoutPadding(row.value(QLatin1String(column)).toString());
}

// Binds the values positionally in list order, one per `?`. A failed exec throws, so callers never
// see a half-run query.
QSqlQuery run(QSqlDatabase &db, const QString &sql, const QVariantList &values)
{
    QSqlQuery q(db);
    q.prepare(sql);
    for (const QVariant &value : values)
        q.addBindValue(value);
    if (!q.exec())
        throw entryNotChecked();
    return q;
}

// The date is vetted first, so feeCode is asked only about a birth that has a date and is not
// after today. An empty code from feeCode means the birth is past the reporting term.
OwedFee birthFee(const QVariantMap &row, const QDate &today)
{
    const QDate born = row.value(QStringLiteral("data_nasc")).toDateTime().date();
    switch (birthTerm::dateProblem(born, today)) {
    case birthTerm::DateProblem::Missing:
        return OwedFee::none(QStringLiteral("o nascimento não tem data"));
    case birthTerm::DateProblem::AfterToday:
        return OwedFee::none(QStringLiteral("a data do nascimento é posterior à data de hoje"));
    case birthTerm::DateProblem::None:
        break;
    }
    const QString code = birthTerm::feeCode(born, today);
    if (code.isEmpty())
        return OwedFee::none(QStringLiteral("o nascimento está fora do prazo de comunicação"));
    return OwedFee::owes(code);
}

OwedFee coveringFee(const QVariantMap &row, const QDate &today)
{
    const QString result = text(row, "resultado");
    // A "not covered" result owes the not-covered code uncharged, and it is decided before the
    // season year is checked, so such an entry passes whatever its covering date.
    if (result == entryFees::kNotCoveredResult)
        return OwedFee::owes(QLatin1String(coveringSeason::notCoveredFeeCode), false);
    // The covering must fall in coveringYear; a date in any other year owes no code.
    if (row.value(QStringLiteral("data_cober")).toDateTime().date().year() != coveringSeason::coveringYear)
        return OwedFee::none(QStringLiteral("a data da cobertura não é da estação de monta em comunicação"));
    const QString code = coveringSeason::feeCodeFiledOn(today);
    if (code.isEmpty())
        return OwedFee::none(QStringLiteral("a cobertura está fora do prazo de lançamento"));
    // The code depends on the filing date (today), not on the covering date, while the result
    // decides whether that code is charged.
    return OwedFee::owes(code, entryFees::coveringResultIsCharged(result));
}

OwedFee passageFee(QSqlDatabase &db, const QVariantMap &row)
{
    QSqlQuery animal = run(db, QStringLiteral("SELECT sexo FROM zqanimal WHERE inscr_ani = ?"),
                           {row.value(QStringLiteral("inscr_ani"))});
    // The passage code follows the animal's sex, with blanks trimmed; an animal with no row in
    // zqanimal passes an empty sex to passageFeeCode.
    return OwedFee::owes(entryFees::passageFeeCode(animal.next() ? animal.value(0).toString().trimmed() : QString()));
}

// The farm pays the member price when one association member linked to it is in good
// standing (inadimplente false or empty).
bool paysMemberPrice(QSqlDatabase &db, const QString &farm)
{
    QSqlQuery standing = run(db,
                             QStringLiteral("SELECT s.inadimplente FROM socios_haras h JOIN sociostrevux s ON "
                                            "s.cod_soc = h.cod_soc WHERE h.cod_haras = ?"),
                             {farm});
    // One linked member with a null or false flag is enough. A farm with no linked members, or
    // only defaulting ones, falls through to the non-member price.
    while (standing.next())
        if (standing.value(0).isNull() || !standing.value(0).toBool())
            return true;
    return false;
}

// The fee table's price of a code; 0 when the table has no row for it.
double price(QSqlDatabase &db, const QString &code, bool memberPrice)
{
    QSqlQuery fee = run(db, QStringLiteral("SELECT vsocint, vnsocint FROM zqtabemol2 WHERE codemo = ?"), {code});
    // Column 0 is the member price and column 1 the non-member price.
    return fee.next() ? fee.value(memberPrice ? 0 : 1).toDouble() : 0.0;
}

} // namespace

QString wrongEntryFee(QSqlDatabase &db, const QString &pendingTable, const QVariantMap &row, const QDate &today)
{
    // Any table other than the two named ones is treated as a passage, the only rule that reads
    // the database.
    const OwedFee owed = pendingTable == QLatin1String("zqpadreacaotemp") ? birthFee(row, today)
                         : pendingTable == QLatin1String("lan_cob_temp")  ? coveringFee(row, today)
                                                                          : passageFee(db, row);
    if (owed.code.isEmpty())
        return owed.outOfTerm;
    // The farm's standing is queried only when the code is charged; for an uncharged code the
    // expected amount is 0.
    const double amount = owed.charged ? price(db, owed.code, paysMemberPrice(db, text(row, "haras_lanc"))) : 0.0;
    // Values agree within half a cent: a stored 150.00 against a computed 150.004 passes, while
    // 149.99 against 150.00 differs by 0.01 and is reported. The code must also match once
    // trailing blanks are dropped.
    if (text(row, "emolumento") == owed.code && qAbs(row.value(QStringLiteral("valor")).toDouble() - amount) < 0.005)
        return {};
    // The amount is printed the Brazilian way with two decimals, so 1234.5 reads "1.234,50".
    return QStringLiteral("pela tabela de emolumentos do registro este lançamento é do emolumento %1, de R$ %2; "
                          "refaça o lançamento para que o valor seja calculado de novo")
        .arg(owed.code, QLocale(QLocale::Portuguese, QLocale::Brazil).toString(amount, 'f', 2));
}

} // namespace zav::server
