#include <QtTest>

#include "entries/passageentrydialog.h"
#include "platform/dataset/clientdataset.h"
#include "platform/dataset/datagrid.h"
#include "platform/ui/farmchooser.h"
#include "platform/ui/pagecontrol.h"
#include "support/clientsession.h"
#include "support/registrydata.h"

using namespace zav;
using test::ClientSession;
using test::day;
using test::RegistryFixture;

namespace {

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
    if (isNew)
        form.addPassage();
    else
        form.changePassage();
    if (!animal.isEmpty()) {
        form.chooseAnimal();
        QCOMPARE(form.pages->activePage(), form.animalChooserPage);
        for (form.animals->first(); !form.animals->eof(); form.animals->next())
            if (form.animals->fieldByName("NOME").asString() == animal)
                break;
        form.useChosenAnimal();
        QCOMPARE(form.pages->activePage(), form.entriesPage);
    }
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
};

void TstPassageEntry::feeBySex_data()
{
    QTest::addColumn<QString>("farm");
    QTest::addColumn<QString>("animal");
    QTest::addColumn<QString>("feeCode");
    QTest::addColumn<double>("amount");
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
    addAnimal(registry, "3.000001", "POTRO DO RIO", "MACHO", "H00002", QVariant());
    ClientSession client(registry);
    client.login("000201", "BRUNO", {"H00001", "H00002"}, {"HARAS SANTA MARIA", "STUD RIO CLARO"});
    PassageEntryDialog form(client.session);
    chooseFarm(form, client.session.member(), farm);
    filePassage(form, animal, day(2013, 3, 1));
    const auto rows = registry.rows("select * from zqpassagemtemp");
    QCOMPARE(rows.size(), 1);
    const QVariantMap &r = rows.first();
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
    registry.exec("update zqtabemol2 set vsocint=77 where codemo='00026'");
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
    QVERIFY(form.animals->isEmpty());
    form.addPassage();
    form.chooseAnimal();
    form.useChosenAnimal();
    QCOMPARE(form.pages->activePage(), form.entriesPage);
    QVERIFY(form.pendingPassages->fieldByName("inscr_ani").isNull());
    form.savePassage();
    QCOMPARE(registry.count("select * from zqpassagemtemp where inscr_ani is null"), 1);

    client.dialogs.answers = {false, true};
    form.deletePassage();
    QCOMPARE(registry.count("select * from zqpassagemtemp"), 1);
    form.deletePassage();
    QCOMPARE(registry.count("select * from zqpassagemtemp"), 0);
    QCOMPARE(client.dialogs.questions.last(), QStringLiteral("Confirma a Exclusão deste lançamento"));
}

QTEST_MAIN(TstPassageEntry)
#include "tst_passageentry.moc"
