/*
 * Loads the ancestors of a set of animals in one recursive query and keeps them by code for
 * lookup. statement builds the query, and load runs it through a ClientDataSet and fills the
 * record map. find reads that map until the next load.
 */
#include "ancestry.h"

#include "platform/dataset/clientdataset.h"
#include "session/registrytext.h"

// The seed is the animals asked for, each quoted with sqlQuoted. Each step adds the sire and dam
// of every animal already reached, and union drops rows already present, which ends the unbounded
// walk once no new parent appears. For example, generations 2 keeps the animals themselves, their
// parents and their grandparents.
QString Ancestry::statement(const QStringList &codes, int generations)
{
    QStringList quoted;
    for (const QString &code : codes)
        quoted << sqlQuoted(code);
    const QString starting =
        QStringLiteral("zqanimal where inscr_ani in (") + quoted.join(QStringLiteral(", ")) + QLatin1Char(')');
    const QString parents = QStringLiteral("from ancestry a join zqanimal c on c.inscr_ani = a.inscr_ani "
                                           "join zqanimal p on p.inscr_ani in (c.inscr_pai, c.inscr_mae)");
    const QString records = QStringLiteral(" select z.inscr_ani, z.inscr_pai, z.inscr_mae, z.nome from zqanimal z "
                                           "where z.inscr_ani in (select inscr_ani from ancestry)");
    if (generations == AllGenerations)
        return QStringLiteral("with recursive ancestry(inscr_ani) as (select inscr_ani from ") + starting +
               QStringLiteral(" union select p.inscr_ani ") + parents + QLatin1Char(')') + records;
    // The generation is part of the row, so the walk stops at the bound; `union` still keeps
    // one row for an animal met twice at the same distance.
    return QStringLiteral("with recursive ancestry(inscr_ani, generation) as (select inscr_ani, 0 from ") + starting +
           QStringLiteral(" union select p.inscr_ani, a.generation + 1 ") + parents +
           QStringLiteral(" where a.generation < ") + QString::number(generations) + QLatin1Char(')') + records;
}

void Ancestry::load(zav::ClientDataSet &query, const QStringList &codes, int generations)
{
    // Records of an earlier load are dropped first, so the map holds only this call's animals.
    m_records.clear();
    query.close();
    query.setCommandText(statement(codes, generations));
    query.open();
    const int code = query.fieldIndex(QStringLiteral("inscr_ani"));
    const int sire = query.fieldIndex(QStringLiteral("inscr_pai"));
    const int dam = query.fieldIndex(QStringLiteral("inscr_mae"));
    const int name = query.fieldIndex(QStringLiteral("nome"));
    for (int row = 0; row < query.recordCount(); ++row) {
        // Codes are trimmed before use as keys, which is why find trims its argument too; sire and
        // dam codes are kept as read.
        AncestorRecord record{query.valueAt(row, code).toString().trimmed(), query.valueAt(row, sire).toString(),
                              query.valueAt(row, dam).toString(), query.valueAt(row, name).toString()};
        m_records.insert(record.code, record);
    }
    query.close();
}

const AncestorRecord *Ancestry::find(const QString &code) const
{
    const auto it = m_records.constFind(code.trimmed());
    // The pointer refers into the records and lasts only until the next load clears them.
    return it == m_records.cend() ? nullptr : &*it;
}

bool isRecordedParent(const QString &code)
{
    const QString trimmed = code.trimmed();
    // A blank code and the text "0.000000" both count as no recorded parent.
    return !trimmed.isEmpty() && trimmed != QLatin1String("0.000000");
}
