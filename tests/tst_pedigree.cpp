/*
 * Exercises the pedigree dialog against a seeded registry: helpers insert horses whose parent
 * codes form known trees, then each test logs a client in, opens the dialog on a farm,
 * double-clicks an animal and checks the five-generation tree, its repeated-ancestor marks, the
 * inbreeding coefficients and the printed PDF. `PedigreeForm` wraps the dialog, with the farm
 * already chosen, so a test can double-click an animal by name and read back node rows by ID. The
 * PDF checks parse `pdftotext -bbox` output into word boxes and compare them with the page margins
 * in points. One test drives the chart widget alone on an in-memory dataset, and the last opens
 * the dialog from the main window's menu action.
 */
#include <QtTest>

#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTextDocument>

#include "app/mainwindow.h"
#include "platform/dataset/clientdataset.h"
#include "platform/dataset/datagrid.h"
#include "platform/orgchart/orgchart.h"
#include "platform/orgchart/orgchartprinter.h"
#include "platform/remote/socketconnection.h"
#include "platform/ui/farmchooser.h"
#include "platform/ui/pagecontrol.h"
#include "queries/pedigreedialog.h"
#include "support/clientsession.h"
#include "support/pdftext.h"
#include "support/registrydata.h"

using namespace zav;
using test::ClientSession;
using test::day;
using test::RegistryFixture;

namespace {

// Farm code used as `inscr_pro` for the farm's own animals and granted to the client at login; the
// listing query filters on it.
const QString kFarm = QStringLiteral("H00001");
// Parent code for "no parent recorded"; an ancestor slot filled from it keeps this value as its
// `inscr_ani`.
const QString kNoParent = QStringLiteral("0.000000");

// Inserts one `zqanimal` row; `owner` fills both `inscr_cri` and `inscr_pro`, so the default
// "H00009" keeps a horse off `kFarm`'s animal list while it can still be an ancestor.
void addHorse(RegistryFixture &registry, const QString &registration, const QString &name, const QString &sex,
              const QString &sire = kNoParent, const QString &dam = kNoParent, const QString &owner = "H00009")
{
    registry.insert("zqanimal", {{"inscr_ani", registration},
                                 {"inscr_pai", sire},
                                 {"inscr_mae", dam},
                                 {"inscr_cri", owner},
                                 {"inscr_pro", owner},
                                 {"sexo", sex},
                                 {"pelagem", "CASTANHO"},
                                 {"inscr_avo", kNoParent},
                                 {"nome", name},
                                 {"ocorrencia", false},
                                 {"dt_nasc", day(2005, 9, 1)}});
}

// The registration number of the ancestor at node n of FULL's tree.
QString fullCode(int node)
{
    // Six digits, zero-filled, base 10: node 5 gives "5.000005", node 63 gives "5.000063".
    return QStringLiteral("5.%1").arg(node, 6, 10, QLatin1Char('0'));
}

// FULL (node 1) has every ancestor recorded for five generations: node n is "ANCESTRAL n",
// with the sire at 2n and the dam at 2n+1. INBRED meets XERXES on its sire's side and again
// on its dam's, and YPIRANGA likewise one generation further back. ORFAO has no parents
// recorded; ENJEITADO a sire without a code and a dam whose code is in no record.
void seedPedigrees(RegistryFixture &registry)
{
    // Links the code "000201", which every test passes to login, with `kFarm` and its name.
    registry.insert("haras_net", {{"cod_net", "000201"}, {"cod_haras", kFarm}, {"nom_haras", "HARAS SANTA MARIA"}});
    // Nodes below 32 get parents 2n and 2n+1 (node 6: sire "5.000012", dam "5.000013"); nodes
    // 32..63, the fifth generation, get none. Odd nodes are females, matching the dam slot at
    // 2n+1.
    for (int node = 2; node <= 63; ++node)
        addHorse(registry, fullCode(node), QStringLiteral("ANCESTRAL %1").arg(node), node % 2 ? "FEMEA" : "MACHO",
                 node < 32 ? fullCode(2 * node) : kNoParent, node < 32 ? fullCode(2 * node + 1) : kNoParent);
    // The root, owned by `kFarm`, so it appears on the farm's list, unlike its ancestors.
    addHorse(registry, fullCode(1), "FULL", "MACHO", fullCode(2), fullCode(3), kFarm);

    addHorse(registry, "6.000001", "XERXES", "MACHO");
    addHorse(registry, "6.000002", "YPIRANGA", "MACHO");
    addHorse(registry, "6.000003", "MIRA", "FEMEA", "6.000002");             // YPIRANGA's daughter
    addHorse(registry, "6.000004", "MARGA", "FEMEA", "6.000002");            // and another
    addHorse(registry, "6.000005", "ZORRO", "MACHO", kNoParent, "6.000004"); // out of MARGA
    addHorse(registry, "6.000006", "DORA", "FEMEA", "6.000001");             // XERXES's daughter
    addHorse(registry, "6.000007", "SULTAO", "MACHO", "6.000001", "6.000003");
    addHorse(registry, "6.000008", "DIVA", "FEMEA", "6.000005", "6.000006");
    addHorse(registry, "6.000009", "INBRED", "MACHO", "6.000007", "6.000008", kFarm);

    addHorse(registry, "7.000001", "ORFAO", "FEMEA", kNoParent, kNoParent, kFarm);
    addHorse(registry, "7.000002", "ENJEITADO", "MACHO", "", "7.999999", kFarm);
}

// The dialog under test with `kFarm` chosen; the tests read the animal grid right after
// construction, so choosing the farm is what fills the list.
struct PedigreeForm
{
    explicit PedigreeForm(ClientSession &client) : form(client.session)
    {
        form.farmChooser->addFarm("HARAS SANTA MARIA", kFarm);
        form.farmChooser->chooseValue(kFarm);
    }
    // The member's double click on the animal's row of the list.
    void doubleClick(const QString &name)
    {
        // The view must be shown once so the grid has real geometry for `visualRect` and the
        // viewport.
        if (!form.isVisible()) {
            form.show();
            QVERIFY(QTest::qWaitForWindowExposed(&form));
        }
        // Back to the list page before every click, so a second double click works after the chart
        // page was shown.
        form.showAnimals();
        const QAbstractItemModel *model = form.animalsGrid->model();
        for (int row = 0; row < model->rowCount(); ++row)
            if (model->index(row, 0).data().toString().trimmed() == name) {
                // Scrolling first keeps the cell inside the viewport, so its centre is a point the
                // view can hit.
                form.animalsGrid->scrollTo(model->index(row, 0));
                const QRect cell = form.animalsGrid->visualRect(model->index(row, 0));
                // As the window system delivers a double click: press, release, press, double
                // click, release.
                QWidget *viewport = form.animalsGrid->viewport();
                const QPointF at = cell.center();
                for (QEvent::Type type :
                     {QEvent::MouseButtonPress, QEvent::MouseButtonRelease, QEvent::MouseButtonPress,
                      QEvent::MouseButtonDblClick, QEvent::MouseButtonRelease}) {
                    // The button state is `NoButton` on each release and `LeftButton` on the
                    // presses and the double click, as after a real button change.
                    QMouseEvent event(type, at, viewport->mapToGlobal(at), Qt::LeftButton,
                                      type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, {});
                    QApplication::sendEvent(viewport, &event);
                }
                return;
            }
        QFAIL(qPrintable("no animal " + name));
    }
    // Linear scan of the tree dataset for the row whose ID matches; `inscr_ani` is trimmed, `nome`
    // is returned raw with its leading space, and an ID not found gives an empty map.
    QVariantMap node(int id)
    {
        ClientDataSet *tree = form.pedigree;
        for (int row = 0; row < tree->recordCount(); ++row)
            if (tree->valueAt(row, tree->fieldIndex("ID")).toInt() == id)
                return {{"inscr_ani", tree->valueAt(row, tree->fieldIndex("inscr_ani")).toString().trimmed()},
                        {"nome", tree->valueAt(row, tree->fieldIndex("nome"))},
                        {"parent", tree->valueAt(row, tree->fieldIndex("parent"))}};
        return {};
    }
    PedigreeDialog form;
};

// Renders the label's HTML to plain text, turns non-breaking spaces into spaces and collapses
// whitespace, so comparisons ignore markup and spacing.
QString plainText(const QLabel *label)
{
    QTextDocument document;
    document.setHtml(label->text());
    return document.toPlainText().replace(QChar::Nbsp, QLatin1Char(' ')).simplified();
}

struct Word
{
    QString text;
    QRectF box; // points from the page's top-left corner
};

QList<Word> pdfWords(const QString &pdf)
{
    // `-bbox` writes each word with its box, and "-" sends the output to stdout.
    const QString html = test::toolOutput(QStringLiteral("pdftotext"), {QStringLiteral("-bbox"), pdf, "-"});
    static const QRegularExpression word(QStringLiteral(
        "<word xMin=\"([\\d.]+)\" yMin=\"([\\d.]+)\" xMax=\"([\\d.]+)\" yMax=\"([\\d.]+)\">([^<]*)</word>"));
    QList<Word> words;
    // Captures 1 to 4 are xMin, yMin, xMax, yMax and capture 5 the word's text.
    for (auto it = word.globalMatch(html); it.hasNext();) {
        const auto m = it.next();
        words.append({m.captured(5), QRectF(QPointF(m.captured(1).toDouble(), m.captured(2).toDouble()),
                                            QPointF(m.captured(3).toDouble(), m.captured(4).toDouble()))});
    }
    return words;
}

// Converts millimetres to PDF points: 12.7 mm is 36 points, 6.35 mm is 18.
constexpr qreal PointsPerMm = 72.0 / 25.4;

} // namespace

// Each slot seeds its own registry and session, so no state passes between tests.
class TstPedigree : public QObject
{
    Q_OBJECT
private slots:
    void listsTheFarmsAnimalsByName();
    void fiveGenerationsNumberedSireTwoNDamTwoNPlusOne();
    void unrecordedParentsKeepTheirSidesTexts();
    void aSecondDoubleClickStartsAgainFromNodeOne();
    void repeatedAncestorsAreMarkedAndNamed();
    void coefficientOfInbreedingStandsBesideTheRepeatedAncestors();
    void printsEveryNodeWithTheAnimalsHeader();
    void manyRepeatedAncestorsKeepTheirOwnColoursAndAllArePrinted();
    void chartExpandsCollapsesAndSelectsFromTheKeyboard();
    void doubleClickWithoutAnimalsIsRefused();
    void menuEntryOffersTheMembersFarms();
};

void TstPedigree::listsTheFarmsAnimalsByName()
{
    RegistryFixture registry;
    ZAV_REQUIRE_REGISTRY(registry);
    seedPedigrees(registry);
    ClientSession client(registry);
    client.login("000201", "BRUNO", {kFarm}, {"HARAS SANTA MARIA"});
    PedigreeForm pedigree(client);
    PedigreeDialog &form = pedigree.form;
    // The list is filtered by `inscr_pro` and ordered by `nome`.
    QCOMPARE(form.animals->commandText(),
             QStringLiteral("select nome,inscr_ani,sexo,dt_nasc from zqanimal where inscr_pro='H00001' order by nome"));
    QStringList names;
    for (int row = 0; row < form.animalsGrid->model()->rowCount(); ++row)
        names << form.animalsGrid->model()->index(row, 0).data().toString().trimmed();
    // The four horses owned by `kFarm`, in name order; ancestors owned by "H00009" are absent.
    QCOMPARE(names, (QStringList{"ENJEITADO", "FULL", "INBRED", "ORFAO"}));
    QCOMPARE(form.pages->activePage(), form.animalsPage);
}

void TstPedigree::fiveGenerationsNumberedSireTwoNDamTwoNPlusOne()
{
    RegistryFixture registry;
    ZAV_REQUIRE_REGISTRY(registry);
    seedPedigrees(registry);
    ClientSession client(registry);
    client.login("000201", "BRUNO", {kFarm}, {"HARAS SANTA MARIA"});
    PedigreeForm pedigree(client);
    PedigreeDialog &form = pedigree.form;

    // Counter read before the click, so only the double click's traffic is measured.
    const quint64 before = client.session.registryConnection()->roundTrips();
    pedigree.doubleClick("FULL");
    // One query for the animal and its ancestors to the fifth generation, one for every
    // generation behind it (the coefficient of inbreeding), whatever the tree holds.
    QCOMPARE(client.session.registryConnection()->roundTrips() - before, quint64(2));
    QVERIFY(client.dialogs.messages.isEmpty());
    QCOMPARE(form.pages->activePage(), form.chartPage);

    // 63 rows, 1 + 2 + 4 + 8 + 16 + 32 for generations 0 to 5, and one chart node for each.
    QCOMPARE(form.pedigree->recordCount(), 63);
    QCOMPARE(form.chart->nodeCount(), 63);
    const QVariantMap root = pedigree.node(1);
    QCOMPARE(root["inscr_ani"].toString(), fullCode(1));
    // Names keep a leading space in the tree's `nome` field.
    QCOMPARE(root["nome"].toString(), QStringLiteral(" FULL"));
    QVERIFY(root["parent"].isNull());
    for (int n = 2; n <= 63; ++n) {
        const QVariantMap node = pedigree.node(n);
        QCOMPARE(node["inscr_ani"].toString(), fullCode(n));
        QCOMPARE(node["nome"].toString(), QStringLiteral(" ANCESTRAL %1").arg(n));
        // Node n's parent is n / 2 by integer division: node 13 hangs under 6, node 12 under 6 as
        // well.
        QCOMPARE(node["parent"].toInt(), n / 2);
        QCOMPARE(form.chart->parentKey(n).toInt(), n / 2);
    }

    // Root at the left, one generation a column, each sire above its dam.
    QVERIFY(form.chart->isNodeShown(63));
    for (int n = 2; n <= 63; ++n) {
        const QRectF node = form.chart->nodeRect(n);
        // `1 << depth(n)` is the first node of n's generation (n = 13, depth 3, node 8), so every
        // node of a generation shares one left edge.
        QCOMPARE(node.left(), form.chart->nodeRect(1 << form.chart->depth(n)).left());
        QVERIFY(node.left() > form.chart->nodeRect(n / 2).right());
        if (n % 2 == 0)
            QVERIFY(node.bottom() < form.chart->nodeRect(n + 1).top());
    }
    // A fresh tree selects the root.
    QCOMPARE(form.chart->selectedKey().toInt(), 1);
    // At the form's size the whole tree is on screen without scrolling.
    QVERIFY(form.chart->viewport()->rect().contains(form.chart->mapFromScene(form.chart->chartRect()).boundingRect()));
}

void TstPedigree::unrecordedParentsKeepTheirSidesTexts()
{
    RegistryFixture registry;
    ZAV_REQUIRE_REGISTRY(registry);
    seedPedigrees(registry);
    ClientSession client(registry);
    client.login("000201", "BRUNO", {kFarm}, {"HARAS SANTA MARIA"});
    PedigreeForm pedigree(client);

    const quint64 before = client.session.registryConnection()->roundTrips();
    pedigree.doubleClick("ORFAO");
    // The same two queries, though no parent is recorded.
    QCOMPARE(client.session.registryConnection()->roundTrips() - before, quint64(2));
    QCOMPARE(pedigree.form.pedigree->recordCount(), 63);
    // The missing parents are still rows; their code is the no-parent value itself.
    QCOMPARE(pedigree.node(2)["inscr_ani"].toString(), kNoParent);
    QCOMPARE(pedigree.node(3)["inscr_ani"].toString(), kNoParent);
    for (int n = 2; n <= 63; ++n) {
        // Sire slots (even nodes) and dam slots (odd nodes) carry different texts, exactly as
        // written here, in all 62 ancestor rows.
        QCOMPARE(pedigree.node(n)["nome"].toString(),
                 n % 2 == 0 ? QStringLiteral(" Não Cadastrado ") : QStringLiteral(" Não Cadstrado"));
        QCOMPARE(pedigree.node(n)["parent"].toInt(), n / 2);
    }
    QVERIFY(pedigree.form.repeatedAncestors.isEmpty()); // unrecorded is no ancestor

    // A sire without a code, and a dam whose code is in no record: a single space.
    pedigree.doubleClick("ENJEITADO");
    QCOMPARE(pedigree.form.pedigree->recordCount(), 63);
    QCOMPARE(pedigree.node(2)["nome"].toString(), QStringLiteral(" Não Cadastrado "));
    // The dam's code is kept though no record has it, and the name is a single space.
    QCOMPARE(pedigree.node(3)["inscr_ani"].toString(), QStringLiteral("7.999999"));
    QCOMPARE(pedigree.node(3)["nome"].toString(), QStringLiteral(" "));
    // Nodes 6 and 7, behind the dam with an unknown code, take the side texts again.
    QCOMPARE(pedigree.node(6)["nome"].toString(), QStringLiteral(" Não Cadastrado "));
    QCOMPARE(pedigree.node(7)["nome"].toString(), QStringLiteral(" Não Cadstrado"));
}

void TstPedigree::aSecondDoubleClickStartsAgainFromNodeOne()
{
    RegistryFixture registry;
    ZAV_REQUIRE_REGISTRY(registry);
    seedPedigrees(registry);
    ClientSession client(registry);
    client.login("000201", "BRUNO", {kFarm}, {"HARAS SANTA MARIA"});
    PedigreeForm pedigree(client);
    PedigreeDialog &form = pedigree.form;

    pedigree.doubleClick("FULL");
    // Collapsing and selecting change the first tree's state so the check after the second double
    // click can see that it was reset.
    form.chart->setExpanded(2, false);
    form.chart->setSelectedKey(5);
    form.backButton->click();
    QCOMPARE(form.pages->activePage(), form.animalsPage);

    pedigree.doubleClick("INBRED");
    QCOMPARE(form.pedigree->recordCount(), 63);
    QCOMPARE(form.chart->nodeCount(), 63);
    QCOMPARE(pedigree.node(1)["nome"].toString(), QStringLiteral(" INBRED"));
    QCOMPARE(pedigree.node(2)["nome"].toString(), QStringLiteral(" SULTAO"));
    // The second tree is numbered the same way: node 63 under 31.
    QCOMPARE(pedigree.node(63)["parent"].toInt(), 31);
    QVERIFY(form.chart->isExpanded(2)); // nothing of the first tree's state survives
    QCOMPARE(form.chart->selectedKey().toInt(), 1);

    // The same animal again gives the same tree, not a second copy.
    pedigree.doubleClick("INBRED");
    QCOMPARE(form.pedigree->recordCount(), 63);
    QCOMPARE(pedigree.node(1)["nome"].toString(), QStringLiteral(" INBRED"));
    // The repeated ancestors are recomputed, not added to: still two for the same animal.
    QCOMPARE(form.repeatedAncestors.size(), 2);
}

void TstPedigree::repeatedAncestorsAreMarkedAndNamed()
{
    RegistryFixture registry;
    ZAV_REQUIRE_REGISTRY(registry);
    seedPedigrees(registry);
    ClientSession client(registry);
    client.login("000201", "BRUNO", {kFarm}, {"HARAS SANTA MARIA"});
    PedigreeForm pedigree(client);
    PedigreeDialog &form = pedigree.form;

    pedigree.doubleClick("INBRED");
    // XERXES sires SULTAO (node 2) and DORA (node 7), so he stands at 4 and 14; YPIRANGA
    // sires MIRA (node 5) and MARGA (node 13), so he stands at 10 and 26.
    QCOMPARE(pedigree.node(4)["nome"].toString(), QStringLiteral(" XERXES"));
    QCOMPARE(pedigree.node(14)["nome"].toString(), QStringLiteral(" XERXES"));
    QCOMPARE(pedigree.node(10)["nome"].toString(), QStringLiteral(" YPIRANGA"));
    QCOMPARE(pedigree.node(26)["nome"].toString(), QStringLiteral(" YPIRANGA"));

    QCOMPARE(form.repeatedAncestors.size(), 2);
    // The numbers are the generations of the two nodes, their depths: node 4 is depth 2, node 14
    // depth 3.
    QCOMPARE(form.repeatedAncestors.at(0).description(), QStringLiteral("XERXES 2×3"));
    QCOMPARE(form.repeatedAncestors.at(0).nodes, (QList<int>{4, 14}));
    // Node 10 is depth 3 and node 26 depth 4.
    QCOMPARE(form.repeatedAncestors.at(1).description(), QStringLiteral("YPIRANGA 3×4"));
    QCOMPARE(plainText(form.inbreedingLabel), QStringLiteral("Consanguinidade: XERXES 2×3 YPIRANGA 3×4"));

    const QColor xerxes = form.chart->nodeColour(4);
    const QColor ypiranga = form.chart->nodeColour(10);
    QVERIFY(xerxes.isValid() && ypiranga.isValid() && xerxes != ypiranga);
    QCOMPARE(form.chart->nodeColour(14), xerxes);
    QCOMPARE(form.chart->nodeColour(26), ypiranga);
    // Only the four nodes of repeated ancestors carry a valid colour.
    int marked = 0;
    for (int n = 1; n <= 63; ++n)
        marked += form.chart->nodeColour(n).isValid();
    QCOMPARE(marked, 4);

    // The mark is painted on the screen in the node's own rectangle.
    const QImage screen = form.chart->viewport()->grab().toImage();
    // A point three units inside the node's bottom-right corner, mapped from scene to viewport,
    // must show the ancestor's colour.
    const QPoint inside = form.chart->mapFromScene(form.chart->nodeRect(14).bottomRight() - QPointF(3, 3));
    QCOMPARE(screen.pixelColor(inside), xerxes);

    // A tree without repeats says so.
    pedigree.doubleClick("FULL");
    QVERIFY(form.repeatedAncestors.isEmpty());
    QCOMPARE(plainText(form.inbreedingLabel), QStringLiteral("Nenhum ancestral se repete nas cinco gerações."));
    // Loading a tree without repeats clears the earlier marks.
    QVERIFY(!form.chart->nodeColour(4).isValid());
}

void TstPedigree::coefficientOfInbreedingStandsBesideTheRepeatedAncestors()
{
    RegistryFixture registry;
    ZAV_REQUIRE_REGISTRY(registry);
    seedPedigrees(registry);
    ClientSession client(registry);
    client.login("000201", "BRUNO", {kFarm}, {"HARAS SANTA MARIA"});
    PedigreeForm pedigree(client);
    PedigreeDialog &form = pedigree.form;

    // XERXES, sire of SULTAO and grandsire of DIVA: (1/2)^4; YPIRANGA, two generations behind
    // SULTAO and three behind DIVA: (1/2)^6. Nothing lies behind them.
    pedigree.doubleClick("INBRED");
    // 1/16 + 1/64 = 5/64 = 0.078125, shown with a decimal comma and one decimal as "7,8%".
    QCOMPARE(form.fiveGenerationCoefficient, 5.0 / 64);
    // The same value for all generations, since the registry holds nothing behind XERXES and
    // YPIRANGA.
    QCOMPARE(form.allGenerationsCoefficient, 5.0 / 64);
    const QString line = QStringLiteral("Coeficiente de consanguinidade (Wright): 7,8% em cinco gerações; 7,8% em "
                                        "todas as gerações do registro");
    QCOMPARE(form.coefficientLabel->text(), line);
    QVERIFY(!form.coefficientLabel->isHidden());

    // On paper, in the legend with the repeated ancestors.
    QTemporaryDir dir;
    const QString pdf = dir.filePath("pedigree.pdf");
    // With a preview hook set, printing hands the prepared printer to the callback; this one
    // prints straight to the PDF.
    form.setPreview([&](const OrgChartPrinter &printer) {
        // The coefficient line is the legend's first entry.
        QCOMPARE(printer.legend().value(0).text, line);
        QString error;
        QVERIFY2(printer.printToPdf(pdf, &error), qPrintable(error));
    });
    form.printButton->click();
    const QString text = test::pdfPageText(pdf, 1).simplified();
    QVERIFY(text.contains("7,8% em cinco gerações; 7,8% em todas as gerações do registro"));

    // A tree without repeats, and nothing behind it: none.
    pedigree.doubleClick("FULL");
    // FULL repeats no ancestor within five generations and has no recorded parents beyond them, so
    // both coefficients are zero.
    QCOMPARE(form.fiveGenerationCoefficient, 0.0);
    QCOMPARE(form.allGenerationsCoefficient, 0.0);
    QVERIFY(form.coefficientLabel->text().contains("0,0% em cinco gerações; 0,0% em todas"));
}

void TstPedigree::printsEveryNodeWithTheAnimalsHeader()
{
    RegistryFixture registry;
    ZAV_REQUIRE_REGISTRY(registry);
    seedPedigrees(registry);
    ClientSession client(registry);
    client.login("000201", "BRUNO", {kFarm}, {"HARAS SANTA MARIA"});
    PedigreeForm pedigree(client);
    PedigreeDialog &form = pedigree.form;
    pedigree.doubleClick("INBRED");
    // Collapsing node 2 hides node 4, which lets the test show that printing covers hidden nodes.
    form.chart->setExpanded(2, false); // XERXES at node 4 is now out of sight
    QVERIFY(!form.chart->isNodeShown(4));

    QTemporaryDir dir;
    const QString pdf = dir.filePath("pedigree.pdf");
    QStringList headerLines;
    form.setPreview([&](const OrgChartPrinter &printer) {
        headerLines = printer.headerLines();
        QCOMPARE(printer.orientation(), QPageLayout::Landscape);
        // Millimetres, left, top, right, bottom: the larger top margin leaves room for the header.
        QCOMPARE(printer.margins(), QMarginsF(12.7, 27, 12.7, 12.7));
        QCOMPARE(printer.headerFont().family(), QStringLiteral("Tahoma"));
        QVERIFY(printer.headerFont().bold());
        QString error;
        QVERIFY2(printer.printToPdf(pdf, &error), qPrintable(error));
    });
    form.printButton->click();
    QCOMPARE(headerLines, (QStringList{"Pedigree: INBRED", "Sexo: MACHO", "Data Nascimento: 01-09-2005"}));
    // After printing, the collapsed branch is open again.
    QVERIFY(form.chart->isNodeShown(4));

    QCOMPARE(test::pdfPageCount(pdf), 1);
    const QSizeF size = test::pdfPageSize(pdf);
    // A4 landscape is 841.89 by 595.28 points; one point of tolerance.
    QVERIFY2(qAbs(size.width() - 841.89) < 1 && qAbs(size.height() - 595.28) < 1, "landscape A4");
    const QString text = test::pdfPageText(pdf, 1);
    QVERIFY(text.contains("Pedigree: INBRED"));
    QVERIFY(text.contains("Sexo: MACHO"));
    QVERIFY(text.contains("Data Nascimento: 01-09-2005"));
    // XERXES stands at nodes 4 and 14 and once in the legend.
    QCOMPARE(text.count("XERXES"), 3); // both nodes, and the legend
    QVERIFY(text.contains("Consanguinidade:"));
    QVERIFY(text.contains("XERXES 2×3"));
    QVERIFY(text.contains("YPIRANGA 3×4"));
    // Unrecorded slots in INBRED's tree: sires at 8 and 12, 7 in generation 4 and 16 in generation
    // 5 make 25; dams at 9, 11 and 15, 8 in generation 4 and 16 in generation 5 make 27.
    QCOMPARE(text.count("Não Cadastrado"), 25);
    QCOMPARE(text.count("Não Cadstrado"), 27);

    // The header above the chart's top margin, the chart inside all four margins.
    const QList<Word> words = pdfWords(pdf);
    QVERIFY(!words.isEmpty());
    // The top margin is about 76.5 points and the side margin 36.
    const qreal top = 27 * PointsPerMm, side = 12.7 * PointsPerMm;
    for (const Word &word : words) {
        QVERIFY2(word.box.left() >= side - 1 && word.box.right() <= size.width() - side + 1, qPrintable(word.text));
        if (word.text == "Pedigree:")
            QVERIFY(word.box.top() >= 6.35 * PointsPerMm - 1 && word.box.bottom() < top);
        // Words that only the chart prints must lie inside the top, bottom and side margins.
        if (word.text == "SULTAO" || word.text == "ANCESTRAL" || word.text == "Cadastrado")
            QVERIFY2(word.box.top() >= top - 1 && word.box.bottom() <= size.height() - side + 1, qPrintable(word.text));
    }
}

void TstPedigree::manyRepeatedAncestorsKeepTheirOwnColoursAndAllArePrinted()
{
    RegistryFixture registry;
    ZAV_REQUIRE_REGISTRY(registry);
    seedPedigrees(registry);
    // SIBLINGS's sire and dam are full brother and sister, both out of ANCESTRAL 4 and 5 of
    // FULL's tree: every one of their 30 ancestors stands twice in SIBLINGS's tree.
    addHorse(registry, "8.000001", "IRMAO", "MACHO", fullCode(4), fullCode(5));
    addHorse(registry, "8.000002", "IRMA", "FEMEA", fullCode(4), fullCode(5));
    addHorse(registry, "8.000003", "SIBLINGS", "MACHO", "8.000001", "8.000002", kFarm);
    ClientSession client(registry);
    client.login("000201", "BRUNO", {kFarm}, {"HARAS SANTA MARIA"});
    PedigreeForm pedigree(client);
    PedigreeDialog &form = pedigree.form;
    pedigree.doubleClick("SIBLINGS");

    // On screen: each repeated ancestor in a colour of its own, on each of its nodes.
    QCOMPARE(form.repeatedAncestors.size(), 30);
    QSet<QRgb> colours;
    for (const auto &ancestor : std::as_const(form.repeatedAncestors)) {
        QCOMPARE(ancestor.nodes.size(), 2);
        for (int node : ancestor.nodes)
            QCOMPARE(form.chart->nodeColour(node), ancestor.colour);
        colours << ancestor.colour.rgb();
    }
    // Thirty distinct RGB values: no two ancestors share a colour.
    QCOMPARE(colours.size(), 30);

    // On paper: every one in the legend, which wraps inside the page's sides and stays below
    // the chart and above the footer margin.
    QTemporaryDir dir;
    const QString pdf = dir.filePath("pedigree.pdf");
    form.setPreview([&](const OrgChartPrinter &printer) {
        QString error;
        QVERIFY2(printer.printToPdf(pdf, &error), qPrintable(error));
    });
    form.printButton->click();
    QCOMPARE(test::pdfPageCount(pdf), 1);
    const QString text = test::pdfPageText(pdf, 1).simplified();
    for (const auto &ancestor : std::as_const(form.repeatedAncestors))
        QVERIFY2(text.contains(ancestor.description()), qPrintable(ancestor.description()));
    const QSizeF size = test::pdfPageSize(pdf);
    // Legend words may reach down to 18 points above the page's bottom edge.
    const qreal side = 12.7 * PointsPerMm, footer = 6.35 * PointsPerMm;
    const QList<Word> words = pdfWords(pdf);
    QList<qreal> legendLines; // the tops of the lines that name generations ("2×2")
    for (const Word &word : words)
        if (word.text.contains(QChar(0x00D7)) && !legendLines.contains(word.box.top()))
            legendLines << word.box.top();
    // More than one line proves that thirty entries wrap.
    QVERIFY(legendLines.size() > 1);
    const qreal legendTop = *std::min_element(legendLines.begin(), legendLines.end());
    qreal chartBottom = 0;
    for (const Word &word : words) {
        QVERIFY2(word.box.left() >= side - 1 && word.box.right() <= size.width() - side + 1, qPrintable(word.text));
        QVERIFY2(word.box.bottom() <= size.height() - footer + 1, qPrintable(word.text));
        // Every word not on a legend line counts toward the chart's lowest edge, header included.
        if (!legendLines.contains(word.box.top()))
            chartBottom = std::max(chartBottom, word.box.bottom());
    }
    QVERIFY2(chartBottom < legendTop, qPrintable(QStringLiteral("%1 %2").arg(chartBottom).arg(legendTop)));
}

void TstPedigree::chartExpandsCollapsesAndSelectsFromTheKeyboard()
{
    // A tree of three generations in memory: 1 with 2 and 3, 2 with 4 and 5.
    ClientDataSet tree;
    // Field types as the chart reads them: integer key, integer parent, text of width 50.
    tree.setFieldDefs({{"ID", wire::FieldType::Integer},
                       {"parent", wire::FieldType::Integer},
                       {"nome", wire::FieldType::String, 50}});
    tree.createDataSet();
    for (const auto &[id, parent] : QList<std::pair<int, int>>{{1, 0}, {2, 1}, {3, 1}, {4, 2}, {5, 2}}) {
        tree.append();
        tree.fieldByName("ID").setValue(id);
        // Parent 0 stands for the root and becomes a null value.
        tree.fieldByName("parent").setValue(parent ? QVariant(parent) : QVariant());
        tree.fieldByName("nome").setValue(QStringLiteral(" NODE %1").arg(id));
        tree.post();
    }
    OrgChart chart;
    chart.resize(800, 400);
    // Arguments are the dataset, then the key, parent and text field names.
    chart.setDataSet(&tree, "ID", "parent", "nome");
    chart.show();
    QVERIFY(QTest::qWaitForWindowExposed(&chart));
    QCOMPARE(chart.nodeCount(), 5);
    QCOMPARE(chart.childKeys(2), (QList<QVariant>{4, 5}));
    QSignalSpy selections(&chart, &OrgChart::selectionChanged);

    QTest::keyClick(&chart, Qt::Key_Down); // the first key takes the root
    QCOMPARE(chart.selectedKey().toInt(), 1);
    QTest::keyClick(&chart, Qt::Key_Right);
    QCOMPARE(chart.selectedKey().toInt(), 2);
    QTest::keyClick(&chart, Qt::Key_Down);
    QCOMPARE(chart.selectedKey().toInt(), 3);
    // Up moves from 3 to its sibling above, 2, so Minus acts on node 2.
    QTest::keyClick(&chart, Qt::Key_Up);
    const qreal openTop = chart.nodeRect(3).top();
    // Minus collapses the selected node and leaves the selection on it.
    QTest::keyClick(&chart, Qt::Key_Minus);
    QVERIFY(!chart.isExpanded(2));
    QVERIFY(!chart.isNodeShown(4));
    // A collapsed branch takes a single row: the nodes below it move up.
    QVERIFY(chart.nodeRect(3).top() < openTop);
    // Right on a collapsed node expands it and selects its first child.
    QTest::keyClick(&chart, Qt::Key_Right); // opens the branch and enters it
    QVERIFY(chart.isExpanded(2));
    QCOMPARE(chart.selectedKey().toInt(), 4);
    QTest::keyClick(&chart, Qt::Key_Left);
    QTest::keyClick(&chart, Qt::Key_Left);
    QCOMPARE(chart.selectedKey().toInt(), 1);
    // Seven changes: Down to 1, Right to 2, Down to 3, Up to 2, Right to 4, Left to 2, Left to 1;
    // Minus changed nothing.
    QCOMPARE(selections.size(), 7);

    // Collapsing a branch that holds the selection hands it to the branch's root.
    chart.setSelectedKey(5);
    // Home returns the selection to the root.
    QTest::keyClick(&chart, Qt::Key_Home);
    QCOMPARE(chart.selectedKey().toInt(), 1);
    chart.setSelectedKey(5);
    // Node 5 lies inside the collapsed branch, so the selection goes to 2.
    chart.setExpanded(2, false);
    QCOMPARE(chart.selectedKey().toInt(), 2);

    // The mouse: a click on the expand button opens, a click on a node selects it.
    const QRectF node2 = chart.nodeRect(2);
    // The expand button sits to the right of the node, one indent plus five units past its edge.
    const QPoint button = chart.mapFromScene(QPointF(node2.right() + chart.horizontalIndent() + 5, node2.center().y()));
    QTest::mouseClick(chart.viewport(), Qt::LeftButton, {}, button);
    QVERIFY(chart.isExpanded(2));
    QTest::mouseClick(chart.viewport(), Qt::LeftButton, {}, chart.mapFromScene(chart.nodeRect(5).center()));
    QCOMPARE(chart.selectedKey().toInt(), 5);
    chart.collapseAll();
    QVERIFY(!chart.isNodeShown(2));
    chart.expandAll();
    QVERIFY(chart.isNodeShown(5));

    // Emptying the dataset clears the chart.
    tree.emptyDataSet();
    QCOMPARE(chart.nodeCount(), 0);
    QVERIFY(!chart.selectedKey().isValid());
}

void TstPedigree::doubleClickWithoutAnimalsIsRefused()
{
    RegistryFixture registry;
    ZAV_REQUIRE_REGISTRY(registry);
    seedPedigrees(registry);
    ClientSession client(registry);
    // The client's only farm owns no animals in the seeded registry.
    client.login("000201", "BRUNO", {"H00007"}, {"HARAS VAZIO"});
    PedigreeDialog form(client.session);
    // Refused with a message while no farm is chosen.
    form.showPedigree(); // no farm chosen yet
    form.farmChooser->addFarm("HARAS VAZIO", "H00007");
    form.farmChooser->chooseValue("H00007");
    QVERIFY(form.animals->isEmpty());
    // Refused again with a farm chosen but no animal listed, so two identical messages are
    // recorded.
    form.showPedigree();
    QCOMPARE(client.dialogs.messages, QStringList(2, "Escolha o Haras ou Stud e um animal da lista."));
    QCOMPARE(form.pages->activePage(), form.animalsPage);
    // Nothing is queried or loaded, and the list page stays active.
    QCOMPARE(form.pedigree->recordCount(), 0);
}

void TstPedigree::menuEntryOffersTheMembersFarms()
{
    RegistryFixture registry;
    ZAV_REQUIRE_REGISTRY(registry);
    seedPedigrees(registry);
    ClientSession client(registry);
    client.login("000201", "BRUNO", {kFarm, "H00009"}, {"HARAS SANTA MARIA", "HARAS VIZINHO"});
    MainWindow window(client.session);
    auto *action = window.findChild<QAction *>("pedigreeAction");
    QVERIFY(action);
    QCOMPARE(action->text().remove('&'), QStringLiteral("Pedigree"));

    QStringList farmsOffered;
    int listed = -1;
    // A zero timer fires inside the event loop that `trigger()` enters; the checks after
    // `trigger()` rely on it having run while the dialog was open.
    QTimer::singleShot(0, [&] {
        auto *form = window.findChild<PedigreeDialog *>();
        QVERIFY(form);
        QCOMPARE(form->windowTitle(), QStringLiteral("Pedigree"));
        // The dialog opens with no farm chosen.
        QCOMPARE(form->farmChooser->value(), QString());
        for (int i = 0; i < form->farmChooser->farmCount(); ++i)
            farmsOffered << form->farmChooser->itemData(i).toString();
        // Choosing a farm fills the list: four animals are owned by `kFarm`.
        form->farmChooser->chooseValue(kFarm);
        listed = form->animals->recordCount();
        form->close();
    });
    action->trigger();
    QCOMPARE(farmsOffered, (QStringList{kFarm, "H00009"}));
    QCOMPARE(listed, 4);
    // Once `trigger()` returns, no `PedigreeDialog` child remains.
    QVERIFY(!window.findChild<PedigreeDialog *>());

    // A visible update button makes the menu entry refuse to open the dialog, with the message
    // checked below.
    window.updateButton->setVisible(true);
    action->trigger();
    QCOMPARE(client.dialogs.messages, QStringList{"Primeiro atualize o sistema"});
}

QTEST_MAIN(TstPedigree)
#include "tst_pedigree.moc"
