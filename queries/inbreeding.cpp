#include "inbreeding.h"

#include <QLocale>

namespace {

QString pairKey(const QString &a, const QString &b)
{
    return a < b ? a + QLatin1Char('\n') + b : b + QLatin1Char('\n') + a;
}

} // namespace

void InbreedingCalculator::addAnimal(const QString &code, const QString &sire, const QString &dam)
{
    if (code.isEmpty())
        return;
    m_parents.insert(code, {sire, dam});
    m_depth.clear();
    m_coancestry.clear();
    m_coefficient.clear();
}

// The longest line of recorded ancestors behind an animal: 0 for one without recorded parents.
// A registry that by mistake makes an animal its own ancestor is read as if the line stopped
// where it comes back.
int InbreedingCalculator::depth(const QString &code) const
{
    if (code.isEmpty() || !m_parents.contains(code))
        return 0;
    if (const auto known = m_depth.constFind(code); known != m_depth.cend())
        return *known;
    m_depth.insert(code, 0); // while its ancestors are measured: a loop back here adds nothing
    const Parents parents = m_parents.value(code);
    const int deepest =
        std::max(parents.sire.isEmpty() ? -1 : depth(parents.sire), parents.dam.isEmpty() ? -1 : depth(parents.dam));
    const int own = deepest + 1;
    m_depth.insert(code, own);
    return own;
}

double InbreedingCalculator::coefficient(const QString &code) const
{
    if (!m_parents.contains(code))
        return 0;
    if (const auto known = m_coefficient.constFind(code); known != m_coefficient.cend())
        return *known;
    // Only parents that stand above the animal are followed, which also ends any loop.
    const Parents parents = m_parents.value(code);
    const int own = depth(code);
    const auto above = [&](const QString &parent) {
        return depth(parent) < own ? parent : QString();
    };
    const double f = coancestry(above(parents.sire), above(parents.dam));
    m_coefficient.insert(code, f);
    return f;
}

double InbreedingCalculator::coefficientOfMating(const QString &sire, const QString &dam) const
{
    return coancestry(sire, dam);
}

double InbreedingCalculator::coancestry(const QString &a, const QString &b) const
{
    if (a.isEmpty() || b.isEmpty())
        return 0;
    if (a == b)
        return (1 + coefficient(a)) / 2;
    const QString key = pairKey(a, b);
    if (const auto known = m_coancestry.constFind(key); known != m_coancestry.cend())
        return *known;

    // Open the deeper one, which cannot be an ancestor of the other; each step lowers the sum
    // of the two depths, so the recursion ends.
    const bool openA = depth(a) > depth(b);
    const QString &younger = openA ? a : b;
    const QString &other = openA ? b : a;
    double value = 0;
    if (m_parents.contains(younger)) {
        const Parents parents = m_parents.value(younger);
        const int own = depth(younger);
        for (const QString &parent : {parents.sire, parents.dam})
            if (!parent.isEmpty() && depth(parent) < own)
                value += coancestry(other, parent) / 2;
    }
    m_coancestry.insert(key, value);
    return value;
}

QString inbreedingPercent(double coefficient)
{
    const QLocale brazil(QLocale::Portuguese, QLocale::Brazil);
    return brazil.toString(100.0 * coefficient, 'f', 1) + QLatin1Char('%');
}
