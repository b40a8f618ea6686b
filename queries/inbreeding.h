#pragma once

#include <QHash>
#include <QString>

// Wright's coefficient of inbreeding over a pedigree held in memory: each animal with its sire
// and dam, an unrecorded parent as an empty code. No widgets and no server: the forms fill it
// from what they read.
//
// F of an animal is the coancestry of its parents, and the coancestry of two animals is the sum
// over their common ancestors A of (1/2)^(n1+n2+1) (1 + F_A), n1 and n2 the generations from each
// to A along paths that share no animal but A (Wright's path method). It is computed here by the
// recursion that gives the same sum without listing the paths, whose number doubles with every
// generation a pedigree holds:
//   coancestry(a, a) = (1 + F_a) / 2
//   coancestry(a, b) = (coancestry(a, sire of b) + coancestry(a, dam of b)) / 2, b not an ancestor of a
// An ancestor always stands deeper in the pedigree than its descendants (its depth being the
// longest line of recorded ancestors behind it), so the deeper of the two is the one opened.
// An unrecorded animal, or one outside the pedigree given, is unrelated to every other.
class InbreedingCalculator
{
public:
    // Records an animal with its parents; an empty code is an unrecorded parent. A parent that
    // is never added itself counts as an animal without recorded parents.
    void addAnimal(const QString &code, const QString &sire, const QString &dam);
    bool contains(const QString &code) const { return m_parents.contains(code); }

    // F of an animal; 0 when it is not known or has an unrecorded parent.
    double coefficient(const QString &code) const;
    // F of a foal the two would have.
    double coefficientOfMating(const QString &sire, const QString &dam) const;
    double coancestry(const QString &a, const QString &b) const;

private:
    struct Parents
    {
        QString sire;
        QString dam;
    };
    int depth(const QString &code) const;

    QHash<QString, Parents> m_parents;
    mutable QHash<QString, int> m_depth;
    mutable QHash<QString, double> m_coancestry; // by the pair's codes, in order
    mutable QHash<QString, double> m_coefficient;
};

// "12,5%": a coefficient as members read it, a percentage with one decimal, Brazilian style.
QString inbreedingPercent(double coefficient);
