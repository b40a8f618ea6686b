#pragma once

#include <QString>

#include "racerecord.h"

class SelectionRaces;

// The nick of a stallion with the daughters of a maternal grandsire: how the foals of that
// cross did on the track (the crossing analysis's figures for the stallion and grandsire),
// beside how all the stallion's foals did, each with the number of foals it rests on.
struct Nick
{
    // Below this many starters a rate says little about a cross: it is not given.
    static constexpr int MinimumStarters = 5;

    int crossFoals = 0;
    StarterRates cross;
    int stallionFoals = 0;
    StarterRates stallion;

    // From every foal of the stallion with its race entries (one query), those whose maternal
    // grandsire is `grandsire` being the cross.
    static Nick of(const SelectionRaces &stallionOffspring, const QString &grandsire);

    // "3 produtos; corredores: ..." or, below the threshold, "sem dados suficientes" and why.
    static QString figuresText(int foals, const StarterRates &rates);
};
