/*
 * Drives Tfrm_passagem by calling its handlers directly: btn_incClick or btn_ediClick start or
 * edit a row, and cxButton11Click opens cxTabSheet4. cxGrid1DBTableView1DblClick takes the current
 * cldaseani animal and returns to cxTabSheet1, and btn_graClick saves the cldasepasstemp row.
 * escolheHaras fills combo_haras from dm->haras_cod and dm->haras_nome, paired by index, and picks
 * one code. Each test then reads what reached zqpassagemtemp in the registry fixture and the
 * questions captured by the session's dialogs.
 */
#include <QtTest>

#include "entries/unfrm_passagem.h"
#include "platform/dataset/clientdataset.h"
#include "platform/dataset/datagrid.h"
#include "platform/ui/farmchooser.h"
#include "platform/ui/pagecontrol.h"
#include "support/clientsession.h"
#include "support/registrydata.h"

using namespace zav;
using test::ClientSession;
using test::dia;
using test::RegistryFixture;

namespace {

// Clears first, so repeated calls leave only the listed farms. The QVERIFY fails the test when the
// code is not among them.
void escolheHaras(Tfrm_passagem &form, const QString &haras)
{
    form.combo_haras->clearFarms();
    for (int i = 0; i < dm->haras_cod.size(); ++i)
        form.combo_haras->addFarm(dm->haras_nome.at(i), dm->haras_cod.at(i));
    QVERIFY(form.combo_haras->chooseValue(haras));
}

// "Novo Passagem", "...", the animal by name (none for an empty name), the date, "Gravar".
void lanca(Tfrm_passagem &form, const QString &animal, const QDateTime &data, bool novo = true)
{
    // novo chooses between starting a new row and editing the current one.
    if (novo)
        form.btn_incClick();
    else
        form.btn_ediClick();
    if (!animal.isEmpty()) {
        form.cxButton11Click();
        QCOMPARE(form.PageControl1->activePage(), form.cxTabSheet4);
        // Stops on the first animal whose NOME matches, which the double-click handler then takes.
        for (form.cldaseani->first(); !form.cldaseani->eof(); form.cldaseani->next())
            if (form.cldaseani->fieldByName("NOME").asString() == animal)
                break;
        form.cxGrid1DBTableView1DblClick();
        QCOMPARE(form.PageControl1->activePage(), form.cxTabSheet1);
    }
    // The date goes straight into the dataset field, so no editor is involved.
    form.cldasepasstemp->fieldByName("dt_reprod").setValue(data);
    form.btn_graClick();
}

} // namespace

class TstPassagem : public QObject
{
    Q_OBJECT
private slots:
    void feeBySex_data();
    void feeBySex();
    void animalListOffersOnlyAnimalsOutOfReproduction();
    void editingRepricesAndRenumbers();
    void emptyAnimalListAndDeletion();
};

void TstPassagem::feeBySex_data()
{
    QTest::addColumn<QString>("haras");
    QTest::addColumn<QString>("animal");
    QTest::addColumn<QString>("codigo");
    QTest::addColumn<double>("valor");
    // Fee 00026 for a male and 00025 for a female or no animal. The H00002 row expects 140, double
    // the 70 a male costs at H00001.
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

void TstPassagem::feeBySex()
{
    QFETCH(QString, haras);
    QFETCH(QString, animal);
    QFETCH(QString, codigo);
    QFETCH(double, valor);
    RegistryFixture registry;
    ZAV_REQUIRE_REGISTRY(registry);
    test::seedEntryRegistry(registry);
    // A male for H00002, since the two seeded animals listed in these tests are H00001's.
    addAnimal(registry, "3.000001", "POTRO DO RIO", "MACHO", "H00002", QVariant());
    ClientSession session(registry);
    session.login("000201", "BRUNO", {"H00001", "H00002"}, {"HARAS SANTA MARIA", "STUD RIO CLARO"});
    Tfrm_passagem form;
    escolheHaras(form, haras);
    lanca(form, animal, dia(2013, 3, 1));
    const auto rows = registry.rows("select * from zqpassagemtemp");
    QCOMPARE(rows.size(), 1);
    const QVariantMap &r = rows.first();
    QCOMPARE(r["emolumento"].toString(), codigo);
    QCOMPARE(r["valor"].toDouble(), valor);
    QCOMPARE(r["nom_ani"].toString(), animal);
    QCOMPARE(r["dt_reprod"].toDateTime(), dia(2013, 3, 1));
    QCOMPARE(r["dt_lanc"].toDateTime().date(), QDate(2013, 2, 15));
    QCOMPARE(r["haras_lanc"].toString(), haras);
    QCOMPARE(r["cod_haras"].toString(), haras);
    QCOMPARE(r["cod_usu"].toString(), QStringLiteral("000201"));
    QCOMPARE(r["incremento"].toInt(), 1);
    for (const char *flag : {"novo", "antigo", "push"})
        QCOMPARE(r[flag].toString(), QStringLiteral("N"));
    QCOMPARE(r["senha"].toString().size(), 5);
}

void TstPassagem::animalListOffersOnlyAnimalsOutOfReproduction()
{
    RegistryFixture registry;
    ZAV_REQUIRE_REGISTRY(registry);
    test::seedEntryRegistry(registry);
    // POTRA MORTA and POTRA AFASTADA each carry a date in one of addAnimal's trailing arguments,
    // and POTRA ALHEIA belongs to H00009. None may be offered.
    addAnimal(registry, "3.000002", "POTRA MORTA", "FEMEA", "H00001", QVariant(), dia(2012, 2, 2));
    addAnimal(registry, "3.000003", "POTRA AFASTADA", "FEMEA", "H00001", QVariant(), QVariant(), dia(2012, 2, 2));
    addAnimal(registry, "3.000004", "POTRA ALHEIA", "FEMEA", "H00009", QVariant());
    ClientSession session(registry);
    session.login("000201", "BRUNO", {"H00001"}, {"HARAS SANTA MARIA"});
    Tfrm_passagem form;
    escolheHaras(form, "H00001");
    QStringList offered;
    for (form.cldaseani->first(); !form.cldaseani->eof(); form.cldaseani->next())
        offered << form.cldaseani->fieldByName("NOME").asString();
    QCOMPARE(offered, (QStringList{"ESTRELA JOVEM", "POTRO NOVO"}));
    form.cxButton11Click(); // only while a row is being inserted or edited
    QCOMPARE(form.PageControl1->activePage(), form.cxTabSheet1);
}

void TstPassagem::editingRepricesAndRenumbers()
{
    RegistryFixture registry;
    ZAV_REQUIRE_REGISTRY(registry);
    test::seedEntryRegistry(registry);
    ClientSession session(registry);
    session.login("000201", "BRUNO", {"H00001"}, {"HARAS SANTA MARIA"});
    Tfrm_passagem form;
    escolheHaras(form, "H00001");
    lanca(form, "ESTRELA JOVEM", dia(2013, 3, 1));
    // Repricing between the saves checks that the edit reads the current fee, 77. It also checks
    // that the edit renumbers incremento from 1 to 2 on the same single row.
    registry.exec("update zqtabemol2 set vsocint=77 where codemo='00026'");
    lanca(form, "POTRO NOVO", dia(2013, 4, 1), false);
    const auto rows = registry.rows("select * from zqpassagemtemp");
    QCOMPARE(rows.size(), 1);
    QCOMPARE(rows[0]["incremento"].toInt(), 2);
    QCOMPARE(rows[0]["emolumento"].toString(), QStringLiteral("00026"));
    QCOMPARE(rows[0]["valor"].toDouble(), 77.0);
    QCOMPARE(rows[0]["sexo"].toString(), QStringLiteral("MACHO"));
}

void TstPassagem::emptyAnimalListAndDeletion()
{
    RegistryFixture registry;
    ZAV_REQUIRE_REGISTRY(registry);
    test::seedEntryRegistry(registry);
    ClientSession session(registry);
    session.login("000201", "BRUNO", {"H00003"}, {"HARAS VAZIO"});
    Tfrm_passagem form;
    escolheHaras(form, "H00003");
    QVERIFY(form.cldaseani->isEmpty());
    form.btn_incClick();
    form.cxButton11Click();
    // With cldaseani empty, the double click still returns to cxTabSheet1 and leaves inscr_ani
    // null.
    form.cxGrid1DBTableView1DblClick();
    QCOMPARE(form.PageControl1->activePage(), form.cxTabSheet1);
    QVERIFY(form.cldasepasstemp->fieldByName("inscr_ani").isNull());
    form.btn_graClick();
    QCOMPARE(registry.count("select * from zqpassagemtemp where inscr_ani is null"), 1);

    // Answers are consumed in order: the first deletion is declined and one row stays; the second
    // is confirmed and removes it.
    session.dialogs.answers = {false, true};
    form.btn_delClick();
    QCOMPARE(registry.count("select * from zqpassagemtemp"), 1);
    form.btn_delClick();
    QCOMPARE(registry.count("select * from zqpassagemtemp"), 0);
    QCOMPARE(session.dialogs.questions.last(), QStringLiteral("Confirma a Exclusão deste lançamento"));
}

QTEST_MAIN(TstPassagem)
#include "tst_passagem.moc"
