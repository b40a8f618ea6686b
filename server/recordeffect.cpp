#include "recordeffect.h"

#include <QDateTime>
#include <QHash>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QVariantMap>

#include <optional>

#include "accesscontrol.h"
#include "changelog.h"
#include "dbdriver.h"
#include "entryfeecheck.h"
#include "entrytables.h"

namespace zav::server {

namespace {

const QString kNotAllowed = QStringLiteral("comando não permitido: ");

AccessDenied refused(const QString &why)
{
    return AccessDenied(kNotAllowed + why + QStringLiteral("; nada foi gravado"));
}

QString code(const QVariant &value)
{
    return withoutPadding(value.toString());
}

// Two column values hold the same thing: texts without their padding (an empty text is no
// text), instants to the second, amounts to the cent.
bool sameValue(const QVariant &a, const QVariant &b)
{
    const auto empty = [](const QVariant &v) {
        return v.isNull() || (v.typeId() == QMetaType::QString && code(v).isEmpty());
    };
    if (empty(a) || empty(b))
        return empty(a) && empty(b);
    if (a.typeId() == QMetaType::Double || b.typeId() == QMetaType::Double)
        return qAbs(a.toDouble() - b.toDouble()) < 0.005;
    if (a.typeId() == QMetaType::QDateTime || b.typeId() == QMetaType::QDateTime)
        return a.toDateTime() == b.toDateTime();
    return code(a) == code(b);
}

// A row as the registry's catalogue types it, by lower-case column name; nothing when the
// row is not there.
std::optional<QVariantMap> readRow(QSqlDatabase &db, const DbDriver &driver, const QString &table, const QString &farm,
                                   qint64 number)
{
    QSqlQuery q(db);
    const bool pending = !farm.isNull();
    q.prepare(pending ? QStringLiteral("SELECT * FROM %1 WHERE haras_lanc = ? AND incremento = ?").arg(table)
                      : QStringLiteral("SELECT * FROM %1 WHERE incremento = ?").arg(table));
    if (pending)
        q.addBindValue(farm);
    q.addBindValue(number);
    if (!q.exec())
        throw entryNotChecked();
    if (!q.next())
        return std::nullopt;
    const TableDef *catalogue = findTable(table);
    const QSqlRecord record = q.record();
    QVariantMap row;
    for (int i = 0; i < record.count(); ++i) {
        const QString column = record.fieldName(i).toLower();
        const ColumnDef *def = catalogue ? catalogue->column(column) : nullptr;
        row.insert(column, def ? driver.readValue(q.value(i), def->type, def->fixed) : q.value(i));
    }
    return row;
}

struct EntryKey
{
    QString table;
    QString farm;
    qint64 number = -1;
    bool operator==(const EntryKey &) const = default;
};
size_t qHash(const EntryKey &key, size_t seed = 0)
{
    return qHashMulti(seed, key.table, key.farm, key.number);
}

// A pending entry the transaction touched, as it stood when the transaction began.
struct EntryHistory
{
    bool createdHere = false;
    QString startReference;
    bool edited = false; // created or edited here: what it owes is judged again
};

// A pending entry the transaction closed, as it stands now.
struct ClosedEntry
{
    QString table;
    QVariantMap row;
    bool paidFor = false; // a final row of the transaction stands for it
};

// Whether the final row holds what the closed entry determines, and nothing else.
bool standsFor(const QVariantMap &final, const FinalRowRule &rule, const QVariantMap &pending)
{
    QStringList determined{QStringLiteral("incremento")};
    for (const auto &[finalColumn, pendingColumn] : rule.copied) {
        if (!sameValue(final.value(finalColumn), pending.value(pendingColumn)))
            return false;
        determined << finalColumn;
    }
    for (const QString &flag : rule.flags) {
        if (code(final.value(flag)) != QLatin1String("N"))
            return false;
        determined << flag;
    }
    for (auto it = final.constBegin(); it != final.constEnd(); ++it)
        if (!determined.contains(it.key()) && !sameValue(it.value(), QVariant()))
            return false;
    // The final row stands in the farm of the entry.
    return code(final.value(QStringLiteral("cod_haras"))) == code(pending.value(QStringLiteral("haras_lanc")));
}

const QString kBirthsTable = QStringLiteral("zqpadreacaotemp");
const QString kRecordedBirthsTable = QStringLiteral("zqpadreacao4");

// One covering gives one foal of each twin flag: a birth is known by its mare, its covering's
// date and its twin flag.
struct CoveringOfBirth
{
    QVariant mare;
    QString twin;
    QVariant coveredOn;
};

class EffectCheck
{
public:
    EffectCheck(QSqlDatabase &db, const DbDriver &driver, const QString &member, const QStringList &farms,
                const QDate &today)
        : m_db(db), m_driver(driver), m_member(member), m_farms(farms), m_today(today)
    {}

    void run()
    {
        const QList<RowChange> changes = transactionChanges(m_db, m_driver.backend());
        if (changes.isEmpty())
            return;
        for (const RowChange &change : changes) {
            if (finalEntryTables().contains(change.table))
                followFinalRow(change);
            else
                followPendingEntry(change);
        }
        judgeTouchedEntries();
        for (auto it = m_newFinalRows.constBegin(); it != m_newFinalRows.constEnd(); ++it)
            for (const qint64 number : it.value())
                judgeFinalRow(it.key(), number);
        for (const ClosedEntry &entry : m_closed)
            if (!entry.paidFor)
                throw refused(QStringLiteral("um lançamento só é fechado com o seu lançamento definitivo"));
        clearChanges(m_db, m_driver.backend());
    }

private:
    bool isHisFarm(const QVariant &farm) const
    {
        for (const QString &f : m_farms)
            if (sameCode(f, farm.toString()))
                return true;
        return false;
    }

    void followFinalRow(const RowChange &change)
    {
        QSet<qint64> &made = m_newFinalRows[change.table];
        switch (change.kind) {
        case RowChange::Kind::Insert:
            made.insert(change.newNumber);
            return;
        case RowChange::Kind::Update:
            if (change.oldNumber != change.newNumber)
                throw refused(QStringLiteral("um lançamento definitivo não pode ser renumerado"));
            if (!made.contains(change.oldNumber))
                throw refused(QStringLiteral("lançamentos definitivos já gravados não podem ser alterados"));
            return;
        case RowChange::Kind::Delete:
            throw refused(QStringLiteral("lançamentos definitivos não podem ser apagados"));
        }
    }

    void followPendingEntry(const RowChange &change)
    {
        if (change.kind == RowChange::Kind::Insert) {
            // A new row, even under the number of one deleted before it: nothing of it was
            // paid for when the transaction began.
            const EntryKey key{change.table, change.newFarm, change.newNumber};
            if (!m_history.contains(key))
                m_touched << key;
            m_history.insert(key, {true, {}, true});
            return;
        }
        if (change.wasClosed)
            throw refused(QStringLiteral("um lançamento já fechado não pode ser alterado"));
        if (change.paidEntryChanged)
            throw refused(QStringLiteral("um lançamento já pago não pode ser alterado, só efetivado"));
        const EntryKey key{change.table, change.oldFarm, change.oldNumber};
        if (!m_history.contains(key)) {
            m_history.insert(key, {false, change.oldReference});
            m_touched << key;
        }
        m_history[key].edited |= change.edited;
        // Editing an open entry may renumber it: its history goes with it.
        const EntryKey now{change.table, change.newFarm, change.newNumber};
        if (change.kind == RowChange::Kind::Update && !(now == key)) {
            m_history.insert(now, m_history.take(key));
            m_touched.removeAll(key);
            m_touched << now;
        }
    }

    // The touched entries that stand closed now were closed by this transaction (a change to
    // one closed before was refused): each must have been his, open and paid at the start. One
    // that stands open and was saved or edited here owes what the fee rules say.
    void judgeTouchedEntries()
    {
        for (const EntryKey &key : std::as_const(m_touched)) {
            const auto row = readRow(m_db, m_driver, key.table, key.farm, key.number);
            if (!row)
                continue;
            const EntryHistory &history = m_history[key];
            if (row->value(QStringLiteral("data_fechamento")).isNull()) {
                if (history.edited) {
                    const QString wrongFee = wrongEntryFee(m_db, key.table, *row, m_today);
                    if (!wrongFee.isEmpty())
                        throw refused(wrongFee);
                    if (key.table == kBirthsTable)
                        judgeSavedBirth(key, *row);
                }
                continue;
            }
            const QString reference = code(row->value(QStringLiteral("documento_cobranca")));
            if (history.createdHere || code(history.startReference).isEmpty())
                throw refused(QStringLiteral("só um lançamento já pago é fechado pelo pagamento"));
            if (reference != code(history.startReference))
                throw refused(QStringLiteral("a referência do pagamento de um lançamento não muda"));
            if (code(row->value(QStringLiteral("cod_usu"))) != code(m_member) ||
                !isHisFarm(row->value(QStringLiteral("haras_lanc"))))
                throw refused(QStringLiteral("só lançamentos das suas fazendas e do seu usuário são fechados"));
            m_closed.append({key.table, *row, false});
        }
    }

    void judgeFinalRow(const QString &table, qint64 number)
    {
        const auto row = readRow(m_db, m_driver, table, QString(), number);
        if (!row)
            return; // a row the transaction made and took back
        if (table == QLatin1String(kNoticeTable)) {
            judgeNotice(*row);
            return;
        }
        const FinalRowRule *rule = finalRowRuleFor(table);
        for (ClosedEntry &entry : m_closed)
            if (rule && !entry.paidFor && entry.table == rule->pendingTable && standsFor(*row, *rule, entry.row)) {
                entry.paidFor = true;
                if (table == kRecordedBirthsTable && !birthsOf(recordedCovering(*row), number).isEmpty())
                    throw refused(QStringLiteral("o registro já tem o nascimento desta cobertura"));
                return;
            }
        throw refused(QStringLiteral("um lançamento definitivo deve ser igual ao lançamento pago que ele efetiva, "
                                     "na fazenda desse lançamento, que é fechado na mesma transação"));
    }

    // A birth saved or edited waiting for payment is the only one of its covering: none is on
    // record, and no other stands open, of any farm.
    void judgeSavedBirth(const EntryKey &key, const QVariantMap &row) const
    {
        const CoveringOfBirth covering{row.value(QStringLiteral("inscr_mae")), code(row.value(QStringLiteral("gemeo"))),
                                       row.value(QStringLiteral("data_cober"))};
        if (!birthsOf(covering).isEmpty())
            throw refused(QStringLiteral("o registro já tem o nascimento desta cobertura"));
        for (const QVariantMap &other : pendingBirthsOf(covering))
            if (!sameCode(other.value(QStringLiteral("haras_lanc")).toString(), key.farm) ||
                other.value(QStringLiteral("incremento")).toLongLong() != key.number)
                throw refused(QStringLiteral("já existe um nascimento pendente para esta cobertura"));
    }

    static CoveringOfBirth recordedCovering(const QVariantMap &row)
    {
        return {row.value(QStringLiteral("inscr_ani")), code(row.value(QStringLiteral("gemeo"))),
                row.value(QStringLiteral("data_cober"))};
    }

    // The rows of `table` whose mare (in `mareColumn`) is the covering's, with its twin flag
    // and covering date; `extra` narrows the search.
    QList<QVariantMap> birthsIn(const QString &table, const QString &mareColumn, const QString &extra,
                                const CoveringOfBirth &covering) const
    {
        QSqlQuery q(m_db);
        q.prepare(QStringLiteral("SELECT incremento, %1, gemeo, data_cober FROM %2 WHERE %3 = ?%4")
                      .arg(table == kBirthsTable ? QStringLiteral("haras_lanc") : QStringLiteral("cod_haras"), table,
                           mareColumn, extra));
        q.addBindValue(covering.mare);
        if (!q.exec())
            throw entryNotChecked();
        QList<QVariantMap> births;
        while (q.next()) {
            const QVariant coveredOn = m_driver.readValue(q.value(3), wire::FieldType::DateTime, false);
            if (code(q.value(2)) == covering.twin && sameValue(coveredOn, covering.coveredOn))
                births.append({{QStringLiteral("incremento"), q.value(0)}, {QStringLiteral("haras_lanc"), q.value(1)}});
        }
        return births;
    }

    // The registry's births on record of the covering, but the one numbered `except`.
    QList<QVariantMap> birthsOf(const CoveringOfBirth &covering, qint64 except = -1) const
    {
        QList<QVariantMap> births = birthsIn(kRecordedBirthsTable, QStringLiteral("inscr_ani"), QString(), covering);
        births.removeIf([except](const QVariantMap &birth) {
            return birth.value(QStringLiteral("incremento")).toLongLong() == except;
        });
        return births;
    }

    QList<QVariantMap> pendingBirthsOf(const CoveringOfBirth &covering) const
    {
        return birthsIn(kBirthsTable, QStringLiteral("inscr_mae"), QStringLiteral(" AND data_fechamento IS NULL"),
                        covering);
    }

    void judgeNotice(const QVariantMap &row) const
    {
        const auto value = [&](const char *column) {
            return row.value(QLatin1String(column));
        };
        if (!isHisFarm(value("cod_haras")) || code(value("cod_usu")) != code(m_member))
            throw refused(QStringLiteral("só lançamentos das suas fazendas e do seu usuário podem ser gravados"));
        for (const char *column : {"data", "dt_lanc", "comu", "senha"})
            if (sameValue(value(column), QVariant()))
                throw refused(QStringLiteral("uma comunicação de morte ou baixa é gravada completa"));
        if (!sameValue(value("valor"), 0.0) || !sameValue(value("base_dbf"), QVariant()))
            throw refused(QStringLiteral("uma comunicação de morte ou baixa é gratuita"));
        for (const char *flag : {"novo", "push", "antigo"})
            if (code(value(flag)) != QLatin1String("N"))
                throw refused(QStringLiteral("uma comunicação de morte ou baixa é gravada completa"));
        QSqlQuery q(m_db);
        q.prepare(QStringLiteral("SELECT count(*) FROM zqanimal WHERE inscr_ani = ? AND trim(inscr_pro) = ?"));
        q.addBindValue(value("inscr_ani"));
        q.addBindValue(code(value("cod_haras")).trimmed());
        if (!q.exec() || !q.next())
            throw entryNotChecked();
        if (q.value(0).toLongLong() == 0)
            throw refused(QStringLiteral("só se comunica a morte ou a baixa de um animal da própria fazenda"));
    }

    QSqlDatabase &m_db;
    const DbDriver &m_driver;
    const QString &m_member;
    const QStringList &m_farms;
    const QDate m_today;
    QHash<EntryKey, EntryHistory> m_history;
    QList<EntryKey> m_touched;
    QHash<QString, QSet<qint64>> m_newFinalRows;
    QList<ClosedEntry> m_closed;
};

} // namespace

void checkRecordEffect(QSqlDatabase &db, const DbDriver &driver, const QString &member, const QStringList &farms,
                       const QDate &today)
{
    EffectCheck(db, driver, member, farms, today).run();
}

} // namespace zav::server
