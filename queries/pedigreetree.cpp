/*
 * Builds and reads the in-memory five-generation tree. createTable defines its columns, and fill
 * writes the 63 nodes numbered so that node n's parents are 2n and 2n+1; every reader walks those
 * rows by that numbering. fiveGenerationCoefficient and coefficientOfMating both feed an
 * InbreedingCalculator, the first from the drawn nodes and the second from every record loaded.
 * findRepeatedAncestors groups nodes by code and gives each repeated ancestor a colour, which the
 * chart marks, the on-screen line and the printed legend then show.
 */
#include "pedigreetree.h"

#include <QMap>
#include <QStringList>

#include <cmath>

#include "ancestry.h"
#include "inbreeding.h"
#include "platform/dataset/clientdataset.h"
#include "platform/orgchart/orgchart.h"
#include "platform/orgchart/orgchartprinter.h"

using zav::ClientDataSet;
using zav::wire::FieldType;

namespace {

// Pale fills that keep black text readable, one for each repeated ancestor in turn.
const QColor kMarks[] = {QColor(0xFF, 0xC8, 0x70), QColor(0x8F, 0xD3, 0xFF), QColor(0xA8, 0xE6, 0xA1),
                         QColor(0xF7, 0xA8, 0xC8), QColor(0xC9, 0xB3, 0xFF), QColor(0xFF, 0xF0, 0x7A),
                         QColor(0x86, 0xE0, 0xD8), QColor(0xE0, 0xB9, 0x90)};

// The fill of the index-th repeated ancestor: the chosen ones first, then, for a pedigree
// with more, each next one turned by the golden angle round the colour wheel in one of four
// pale shades, so that no two ancestors of a tree share a colour.
QColor markColour(qsizetype index)
{
    // Indices 0 to 7 take the fixed fills; index 8 becomes n = 0, the first computed colour.
    constexpr auto chosen = qsizetype(std::size(kMarks));
    if (index < chosen)
        return kMarks[index];
    const qsizetype n = index - chosen;
    // n = 0 gives hue 170/360 ≈ 0.472; n = 1 gives 307.508/360 ≈ 0.854; n = 2 gives 445.016 mod
    // 360 = 85.016, that is ≈ 0.236.
    const qreal hue = std::fmod(qreal(n) * 137.508 + 170, 360) / 360;
    // Saturation follows n's parity and value follows (n / 2) % 2, so n mod 4 picks the shade. For
    // n = 2 that means saturation 90/255 and value 220/255.
    const qreal saturation = (n % 2 ? 150 : 90) / 255.0;
    const qreal value = ((n / 2) % 2 ? 220 : 250) / 255.0;
    return QColor::fromHsvF(float(hue), float(saturation), float(value)).toRgb();
}

// An animal's code for the coefficient: empty for an unrecorded parent.
QString animalCode(const QString &code)
{
    // Trimmed of the blanks a CHAR column may bring. A code that isRecordedParent rejects turns
    // into the empty code the calculator reads as an unrecorded parent.
    return isRecordedParent(code) ? code.trimmed() : QString();
}

// Appends and posts one row; parentNode is a null QVariant for the root and the child's node
// number otherwise.
void appendNode(ClientDataSet &tree, int node, const QString &code, const QString &text, const QVariant &parentNode)
{
    tree.append();
    tree.fieldByName(QStringLiteral("ID")).setValue(node);
    tree.fieldByName(QStringLiteral("inscr_ani")).setValue(code);
    tree.fieldByName(QStringLiteral("nome")).setValue(text);
    tree.fieldByName(QStringLiteral("parent")).setValue(parentNode);
    tree.post();
}

} // namespace

namespace pedigreetree {

ClientDataSet *createTable(QObject *owner, const QString &objectName)
{
    auto *table = new ClientDataSet(owner);
    table->setObjectName(objectName);
    // inscr_ani holds up to 8 characters and nome up to 50; ID and parent are the integer key and
    // link the chart is built on.
    table->setFieldDefs({{QStringLiteral("inscr_ani"), FieldType::String, 8},
                         {QStringLiteral("nome"), FieldType::String, 50},
                         {QStringLiteral("parent"), FieldType::Integer},
                         {QStringLiteral("ID"), FieldType::Integer}});
    table->createDataSet();
    return table;
}

void fill(ClientDataSet &tree, const Ancestry &ancestry, const QString &rootCode, const QString &rootText,
          const QString &rootSire, const QString &rootDam)
{
    tree.emptyDataSet();
    // The root is node 1, the only node with a null parent.
    appendNode(tree, 1, rootCode, rootText, QVariant());

    // Generation by generation, each node's sire before its dam: node n's parents take the
    // numbers 2n and 2n+1. A recorded parent is named from its record; an unrecorded one
    // ("0.000000" or no code) gets its side's text.
    struct Node
    {
        int id;
        QString code;
    };
    // Each pass expands every node of the current generation. Five passes add 2 + 4 + 8 + 16 + 32
    // = 62 nodes under the root.
    QList<Node> generation{{1, rootCode}};
    for (int step = 0; step < Generations; ++step) {
        QList<Node> next;
        for (const Node &child : std::as_const(generation)) {
            // For nodes other than the root the parents come from the node's record. A node
            // without a record keeps empty codes, so both its parents are drawn as unrecorded.
            QString sire = child.id == 1 ? rootSire : QString();
            QString dam = child.id == 1 ? rootDam : QString();
            if (child.id != 1) {
                if (const AncestorRecord *record = ancestry.find(child.code)) {
                    sire = record->sire;
                    dam = record->dam;
                }
            }
            const QList<std::pair<QString, QString>> parents{{sire, QStringLiteral(" Não Cadastrado ")},
                                                             {dam, QStringLiteral(" Não Cadstrado")}};
            // The sire takes 2n and the dam 2n+1; node 3's parents, for example, are 6 and 7.
            int id = 2 * child.id;
            for (const auto &[code, unrecordedText] : parents) {
                QString text = unrecordedText;
                // A CHAR column may bring an empty code as blanks.
                if (code != QLatin1String("0.000000") && !code.trimmed().isEmpty()) {
                    const AncestorRecord *record = ancestry.find(code);
                    text = QLatin1Char(' ') + (record ? record->name : QString());
                }
                // The code is stored as read, untrimmed, so the readers of the table trim it
                // themselves.
                appendNode(tree, id, code, text, child.id);
                next.append({id, code});
                ++id;
            }
        }
        generation = next;
    }
}

int generationOf(int node)
{
    // Counts the halvings down to 1: node 13 goes to 6, then 3, then 1, so it is in generation 3.
    int generation = 0;
    while (node > 1) {
        node /= 2;
        ++generation;
    }
    return generation;
}

double fiveGenerationCoefficient(const ClientDataSet &tree)
{
    // Codes are held by node number. An unrecorded node maps to empty, as does any node number
    // missing from the table, through QMap::value's default.
    QMap<int, QString> codes;
    const int codeField = tree.fieldIndex(QStringLiteral("inscr_ani"));
    const int idField = tree.fieldIndex(QStringLiteral("ID"));
    for (int row = 0; row < tree.recordCount(); ++row)
        codes.insert(tree.valueAt(row, idField).toInt(), animalCode(tree.valueAt(row, codeField).toString()));
    // Every recorded animal of generations 1 to 4 with the parents the tree shows; those of
    // the fifth stand without parents, as does anything behind them.
    InbreedingCalculator calculator;
    // Covers nodes 2 to 31, generations 1 to 4; their parents, 2n and 2n+1, reach at most nodes 62
    // and 63.
    for (int node = 2; node < (1 << Generations); ++node) {
        const QString code = codes.value(node);
        if (!code.isEmpty())
            calculator.addAnimal(code, codes.value(2 * node), codes.value(2 * node + 1));
    }
    // The root is never added: its F is the coancestry of nodes 2 and 3, its sire and dam.
    return calculator.coefficientOfMating(codes.value(2), codes.value(3));
}

double coefficientOfMating(const Ancestry &ancestry, const QString &sire, const QString &dam)
{
    InbreedingCalculator calculator;
    // Takes every record loaded, not just the five drawn generations, with each parent passed
    // through animalCode.
    for (const AncestorRecord &record : ancestry.records())
        calculator.addAnimal(record.code, animalCode(record.sire), animalCode(record.dam));
    return calculator.coefficientOfMating(animalCode(sire), animalCode(dam));
}

QString coefficientText(double fiveGenerations, double allGenerations)
{
    // Each figure goes through inbreedingPercent; a coefficient of 0.25 reads "25,0%".
    return QStringLiteral("Coeficiente de consanguinidade (Wright): %1 em cinco gerações; "
                          "%2 em todas as gerações do registro")
        .arg(inbreedingPercent(fiveGenerations), inbreedingPercent(allGenerations));
}

} // namespace pedigreetree

QString RepeatedAncestor::description() const
{
    QStringList numbers;
    for (int generation : generations)
        numbers << QString::number(generation);
    // Generations are joined by the multiplication sign, so an ancestor seen at {2, 4, 4} reads
    // "NAME 2×4×4".
    return name + QLatin1Char(' ') + numbers.join(QChar(0x00D7));
}

QList<RepeatedAncestor> findRepeatedAncestors(const ClientDataSet &tree)
{
    // QMap keeps its keys sorted by code, so `order` is what gives the result its first-appearance
    // order.
    QMap<QString, RepeatedAncestor> byCode;
    QStringList order; // by first appearance
    const int codeField = tree.fieldIndex(QStringLiteral("inscr_ani"));
    const int textField = tree.fieldIndex(QStringLiteral("nome"));
    const int idField = tree.fieldIndex(QStringLiteral("ID"));
    for (int row = 0; row < tree.recordCount(); ++row) {
        const int node = tree.valueAt(row, idField).toInt();
        const QString code = tree.valueAt(row, codeField).toString().trimmed();
        // The root and unrecorded parents are skipped. Codes are compared trimmed, so padded
        // copies of one code are grouped together.
        if (node == 1 || !isRecordedParent(code))
            continue;
        // operator[] inserts an empty entry the first time a code is seen, and its empty node list
        // marks that first sighting.
        RepeatedAncestor &ancestor = byCode[code];
        if (ancestor.nodes.isEmpty()) {
            order << code;
            ancestor.registrationNumber = code;
            ancestor.name = tree.valueAt(row, textField).toString().trimmed();
            // A recorded code without a record has a blank text, so the code itself is used as the
            // name.
            if (ancestor.name.isEmpty())
                ancestor.name = code;
        }
        ancestor.nodes << node;
        ancestor.generations << pedigreetree::generationOf(node);
    }

    QList<RepeatedAncestor> repeated;
    for (const QString &code : std::as_const(order)) {
        RepeatedAncestor ancestor = byCode.value(code);
        // Only codes seen at least twice are kept. Colours are numbered among the kept ones, so
        // the first repeated ancestor gets kMarks[0] even when single ancestors came before it.
        if (ancestor.nodes.size() < 2)
            continue;
        std::sort(ancestor.generations.begin(), ancestor.generations.end());
        ancestor.colour = markColour(repeated.size());
        repeated << ancestor;
    }
    return repeated;
}

void markRepeatedAncestors(zav::OrgChart &chart, const QList<RepeatedAncestor> &ancestors)
{
    // Earlier marks are cleared first, so the previous tree's colours do not stay on node numbers
    // that are reused.
    chart.clearNodeColours();
    for (const RepeatedAncestor &ancestor : ancestors)
        for (int node : ancestor.nodes)
            chart.setNodeColour(node, ancestor.colour);
}

QString repeatedAncestorsHtml(const QList<RepeatedAncestor> &ancestors)
{
    if (ancestors.isEmpty())
        return QStringLiteral("Nenhum ancestral se repete nas cinco gerações.");
    QStringList parts;
    for (const RepeatedAncestor &ancestor : ancestors)
        parts << QStringLiteral("<span style=\"background-color:%1\">&nbsp;%2&nbsp;</span>")
                     .arg(ancestor.colour.name(), ancestor.description().toHtmlEscaped());
    return QStringLiteral("Consanguinidade: ") + parts.join(QStringLiteral("&nbsp; "));
}

QList<zav::OrgChartLegendEntry> repeatedAncestorsLegend(const QList<RepeatedAncestor> &ancestors,
                                                        const QString &coefficientLine)
{
    QList<zav::OrgChartLegendEntry> legend;
    // An empty coefficient line is left out; the text-only entries carry a default QColor.
    if (!coefficientLine.isEmpty())
        legend.append({QColor(), coefficientLine});
    // The heading appears only when there is at least one ancestor to list under it.
    if (!ancestors.isEmpty())
        legend.append({QColor(), QStringLiteral("Consanguinidade:")});
    for (const RepeatedAncestor &ancestor : ancestors)
        legend.append({ancestor.colour, ancestor.description()});
    return legend;
}
