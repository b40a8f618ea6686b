/*
 * Builds a stallion's nick with one maternal grandsire from the stallion's foals, and writes
 * either side's figures as a line of text. The rates are withheld when too few foals started.
 */
#include "nick.h"

#include "selectionraces.h"

Nick Nick::of(const SelectionRaces &stallionOffspring, const QString &grandsire)
{
    const QString code = grandsire.trimmed();
    // The code is trimmed once, and a blank one matches no foal, so the cross then counts zero
    // foals.
    const auto ofTheCross = [&](const QString &animal) {
        return !code.isEmpty() && stallionOffspring.maternalGrandsireOf(animal) == code;
    };
    Nick nick;
    nick.crossFoals = stallionOffspring.count(ofTheCross);
    nick.cross = stallionOffspring.rates(ofTheCross);
    nick.stallionFoals = stallionOffspring.count();
    nick.stallion = stallionOffspring.rates();
    return nick;
}

QString Nick::figuresText(int foals, const StarterRates &rates)
{
    const QString count =
        QString::number(foals) + (foals == 1 ? QStringLiteral(" produto") : QStringLiteral(" produtos"));
    // For example, with 3 starters the line gives the count of foals and says that 5 starters are
    // needed.
    if (rates.starters < MinimumStarters)
        return count + QStringLiteral(", corredores: %1 — sem dados suficientes (são precisos ao menos %2 corredores)")
                           .arg(rates.starters)
                           .arg(MinimumStarters);
    return count + QStringLiteral("; ") + ratesText(rates);
}
