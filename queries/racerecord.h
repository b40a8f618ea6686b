#pragma once

#include <QString>

// How the registry's race results count for an animal: starts, wins and placings, in total
// and by the class of the race.

// The class of a race, from its `listed` column with surrounding blanks removed: "G1" or
// "G 1" is Group 1, likewise Groups 2 and 3, "L" is Listed. Any other value ("ZZZ" for a
// common race) has no class, and such a race counts only in the totals.
enum class RaceClass { None, Group1, Group2, Group3, Listed };
RaceClass raceClassOf(const QString &listed);

// Placing codes are two characters compared as text, character by character: "01" is a win,
// "02" to "05" a placing, every code below "30" a start; "30" and above count nowhere. The
// races an animal finished first to fifth go into its list of placed races.
bool isStart(const QString &placing);
bool isWin(const QString &placing);
bool isPlacing(const QString &placing);
bool isPlacedRace(const QString &placing);

// Counts by class: all races, then Group 1, 2, 3 and Listed.
struct ClassCounts
{
    int total = 0;
    int group1 = 0;
    int group2 = 0;
    int group3 = 0;
    int listed = 0;

    void add(RaceClass raceClass);
    int stakes() const { return group1 + group2 + group3 + listed; }
};

// One animal's record: every race entry is added with its placing and the race's class.
struct RaceRecord
{
    ClassCounts starts;
    ClassCounts wins;
    ClassCounts placings;

    void add(const QString &placing, RaceClass raceClass);
};

// Of a group of animals: how many started, how many of them won, and how many won a stakes
// race (a Group or Listed race); the rates are per starter, 0 when none started.
struct StarterRates
{
    int starters = 0;
    int winners = 0;
    int stakesWinners = 0;

    void add(const RaceRecord &record);
    double winnersPerStarter() const { return starters > 0 ? double(winners) / starters : 0.0; }
    double stakesWinnersPerStarter() const { return starters > 0 ? double(stakesWinners) / starters : 0.0; }
};

// "corredores: 12, vencedores: 5 (41,7%), vencedores de clássicos: 1 (8,3%)"; "-" for the rates
// when none started.
QString ratesText(const StarterRates &rates);
