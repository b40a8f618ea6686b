#pragma once

#include <QColor>
#include <QList>
#include <QString>

class QObject;
class Ancestry;
namespace zav {
class ClientDataSet;
class OrgChart;
struct OrgChartLegendEntry;
} // namespace zav

// The five-generation tree that the pedigree and the planned mating draw: one row a node
// (`inscr_ani`, `nome`, `parent`, `ID`) of an in-memory table, the animal at node 1 and the
// sire of node n at 2n, its dam at 2n+1, so 63 nodes. Every node of generations 0 to 4 has its
// two parent nodes: an unrecorded parent is a node with its side's text, a parent whose code
// is in no record a node named by a single blank.
namespace pedigreetree {

constexpr int Generations = 5;

// The in-memory table of the tree's nodes.
zav::ClientDataSet *createTable(QObject *owner, const QString &objectName);

// Empties `tree` and fills it from the records read: the root with its code and text, and its
// sire and dam as the root's parents (for a registered animal, those of its record).
void fill(zav::ClientDataSet &tree, const Ancestry &ancestry, const QString &rootCode, const QString &rootText,
          const QString &rootSire, const QString &rootDam);

// Node n's generation: the root is 0, its parents (2 and 3) 1, and so on.
int generationOf(int node);

// F of the tree's root over the five generations it shows (ancestors behind them unknown),
// and over the whole ancestry read from the registry for the root's sire and dam.
double fiveGenerationCoefficient(const zav::ClientDataSet &tree);
double coefficientOfMating(const Ancestry &ancestry, const QString &sire, const QString &dam);

// The line that names both figures, as shown beside the repeated ancestors and printed.
QString coefficientText(double fiveGenerations, double allGenerations);

} // namespace pedigreetree

// An ancestor whose registration number stands more than once in the tree.
struct RepeatedAncestor
{
    QString registrationNumber;
    QString name;
    QList<int> generations;      // of each appearance, ascending: 1 for the parents
    QList<int> nodes;            // the nodes' numbers
    QColor colour;               // that marks each appearance, on screen and in print
    QString description() const; // "NAME 3×4"
};

// The repeated ancestors of a tree in order of first appearance, each with a colour of its own;
// the root and unrecorded parents are never among them.
QList<RepeatedAncestor> findRepeatedAncestors(const zav::ClientDataSet &tree);
// Colours each appearance on the chart.
void markRepeatedAncestors(zav::OrgChart &chart, const QList<RepeatedAncestor> &ancestors);
// The line under the chart: "Consanguinidade: " and each ancestor on its colour, or that none
// repeats.
QString repeatedAncestorsHtml(const QList<RepeatedAncestor> &ancestors);
// The printed legend: the coefficients, then each repeated ancestor with its colour.
QList<zav::OrgChartLegendEntry> repeatedAncestorsLegend(const QList<RepeatedAncestor> &ancestors,
                                                        const QString &coefficientLine);
