/*
 * Counts race results by the placing-code and class rules declared in racerecord.h.
 * RaceRecord::add sends each entry to whichever of the start, win and placing counts it qualifies
 * for, and each of those raises its total and, for a stakes race, its class. StarterRates then
 * folds one record per animal into starters, winners and stakes winners, and ratesText formats
 * them.
 */
#include "racerecord.h"

#include <QLocale>

RaceClass raceClassOf(const QString &listed)
{
    const QString value = listed.trimmed();
    if (value == QLatin1String("G 1") || value == QLatin1String("G1"))
        return RaceClass::Group1;
    if (value == QLatin1String("G 2") || value == QLatin1String("G2"))
        return RaceClass::Group2;
    if (value == QLatin1String("G 3") || value == QLatin1String("G3"))
        return RaceClass::Group3;
    if (value == QLatin1String("L"))
        return RaceClass::Listed;
    return RaceClass::None;
}

bool isStart(const QString &placing)
{
    // Compared as text: "29" is a start, "30" is not.
    return placing < QLatin1String("30");
}

bool isWin(const QString &placing)
{
    return placing == QLatin1String("01");
}

bool isPlacing(const QString &placing)
{
    // A win is not also a placing, since "01" fails the first test.
    return placing > QLatin1String("01") && placing < QLatin1String("06");
}

bool isPlacedRace(const QString &placing)
{
    return placing < QLatin1String("06");
}

void ClassCounts::add(RaceClass raceClass)
{
    ++total;
    switch (raceClass) {
    case RaceClass::Group1:
        ++group1;
        break;
    case RaceClass::Group2:
        ++group2;
        break;
    case RaceClass::Group3:
        ++group3;
        break;
    case RaceClass::Listed:
        ++listed;
        break;
    case RaceClass::None:
        break;
    }
}

void RaceRecord::add(const QString &placing, RaceClass raceClass)
{
    if (isStart(placing))
        starts.add(raceClass);
    if (isWin(placing))
        wins.add(raceClass);
    if (isPlacing(placing))
        placings.add(raceClass);
}

void StarterRates::add(const RaceRecord &record)
{
    // An animal with no start is left out altogether, not even counted as a starter.
    if (record.starts.total == 0)
        return;
    ++starters;
    if (record.wins.total > 0)
        ++winners;
    if (record.wins.stakes() > 0)
        ++stakesWinners;
}

QString ratesText(const StarterRates &rates)
{
    const QLocale brazil(QLocale::Portuguese, QLocale::Brazil);
    auto percent = [&](double rate) {
        // For 3 stakes winners of 8 starters the rate 0.375 prints as "37,5%".
        return rates.starters > 0 ? brazil.toString(100.0 * rate, 'f', 1) + QLatin1Char('%') : QStringLiteral("-");
    };
    return QStringLiteral("corredores: %1, vencedores: %2 (%3), vencedores de clássicos: %4 (%5)")
        .arg(rates.starters)
        .arg(rates.winners)
        .arg(percent(rates.winnersPerStarter()))
        .arg(rates.stakesWinners)
        .arg(percent(rates.stakesWinnersPerStarter()));
}
