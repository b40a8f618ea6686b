/*
 * Tests PassageEntryDialog, where a member files passage entries for a chosen farm's animals into
 * the zqpassagemtemp table, against a seeded registry fixture. chooseFarm refills the chooser from
 * the logged-in member and picks a farm, after which the form's animals and pendingPassages
 * datasets hold that farm's data. filePassage walks the form's steps: start or change a row, open
 * the animal page and pick by name, set the reproduction date, then save. Tests read back the
 * registry rows, the active page, the dataset's state and the messages and questions captured by
 * the client's scripted dialogs. The last test routes the session through an AnswerDropper so
 * server replies can be lost.
 */
#include <QtTest>

#include <QPushButton>

#include "entries/passageentrydialog.h"
#include "entries/pendingentry.h"
#include "platform/dataset/clientdataset.h"
#include "platform/dataset/datagrid.h"
#include "platform/dataset/fieldeditors.h"
#include "platform/remote/socketconnection.h"
#include "platform/ui/farmchooser.h"
#include "platform/ui/pagecontrol.h"
#include "support/answerdropper.h"
#include "support/clientsession.h"
#include "support/registrydata.h"

using namespace zav;
using test::ClientSession;
using test::day;
using test::RegistryFixture;

namespace {

// Clears first, so the chooser holds exactly the member's farms even when called again on the same
// form, as the tests that switch farm or reload do.
void chooseFarm(PassageEntryDialog &form, const Member &member, const QString &farm)
{
    form.farmChooser->clearFarms();
    for (int i = 0; i < member.farmCodes.size(); ++i)
        form.farmChooser->addFarm(member.farmNames.at(i), member.farmCodes.at(i));
    QVERIFY(form.farmChooser->chooseValue(farm));
}

// "Novo Passagem", "...", the animal by name (none for an empty name), the date, "Gravar".
void filePassage(PassageEntryDialog &form, const QString &animal, const QDateTime &date, bool isNew = true)
{
    // isNew picks between adding a row and putting the current row into edit, so one walk covers
    // both inserts and changes.
    if (isNew)
        form.addPassage();
    else
        form.changePassage();
    // With an empty name the animal page is never opened, so inscr_ani and nom_ani stay as the new
    // row left them.
    if (!animal.isEmpty()) {
        form.chooseAnimal();
        QCOMPARE(form.pages->activePage(), form.animalChooserPage);
        // Stops with the cursor on the first animal whose NOME matches; useChosenAnimal then takes
        // that animal into the row, as nom_ani in feeBySex shows.
        for (form.animals->first(); !form.animals->eof(); form.animals->next())
            if (form.animals->fieldByName("NOME").asString() == animal)
                break;
        form.useChosenAnimal();
        QCOMPARE(form.pages->activePage(), form.entriesPage);
    }
    // The date is set on the dataset field, so no editor parsing is involved.
    // datesTypedByKeyAreSaved covers typing.
    form.pendingPassages->fieldByName("dt_reprod").setValue(date);
    form.savePassage();
}

} // namespace

class TstPassageEntry : public QObject
{
    Q_OBJECT
private slots:
    void feeBySex_data();
    void feeBySex();
    void animalListOffersOnlyAnimalsOutOfReproduction();
    void editingRepricesAndRenumbers();
    void emptyAnimalListAndDeletion();
    void datesTypedByKeyAreSaved_data();
    void datesTypedByKeyAreSaved();
    void aPassageWithoutADateIsRefused();
    void theAnimalPageCanAlwaysBeLeft();
    void aSaveWhoseAnswerIsLostIsLookedForOnRecord();
};

void TstPassageEntry::feeBySex_data()
{
    QTest::addColumn<QString>("farm");
    QTest::addColumn<QString>("animal");
    QTest::addColumn<QString>("feeCode");
    QTest::addColumn<double>("amount");
    // A male costs fee 00026 at 70 and a female 00025 at 50. With no animal the female fee
    // applies. The H00002 member in default pays 140 for a male, twice the 70.
    QTest::newRow("male, member") << "H00001"
                                  << "POTRO NOVO"
                                  << "00026" << 70.0;
    QTest::newRow("female, member") << "H00001"
                                    << "ESTRELA JOVEM"
                                    << "00025" << 50.0;
    QTest::newRow("no animal") << "H00001"
                               << ""
                               << "00025" << 50.0;
    QTest::newRow("male, member in default") << "H00002"
                                             << "POTRO DO RIO"
                                             << "00026" << 140.0;
}

void TstPassageEntry::feeBySex()
{
    QFETCH(QString, farm);
    QFETCH(QString, animal);
    QFETCH(QString, feeCode);
    QFETCH(double, amount);
    RegistryFixture registry;
    ZAV_REQUIRE_REGISTRY(registry);
    test::seedEntryRegistry(registry);
    // A male of H00002's own, so the in-default row has an animal to choose.
    addAnimal(registry, "3.000001", "POTRO DO RIO", "MACHO", "H00002", QVariant());
    ClientSession client(registry);
    client.login("000201", "BRUNO", {"H00001", "H00002"}, {"HARAS SANTA MARIA", "STUD RIO CLARO"});
    PassageEntryDialog form(client.session);
    chooseFarm(form, client.session.member(), farm);
    filePassage(form, animal, day(2013, 3, 1));
    const auto rows = registry.rows("select * from zqpassagemtemp");
    QCOMPARE(rows.size(), 1);
    const QVariantMap &r = rows.first();
    // Besides fee and amount, the row must carry the chosen farm in both farm columns, the
    // member's code, incremento 1 for a first entry, N in all three flags and a five-character
    // senha.
    QCOMPARE(r["emolumento"].toString(), feeCode);
    QCOMPARE(r["valor"].toDouble(), amount);
    QCOMPARE(r["nom_ani"].toString(), animal);
    QCOMPARE(r["dt_reprod"].toDateTime(), day(2013, 3, 1));
    QCOMPARE(r["dt_lanc"].toDateTime().date(), QDate(2013, 2, 15));
    QCOMPARE(r["haras_lanc"].toString(), farm);
    QCOMPARE(r["cod_haras"].toString(), farm);
    QCOMPARE(r["cod_usu"].toString(), QStringLiteral("000201"));
    QCOMPARE(r["incremento"].toInt(), 1);
    for (const char *flag : {"novo", "antigo", "push"})
        QCOMPARE(r[flag].toString(), QStringLiteral("N"));
    QCOMPARE(r["senha"].toString().size(), 5);
}

void TstPassageEntry::animalListOffersOnlyAnimalsOutOfReproduction()
{
    RegistryFixture registry;
    ZAV_REQUIRE_REGISTRY(registry);
    test::seedEntryRegistry(registry);
    // POTRA MORTA and POTRA AFASTADA each carry a date in one of addAnimal's trailing arguments,
    // and POTRA ALHEIA belongs to H00009. None of the three may be offered.
    addAnimal(registry, "3.000002", "POTRA MORTA", "FEMEA", "H00001", QVariant(), day(2012, 2, 2));
    addAnimal(registry, "3.000003", "POTRA AFASTADA", "FEMEA", "H00001", QVariant(), QVariant(), day(2012, 2, 2));
    addAnimal(registry, "3.000004", "POTRA ALHEIA", "FEMEA", "H00009", QVariant());
    ClientSession client(registry);
    client.login("000201", "BRUNO", {"H00001"}, {"HARAS SANTA MARIA"});
    PassageEntryDialog form(client.session);
    chooseFarm(form, client.session.member(), "H00001");
    QStringList offered;
    for (form.animals->first(); !form.animals->eof(); form.animals->next())
        offered << form.animals->fieldByName("NOME").asString();
    QCOMPARE(offered, (QStringList{"ESTRELA JOVEM", "POTRO NOVO"}));
    form.chooseAnimal(); // only while a row is being inserted or edited
    QCOMPARE(form.pages->activePage(), form.entriesPage);
}

void TstPassageEntry::editingRepricesAndRenumbers()
{
    RegistryFixture registry;
    ZAV_REQUIRE_REGISTRY(registry);
    test::seedEntryRegistry(registry);
    ClientSession client(registry);
    client.login("000201", "BRUNO", {"H00001"}, {"HARAS SANTA MARIA"});
    PassageEntryDialog form(client.session);
    chooseFarm(form, client.session.member(), "H00001");
    filePassage(form, "ESTRELA JOVEM", day(2013, 3, 1));
    // The male's fee is repriced between the two saves, so the changed row must take 77 and not
    // the 70 in force at the first save.
    registry.exec("update zqtabemol2 set vsocint=77 where codemo='00026'");
    // Changing the female into the male rewrites the same row: still one row, with fee 00026, sexo
    // MACHO and incremento raised from 1 to 2.
    filePassage(form, "POTRO NOVO", day(2013, 4, 1), false);
    const auto rows = registry.rows("select * from zqpassagemtemp");
    QCOMPARE(rows.size(), 1);
    QCOMPARE(rows[0]["incremento"].toInt(), 2);
    QCOMPARE(rows[0]["emolumento"].toString(), QStringLiteral("00026"));
    QCOMPARE(rows[0]["valor"].toDouble(), 77.0);
    QCOMPARE(rows[0]["sexo"].toString(), QStringLiteral("MACHO"));
}

void TstPassageEntry::emptyAnimalListAndDeletion()
{
    RegistryFixture registry;
    ZAV_REQUIRE_REGISTRY(registry);
    test::seedEntryRegistry(registry);
    ClientSession client(registry);
    client.login("000201", "BRUNO", {"H00003"}, {"HARAS VAZIO"});
    PassageEntryDialog form(client.session);
    chooseFarm(form, client.session.member(), "H00003");
    // H00003 has no animals, so the animal page opens on an empty list and useChosenAnimal leaves
    // inscr_ani null.
    QVERIFY(form.animals->isEmpty());
    form.addPassage();
    form.chooseAnimal();
    form.useChosenAnimal();
    QCOMPARE(form.pages->activePage(), form.entriesPage);
    QVERIFY(form.pendingPassages->fieldByName("inscr_ani").isNull());
    form.pendingPassages->fieldByName("dt_reprod").setValue(day(2013, 3, 1));
    form.savePassage();
    QCOMPARE(registry.count("select * from zqpassagemtemp where inscr_ani is null"), 1);

    // The scripted answers are consumed in order: the first deletion is declined and one row
    // remains; the second is confirmed and empties the table.
    client.dialogs.answers = {false, true};
    form.deletePassage();
    QCOMPARE(registry.count("select * from zqpassagemtemp"), 1);
    form.deletePassage();
    QCOMPARE(registry.count("select * from zqpassagemtemp"), 0);
    QCOMPARE(client.dialogs.questions.last(), QStringLiteral("Confirma a Exclusão deste lançamento"));
}

void TstPassageEntry::datesTypedByKeyAreSaved_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QDate>("saved");
    // Every typed form must save the same day: with slashes, bare digits, a one-digit day and
    // month, and a two-digit year read in the 2000s.
    QTest::newRow("with slashes") << "15/03/2013" << QDate(2013, 3, 15);
    QTest::newRow("digits only") << "15032013" << QDate(2013, 3, 15);
    QTest::newRow("one-digit day") << "5/3/2013" << QDate(2013, 3, 5);
    QTest::newRow("two-digit year") << "15/03/13" << QDate(2013, 3, 15);
}

void TstPassageEntry::datesTypedByKeyAreSaved()
{
    QFETCH(QString, typed);
    QFETCH(QDate, saved);
    RegistryFixture registry;
    ZAV_REQUIRE_REGISTRY(registry);
    test::seedEntryRegistry(registry);
    ClientSession client(registry);
    client.login("000201", "BRUNO", {"H00001"}, {"HARAS SANTA MARIA"});
    PassageEntryDialog form(client.session);
    // The form is shown and exposed so that focus and key clicks reach the date editor.
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    chooseFarm(form, client.session.member(), "H00001");
    // The first save uses a different day, so the final check only passes if the typed text
    // replaced it.
    filePassage(form, "POTRO NOVO", day(2013, 3, 2));
    QCOMPARE(registry.count("select * from zqpassagemtemp"), 1);

    // Typed over the shown date, in every form a member types it.
    form.changePassage();
    form.reproductionDateEdit->setFocus();
    QTest::keyClicks(form.reproductionDateEdit, typed);
    form.savePassage();
    // On failure the messages are printed joined by |, so a refusal text shows in the test output.
    QVERIFY2(client.dialogs.messages.isEmpty(), qPrintable(client.dialogs.messages.join('|')));
    QCOMPARE(registry.scalar("select dt_reprod from zqpassagemtemp").toDateTime().date(), saved);
}

void TstPassageEntry::aPassageWithoutADateIsRefused()
{
    RegistryFixture registry;
    ZAV_REQUIRE_REGISTRY(registry);
    test::seedEntryRegistry(registry);
    ClientSession client(registry);
    client.login("000201", "BRUNO", {"H00001"}, {"HARAS SANTA MARIA"});
    PassageEntryDialog form(client.session);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    chooseFarm(form, client.session.member(), "H00001");
    // An invalid QDateTime leaves dt_reprod empty. Gravar must refuse it with the message and keep
    // the row open for completion.
    filePassage(form, "POTRO NOVO", QDateTime());
    const QString refusal = QStringLiteral("Informe a data a partir da qual o animal está na reprodução (dd/mm/aaaa)");
    QCOMPARE(client.dialogs.messages, QStringList{refusal});
    QVERIFY(isBeingEdited(form.pendingPassages)); // still there to be completed

    // Nor a date that is not one: it is refused in the editor, which stays empty.
    form.reproductionDateEdit->setFocus();
    QTest::keyClicks(form.reproductionDateEdit, "31/02/2013");
    form.savePassage();
    // hasRefusedInput tells a rejected entry apart from an editor simply left blank, so the second
    // refusal is traced to the bad date.
    QVERIFY(form.reproductionDateEdit->hasRefusedInput());
    QCOMPARE(client.dialogs.messages, (QStringList{refusal, refusal}));
    QCOMPARE(registry.count("select * from zqpassagemtemp"), 0);
}

void TstPassageEntry::theAnimalPageCanAlwaysBeLeft()
{
    RegistryFixture registry;
    ZAV_REQUIRE_REGISTRY(registry);
    test::seedEntryRegistry(registry);
    ClientSession client(registry);
    client.login("000201", "BRUNO", {"H00001", "H00003"}, {"HARAS SANTA MARIA", "HARAS VAZIO"});
    PassageEntryDialog form(client.session);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    chooseFarm(form, client.session.member(), "H00001");
    form.addPassage();
    // Set before leaving for the animal page, so the test can see it survive both ways back.
    form.reproductionDateEdit->setDateOrNull(QDate(2013, 3, 2));

    // "Voltar" and Escape go back and keep the row being inserted as it was.
    form.chooseAnimal();
    QTest::mouseClick(form.backButton, Qt::LeftButton);
    QCOMPARE(form.pages->activePage(), form.entriesPage);
    form.chooseAnimal();
    QTest::keyClick(form.animalsGrid, Qt::Key_Escape);
    QCOMPARE(form.pages->activePage(), form.entriesPage);
    // isVisible checks that Escape only left the page and did not also close the form.
    QVERIFY(form.isVisible());
    QVERIFY(isBeingEdited(form.pendingPassages));
    QCOMPARE(form.pendingPassages->fieldByName("dt_reprod").asDateTime().date(), QDate(2013, 3, 2));

    // Enter on the list chooses the current animal.
    form.chooseAnimal();
    QTest::keyClick(form.animalsGrid, Qt::Key_Return);
    QCOMPARE(form.pages->activePage(), form.entriesPage);
    // Return took the current animal, so inscr_ani is now filled.
    QVERIFY(!form.pendingPassages->fieldByName("inscr_ani").isNull());

    // A double click on an empty list leaves the animal empty and goes back.
    chooseFarm(form, client.session.member(), "H00003");
    form.addPassage();
    form.chooseAnimal();
    QVERIFY(form.animals->isEmpty());
    // With no position given, the double click lands at the viewport's centre, on empty space
    // since the list has no rows.
    QTest::mouseDClick(form.animalsGrid->viewport(), Qt::LeftButton);
    QCOMPARE(form.pages->activePage(), form.entriesPage);
    QVERIFY(form.pendingPassages->fieldByName("inscr_ani").isNull());
    QVERIFY(form.pendingPassages->fieldByName("nom_ani").isNull());
    QVERIFY(isBeingEdited(form.pendingPassages));
}

void TstPassageEntry::aSaveWhoseAnswerIsLostIsLookedForOnRecord()
{
    RegistryFixture registry;
    ZAV_REQUIRE_REGISTRY(registry);
    test::seedEntryRegistry(registry);
    // The AnswerDropper sits between client and registry. reconnectThrough points the session at
    // its port so a reply can be discarded and the server made unreachable on demand.
    test::AnswerDropper link(registry.port());
    ClientSession client(registry);
    QVERIFY(client.reconnectThrough(link.port()));
    client.login("000201", "BRUNO", {"H00001"}, {"HARAS SANTA MARIA"});
    PassageEntryDialog form(client.session);
    chooseFarm(form, client.session.member(), "H00001");

    // Saved, the answer lost, and the server out of reach: the member is told how to find out.
    link.dropAnswerTo("apply");
    link.setReachable(false);
    QString unknown;
    // The failed save surfaces as a RemoteError thrown out of filePassage. Its message must say it
    // is unknown whether the entry was saved.
    try {
        filePassage(form, "ESTRELA JOVEM", day(2013, 3, 1));
    } catch (const RemoteError &e) {
        unknown = e.message();
    }
    QVERIFY(link.dropped());
    QVERIFY2(unknown.contains("não se sabe se o lançamento foi gravado"), qPrintable(unknown));
    // The registry did apply the first save even though the client never heard back.
    QCOMPARE(registry.count("select * from zqpassagemtemp"), 1);
    // ... which the list shows him once the server is back.
    link.setReachable(true);
    // Choosing the farm again reloads pendingPassages from the server, which now includes that
    // row.
    chooseFarm(form, client.session.member(), "H00001");
    QCOMPARE(form.pendingPassages->recordCount(), 1);

    // Saved, the answer lost, the server reached again: the row is found and the save done.
    link.dropAnswerTo("apply");
    filePassage(form, "POTRO NOVO", day(2013, 3, 2));
    // Success is checked on every side: the member's message, the dataset back in Browse with no
    // pending changes, and exactly one new row with incremento 2 for POTRO NOVO.
    QCOMPARE(client.dialogs.messages,
             QStringList{"A conexão com o servidor do registro caiu, mas o lançamento foi gravado."});
    QCOMPARE(form.pendingPassages->state(), ClientDataSet::State::Browse);
    QVERIFY(!form.pendingPassages->hasChanges());
    QCOMPARE(registry.count("select * from zqpassagemtemp"), 2);
    QCOMPARE(registry.count("select * from zqpassagemtemp where incremento=2 and nom_ani='POTRO NOVO'"), 1);
}

QTEST_MAIN(TstPassageEntry)
#include "tst_passageentry.moc"
