/*
 * Holds the fixed lists of entry table names and the rules that map each paid pending table to the
 * final table its payment fills. The lists and rules are built once, in function-local statics,
 * and handed out by reference, so a pointer from finalRowRuleFor stays valid for the program's
 * life. withoutPadding gives the trailing-blank-blind form in which codes compare.
 */
#include "entrytables.h"

namespace zav::server {

// Trims only spaces at the end: "AB  " becomes "AB", while "  AB" and a trailing tab stay as they
// are.
QString withoutPadding(const QString &code)
{
    qsizetype end = code.size();
    while (end > 0 && code.at(end - 1) == QLatin1Char(' '))
        --end;
    return code.left(end);
}

const QStringList &pendingEntryTables()
{
    // Built once on the first call, which the language makes safe across the dispatcher's worker
    // threads.
    static const QStringList tables{QStringLiteral("zqpadreacaotemp"), QStringLiteral("zqpassagemtemp"),
                                    QStringLiteral("lan_cob_temp")};
    return tables;
}

const QStringList &finalEntryTables()
{
    // The notice table counts as final but has no FinalRowRule, so finalRowRuleFor returns nullptr
    // for it.
    static const QStringList tables{QStringLiteral("zqpadreacao4"), QStringLiteral("lan_cob2"),
                                    QStringLiteral("zqpassagem3"), QLatin1String(kNoticeTable)};
    return tables;
}

namespace {

// Pairs each column with itself as final column and pending column, for tables that share column
// names.
QList<QPair<QString, QString>> sameNames(std::initializer_list<const char *> columns)
{
    QList<QPair<QString, QString>> pairs;
    for (const char *column : columns)
        pairs.append({QLatin1String(column), QLatin1String(column)});
    return pairs;
}

} // namespace

const QList<FinalRowRule> &finalRowRules()
{
    // The lambda runs once to fill the static; later calls return the same list.
    static const QList<FinalRowRule> rules = [] {
        const QStringList flags{QStringLiteral("novo"), QStringLiteral("push"), QStringLiteral("antigo")};
        // A birth's final row is filed under its mare.
        FinalRowRule births{QStringLiteral("zqpadreacao4"), QStringLiteral("zqpadreacaotemp"),
                            sameNames({"dt_lanc",    "cod_usu",    "nom_usu",    "valor",      "cod_haras", "inscr_mae",
                                       "data_cober", "gemeo",      "est_nasc",   "dt_protcnp", "sexo",      "data_nasc",
                                       "pelagem",    "loc_nasc",   "mun_nasc",   "nome1",      "nome2",     "nome3",
                                       "nome4",      "inscr_c_na", "observacao", "senha",      "emolumento"}),
                            flags};
        // Appended after the same-name pairs, so the pending inscr_mae feeds both the final
        // inscr_mae and the final inscr_ani.
        births.copied.append({QStringLiteral("inscr_ani"), QStringLiteral("inscr_mae")});
        const FinalRowRule coverings{QStringLiteral("lan_cob2"), QStringLiteral("lan_cob_temp"),
                                     sameNames({"dt_lanc", "cod_usu", "nom_usu", "valor", "cod_haras", "est_cob",
                                                "loc_cob", "emolumento", "insc_comu", "inscr_mae", "inscr_pai",
                                                "data_cober", "data_1_sal", "data_u_sal", "resultado", "senha"}),
                                     flags};
        const FinalRowRule passages{QStringLiteral("zqpassagem3"), QStringLiteral("zqpassagemtemp"),
                                    sameNames({"inscr_ani", "dt_reprod", "dt_lanc", "cod_usu", "nom_usu", "cod_haras",
                                               "emolumento", "valor", "senha"}),
                                    flags};
        return QList<FinalRowRule>{births, coverings, passages};
    }();
    return rules;
}

// A linear, exact, case-sensitive search, so callers pass lower-case names. It returns nullptr for
// the notice table or any unknown name.
const FinalRowRule *finalRowRuleFor(const QString &finalTable)
{
    for (const FinalRowRule &rule : finalRowRules())
        if (rule.finalTable == finalTable)
            return &rule;
    return nullptr;
}

} // namespace zav::server
