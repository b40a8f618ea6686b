/*
 * Drives CoveringEntryDialog against a RegistryFixture database and checks how an entry is priced,
 * refused, numbered and stored in lan_cob_temp. Most tests build the fixture with a fixed clock,
 * seed it, log a member in through ClientSession, fill the form's farm chooser from the member's
 * farms and choose one. fileCovering then replays the member's steps in the order the form needs
 * them. Messages and yes/no questions the form would show are recorded by the session's dialogs,
 * and canned answers are taken from it, so tests read and answer them without boxes. Two tests
 * call saveWithNextSequenceNumber directly to check numbering under concurrent or stale reads.
 */
#include <QtTest>

#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <thread>

#include "app/mainwindow.h"
#include "entries/coveringentrydialog.h"
#include "entries/pendingentry.h"
#include "platform/dataset/clientdataset.h"
#include "platform/dataset/fieldeditors.h"
#include "platform/ui/farmchooser.h"
#include "platform/ui/pagecontrol.h"
#include "session/coveringseason.h"
#include "session/entryfees.h"
#include "support/clientsession.h"
#include "support/registrydata.h"

using namespace zav;
using test::ClientSession;
using test::day;
using test::RegistryFixture;

namespace {

// The member's steps: choose the farm, "Nova Cobertura", pick mare and stallion by search,
// fill the editors and "Gravar Cobertura".
struct Covering
{
    // These are the defaults used wherever Covering{} is filed: a CHEIA result dated 5 Oct 2012,
    // with the mare and stallion named for the searches. Place and state are given in lower case,
    // and the tests check that they are saved in upper case.
    QString result = QStringLiteral("CHEIA");
    QDateTime date = day(2012, 10, 5);
    QString mare = QStringLiteral("ESTRELA DALVA");
    QString stallion = QStringLiteral("TROVAO AZUL");
    QString place = QStringLiteral("fazenda são joão");
    QString state = QStringLiteral("sp");
    QString typedDate; // when given, typed into the date editor by key instead of `date`
};

void fillFarms(CoveringEntryDialog &form, const Member &member)
{
    // Clears the chooser first, so refilling the same form does not duplicate farms. The farm
    // names and codes are parallel lists of the same length.
    form.farmChooser->clearFarms();
    for (int i = 0; i < member.farmCodes.size(); ++i)
        form.farmChooser->addFarm(member.farmNames.at(i), member.farmCodes.at(i));
}

void fileCovering(CoveringEntryDialog &form, const Covering &c)
{
    // Order matters. The choosers act only while the row added here is being edited, since
    // chooseMare does nothing otherwise (see searchesFilterAndTellWhenEmpty). Each useChosenAnimal
    // takes the current row of the chooser opened just before it.
    form.addCovering();
    form.chooseMare();
    form.mareSearchEdit->setText(c.mare);
    form.searchMares();
    form.useChosenAnimal();
    form.chooseStallion();
    form.stallionSearchEdit->setText(c.stallion);
    form.searchStallions();
    form.useChosenAnimal();
    form.pendingCoverings->fieldByName("resultado").setValue(c.result);
    if (c.typedDate.isEmpty()) {
        form.pendingCoverings->fieldByName("data_cober").setValue(c.date);
    } else {
        // Keys go to the focused date editor, so the typed text passes through that editor's own
        // parsing and refusal rules.
        form.coveringDateEdit->setFocus();
        QTest::keyClicks(form.coveringDateEdit, c.typedDate);
    }
    form.placeEdit->setText(c.place);
    // setText does not emit textEdited, so the signal is emitted by hand with the same text to
    // reach whatever the form connects to it.
    emit form.placeEdit->textEdited(c.place);
    form.stateEdit->setText(c.state);
    emit form.stateEdit->textEdited(c.state);
    // A refused save shows a message and leaves the row in Insert; an accepted one writes the row
    // to lan_cob_temp.
    form.saveCovering();
}

} // namespace

class TstCoveringEntry : public QObject
{
    Q_OBJECT
private slots:
    void feeFollowsTheSeasonWindows_data();
    void feeFollowsTheSeasonWindows();
    void notCoveredIsFreeAndDatedFirstOfJuly();
    void duplicatesInTheFinalTableAreRefused();
    void memberPriceNeedsOneMemberInGoodStanding();
    void numbersPerFarmCountClosedRowsAndEditRenumbers();
    void searchesFilterAndTellWhenEmpty();
    void buttonsFollowTheRowAndNeedAFarm();
    void deleteAsksFirst();
    void concurrentSavesGetDistinctNumbers();
    void aSaveThatCannotBeNumberedSaysSoAndSavesNothing();
    void menuEntryShowsThePendingPanelAfterwards();
    void datesTypedByKeyAreSaved_data();
    void datesTypedByKeyAreSaved();
};

void TstCoveringEntry::feeFollowsTheSeasonWindows_data()
{
    // clock fixes the fixture's current time. For a CHEIA covering of 5 Oct 2012, the code and
    // amount are 00012/30 up to 15 Feb, 00042/40 from 16 Feb and 00047/45 up to 15 Aug, and the
    // entry is refused from 16 Aug. Covering dates in 2011 or 2013, and a missing date, are
    // refused. VAZIA and ABORTO are filed at no charge, while SEM NOTICIA is charged.
    QTest::addColumn<QString>("clock");
    QTest::addColumn<QString>("result");
    QTest::addColumn<QDateTime>("date");
    QTest::addColumn<QString>("feeCode"); // empty when refused
    QTest::addColumn<double>("amount");
    QTest::addColumn<QString>("message");
    QTest::newRow("15 Feb") << "2013-02-15T18:00:00"
                            << "CHEIA" << day(2012, 10, 5) << "00012" << 30.0 << "";
    QTest::newRow("16 Feb") << "2013-02-16T08:00:00"
                            << "CHEIA" << day(2012, 10, 5) << "00042" << 40.0 << "";
    QTest::newRow("15 Aug") << "2013-08-15T23:00:00"
                            << "CHEIA" << day(2012, 10, 5) << "00047" << 45.0 << "";
    QTest::newRow("16 Aug") << "2013-08-16T08:00:00"
                            << "CHEIA" << day(2012, 10, 5) << "" << 0.0 << "Cobertura Fora de Prazo de Lançamento";
    QTest::newRow("2011") << "2013-02-15T10:00:00"
                          << "CHEIA" << day(2011, 12, 31) << "" << 0.0 << "Data de cobertura invalida";
    QTest::newRow("2013") << "2013-02-15T10:00:00"
                          << "VAZIA" << day(2013, 1, 2) << "" << 0.0 << "Data de cobertura invalida";
    QTest::newRow("no date") << "2013-02-15T10:00:00"
                             << "CHEIA" << QDateTime() << "" << 0.0 << "Data de cobertura invalida";
    QTest::newRow("VAZIA free") << "2013-03-01T10:00:00"
                                << "VAZIA" << day(2012, 11, 1) << "00042" << 0.0 << "";
    QTest::newRow("ABORTO free") << "2013-04-15T10:00:00"
                                 << "ABORTO" << day(2012, 11, 1) << "00043" << 0.0 << "";
    QTest::newRow("SEM NOTICIA charged") << "2013-05-10T10:00:00"
                                         << "SEM NOTICIA" << day(2012, 11, 1) << "00044" << 42.0 << "";
}

void TstCoveringEntry::feeFollowsTheSeasonWindows()
{
    QFETCH(QString, clock);
    QFETCH(QString, result);
    QFETCH(QDateTime, date);
    QFETCH(QString, feeCode);
    QFETCH(double, amount);
    QFETCH(QString, message);
    RegistryFixture registry(clock);
    ZAV_REQUIRE_REGISTRY(registry);
    test::seedEntryRegistry(registry);
    ClientSession client(registry);
    client.login("000201", "BRUNO", {"H00001"}, {"HARAS SANTA MARIA"});
    CoveringEntryDialog form(client.session);
    fillFarms(form, client.session.member());
    // chooseValue reports whether the code was among the farms offered.
    QVERIFY(form.farmChooser->chooseValue("H00001"));
    Covering c;
    c.result = result;
    c.date = date;
    fileCovering(form, c);

    if (feeCode.isEmpty()) {
        // A refusal shows exactly one message, keeps the row in Insert and writes nothing.
        QCOMPARE(client.dialogs.messages, QStringList{message});
        QCOMPARE(form.pendingCoverings->state(), ClientDataSet::State::Insert); // still being edited
        QCOMPARE(registry.count("select * from lan_cob_temp"), 0);
        return;
    }
    QVERIFY2(client.dialogs.messages.isEmpty(), qPrintable(client.dialogs.messages.join('|')));
    const auto rows = registry.rows("select * from lan_cob_temp");
    QCOMPARE(rows.size(), 1);
    const QVariantMap &r = rows.first();
    QCOMPARE(r["emolumento"].toString(), feeCode);
    QCOMPARE(r["valor"].toDouble(), amount);
    QCOMPARE(r["resultado"].toString(), result);
    QCOMPARE(r["inscr_mae"].toString(), QStringLiteral("1.000001"));
    QCOMPARE(r["nom_mae"].toString(), QStringLiteral("ESTRELA DALVA"));
    QCOMPARE(r["inscr_pai"].toString(), QStringLiteral("2.000001"));
    QCOMPARE(r["nom_pai"].toString(), QStringLiteral("TROVAO AZUL"));
    // The covering date entered in the form fills data_cober, data_1_sal and data_u_sal alike.
    QCOMPARE(r["data_cober"].toDateTime(), date);
    QCOMPARE(r["data_1_sal"].toDateTime(), date);
    QCOMPARE(r["data_u_sal"].toDateTime(), date);
    // dt_lanc takes its day from the fixture's clock, not from the machine running the test.
    QCOMPARE(r["dt_lanc"].toDateTime().date(), QDate::fromString(clock.left(10), Qt::ISODate));
    QCOMPARE(r["loc_cob"].toString(), QStringLiteral("FAZENDA SãO JOãO")); // accented letters keep their case
    QCOMPARE(r["est_cob"].toString(), QStringLiteral("SP"));
    QCOMPARE(r["cod_usu"].toString(), QStringLiteral("000201"));
    QCOMPARE(r["nom_usu"].toString(), QStringLiteral("BRUNO"));
    // The chosen farm's code fills all three farm columns.
    for (const char *farmColumn : {"haras_lanc", "cod_haras", "insc_comu"})
        QCOMPARE(r[farmColumn].toString(), QStringLiteral("H00001"));
    for (const char *flag : {"novo", "push", "antigo"})
        QCOMPARE(r[flag].toString(), QStringLiteral("N"));
    // The saved code is five characters drawn from A-Z and 1-9, so it never contains a 0.
    QVERIFY(QRegularExpression("^[A-Z1-9]{5}$").match(r["senha"].toString()).hasMatch());
    // The farm's first row is numbered 1 and stays open, with data_fechamento null.
    QCOMPARE(r["incremento"].toInt(), 1);
    QVERIFY(r["data_fechamento"].isNull());
    QCOMPARE(form.pendingCoverings->state(), ClientDataSet::State::Browse);
}

void TstCoveringEntry::notCoveredIsFreeAndDatedFirstOfJuly()
{
    RegistryFixture registry("2013-05-20T10:00:00");
    ZAV_REQUIRE_REGISTRY(registry);
    test::seedEntryRegistry(registry);
    // The final table already holds this mare on 1 July 2013, the date that a NÃO PADREADA entry
    // is stored with.
    registry.insert("lan_cob2", {{"inscr_mae", "1.000001"}, {"data_cober", day(2013, 7, 1)}});
    ClientSession client(registry);
    client.login("000201", "BRUNO", {"H00001"}, {"HARAS SANTA MARIA"});
    CoveringEntryDialog form(client.session);
    fillFarms(form, client.session.member());
    form.farmChooser->chooseValue("H00001");
    Covering c;
    c.result = QStringLiteral("NÃO PADREADA");
    c.date = day(2013, 3, 3); // the date of the news; the duplicate check uses it, not 1 July
    // The entry is accepted despite the 1 July row. It is stored dated 1 July, with stallion
    // 0.000000 and no stallion name, at value 0 and fee code 00012.
    fileCovering(form, c);
    QVERIFY(client.dialogs.messages.isEmpty());
    const auto r = registry.rows("select * from lan_cob_temp").value(0);
    QCOMPARE(r["data_cober"].toDateTime(), day(2013, 7, 1));
    QCOMPARE(r["inscr_pai"].toString(), QStringLiteral("0.000000"));
    QVERIFY(r["nom_pai"].toString().isEmpty());
    QCOMPARE(r["valor"].toDouble(), 0.0);
    QCOMPARE(r["emolumento"].toString(), QStringLiteral("00012"));

    // Now the final table holds the filed date itself, 4 March, so the same entry is refused.
    registry.insert("lan_cob2", {{"inscr_mae", "1.000001"}, {"data_cober", day(2013, 3, 4)}});
    c.date = day(2013, 3, 4);
    fileCovering(form, c);
    QCOMPARE(client.dialogs.messages, QStringList{"Cobertura Já Lançada"});
}

void TstCoveringEntry::duplicatesInTheFinalTableAreRefused()
{
    RegistryFixture registry;
    ZAV_REQUIRE_REGISTRY(registry);
    test::seedEntryRegistry(registry);
    // The final table already holds this mare on the default date, 5 Oct 2012.
    registry.insert("lan_cob2", {{"inscr_mae", "1.000001"}, {"data_cober", day(2012, 10, 5)}});
    ClientSession client(registry);
    client.login("000201", "BRUNO", {"H00001"}, {"HARAS SANTA MARIA"});
    CoveringEntryDialog form(client.session);
    fillFarms(form, client.session.member());
    form.farmChooser->chooseValue("H00001");
    fileCovering(form, Covering{});
    QCOMPARE(client.dialogs.messages, QStringList{"Cobertura Já Lançada"});
    QCOMPARE(form.pendingCoverings->state(), ClientDataSet::State::Insert);
    // Another date of the same mare is a new covering; an open pending one does not block.
    form.pendingCoverings->fieldByName("data_cober").setValue(day(2012, 10, 25));
    // Saving the refused row again with 25 Oct stores it. The next filing for 25 Oct is then also
    // accepted, so two rows are pending.
    form.saveCovering();
    Covering again;
    again.date = day(2012, 10, 25);
    fileCovering(form, again);
    QCOMPARE(registry.count("select * from lan_cob_temp"), 2);
}

void TstCoveringEntry::memberPriceNeedsOneMemberInGoodStanding()
{
    RegistryFixture registry;
    ZAV_REQUIRE_REGISTRY(registry);
    test::seedEntryRegistry(registry);
    addAnimal(registry, "1.000009", "ESTRELA DO RIO", "FEMEA", "H00002", day(2009, 1, 1));
    ClientSession client(registry);
    client.login("000201", "BRUNO", {"H00001", "H00002", "H00003"}, {"SANTA MARIA", "RIO CLARO", "SEM SOCIO"});
    CoveringEntryDialog form(client.session);
    fillFarms(form, client.session.member());
    // The test expects 30 for H00001 and 60 for both H00002 and H00003. Each row is found by its
    // haras_lanc.
    const QList<QPair<QString, double>> farms{{"H00001", 30.0}, {"H00002", 60.0}, {"H00003", 60.0}};
    for (const auto &[farm, price] : farms) {
        form.farmChooser->chooseValue(farm);
        fileCovering(form, Covering{});
        QCOMPARE(registry.scalar(QStringLiteral("select valor from lan_cob_temp where haras_lanc='%1'").arg(farm))
                     .toDouble(),
                 price);
    }
    // The flag is checked after the last farm, H00003, has been filed.
    QVERIFY(!form.paysMemberPrice);
}

void TstCoveringEntry::numbersPerFarmCountClosedRowsAndEditRenumbers()
{
    RegistryFixture registry;
    ZAV_REQUIRE_REGISTRY(registry);
    test::seedEntryRegistry(registry);
    ClientSession client(registry);
    client.login("000201", "BRUNO", {"H00001"}, {"HARAS SANTA MARIA"});
    CoveringEntryDialog form(client.session);
    fillFarms(form, client.session.member());
    form.farmChooser->chooseValue("H00001");
    fileCovering(form, Covering{});
    QCOMPARE(registry.scalar("select max(incremento) from lan_cob_temp").toInt(), 1);
    // Closing every row, by setting data_fechamento and protocolo_push, takes it out of the
    // pending list.
    registry.exec("update lan_cob_temp set data_fechamento='2013-02-15 10:00:00', protocolo_push='ON.X'");
    // Choosing the farm again reloads the pending list from the registry.
    form.farmChooser->chooseValue("H00001"); // the closed row leaves the list
    QCOMPARE(form.pendingCoverings->recordCount(), 0);
    Covering second;
    second.date = day(2012, 11, 9);
    fileCovering(form, second);
    // Numbering counts the closed row too, so the next open row gets 2, not 1.
    QCOMPARE(registry.scalar("select incremento from lan_cob_temp where data_fechamento is null").toInt(), 2);

    // Changing an open row saves it anew: new number, new code, new price window.
    const QString password = registry.scalar("select senha from lan_cob_temp where incremento=2").toString();
    // Changing an open row and saving it counts as a fresh save. The number goes from 2 to 3,
    // VAZIA brings the value to 0 and a new code is drawn. The row is replaced rather than added,
    // so the table still holds 2 rows.
    form.changeCovering();
    form.pendingCoverings->fieldByName("resultado").setValue("VAZIA");
    form.saveCovering();
    const auto r = registry.rows("select * from lan_cob_temp where data_fechamento is null").value(0);
    QCOMPARE(r["incremento"].toInt(), 3);
    QCOMPARE(r["valor"].toDouble(), 0.0);
    QVERIFY(r["senha"].toString() != password); // a fresh code (the same five draws: about 1 in 10^8)
    QCOMPARE(registry.count("select * from lan_cob_temp"), 2);
}

void TstCoveringEntry::searchesFilterAndTellWhenEmpty()
{
    RegistryFixture registry;
    ZAV_REQUIRE_REGISTRY(registry);
    test::seedEntryRegistry(registry);
    ClientSession client(registry);
    client.login("000201", "BRUNO", {"H00001"}, {"HARAS SANTA MARIA"});
    CoveringEntryDialog form(client.session);
    fillFarms(form, client.session.member());
    form.farmChooser->chooseValue("H00001");
    form.chooseMare(); // not editing: nothing happens
    QCOMPARE(form.pages->activePage(), form.entriesPage);
    form.addCovering();
    form.chooseMare();
    QCOMPARE(form.pages->activePage(), form.animalChooserPage);
    QVERIFY(form.stallionBox->isHidden());
    QCOMPARE(form.mares->recordCount(), 2); // the farm's living mares in reproduction

    form.mareSearchEdit->setText("ESTRELA");
    form.searchMares(); // not limited to the farm; no dead mare, no young one
    QStringList found;
    for (form.mares->first(); !form.mares->eof(); form.mares->next())
        found << form.mares->fieldByName("nome").asString();
    // Both mares named ESTRELA are expected, in this order.
    QCOMPARE(found, (QStringList{"ESTRELA ALHEIA", "ESTRELA DALVA"}));
    form.mareSearchEdit->setText("TROVAO");
    form.searchMares();
    // A search that finds no mare shows this message, which the session's dialogs record.
    QCOMPARE(client.dialogs.messages, QStringList{"Reprodutora não localizada ou não oficializada na reprodução"});

    form.chooseStallion();
    QVERIFY(form.mareBox->isHidden());
    form.stallionSearchEdit->setText("TROVAO");
    form.searchStallions();
    QCOMPARE(form.stallions->recordCount(), 1); // the removed stallion is not offered
    form.stallionSearchEdit->setText("ESTRELA");
    form.searchStallions();
    QCOMPARE(client.dialogs.messages.last(),
             QStringLiteral("Garanhão não localizado ou não oficializado na reprodução"));
    // backToEntries leaves the chooser page for the entries page.
    form.backToEntries();
    QCOMPARE(form.pages->activePage(), form.entriesPage);
}

void TstCoveringEntry::buttonsFollowTheRowAndNeedAFarm()
{
    RegistryFixture registry;
    ZAV_REQUIRE_REGISTRY(registry);
    test::seedEntryRegistry(registry);
    ClientSession client(registry);
    client.login("000201", "BRUNO", {"H00001"}, {"HARAS SANTA MARIA"});
    CoveringEntryDialog form(client.session);
    fillFarms(form, client.session.member());
    // Before a farm is chosen, add is enabled while save and cancel are disabled.
    QVERIFY(form.recordButtons.add->isEnabled() && !form.recordButtons.save->isEnabled() &&
            !form.recordButtons.cancel->isEnabled());
    form.addCovering();
    form.changeCovering();
    form.deleteCovering();
    // Add, change and delete each answer with a message, and none of them asks a question; the
    // first message asks for the farm.
    QCOMPARE(client.dialogs.messages.size(), 3);
    QCOMPARE(client.dialogs.messages.first(), QStringLiteral("Escolha o Haras ou Stud Desejado"));
    QVERIFY(client.dialogs.questions.isEmpty());

    form.farmChooser->chooseValue("H00001");
    // With a farm chosen but no rows, change and delete do nothing, and the dataset stays in
    // Browse.
    form.changeCovering(); // an empty list: nothing to change
    form.deleteCovering();
    QCOMPARE(form.pendingCoverings->state(), ClientDataSet::State::Browse);
    form.addCovering();
    // While a row is being added, add, change and remove are disabled and save and cancel are
    // enabled. The place editor is writable.
    QVERIFY(!form.recordButtons.add->isEnabled() && !form.recordButtons.change->isEnabled() &&
            !form.recordButtons.remove->isEnabled());
    QVERIFY(form.recordButtons.save->isEnabled() && form.recordButtons.cancel->isEnabled());
    QVERIFY(!form.placeEdit->isReadOnly());
    QVERIFY(form.mareNameEdit->isReadOnly()); // display only
    // Cancelling restores the buttons, makes the editors read-only again and discards the unsaved
    // row.
    form.cancelCovering();
    QVERIFY(form.recordButtons.add->isEnabled() && !form.recordButtons.save->isEnabled());
    QVERIFY(form.placeEdit->isReadOnly());
    QCOMPARE(form.pendingCoverings->recordCount(), 0);
}

void TstCoveringEntry::deleteAsksFirst()
{
    RegistryFixture registry;
    ZAV_REQUIRE_REGISTRY(registry);
    test::seedEntryRegistry(registry);
    ClientSession client(registry);
    client.login("000201", "BRUNO", {"H00001"}, {"HARAS SANTA MARIA"});
    CoveringEntryDialog form(client.session);
    fillFarms(form, client.session.member());
    form.farmChooser->chooseValue("H00001");
    fileCovering(form, Covering{});
    // Answers are used in order. The first question is declined, so the row stays; the second is
    // accepted, and the row is deleted.
    client.dialogs.answers = {false, true};
    form.deleteCovering();
    QCOMPARE(registry.count("select * from lan_cob_temp"), 1);
    form.deleteCovering();
    QCOMPARE(client.dialogs.questions,
             (QStringList{"Confirma a Exclusão deste lançamento", "Confirma a Exclusão deste lançamento"}));
    // Each question's caption is recorded next to it.
    QCOMPARE(client.dialogs.questionCaptions.last(), QStringLiteral("Aviso"));
    QCOMPARE(registry.count("select * from lan_cob_temp"), 0);
}

void TstCoveringEntry::concurrentSavesGetDistinctNumbers()
{
    RegistryFixture registry;
    ZAV_REQUIRE_REGISTRY(registry);
    // Fifteen saves per client make 30 in all, and the final checks need every number from 1 to 30
    // used exactly once.
    constexpr int perClient = 15;
    QStringList failures;
    QMutex lock;
    for (const char *member : {"1", "2"}) {
        // Both members are linked to farm H00001, so their saves compete for the same per-farm
        // numbers.
        registry.insert("socios_net", {{"cod_net", member}, {"nom_net", "SOCIO"}, {"sen_net", "SENHA"}});
        registry.insert("haras_net", {{"cod_net", member}, {"cod_haras", "H00001"}, {"nom_haras", "HARAS"}});
    }
    auto client = [&](int id) {
        try {
            // Each thread opens its own connection and datasets; the failures list is the only
            // state shared between them, and lock guards it.
            auto connection = registry.connect();
            ClientDataSet login;
            login.setRemoteServer(connection.get());
            login.setProviderName("daseprdin1");
            login.setCommandText(QStringLiteral("select cod_net,nom_net,sen_net,asin_net from socios_net where "
                                                "cod_net='%1' and sen_net='SENHA'")
                                     .arg(id));
            // Opens the member's socios_net row through daseprdin1, on the same connection, before
            // any save.
            login.open();
            auto make = [&](const char *provider, const QString &sql) {
                auto ds = std::make_unique<ClientDataSet>();
                ds->setRemoteServer(connection.get());
                ds->setProviderName(provider);
                ds->setCommandText(sql);
                return ds;
            };
            // The condition 0=1 opens the table's columns with no rows, so pending holds only what
            // this thread appends.
            auto pending = make("dasepr_age03", "select * from lan_cob_temp where 0=1");
            // highestNumber starts without SQL; the query prefix and the farm code are handed to
            // saveWithNextSequenceNumber instead.
            auto highestNumber = make("dasepr_age02", "");
            pending->open();
            for (int i = 0; i < perClient; ++i) {
                pending->append();
                pending->fieldByName("haras_lanc").setValue("H00001");
                pending->fieldByName("cod_usu").setValue(QString::number(id));
                // A mare not covered: free, as the server prices it.
                pending->fieldByName("resultado").setValue(entryFees::kNotCoveredResult);
                pending->fieldByName("emolumento").setValue(QLatin1String(coveringSeason::notCoveredFeeCode));
                pending->fieldByName("valor").setValue(0.0);
                // The two threads interleave these calls. Three checks after the joins require 30
                // rows, 30 distinct numbers and a highest number of 30, so no number is shared or
                // skipped.
                saveWithNextSequenceNumber(
                    pending.get(), highestNumber.get(), "LAN_COB_TEMP",
                    "SELECT MAX(INCREMENTO) AS CODIGO FROM LAN_COB_TEMP WHERE HARAS_LANC=", "H00001");
            }
        } catch (const std::exception &e) {
            QMutexLocker locker(&lock);
            failures << QString::fromUtf8(e.what());
        }
    };
    std::thread a(client, 1), b(client, 2);
    a.join();
    b.join();
    QVERIFY2(failures.isEmpty(), qPrintable(failures.join('\n')));
    QCOMPARE(registry.count("select * from lan_cob_temp"), 2 * perClient);
    QCOMPARE(registry.count("select distinct incremento from lan_cob_temp"), 2 * perClient);
    QCOMPARE(registry.scalar("select max(incremento) from lan_cob_temp").toInt(), 2 * perClient);
}

void TstCoveringEntry::menuEntryShowsThePendingPanelAfterwards()
{
    RegistryFixture registry;
    ZAV_REQUIRE_REGISTRY(registry);
    test::seedEntryRegistry(registry);
    ClientSession client(registry);
    client.login("000201", "BRUNO", {"H00001", "H00002"}, {"HARAS SANTA MARIA", "STUD RIO CLARO"});
    MainWindow window(client.session);
    window.countPendingEntries();
    QVERIFY(window.pendingPanel->isHidden());
    // A value of -1 shows that the timer's lambda never ran.
    int farmsOffered = -1;
    // openCoveringEntry runs the dialog inside the call, so the form is driven from a zero-delay
    // timer that fires within it.
    QTimer::singleShot(0, [&] {
        auto *form = window.findChild<CoveringEntryDialog *>();
        QVERIFY(form);
        farmsOffered = form->farmChooser->farmCount();
        QCOMPARE(form->farmChooser->value(), QString()); // nothing chosen yet
        form->farmChooser->chooseValue("H00001");
        fileCovering(*form, Covering{});
        form->close();
    });
    window.openCoveringEntry();
    QCOMPARE(farmsOffered, 2);
    // Once closed, the dialog is no longer a child of the window. The pending panel, hidden after
    // the first count, now shows the new entry.
    QVERIFY(!window.findChild<CoveringEntryDialog *>());
    QVERIFY(!window.pendingPanel->isHidden());
}

void TstCoveringEntry::datesTypedByKeyAreSaved_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QDate>("saved"); // invalid: refused with the season's message
    // Each way of typing 5 Oct 2012 must be saved as that date: with slashes, digits only, a
    // one-digit day or a two-digit year. 31/02/2012 is no real date and is refused.
    QTest::newRow("with slashes") << "05/10/2012" << QDate(2012, 10, 5);
    QTest::newRow("digits only") << "05102012" << QDate(2012, 10, 5);
    QTest::newRow("one-digit day") << "5/10/2012" << QDate(2012, 10, 5);
    QTest::newRow("two-digit year") << "05/10/12" << QDate(2012, 10, 5);
    QTest::newRow("31 February") << "31/02/2012" << QDate();
}

void TstCoveringEntry::datesTypedByKeyAreSaved()
{
    QFETCH(QString, typed);
    QFETCH(QDate, saved);
    RegistryFixture registry;
    ZAV_REQUIRE_REGISTRY(registry);
    test::seedEntryRegistry(registry);
    ClientSession client(registry);
    client.login("000201", "BRUNO", {"H00001"}, {"HARAS SANTA MARIA"});
    CoveringEntryDialog form(client.session);
    // The form is shown and exposed so that the date editor can take focus and receive key events.
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    fillFarms(form, client.session.member());
    QVERIFY(form.farmChooser->chooseValue("H00001"));
    Covering c;
    c.typedDate = typed;
    fileCovering(form, c);
    if (saved.isValid()) {
        QVERIFY2(client.dialogs.messages.isEmpty(), qPrintable(client.dialogs.messages.join('|')));
        QCOMPARE(registry.scalar("select data_cober from lan_cob_temp").toDateTime().date(), saved);
    } else {
        // The editor flags the text it refused, and the save answers with the same message as a
        // covering date outside the season.
        QVERIFY(form.coveringDateEdit->hasRefusedInput());
        QCOMPARE(client.dialogs.messages, QStringList{"Data de cobertura invalida"});
        QCOMPARE(registry.count("select * from lan_cob_temp"), 0);
    }
}

QTEST_MAIN(TstCoveringEntry)
// A save that meets another save of the farm on every try gives up in the member's words,
// with nothing saved and the row still his to save again.
void TstCoveringEntry::aSaveThatCannotBeNumberedSaysSoAndSavesNothing()
{
    RegistryFixture registry(test::kFixtureClock, test::kUnguardedSessions);
    ZAV_REQUIRE_REGISTRY(registry);
    // A row numbered 1 already exists for farm H00001.
    registry.insert("lan_cob_temp", {{"incremento", 1}, {"haras_lanc", "H00001"}, {"cod_usu", "1"}});
    auto connection = registry.connect();
    ClientDataSet pending;
    pending.setRemoteServer(connection.get());
    pending.setProviderName("dasepr_age03");
    pending.setCommandText("select * from lan_cob_temp where 0=1");
    pending.open();
    ClientDataSet staleNumber; // always reads the number another save has just taken
    staleNumber.setRemoteServer(connection.get());
    staleNumber.setProviderName("dasepr_age02");
    pending.append();
    pending.fieldByName("haras_lanc").setValue("H00001");
    pending.fieldByName("cod_usu").setValue("1");
    QString told;
    try {
        // The query always answers 0, whatever the table holds. The test expects the save to give
        // up with a RemoteError whose code is Limit.
        saveWithNextSequenceNumber(&pending, &staleNumber, "LAN_COB_TEMP",
                                   "SELECT 0 AS CODIGO FROM LAN_COB_TEMP WHERE HARAS_LANC=", "H00001");
    } catch (const RemoteError &e) {
        told = e.message();
        QCOMPARE(e.code(), wire::code::Limit);
    }
    QVERIFY2(told.contains(QStringLiteral("nada foi gravado")), qPrintable(told));
    // Only the seeded row is in the table.
    QCOMPARE(registry.count("select * from lan_cob_temp"), 1);
    QCOMPARE(pending.state(), ClientDataSet::State::Edit);
}

#include "tst_coveringentry.moc"
