#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>

#include "racerecord.h"

namespace zav {
class ClientDataSet;
}

// Which animals of the registry a crossing analysis looks at: the offspring of a stallion out
// of the daughters of a maternal grandsire, or every grandchild of the grandsire through his
// daughters, or every foal of the stallion.
struct AnimalSelection
{
    QString stallion;  // empty: any sire
    QString grandsire; // empty: any maternal grandsire

    static AnimalSelection crossing(const QString &stallion, const QString &grandsire) { return {stallion, grandsire}; }
    static AnimalSelection grandchildren(const QString &grandsire) { return {QString(), grandsire}; }
    static AnimalSelection offspring(const QString &stallion) { return {stallion, QString()}; }

    // The animals' records, by name.
    QString animalsStatement() const;
    // Every animal of the selection with each of its race entries joined with the entry's race
    // (an animal without entries once, with empty entry columns).
    QString entriesStatement() const;
};

// One race entry of an animal, with what its race says (empty when the race is not on record).
struct RaceEntry
{
    QString placing; // `colocacao`
    QString listed;  // the race's class as read
    QVariant racecourse;
    QVariant raceType;
    QVariant raceName;
    QVariant raceDay;
};

// The race entries of every animal of a selection, read in one query and split per animal in
// the order the registry gave them; counted by the rules of racerecord.h. The crossing
// analysis and the planned mating's nick both count through it.
class SelectionRaces
{
public:
    // One round trip on `query`.
    void load(zav::ClientDataSet &query, const AnimalSelection &selection);

    // The animals, each once, in the order read.
    const QStringList &animals() const { return m_animals; }
    QList<RaceEntry> entriesOf(const QString &animal) const { return m_entries.value(animal.trimmed()); }
    QString maternalGrandsireOf(const QString &animal) const { return m_grandsires.value(animal.trimmed()); }

    static RaceRecord recordOf(const QList<RaceEntry> &entries);
    // How the animals `which` accepts (all when empty) did: starters, winners, stakes winners.
    StarterRates rates(const std::function<bool(const QString &animal)> &which = {}) const;
    int count(const std::function<bool(const QString &animal)> &which = {}) const;

private:
    QStringList m_animals;
    QHash<QString, QList<RaceEntry>> m_entries;
    QHash<QString, QString> m_grandsires;
};
