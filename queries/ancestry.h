#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

namespace zav {
class ClientDataSet;
}

// One animal of the registry as a pedigree needs it.
struct AncestorRecord
{
    QString code; // registration number
    QString sire; // as recorded: "0.000000" or empty when unrecorded
    QString dam;
    QString name;
};

// The records of one or more animals and of their ancestors, each record once, read in one
// query: the pedigree's five generations, the planned foal's (its sire and dam as the two
// starting animals), or every generation the registry holds, for the coefficient of
// inbreeding.
class Ancestry
{
public:
    static constexpr int AllGenerations = -1;

    // The statement for the animals `codes` (one or two) and their ancestors up to
    // `generations` generations back (1: the parents), or all of them. The recursion walks
    // from each animal to its sire and dam; `union` drops a row already found, so it ends
    // also where the registry's lines meet again.
    static QString statement(const QStringList &codes, int generations);

    // Runs the statement on `query` (one round trip) and keeps the records it answered.
    void load(zav::ClientDataSet &query, const QStringList &codes, int generations);

    // The animal's record; nullptr when the registry has none (or the code is unrecorded).
    const AncestorRecord *find(const QString &code) const;
    qsizetype size() const { return m_records.size(); }
    const QHash<QString, AncestorRecord> &records() const { return m_records; }

private:
    QHash<QString, AncestorRecord> m_records; // by trimmed registration number
};

// Whether a parent column names an animal: "0.000000" and blanks are no parent.
bool isRecordedParent(const QString &code);
