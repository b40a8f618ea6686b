/*
 * Turns an AnimalSelection into SQL on zqanimal and its race tables. SelectionRaces::load runs the
 * entries statement once and splits the joined rows per animal into an ordered list of animals,
 * each one's entries and each one's maternal grandsire. rates and count then walk the animals in
 * that order, filtered by an optional predicate, scoring each animal's entries through recordOf
 * and the racerecord rules.
 */
#include "selectionraces.h"

#include "platform/dataset/clientdataset.h"
#include "session/registrytext.h"

namespace {

// The selection's condition on zqanimal, its columns named through `alias` ("a." or none).
QString condition(const AnimalSelection &selection, const QString &alias)
{
    // Both set: the stallion's foals out of the grandsire's daughters; the grandsire alone: all
    // his grandchildren through daughters; otherwise the condition is on the sire only.
    if (!selection.stallion.isEmpty() && !selection.grandsire.isEmpty())
        return alias + QStringLiteral("inscr_avo=") + sqlQuoted(selection.grandsire) + QStringLiteral(" and ") + alias +
               QStringLiteral("inscr_pai=") + sqlQuoted(selection.stallion);
    if (!selection.grandsire.isEmpty())
        return alias + QStringLiteral("inscr_avo=") + sqlQuoted(selection.grandsire);
    return alias + QStringLiteral("inscr_pai=") + sqlQuoted(selection.stallion);
}

} // namespace

QString AnimalSelection::animalsStatement() const
{
    return QStringLiteral("select * from zqanimal where ") + condition(*this, QString()) +
           QStringLiteral(" order by nome");
}

QString AnimalSelection::entriesStatement() const
{
    return QStringLiteral("select a.inscr_ani, a.inscr_avo, e.colocacao, r.hipodromo, r.dt_reuniao, r.tipo, "
                          "r.listed, r.nome_prova from zqanimal a "
                          "left join zqparani e on e.inscr_ani = a.inscr_ani "
                          "left join zqpareos r on r.hipodromo = e.hipodromo and r.ano_hipico = e.ano_hipico "
                          "and r.pareo_seq = e.pareo_seq where ") +
           condition(*this, QStringLiteral("a."));
}

void SelectionRaces::load(zav::ClientDataSet &query, const AnimalSelection &selection)
{
    // Each load starts from nothing, so a second selection never mixes with the first.
    m_animals.clear();
    m_entries.clear();
    m_grandsires.clear();
    query.close();
    query.setCommandText(selection.entriesStatement());
    query.open();
    const auto field = [&](const char *name) {
        return query.fieldIndex(QLatin1String(name));
    };
    const int animal = field("inscr_ani"), grandsire = field("inscr_avo"), placing = field("colocacao"),
              racecourse = field("hipodromo"), day = field("dt_reuniao"), type = field("tipo"),
              listed = field("listed"), name = field("nome_prova");
    for (int row = 0; row < query.recordCount(); ++row) {
        const QString code = query.valueAt(row, animal).toString().trimmed();
        // An animal's first row registers it, in the order the query returned, together with its
        // maternal grandsire; later rows only add entries. Codes are trimmed, and entriesOf and
        // maternalGrandsireOf trim their lookups to match.
        if (!m_entries.contains(code)) {
            m_animals << code;
            m_entries.insert(code, {});
            m_grandsires.insert(code, query.valueAt(row, grandsire).toString().trimmed());
        }
        // The left join gives an animal without entries one row with no placing.
        const QVariant entryPlacing = query.valueAt(row, placing);
        if (entryPlacing.isNull())
            continue;
        // An entry whose race is missing from zqpareos still counts by its placing, with null race
        // columns from the left join.
        m_entries[code].append({entryPlacing.toString(), query.valueAt(row, listed).toString(),
                                query.valueAt(row, racecourse), query.valueAt(row, type), query.valueAt(row, name),
                                query.valueAt(row, day)});
    }
}

RaceRecord SelectionRaces::recordOf(const QList<RaceEntry> &entries)
{
    RaceRecord record;
    for (const RaceEntry &entry : entries)
        record.add(entry.placing, raceClassOf(entry.listed));
    return record;
}

StarterRates SelectionRaces::rates(const std::function<bool(const QString &)> &which) const
{
    StarterRates rates;
    for (const QString &animal : m_animals)
        if (!which || which(animal))
            rates.add(recordOf(m_entries.value(animal)));
    return rates;
}

int SelectionRaces::count(const std::function<bool(const QString &)> &which) const
{
    int n = 0;
    for (const QString &animal : m_animals)
        n += !which || which(animal);
    return n;
}
