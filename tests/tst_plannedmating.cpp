#include <QtTest>

#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>

#include "app/mainwindow.h"
#include "platform/dataset/clientdataset.h"
#include "platform/dataset/datagrid.h"
#include "platform/orgchart/orgchart.h"
#include "platform/orgchart/orgchartprinter.h"
#include "platform/remote/socketconnection.h"
#include "platform/ui/farmchooser.h"
#include "platform/ui/pagecontrol.h"
#include "queries/crossinganalysisdialog.h"
#include "queries/plannedmatingdialog.h"
#include "support/clientsession.h"
#include "support/pdftext.h"
#include "support/registrydata.h"

using namespace zav;
using test::ClientSession;
using test::day;
using test::RegistryFixture;

namespace {

const QString kFarm = QStringLiteral("H00001");
const QString kNoParent = QStringLiteral("0.000000");

struct Horse
{
    QString code;
    QString name;
    QString sex;
    QString sire = kNoParent;
    QString dam = kNoParent;
    QString grandsire = kNoParent;
    QString owner = QStringLiteral("H00009");
};

void addHorse(RegistryFixture &registry, const Horse &horse)
{
    const bool farmMare = horse.owner == kFarm;
    registry.insert("zqanimal", {{"inscr_ani", horse.code},
                                 {"inscr_pai", horse.sire},
                                 {"inscr_mae", horse.dam},
                                 {"inscr_cri", horse.owner},
                                 {"inscr_pro", horse.owner},
                                 {"sexo", horse.sex},
                                 {"pelagem", "TORDILHO"},
                                 {"inscr_avo", horse.grandsire},
                                 {"nome", horse.name},
                                 {"ocorrencia", false},
                                 {"dt_nasc", day(2006, 9, 1)},
                                 {"dt_reprod", farmMare ? QVariant(day(2010, 1, 1)) : QVariant()}});
}

// The code of the ancestor at node n of the planned foal of ANCESTRAL 2 and ANCESTRAL 3.
QString fullCode(int node)
{
    return QStringLiteral("5.%1").arg(node, 6, 10, QLatin1Char('0'));
}

// ANCESTRAL 2 (a stallion) and ANCESTRAL 3 (a mare of the member's farm) with every ancestor
// recorded to the planned foal's fifth generation: node n's sire at 2n, its dam at 2n+1.
void seedFullPedigree(RegistryFixture &registry)
{
    for (int node = 2; node <= 63; ++node)
        addHorse(registry, {fullCode(node), QStringLiteral("ANCESTRAL %1").arg(node), node % 2 ? "FEMEA" : "MACHO",
                            node < 32 ? fullCode(2 * node) : kNoParent, node < 32 ? fullCode(2 * node + 1) : kNoParent,
                            kNoParent, node == 3 ? kFarm : QStringLiteral("H00009")});
}

// Families with known coefficients. SULTAO and DAMA are unrelated founders; BRAVO, GAIVOTA and
// ONDA their foals; HELENA BRAVO's half sister by SULTAO; CORISCO and CAMELIA first cousins;
// ASTRO, out of full siblings, sires HALLEY and HERA. ANTIGO stands six generations behind
// the foal of NETO and NETA, on both sides.
void seedFamilies(RegistryFixture &registry)
{
    const QList<Horse> horses{
        {"6.000001", "SULTAO", "MACHO"},
        {"6.000002", "DAMA", "FEMEA"},
        {"6.000003", "BRAVO", "MACHO", "6.000001", "6.000002"},
        {"6.000004", "GAIVOTA", "FEMEA", "6.000001", "6.000002"},
        {"6.000005", "ONDA", "FEMEA", "6.000001", "6.000002"},
        {"6.000006", "DUQUESA", "FEMEA"},
        {"6.000007", "HELENA", "FEMEA", "6.000001", "6.000006"},
        {"6.000008", "MIRA", "FEMEA"},
        {"6.000009", "MAGO", "MACHO"},
        {"6.000010", "CORISCO", "MACHO", "6.000003", "6.000008"},
        {"6.000011", "CAMELIA", "FEMEA", "6.000009", "6.000004"},
        {"6.000012", "ASTRO", "MACHO", "6.000003", "6.000004"},
        {"6.000013", "HALLEY", "MACHO", "6.000012", "6.000008"},
        {"6.000014", "HERA", "FEMEA", "6.000012", "6.000006"},
        {"6.000015", "XAVANTE", "MACHO"},
        {"7.000000", "ANTIGO", "MACHO"},
    };
    for (const Horse &horse : horses)
        addHorse(registry, horse);
    // Two lines of four from ANTIGO: NETO's sire's sire's sire's sire is ANTIGO, and NETA's.
    for (const char *side : {"1", "2"}) {
        QString sire = QStringLiteral("7.000000");
        for (int step = 1; step <= 4; ++step) {
            const QString code = QStringLiteral("7.%1%2").arg(QLatin1String(side)).arg(step, 5, 10, QLatin1Char('0'));
            addHorse(registry, {code, QStringLiteral("LINHA %1 %2").arg(QLatin1String(side)).arg(step), "MACHO", sire});
            sire = code;
        }
        addHorse(registry,
                 {QStringLiteral("7.%1%2").arg(QLatin1String(side)).arg(9, 5, 10, QLatin1Char('0')),
                  side == QLatin1String("1") ? "NETO" : "NETA", side == QLatin1String("1") ? "MACHO" : "FEMEA", sire});
    }
}

void addRace(RegistryFixture &registry, const QString &number, const QString &listed, const QString &name)
{
    registry.insert("zqpareos", {{"hipodromo", "01"},
                                 {"ano_hipico", "2011/2012"},
                                 {"pareo_seq", number},
                                 {"dt_reuniao", day(2012, 5, 6)},
                                 {"tipo", "CLASSICO"},
                                 {"listed", listed},
                                 {"nome_prova", name}});
}

void addEntry(RegistryFixture &registry, const QString &horse, const QString &race, const QString &placing)
{
    registry.insert("zqparani", {{"hipodromo", "01"},
                                 {"ano_hipico", "2011/2012"},
                                 {"pareo_seq", race},
                                 {"colocacao", placing},
                                 {"inscr_ani", horse}});
}

// TROVAO's foals out of VENTO's daughters: six, five of them starters, two winners, one of a
// stakes race. Out of other mares: OUTRO's daughter gave him one starter, and two more foals
// came of mares by other sires. FILHA DO VENTO, FILHA DO OUTRO and SEM PAI are mares to plan
// with.
void seedStudBook(RegistryFixture &registry)
{
    const QString trovao = "2.000001", vento = "3.000001", outro = "3.000009";
    const QList<Horse> horses{
        {trovao, "TROVAO", "MACHO"},
        {vento, "VENTO", "MACHO"},
        {outro, "OUTRO", "MACHO"},
        {"3.000002", "FILHA DO VENTO", "FEMEA", vento},
        {"3.000003", "FILHA DO OUTRO", "FEMEA", outro},
        {"3.000004", "SEM PAI", "FEMEA"},
        {"4.000001", "NICK UM", "MACHO", trovao, kNoParent, vento},
        {"4.000002", "NICK DOIS", "FEMEA", trovao, kNoParent, vento},
        {"4.000003", "NICK TRES", "MACHO", trovao, kNoParent, vento},
        {"4.000004", "NICK QUATRO", "MACHO", trovao, kNoParent, vento},
        {"4.000005", "NICK CINCO", "FEMEA", trovao, kNoParent, vento},
        {"4.000006", "NICK SEIS", "FEMEA", trovao, kNoParent, vento},
        {"4.000007", "OUTRO NETO", "MACHO", trovao, kNoParent, outro},
        {"4.000008", "AVULSO UM", "MACHO", trovao, kNoParent, "3.000077"},
        {"4.000009", "AVULSO DOIS", "MACHO", trovao, kNoParent, "3.000077"},
    };
    for (const Horse &horse : horses)
        addHorse(registry, horse);
    addRace(registry, "0001", "G1", "GRANDE PREMIO BRASIL");
    addRace(registry, "0002", "ZZZ", "PREMIO COMUM");
    addRace(registry, "0003", "L", "PREMIO LISTADO");
    addEntry(registry, "4.000001", "0001", "01"); // a stakes winner
    addEntry(registry, "4.000002", "0002", "01"); // a winner
    addEntry(registry, "4.000003", "0002", "02");
    addEntry(registry, "4.000004", "0002", "08");
    addEntry(registry, "4.000005", "0003", "10");
    addEntry(registry, "4.000007", "0002", "03"); // the only foal out of OUTRO's daughters
    addEntry(registry, "4.000008", "0003", "01"); // a stakes winner out of another mare
    addEntry(registry, "4.000009", "0002", "99"); // not a starter
}

// Looks an animal up by its exact name, as the member does, and brings it back.
void chooseByName(PlannedMatingDialog &form, QPushButton *find, const QString &name)
{
    find->click();
    QCOMPARE(form.pages->activePage(), form.searchPage);
    form.exactNameButton->setChecked(true);
    form.nameEdit->setText(name);
    QTest::keyClick(form.nameEdit, Qt::Key_Return);
    QCOMPARE(form.found->recordCount(), 1);
    form.searchBackButton->click();
}

struct MatingForm
{
    explicit MatingForm(ClientSession &client) : form(client.session)
    {
        form.farmChooser->addFarm("HARAS SANTA MARIA", kFarm);
    }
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
    PlannedMatingDialog form;
};

} // namespace

class TstPlannedMating : public QObject
{
    Q_OBJECT
private slots:
    void plannedFoalHasSixtyTwoAncestorsInTheirPlaces();
    void coefficientsOfKnownMatings_data();
    void coefficientsOfKnownMatings();
    void coefficientOverAllGenerationsReachesBeyondTheFifth();
    void nickEqualsTheCrossingAnalysis();
    void nickBelowTheThresholdHasNoRates();
    void choicesAreCheckedAndReachableFromTheKeyboard();
    void serverFailureReturnsToTheChoices();
    void menuEntryOpensTheFormWithTheMembersFarms();
};

void TstPlannedMating::plannedFoalHasSixtyTwoAncestorsInTheirPlaces()
{
    RegistryFixture registry;
    ZAV_REQUIRE_REGISTRY(registry);
    seedFullPedigree(registry);
    ClientSession client(registry);
    client.login("000201", "BRUNO", {kFarm}, {"HARAS SANTA MARIA"});
    MatingForm mating(client);
    PlannedMatingDialog &form = mating.form;
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));

    // The stallion by name, the mare from the farm's list.
    chooseByName(form, form.findStallionButton, "ANCESTRAL 2");
    QCOMPARE(form.stallionLabel->text(), QStringLiteral("5.000002-ANCESTRAL 2"));
    form.farmChooser->chooseValue(kFarm);
    QCOMPARE(form.mares->recordCount(), 1);
    form.maresGrid->setFocus();
    form.maresGrid->setCurrentIndex(form.maresGrid->model()->index(0, 0));
    QTest::keyClick(form.maresGrid, Qt::Key_Return);
    QCOMPARE(form.mareLabel->text(), QStringLiteral("5.000003-ANCESTRAL 3"));

    const qint64 before = client.session.registryConnection()->roundTrips();
    form.showMatingButton->click();
    // Five generations of ancestors, every generation (the coefficient), and the stallion's
    // foals with their races (the nick): three queries, however large the pedigree.
    QCOMPARE(client.session.registryConnection()->roundTrips() - before, 3);
    QCOMPARE(form.pages->activePage(), form.chartPage);
    QCOMPARE(client.dialogs.messages, QStringList{"Pesquisa Concluída"}); // the stallion's search

    QCOMPARE(form.pedigree->recordCount(), 63);
    QCOMPARE(form.chart->nodeCount(), 63);
    QCOMPARE(mating.node(1)["nome"].toString(), QStringLiteral(" PRODUTO DE ANCESTRAL 2 X ANCESTRAL 3"));
    QVERIFY(mating.node(1)["parent"].isNull());
    for (int n = 2; n <= 63; ++n) {
        const QVariantMap node = mating.node(n);
        QCOMPARE(node["inscr_ani"].toString(), fullCode(n));
        QCOMPARE(node["nome"].toString(), QStringLiteral(" ANCESTRAL %1").arg(n));
        QCOMPARE(node["parent"].toInt(), n / 2);
        // The sire's side above the dam's, one generation a column.
        if (n % 2 == 0)
            QVERIFY(form.chart->nodeRect(n).bottom() < form.chart->nodeRect(n + 1).top());
        QVERIFY(form.chart->nodeRect(n).left() > form.chart->nodeRect(n / 2).right());
    }
    QVERIFY(form.repeatedAncestors.isEmpty());
    QCOMPARE(form.coefficientLabel->text(), QStringLiteral("Coeficiente de consanguinidade (Wright): 0,0% em cinco "
                                                           "gerações; 0,0% em todas as gerações do registro"));

    // Saved as PDF: the header names the mating, and all 62 ancestors are on the page.
    QTemporaryDir dir;
    const QString pdf = dir.filePath("acasalamento");
    form.chart->setExpanded(2, false); // printed all the same
    client.dialogs.files = {pdf};
    form.pdfButton->click();
    QCOMPARE(client.dialogs.messages.size(), 1); // nothing went wrong
    QCOMPARE(test::pdfPageCount(pdf + ".pdf"), 1);
    const QString text = test::pdfPageText(pdf + ".pdf", 1);
    QVERIFY(text.contains("Acasalamento Planejado: PRODUTO DE ANCESTRAL 2 X ANCESTRAL 3"));
    QVERIFY(text.contains("Garanhão: 5.000002-ANCESTRAL 2"));
    QVERIFY(text.contains("Égua: 5.000003-ANCESTRAL 3"));
    QVERIFY(text.contains("0,0% em cinco gerações"));
    for (int n = 2; n <= 63; ++n)
        QVERIFY2(text.contains(QRegularExpression(QStringLiteral("ANCESTRAL %1\\b").arg(n))),
                 qPrintable(QString::number(n)));
    QVERIFY(text.count("ANCESTRAL") >= 62 + 4); // the nodes, and the header's four mentions

    // "Imprimir" hands the same page to the preview.
    QStringList headerLines;
    form.setPreview([&](const OrgChartPrinter &printer) { headerLines = printer.headerLines(); });
    form.printButton->click();
    QCOMPARE(headerLines.value(0), QStringLiteral("Acasalamento Planejado: PRODUTO DE ANCESTRAL 2 X ANCESTRAL 3"));

    form.backButton->click();
    QCOMPARE(form.pages->activePage(), form.choicePage);
}

void TstPlannedMating::coefficientsOfKnownMatings_data()
{
    QTest::addColumn<QString>("stallion");
    QTest::addColumn<QString>("mare");
    QTest::addColumn<double>("coefficient");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QStringList>("repeated");
    QTest::newRow("parent x offspring") << "SULTAO"
                                        << "ONDA" << 0.25 << "25,0%" << QStringList{"SULTAO 1×2"};
    QTest::newRow("full siblings") << "BRAVO"
                                   << "GAIVOTA" << 0.25 << "25,0%" << QStringList{"SULTAO 2×2", "DAMA 2×2"};
    QTest::newRow("half siblings") << "BRAVO"
                                   << "HELENA" << 0.125 << "12,5%" << QStringList{"SULTAO 2×2"};
    QTest::newRow("first cousins") << "CORISCO"
                                   << "CAMELIA" << 0.0625 << "6,3%" << QStringList{"SULTAO 3×3", "DAMA 3×3"};
    QTest::newRow("unrelated") << "XAVANTE"
                               << "GAIVOTA" << 0.0 << "0,0%" << QStringList{};
    // ASTRO, out of full siblings (F 25%), is the sire of both: (1/2)^3 × 1,25.
    QTest::newRow("inbred common ancestor")
        << "HALLEY"
        << "HERA" << 0.15625 << "15,6%"
        << QStringList{"ASTRO 2×2", "BRAVO 3×3", "GAIVOTA 3×3", "SULTAO 4×4×4×4", "DAMA 4×4×4×4"};
}

void TstPlannedMating::coefficientsOfKnownMatings()
{
    QFETCH(QString, stallion);
    QFETCH(QString, mare);
    QFETCH(double, coefficient);
    QFETCH(QString, shown);
    QFETCH(QStringList, repeated);
    RegistryFixture registry;
    ZAV_REQUIRE_REGISTRY(registry);
    seedFamilies(registry);
    ClientSession client(registry);
    client.login("000201", "BRUNO", {kFarm}, {"HARAS SANTA MARIA"});
    MatingForm mating(client);
    PlannedMatingDialog &form = mating.form;
    chooseByName(form, form.findStallionButton, stallion);
    chooseByName(form, form.findMareButton, mare);
    form.showMatingButton->click();

    QCOMPARE(form.fiveGenerationCoefficient, coefficient);
    QCOMPARE(form.allGenerationsCoefficient, coefficient);
    QCOMPARE(form.coefficientLabel->text(),
             QStringLiteral("Coeficiente de consanguinidade (Wright): %1 em cinco gerações; %1 em todas as "
                            "gerações do registro")
                 .arg(shown));
    QStringList described;
    for (const RepeatedAncestor &ancestor : std::as_const(form.repeatedAncestors))
        described << ancestor.description();
    QCOMPARE(described, repeated);
    for (const RepeatedAncestor &ancestor : std::as_const(form.repeatedAncestors))
        for (int node : ancestor.nodes)
            QCOMPARE(form.chart->nodeColour(node), ancestor.colour);
}

void TstPlannedMating::coefficientOverAllGenerationsReachesBeyondTheFifth()
{
    RegistryFixture registry;
    ZAV_REQUIRE_REGISTRY(registry);
    seedFamilies(registry);
    ClientSession client(registry);
    client.login("000201", "BRUNO", {kFarm}, {"HARAS SANTA MARIA"});
    MatingForm mating(client);
    PlannedMatingDialog &form = mating.form;
    chooseByName(form, form.findStallionButton, "NETO");
    chooseByName(form, form.findMareButton, "NETA");
    form.showMatingButton->click();

    // ANTIGO is the foal's sixth generation: not in the tree, five generations from each parent.
    QCOMPARE(mating.node(32)["nome"].toString(), QStringLiteral(" LINHA 1 1"));
    QVERIFY(form.repeatedAncestors.isEmpty());
    QCOMPARE(form.fiveGenerationCoefficient, 0.0);
    QCOMPARE(form.allGenerationsCoefficient, 1.0 / 2048);
}

void TstPlannedMating::nickEqualsTheCrossingAnalysis()
{
    RegistryFixture registry;
    ZAV_REQUIRE_REGISTRY(registry);
    seedStudBook(registry);
    ClientSession client(registry);
    client.login("000201", "BRUNO", {kFarm}, {"HARAS SANTA MARIA"});
    MatingForm mating(client);
    PlannedMatingDialog &form = mating.form;
    chooseByName(form, form.findStallionButton, "TROVAO");
    chooseByName(form, form.findMareButton, "FILHA DO VENTO");
    form.showMatingButton->click();
    QCOMPARE(form.maresSire, QStringLiteral("3.000001"));

    // The crossing analysis of the same stallion with the mare's sire as maternal grandsire.
    CrossingAnalysisDialog crossing(client.session);
    for (auto [find, name] :
         {std::pair{crossing.findStallionButton, "TROVAO"}, {crossing.findGrandsireButton, "VENTO"}}) {
        find->click();
        crossing.exactNameButton->setChecked(true);
        crossing.maleNameEdit->setText(QLatin1String(name));
        QTest::keyClick(crossing.maleNameEdit, Qt::Key_Return);
        crossing.backButton->click();
    }
    crossing.analyseCrossingButton->click();
    QCOMPARE(form.nick.crossFoals, crossing.analysedAnimals->recordCount());
    QCOMPARE(form.nick.cross.starters, crossing.selectionRates.starters);
    QCOMPARE(form.nick.cross.winners, crossing.selectionRates.winners);
    QCOMPARE(form.nick.cross.stakesWinners, crossing.selectionRates.stakesWinners);
    QCOMPARE(form.nick.stallion.starters, crossing.stallionRates.starters);
    QCOMPARE(form.nick.stallion.winners, crossing.stallionRates.winners);
    QCOMPARE(form.nick.stallion.stakesWinners, crossing.stallionRates.stakesWinners);

    // And as the member reads them: six foals of the cross, five starters, at the threshold.
    QCOMPARE(form.nickLabel->text(), QStringLiteral("Nick TROVAO × filhas de VENTO — 6 produtos; corredores: 5, "
                                                    "vencedores: 2 (40,0%), vencedores de clássicos: 1 (20,0%)"));
    QCOMPARE(form.stallionFiguresLabel->text(),
             QStringLiteral("Garanhão TROVAO, filhos de todas as éguas — 9 produtos; corredores: 7, vencedores: 3 "
                            "(42,9%), vencedores de clássicos: 2 (28,6%)"));
}

void TstPlannedMating::nickBelowTheThresholdHasNoRates()
{
    RegistryFixture registry;
    ZAV_REQUIRE_REGISTRY(registry);
    seedStudBook(registry);
    ClientSession client(registry);
    client.login("000201", "BRUNO", {kFarm}, {"HARAS SANTA MARIA"});
    MatingForm mating(client);
    PlannedMatingDialog &form = mating.form;
    chooseByName(form, form.findStallionButton, "TROVAO");
    chooseByName(form, form.findMareButton, "FILHA DO OUTRO");
    form.showMatingButton->click();
    QCOMPARE(form.nick.crossFoals, 1);
    QCOMPARE(form.nickLabel->text(),
             QStringLiteral("Nick TROVAO × filhas de OUTRO — 1 produto, corredores: 1 — sem dados suficientes "
                            "(são precisos ao menos 5 corredores)"));
    QVERIFY(form.stallionFiguresLabel->text().contains("corredores: 7, vencedores: 3 (42,9%)"));

    // A mare whose sire is not recorded has no nick.
    form.backButton->click();
    chooseByName(form, form.findMareButton, "SEM PAI");
    form.showMatingButton->click();
    QCOMPARE(form.nickLabel->text(), QStringLiteral("Nick: o pai da égua não está cadastrado."));
    QCOMPARE(mating.node(6)["nome"].toString(), QStringLiteral(" Não Cadastrado "));
    QCOMPARE(mating.node(7)["nome"].toString(), QStringLiteral(" Não Cadstrado"));
}

void TstPlannedMating::choicesAreCheckedAndReachableFromTheKeyboard()
{
    RegistryFixture registry;
    ZAV_REQUIRE_REGISTRY(registry);
    seedStudBook(registry);
    ClientSession client(registry);
    client.login("000201", "BRUNO", {kFarm}, {"HARAS SANTA MARIA"});
    MatingForm mating(client);
    PlannedMatingDialog &form = mating.form;
    form.show();
    QVERIFY(QTest::qWaitForWindowActive(&form));

    // Nothing chosen: both are asked for, and nothing is read.
    const qint64 before = client.session.registryConnection()->roundTrips();
    // A button's mnemonic clicks it as a click is shown, a moment later.
    QTest::keyClick(&form, Qt::Key_P, Qt::AltModifier);
    QTRY_COMPARE(client.dialogs.messages, (QStringList{"Escolha um Garanhão", "Escolha uma Égua"}));
    QCOMPARE(client.session.registryConnection()->roundTrips(), before);
    QCOMPARE(form.pages->activePage(), form.choicePage);

    // Alt+G opens the search; the name box has the focus and its caption; a short name is
    // refused without a query; Enter searches; Alt+V brings the choice back.
    client.dialogs.messages.clear();
    QTest::keyClick(&form, Qt::Key_G, Qt::AltModifier);
    QTRY_COMPARE(form.pages->activePage(), form.searchPage);
    QCOMPARE(QApplication::focusWidget(), form.nameEdit);
    QCOMPARE(form.nameCaption->buddy(), form.nameEdit);
    QCOMPARE(form.nameCaption->text(), QStringLiteral("Nome do &Animal (Macho)"));
    QTest::keyClicks(form.nameEdit, "TR");
    QTest::keyClick(form.nameEdit, Qt::Key_Return);
    QCOMPARE(client.dialogs.messages, QStringList{"O nome a ser pesquisado tem que possuir no mínimo 3 letras"});
    QTest::keyClicks(form.nameEdit, "OVAO");
    QTest::keyClick(form.nameEdit, Qt::Key_Return);
    QCOMPARE(form.found->commandText(),
             QStringLiteral("SELECT * FROM ZQANIMAL WHERE SEXO='MACHO' AND NOME LIKE 'TROVAO%'"));
    QTest::keyClick(&form, Qt::Key_V, Qt::AltModifier);
    QTRY_COMPARE(form.pages->activePage(), form.choicePage);
    QCOMPARE(form.stallionLabel->text(), QStringLiteral("2.000001-TROVAO"));

    // Alt+N looks for a mare, of a name only a male has; "Voltar" without a row is no choice.
    QTest::keyClick(&form, Qt::Key_N, Qt::AltModifier);
    QTRY_COMPARE(form.pages->activePage(), form.searchPage);
    QCOMPARE(form.nameCaption->text(), QStringLiteral("Nome do &Animal (Fêmea)"));
    QTest::keyClicks(form.nameEdit, "TROVAO");
    QTest::keyClick(form.nameEdit, Qt::Key_Return);
    QVERIFY(form.found->isEmpty());
    form.searchBackButton->click();
    QCOMPARE(form.mareLabel->text(), QStringLiteral("-"));

    // Alt+H to the farm, Alt+D to its mares, Enter chooses one; Alt+P shows the foal and the
    // chart takes the keys.
    QTest::keyClick(&form, Qt::Key_H, Qt::AltModifier);
    QCOMPARE(QApplication::focusWidget(), form.farmChooser);
    form.farmChooser->chooseValue(kFarm);
    QVERIFY(form.mares->isEmpty()); // the farm has no mare in reproduction here
    QTest::keyClick(&form, Qt::Key_D, Qt::AltModifier);
    QCOMPARE(QApplication::focusWidget(), form.maresGrid);
    chooseByName(form, form.findMareButton, "FILHA DO VENTO");
    QTest::keyClick(&form, Qt::Key_P, Qt::AltModifier);
    QTRY_COMPARE(form.pages->activePage(), form.chartPage);
    QCOMPARE(QApplication::focusWidget(), form.chart);
    QTest::keyClick(&form, Qt::Key_O, Qt::AltModifier);
    QTRY_COMPARE(form.pages->activePage(), form.choicePage);

    // Every input and list is named by its caption.
    const QList<QWidget *> captioned{form.stallionLabel, form.mareLabel, form.farmChooser, form.maresGrid};
    for (QWidget *input : captioned) {
        bool named = false;
        for (const QLabel *label : form.findChildren<QLabel *>())
            named = named || label->buddy() == input;
        QVERIFY2(named, qPrintable(input->objectName()));
    }
}

void TstPlannedMating::serverFailureReturnsToTheChoices()
{
    RegistryFixture registry;
    ZAV_REQUIRE_REGISTRY(registry);
    seedFamilies(registry);
    ClientSession client(registry);
    client.login("000201", "BRUNO", {kFarm}, {"HARAS SANTA MARIA"});
    MatingForm mating(client);
    PlannedMatingDialog &form = mating.form;
    chooseByName(form, form.findStallionButton, "BRAVO");
    chooseByName(form, form.findMareButton, "GAIVOTA");
    registry.stopServer();
    // The application shows the server's message; no half-built tree is left on screen.
    QVERIFY_THROWS_EXCEPTION(std::exception, form.showMating());
    QCOMPARE(form.pages->activePage(), form.choicePage);
    QCOMPARE(form.pedigree->recordCount(), 0);
    QCOMPARE(form.stallionLabel->text(), QStringLiteral("6.000003-BRAVO")); // the choices stay
}

void TstPlannedMating::menuEntryOpensTheFormWithTheMembersFarms()
{
    RegistryFixture registry;
    ZAV_REQUIRE_REGISTRY(registry);
    seedFullPedigree(registry);
    ClientSession client(registry);
    client.login("000201", "BRUNO", {kFarm}, {"HARAS SANTA MARIA"});
    MainWindow window(client.session);
    window.updateTimer->stop();
    auto *action = window.findChild<QAction *>("plannedMatingAction");
    QVERIFY(action);
    QCOMPARE(action->text(), QStringLiteral("&Acasalamento Planejado"));
    QVERIFY(window.findChild<QMenu *>("queriesMenu")->actions().contains(action));

    QStringList farmsOffered;
    QTimer::singleShot(0, [&] {
        auto *form = window.findChild<PlannedMatingDialog *>();
        QVERIFY(form);
        QCOMPARE(form->windowTitle(), QStringLiteral("Acasalamento Planejado"));
        for (int i = 0; i < form->farmChooser->farmCount(); ++i)
            farmsOffered << form->farmChooser->itemData(i).toString();
        form->close();
    });
    action->trigger();
    QCOMPARE(farmsOffered, QStringList{kFarm});
    QVERIFY(!window.findChild<PlannedMatingDialog *>());
}

QTEST_MAIN(TstPlannedMating)
#include "tst_plannedmating.moc"
