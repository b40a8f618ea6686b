/*
 * Qt Test suite that drives BirthEntryDialog, the birth-entry form, against a seeded registry
 * fixture and checks the rows it files, the fees, the markings picture and the page flow. The
 * helpers in the anonymous namespace seed fees, mares and coverings, fill the farm chooser,
 * simulate typing, and walk the form through its steps. That flow is: choose a farm, addBirth,
 * pick a mare and covering, chooseCovering, fill the data page, drawMarkings, transmit (or
 * markAsTransmitted), then saveBirth. Several tests restart the fixture's server clock, point the
 * client at a local FTP receiver, or pay the entry through PaymentDialog to follow the row into
 * the registry.
 */
#include <QtTest>

#include <QGroupBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTcpServer>
#include <QToolButton>

#include "account/paymentdialog.h"
#include "app/mainwindow.h"
#include "entries/birthentrydialog.h"
#include "entries/markingsfilename.h"
#include "entries/markingsfolder.h"
#include "entries/markingspage.h"
#include "entries/proposednamescheck.h"
#include "entries/uploadprogresspage.h"
#include "platform/browser/browser.h"
#include "platform/dataset/clientdataset.h"
#include "platform/dataset/datagrid.h"
#include "platform/dataset/fieldeditors.h"
#include "platform/ftp/ftpupload.h"
#include "platform/imaging/jpegcodec.h"
#include "platform/imaging/markingseditor.h"
#include "platform/remote/socketconnection.h"
#include "platform/report/reportengine.h"
#include "platform/ui/farmchooser.h"
#include "platform/ui/pagecontrol.h"
#include "session/birthterm.h"
#include "support/clientsession.h"
#include "support/ftpreceiver.h"
#include "support/registrydata.h"

using namespace zav;
using test::ClientSession;
using test::day;
using test::FtpReceiver;
using test::RegistryFixture;

namespace {

// The registry of the entry forms, with the birth fees (member, non-member) and the recorded
// coverings of ESTRELA DALVA (farm H00001) and of a mare of farm H00002: a 2012 covering
// by TROVAO AZUL, one that already gave a registered foal, and twin coverings.
void seedBirthRegistry(RegistryFixture &registry)
{
    // The entry registry is seeded first, so the fee rows below replace whatever it holds for
    // these codes. The delete before each insert leaves one fee row per code.
    test::seedEntryRegistry(registry);
    // Each tuple is (code, member fee, non-member fee), and the non-member fee is twice the member
    // fee. For example, 00041 costs 41 for a member farm and 82 otherwise, which is the amount
    // feeAtSaveByLatenessAndStanding expects for farm H00002.
    const QList<std::tuple<const char *, double, double>> fees{
        {"00051", 51, 102}, {"00038", 38, 76}, {"00039", 39, 78}, {"00040", 40, 80}, {"00041", 41, 82}};
    for (const auto &[code, member, other] : fees) {
        registry.exec(QStringLiteral("delete from zqtabemol2 where codemo='%1'").arg(QLatin1String(code)));
        registry.insert("zqtabemol2", {{"codemo", code}, {"vsocint", member}, {"vnsocint", other}});
    }
    // BRISA DO RIO belongs to H00002, so the twin coverings are only reachable after choosing that
    // farm.
    addAnimal(registry, "1.000009", "BRISA DO RIO", "FEMEA", "H00002", day(2009, 1, 1));
    // Every covering uses stallion 2.000001. With its second character dropped, this becomes the
    // "2000001" inside the expected markings file names.
    auto covering = [&](const char *mare, const QDateTime &date, const char *result, const char *twin) {
        registry.insert("zqpadrea", {{"inscr_mae", mare},
                                     {"inscr_pai", "2.000001"},
                                     {"data_cober", date},
                                     {"resultado", result},
                                     {"gemeo", twin}});
    };
    covering("1.000001", day(2011, 11, 20), "PRODUTO", "N"); // its foal is registered: not offered
    // This is the only open covering of ESTRELA DALVA, so chooseCovering with an empty twin lands
    // on it (covered 2012-05-20).
    covering("1.000001", day(2012, 5, 20), "CHEIA", "N");
    // Same mare and same date with twins "1" and "2". The covering list for BRISA DO RIO therefore
    // holds two rows, and chooseCovering must match on gemeo to tell them apart.
    covering("1.000009", day(2012, 4, 2), "CHEIA", "1");
    covering("1.000009", day(2012, 4, 2), "CHEIA", "2");
}

// Rebuilds the chooser from the member's parallel lists. Index i pairs farmNames.at(i) with
// farmCodes.at(i), so farmNames must be at least as long as farmCodes.
void fillFarms(BirthEntryDialog &form, const Member &member)
{
    form.farmChooser->clearFarms();
    for (int i = 0; i < member.farmCodes.size(); ++i)
        form.farmChooser->addFarm(member.farmNames.at(i), member.farmCodes.at(i));
}

// QLineEdit::setText emits textChanged but not textEdited. The signal is emitted by hand so slots
// that react only to user edits, such as the proposed-name check, see the change.
void type(QLineEdit *edit, const QString &text)
{
    edit->setText(text);
    emit edit->textEdited(text);
}

// The foal of one covering as the member types it on the birth data page.
struct Foal
{
    QString mare = QStringLiteral("ESTRELA DALVA");
    QString twin; // of the covering chosen; empty: the mare's first covering
    // 2013-03-01 is two months before the fixtures' usual server day of 2013-05-10, which falls on
    // time and gives fee 00051.
    QDateTime born = day(2013, 3, 1);
    QString sex = QStringLiteral("MACHO");
    QString coat = QStringLiteral("TORDILHO");
    QString place = QStringLiteral("fazenda são joão");
    QString municipality = QStringLiteral("bagé");
    QString state = QStringLiteral("rs");
    // The names are lower case and partly accented so that saving shows the upper-casing rule.
    // "Trovão Azul" matches the stallion's name apart from the accent.
    QStringList names{QStringLiteral("relâmpago"), QStringLiteral("Trovão Azul"), QStringLiteral("raio"),
                      QStringLiteral("vento")};
    QString remarks = QStringLiteral("estrela na testa");
};

// Scans the mare dataset by moving its cursor, and leaves the cursor on the first matching row.
// When nothing matches, the cursor stays on the last row and false is returned; with no rows it
// returns false at once.
bool chooseMare(BirthEntryDialog &form, const QString &name)
{
    for (int row = 0; row < form.mares->recordCount(); ++row) {
        form.mares->moveTo(row);
        if (form.mares->fieldByName("nome").asString() == name)
            return true;
    }
    return false;
}

// An empty twin accepts the first row. Otherwise the first covering whose gemeo equals twin is
// chosen. An empty covering list always returns false, even for an empty twin.
bool chooseCovering(BirthEntryDialog &form, const QString &twin)
{
    for (int row = 0; row < form.coverings->recordCount(); ++row) {
        form.coverings->moveTo(row);
        if (twin.isEmpty() || form.coverings->fieldByName("gemeo").asString() == twin)
            return true;
    }
    return false;
}

// "Novo Nascimento", the mare and her covering, the foal's data: the form is left on the
// birth data page with the row being inserted.
void enterFoal(BirthEntryDialog &form, const Foal &foal)
{
    // addBirth inserts a new pending row and opens the covering chooser page. It needs a farm
    // already chosen, otherwise it only shows a message (see buttonsCancelsAndDelete).
    form.addBirth();
    // QVERIFY in a void helper returns only from the helper. Callers that go on afterwards test
    // QTest::currentTestFailed, as feeAtSaveByLatenessAndStanding does.
    QVERIFY(chooseMare(form, foal.mare));
    QVERIFY(chooseCovering(form, foal.twin));
    // Accepts the covering under the dataset cursor. On success the form moves to the birth data
    // page; on a refused covering it stays on the chooser.
    form.chooseCovering();
    QCOMPARE(form.pages->activePage(), form.birthDataPage);
    const BirthEditors &e = form.dataEditors;
    e.sex->setCurrentIndex(e.sex->findText(foal.sex));
    // setCurrentIndex does not emit activated, which is a user-interaction signal. It is emitted
    // explicitly so the form copies the choice into the row.
    emit e.sex->activated(e.sex->currentIndex());
    e.coat->setCurrentIndex(e.coat->findText(foal.coat));
    emit e.coat->activated(e.coat->currentIndex());
    // The birth date goes straight into the pending row's field rather than through an editor.
    // Tests may therefore pass a null QDateTime to reach the "no date" refusal.
    form.pendingBirths->fieldByName("data_nasc").setValue(foal.born);
    type(e.place, foal.place);
    type(e.municipality, foal.municipality);
    type(e.state, foal.state);
    // There are always four name editors. QStringList::value returns an empty string past the end,
    // so a Foal with fewer names types blanks into the rest.
    for (int i = 0; i < 4; ++i)
        type(e.names[i], foal.names.value(i));
    type(e.remarks, foal.remarks);
}

// Fills the row as a successful transmission does.
void markAsTransmitted(BirthEntryDialog &form, const QByteArray &picture)
{
    // Stands in for the FTP upload path. Only the picture field and the switch back to the list
    // page are reproduced. The fee computed by drawMarkings still reaches the saved row, as
    // feeAtSaveByLatenessAndStanding checks.
    form.pendingBirths->fieldByName("resenha2").setValue(picture);
    form.pages->showPage(form.entriesPage);
}

// Bundles a logged-in session, the form built on it and a temporary working folder. Members are
// constructed in declaration order (client, form, folder) and destroyed in reverse, so the folder
// is removed before the form.
struct BirthForm
{
    BirthForm(RegistryFixture &registry, const QStringList &farms = {"H00001", "H00002"})
        : client(registry),
          form((client.login("000201", "BRUNO", farms, {"HARAS SANTA MARIA", "STUD RIO CLARO"}), client.session))
    {
        fillFarms(form, client.session.member());
        // The trailing slash matters because tests build paths as workingFolder + file name.
        form.workingFolder = folder.path() + QLatin1Char('/');
    }
    ClientSession client;
    BirthEntryDialog form;
    QTemporaryDir folder;
};

// The client's settings point at the test's FTP receiver, with the given password.
void useReceiver(ClientSession &client, RegistryFixture &registry, const FtpReceiver &receiver, const QString &password)
{
    // The settings file sits next to the client's configuration with ".ftp" appended. Calling this
    // again rewrites it, which is how failedTransmissionKeepsTheDrawing switches to good settings.
    const QString path = client.configPath() + QStringLiteral(".ftp");
    // The registry fixture's port serves both the main connection and the version host. Only the
    // FTP entries point at the receiver.
    const QString port = QString::number(registry.port());
    test::writeConfigurationFile(path, {{"tipo_conexao", "IP"},
                                        {"ip", "127.0.0.1"},
                                        {"nome", ""},
                                        {"porta", port},
                                        {"versao_host", "127.0.0.1"},
                                        {"versao_porta", port},
                                        {"ftp_host", "127.0.0.1"},
                                        {"ftp_porta", QString::number(receiver.port)},
                                        {"ftp_usuario", receiver.user},
                                        {"ftp_senha", password}});
    // Reconnects with the new file. As a QVERIFY inside a helper, a failure returns only from
    // here.
    QVERIFY(client.session.connectToServer(path));
}

// Two red strokes of the pen across a white part of the chart, crossing at (280, 300).
const QPoint kStrokeCrossing(280, 300);

void drawStrokes(MarkingsPage &page)
{
    page.toolButtons.at(1)->click();  // "Desenho Mão Livre"
    page.widthButtons.at(2)->click(); // 4 pixels
    MarkingsEditor *editor = page.editor;
    // Points are given in chart coordinates and pass through viewportPosition before reaching the
    // viewport. Each stroke is a press, a move to the midpoint, a move to the end and a release.
    for (const auto &[from, to] :
         {std::pair{QPoint(20, 300), QPoint(530, 300)}, {QPoint(280, 200), QPoint(280, 340)}}) {
        QTest::mousePress(editor->viewport(), Qt::LeftButton, {}, editor->viewportPosition(from));
        QTest::mouseMove(editor->viewport(), editor->viewportPosition((from + to) / 2));
        QTest::mouseMove(editor->viewport(), editor->viewportPosition(to));
        QTest::mouseRelease(editor->viewport(), Qt::LeftButton, {}, editor->viewportPosition(to));
    }
}

// Loose thresholds, because JPEG compression is lossy and shifts the pure red of the pen. The
// pixels are only required to stay clearly red, not exact.
bool isReddish(QRgb c)
{
    return qRed(c) > 180 && qGreen(c) < 100 && qBlue(c) < 100;
}

// Returns an empty array when the file cannot be opened, so a missing file fails the comparison
// instead of aborting.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

// QtTest runs the private slots in declaration order, feeding each *_data slot's rows to the slot
// of the same name.
class TstBirthEntry : public QObject
{
    Q_OBJECT
private slots:
    void termRuleByMonths_data();
    void termRuleByMonths();
    void markingsFileNameDropsTheSecondCharacter_data();
    void markingsFileNameDropsTheSecondCharacter();
    void workingFolderFallsBackToTheMembersOwn();
    void feeAtSaveByLatenessAndStanding_data();
    void feeAtSaveByLatenessAndStanding();
    void coveringListFollowsTheMareAndRefusesRecordedBirths();
    void aCoveringWithAPendingBirthIsRefused();
    void editingRenumbersAndKeepsThePicture();
    void buttonsCancelsAndDelete();
    void menuEntryRecountsThePendingEntries();
    void fullBirthWithItsDrawingSentByFtp();
    void failedTransmissionKeepsTheDrawing_data();
    void failedTransmissionKeepsTheDrawing();
    void paidBirthReachesTheRegistryWithItsDrawing();
    void proposedNamesAreCheckedWhenTypingPauses();
};

// The server day is 2013-05-10. Counting months as year*12+month, a birth 0 to 2 months back
// (March to May) is on time (00051). At 3, 4, 5 and 6 months back it is 1 to 4 months late and
// gets 00038, 00039, 00040 and 00041. Seven or more months back, a future day or no date gives an
// empty code.
void TstBirthEntry::termRuleByMonths_data()
{
    QTest::addColumn<QDate>("born");
    QTest::addColumn<QString>("code"); // empty: out of term
    QTest::newRow("1 Mar") << QDate(2013, 3, 1) << "00051";
    QTest::newRow("10 May, the server's day") << QDate(2013, 5, 10) << "00051";
    QTest::newRow("the day after the server's") << QDate(2013, 5, 11) << "";
    QTest::newRow("later than the server") << QDate(2013, 7, 31) << "";
    QTest::newRow("28 Feb") << QDate(2013, 2, 28) << "00038";
    QTest::newRow("1 Feb") << QDate(2013, 2, 1) << "00038";
    QTest::newRow("31 Jan") << QDate(2013, 1, 31) << "00039";
    QTest::newRow("31 Dec") << QDate(2012, 12, 31) << "00040";
    QTest::newRow("30 Nov") << QDate(2012, 11, 30) << "00041";
    QTest::newRow("1 Nov") << QDate(2012, 11, 1) << "00041";
    QTest::newRow("31 Oct") << QDate(2012, 10, 31) << "";
    QTest::newRow("a year before") << QDate(2012, 5, 10) << "";
    QTest::newRow("no date") << QDate() << "";
}

void TstBirthEntry::termRuleByMonths()
{
    QFETCH(QDate, born);
    QFETCH(QString, code);
    // The two across-the-year checks below run for every data row and do not depend on it.
    QCOMPARE(birthTerm::feeCode(born, QDate(2013, 5, 10)), code);
    // Across the turn of the year: November is on time in January, October one month late.
    QCOMPARE(birthTerm::feeCode(QDate(2012, 11, 30), QDate(2013, 1, 2)), QStringLiteral("00051"));
    // From January 2013, October 2012 is 3 months back, so it is one month late and gets 00038.
    // November is 2 months back and is still on time.
    QCOMPARE(birthTerm::feeCode(QDate(2012, 10, 1), QDate(2013, 1, 31)), QStringLiteral("00038"));
}

// The name is the twin mark, then the stallion and the mare each without their second character,
// then the birth day as yyyyMMdd and ".jpg". For example, "N" + "2000001" + "1000001" + "20130301"
// + ".jpg".
void TstBirthEntry::markingsFileNameDropsTheSecondCharacter_data()
{
    QTest::addColumn<QString>("twin");
    QTest::addColumn<QString>("stallion");
    QTest::addColumn<QString>("mare");
    QTest::addColumn<QString>("name");
    QTest::newRow("single") << "N"
                            << "2.000001"
                            << "1.000001"
                            << "N2000001100000120130301.jpg";
    // A blank twin mark contributes nothing, so the name starts directly with the stallion's
    // digits.
    QTest::newRow("twin blank") << " "
                                << "2.000001"
                                << "1.000001"
                                << "2000001100000120130301.jpg";
    // "2." loses its dot to become "2", and the one-character mare "7" has nothing to drop, giving
    // "1" + "2" + "7" + "20130301.jpg".
    QTest::newRow("short numbers") << "1"
                                   << "2."
                                   << "7"
                                   << "12720130301.jpg";
    QTest::newRow("no way out of the folder") << "/"
                                              << "..\\/9"
                                              << "1:00/01"
                                              << "_.__9100_0120130301.jpg";
}

void TstBirthEntry::markingsFileNameDropsTheSecondCharacter()
{
    QFETCH(QString, twin);
    QFETCH(QString, stallion);
    QFETCH(QString, mare);
    QFETCH(QString, name);
    QCOMPARE(markingsFileName(twin, stallion, mare, QDate(2013, 3, 1)), name);
}

// An existing program folder is used as given, with a trailing slash. A missing one falls back to
// the application's local data location, which must exist as a directory after the call.
void TstBirthEntry::workingFolderFallsBackToTheMembersOwn()
{
    QTemporaryDir program;
    QCOMPARE(markingsWorkingFolder(program.path()), program.path() + QLatin1Char('/'));
    const QString fallback = markingsWorkingFolder(program.path() + QStringLiteral("/missing"));
    QCOMPARE(fallback,
             QDir(QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation)).absolutePath() + '/');
    QVERIFY(QFileInfo(fallback).isDir());
}

// Standing comes from the farm: H00001 is charged the member fee (vsocint) and H00002 the
// non-member fee (vnsocint). Lateness picks the code as in termRuleByMonths, and refused rows
// carry the exact message expected.
void TstBirthEntry::feeAtSaveByLatenessAndStanding_data()
{
    QTest::addColumn<QString>("farm");
    QTest::addColumn<QString>("mare");
    QTest::addColumn<QDateTime>("born");
    QTest::addColumn<QString>("code"); // empty: refused
    QTest::addColumn<double>("amount");
    QTest::addColumn<QString>("refusal");
    const QString outOfTerm =
        QStringLiteral("Nascimento Fora do Prazo, encaminhe solicitação com Conselho Deliberativo Técnico");
    QTest::newRow("on time, member") << "H00001"
                                     << "ESTRELA DALVA" << day(2013, 3, 1) << "00051" << 51.0 << "";
    QTest::newRow("born on the server's day") << "H00001"
                                              << "ESTRELA DALVA" << day(2013, 5, 10) << "00051" << 51.0 << "";
    QTest::newRow("one month, member") << "H00001"
                                       << "ESTRELA DALVA" << day(2013, 2, 28) << "00038" << 38.0 << "";
    QTest::newRow("four months, non-member") << "H00002"
                                             << "BRISA DO RIO" << day(2012, 11, 30) << "00041" << 82.0 << "";
    QTest::newRow("out of term") << "H00001"
                                 << "ESTRELA DALVA" << day(2012, 10, 31) << "" << 0.0 << outOfTerm;
    QTest::newRow("no date") << "H00001"
                             << "ESTRELA DALVA" << QDateTime() << "" << 0.0 << "Informe a data de nascimento";
    QTest::newRow("the day after the server's")
        << "H00001"
        << "ESTRELA DALVA" << day(2013, 5, 11) << "" << 0.0
        << "Data de nascimento posterior à data de hoje (10/05/2013): corrija a data de nascimento";
}

void TstBirthEntry::feeAtSaveByLatenessAndStanding()
{
    QFETCH(QString, farm);
    QFETCH(QString, mare);
    QFETCH(QDateTime, born);
    QFETCH(QString, code);
    QFETCH(double, amount);
    QFETCH(QString, refusal);
    // The fixture's server clock is fixed at 2013-05-10 14:30. Both the term rule and the dt_lanc
    // column are read from it.
    RegistryFixture registry("2013-05-10T14:30:00");
    ZAV_REQUIRE_REGISTRY(registry);
    seedBirthRegistry(registry);
    BirthForm f(registry);
    BirthEntryDialog &form = f.form;
    QVERIFY(form.farmChooser->chooseValue(farm));
    Foal foal;
    foal.mare = mare;
    foal.born = born;
    enterFoal(form, foal);
    // enterFoal's own QVERIFYs returned only from enterFoal, so the test stops here if one of them
    // failed.
    if (QTest::currentTestFailed())
        return;

    // drawMarkings computes the fee code and amount, or shows a refusal and stays on the data
    // page.
    form.drawMarkings();
    if (code.isEmpty()) {
        QCOMPARE(f.client.dialogs.messages, QStringList{refusal});
        QCOMPARE(form.pages->activePage(), form.birthDataPage);
        // Nor can it be saved.
        form.saveBirth();
        // Saving runs the same date checks, so the refusal appears a second time and the row stays
        // in Insert with nothing filed.
        QCOMPARE(f.client.dialogs.messages, (QStringList{refusal, refusal}));
        QCOMPARE(form.pendingBirths->state(), ClientDataSet::State::Insert);
        QCOMPARE(registry.count("select * from zqpadreacaotemp"), 0);
        return;
    }
    QVERIFY2(f.client.dialogs.messages.isEmpty(), qPrintable(f.client.dialogs.messages.join('|')));
    QCOMPARE(form.pages->activePage(), form.markingsPage);
    QCOMPARE(form.feeCode, code);
    QCOMPARE(form.feeAmount, amount);

    // The bytes begin with the JPEG start-of-image marker 0xFF 0xD8, followed by arbitrary text.
    // The row stores them exactly as given.
    markAsTransmitted(form, QByteArrayLiteral("\xff\xd8 picture"));
    form.saveBirth();
    QVERIFY2(f.client.dialogs.messages.isEmpty(), qPrintable(f.client.dialogs.messages.join('|')));
    QCOMPARE(form.pendingBirths->state(), ClientDataSet::State::Browse);
    const auto rows = registry.rows("select * from zqpadreacaotemp");
    QCOMPARE(rows.size(), 1);
    const QVariantMap &r = rows.first();
    QCOMPARE(r["emolumento"].toString(), code);
    QCOMPARE(r["valor"].toDouble(), amount);
    // Only this row exists, so its sequence number is 1.
    QCOMPARE(r["incremento"].toInt(), 1);
    // The chosen farm is written to all three farm columns.
    for (const char *farmColumn : {"haras_lanc", "cod_haras", "inscr_c_na"})
        QCOMPARE(r[farmColumn].toString(), farm);
    QCOMPARE(r["data_nasc"].toDateTime(), born);
    // The filing time is the server's clock, read without time-zone conversion, not the client's.
    QCOMPARE(r["dt_lanc"].toDateTime(), wire::naiveDateTime(QDate(2013, 5, 10), QTime(14, 30)));
    QCOMPARE(r["dt_protcnp"].toDateTime(), r["dt_lanc"].toDateTime());
    QCOMPARE(r["resenha2"].toByteArray(), QByteArrayLiteral("\xff\xd8 picture"));
    // The remaining column checks run only for the H00001 rows.
    if (farm != QLatin1String("H00001"))
        return;

    // The rest of the row, once.
    QCOMPARE(r["inscr_ani"].toString(), QStringLiteral("1.000001"));
    QCOMPARE(r["inscr_mae"].toString(), QStringLiteral("1.000001"));
    QCOMPARE(r["nom_mae"].toString(), QStringLiteral("ESTRELA DALVA"));
    QCOMPARE(r["inscr_pai"].toString(), QStringLiteral("2.000001"));
    QCOMPARE(r["nom_pai"].toString(), QStringLiteral("TROVAO AZUL"));
    QCOMPARE(r["data_cober"].toDateTime(), day(2012, 5, 20));
    QCOMPARE(r["gemeo"].toString(), QStringLiteral("N"));
    QCOMPARE(r["sexo"].toString(), QStringLiteral("MACHO"));
    QCOMPARE(r["pelagem"].toString(), QStringLiteral("TORDILHO"));
    // Upper case for the letters a to z only: accented letters keep their case.
    QCOMPARE(r["loc_nasc"].toString(), QStringLiteral("FAZENDA SãO JOãO"));
    QCOMPARE(r["mun_nasc"].toString(), QStringLiteral("BAGé"));
    QCOMPARE(r["est_nasc"].toString(), QStringLiteral("RS"));
    QCOMPARE(r["nome1"].toString(), QStringLiteral("RELâMPAGO"));
    QCOMPARE(r["nome2"].toString(), QStringLiteral("TROVãO AZUL"));
    QCOMPARE(r["nome3"].toString(), QStringLiteral("RAIO"));
    QCOMPARE(r["nome4"].toString(), QStringLiteral("VENTO"));
    QCOMPARE(r["observacao"].toString(), QStringLiteral("ESTRELA NA TESTA"));
    QCOMPARE(r["cod_usu"].toString(), QStringLiteral("000201"));
    QCOMPARE(r["nom_usu"].toString(), QStringLiteral("BRUNO"));
    for (const char *flag : {"novo", "push", "antigo"})
        QCOMPARE(r[flag].toString(), QStringLiteral("N"));
    // The generated code is five characters from A-Z and 1-9; the digit 0 never appears.
    QVERIFY(QRegularExpression("^[A-Z1-9]{5}$").match(r["senha"].toString()).hasMatch());
    // These columns stay null when a birth is filed. paidBirthReachesTheRegistryWithItsDrawing
    // shows protocolo_push and data_fechamento being filled at payment.
    for (const char *never : {"base_dbf", "documento_cobranca", "data_lancamento", "data_fechamento", "data_pagamento",
                              "protocolo_push", "resenha"})
        QVERIFY2(r[never].isNull(), never);
}

void TstBirthEntry::coveringListFollowsTheMareAndRefusesRecordedBirths()
{
    RegistryFixture registry("2013-05-10T10:00:00");
    ZAV_REQUIRE_REGISTRY(registry);
    seedBirthRegistry(registry);
    // The registry holds the foal of twin 1; twin 2 and single births are still open.
    registry.insert("zqpadreacao4", {{"inscr_ani", "1.000009"}, {"gemeo", "1"}, {"data_cober", day(2012, 4, 2)}});
    BirthForm f(registry);
    BirthEntryDialog &form = f.form;
    // Before any mare is current, the empty coverings grid shows this prompt.
    QCOMPARE(form.coveringsGrid->emptyText(), QStringLiteral("Primeiro, Selecione uma Reprodutora ao Lado"));
    form.chooseCovering(); // nothing to choose
    QVERIFY(form.farmChooser->chooseValue("H00001"));
    QCOMPARE(form.pages->activePage(), form.entriesPage); // choosing a farm stays on the list

    form.addBirth();
    QCOMPARE(form.pages->activePage(), form.coveringChooserPage);
    QStringList mares;
    for (int row = 0; row < form.mares->recordCount(); ++row)
        mares << form.mares->valueAt(row, form.mares->fieldIndex("nome")).toString();
    QCOMPARE(mares, (QStringList{"AURORA", "ESTRELA DALVA"})); // the farm's living mares in reproduction
    // AURORA comes first in the list and becomes current when the chooser opens. With no
    // coverings, the grid switches to the "none" text.
    QCOMPARE(form.coverings->recordCount(), 0);                // AURORA, current, has none
    QCOMPARE(form.coveringsGrid->emptyText(), QStringLiteral("Não Existem Coberturas para esta Reprodutora"));
    form.chooseCovering(); // an empty list: nothing happens
    QCOMPARE(form.pages->activePage(), form.coveringChooserPage);
    // Selecting a grid row moves the mare dataset's cursor, which reloads that mare's coverings.
    form.maresGrid->selectRow(1); // moving in the grid reloads the coverings
    QCOMPARE(form.mares->fieldByName("nome").asString(), QStringLiteral("ESTRELA DALVA"));
    // Of ESTRELA DALVA's two coverings, the PRODUTO one already gave a registered foal and is left
    // out.
    QCOMPARE(form.coverings->recordCount(), 1); // the PRODUTO covering is not offered
    QCOMPARE(form.coverings->fieldByName("nome").asString(), QStringLiteral("TROVAO AZUL"));
    QCOMPARE(form.coverings->fieldByName("data_cober").asDateTime(), day(2012, 5, 20));
    // Cancelling discards the inserted row, so the list is empty again.
    form.cancelEntry();
    QCOMPARE(form.pages->activePage(), form.entriesPage);
    QCOMPARE(form.pendingBirths->recordCount(), 0);

    // The registered twin is refused; the other twin is not, until a birth of it is pending.
    QVERIFY(form.farmChooser->chooseValue("H00002"));
    Foal twin;
    twin.mare = QStringLiteral("BRISA DO RIO");
    form.addBirth();
    QVERIFY(chooseMare(form, twin.mare));
    // Both twin coverings are listed. The registered twin is refused only when it is chosen.
    QCOMPARE(form.coverings->recordCount(), 2);
    QVERIFY(chooseCovering(form, QStringLiteral("1")));
    form.chooseCovering();
    QCOMPARE(f.client.dialogs.messages, QStringList{"Nascimento já lançado para esta cobertura"});
    QCOMPARE(form.pages->activePage(), form.coveringChooserPage);
    // A refused covering copies nothing into the row: the mare's number is still null.
    QVERIFY(form.pendingBirths->fieldByName("inscr_mae").isNull());
    form.cancelEntry();
    twin.twin = QStringLiteral("2");
    enterFoal(form, twin);
    form.drawMarkings();
    markAsTransmitted(form, "x");
    form.saveBirth();
    // Twin 2 is filed without any new message; only the earlier refusal is in the list.
    QCOMPARE(f.client.dialogs.messages.size(), 1);
    QCOMPARE(registry.count("select * from zqpadreacaotemp where gemeo='2' and haras_lanc='H00002'"), 1);
}

void TstBirthEntry::aCoveringWithAPendingBirthIsRefused()
{
    RegistryFixture registry("2013-05-10T10:00:00");
    ZAV_REQUIRE_REGISTRY(registry);
    seedBirthRegistry(registry);
    BirthForm f(registry);
    BirthEntryDialog &form = f.form;
    QVERIFY(form.farmChooser->chooseValue("H00002"));
    Foal twin;
    twin.mare = QStringLiteral("BRISA DO RIO");
    twin.twin = QStringLiteral("2");

    // Another member of the farm has filed the birth of twin 2, and not yet paid it: this
    // member is refused before he types anything.
    enterFoal(form, twin);
    form.drawMarkings();
    markAsTransmitted(form, "x");
    form.saveBirth();
    // Reassigning the filed row to another user makes it look like another member's unpaid entry
    // on the same farm.
    registry.exec("update zqpadreacaotemp set cod_usu='000202', nom_usu='ANA'");
    QVERIFY(f.client.dialogs.messages.isEmpty());
    const QString pending = QStringLiteral("Já existe um nascimento pendente para esta cobertura: altere o nascimento "
                                           "já lançado na lista, ou exclua-o antes de lançar outro");
    // The pending check runs when the covering is chosen, before any data is typed.
    form.addBirth();
    QVERIFY(chooseMare(form, twin.mare));
    QVERIFY(chooseCovering(form, twin.twin));
    form.chooseCovering();
    QCOMPARE(f.client.dialogs.messages, QStringList{pending});
    QCOMPARE(form.pages->activePage(), form.coveringChooserPage);
    QVERIFY(form.pendingBirths->fieldByName("inscr_mae").isNull());
    form.cancelEntry();
    // The other twin is free.
    twin.twin = QStringLiteral("1");
    // Twin 1 reaches the data page without a message, then is cancelled.
    enterFoal(form, twin);
    form.cancelEntry();

    // Two members who chose the covering before either saved: the server keeps the second
    // from saving it.
    registry.exec("delete from zqpadreacaotemp");
    BirthForm other(registry);
    QVERIFY(other.form.farmChooser->chooseValue("H00002"));
    twin.twin = QStringLiteral("2");
    // Both forms choose twin 2 while the temp table is empty, so the client-side pending check
    // passes for each.
    for (BirthForm *member : {&f, &other}) {
        enterFoal(member->form, twin);
        member->form.drawMarkings();
        markAsTransmitted(member->form, "x");
    }
    f.form.saveBirth();
    // The server refuses the second save with a RemoteError, leaving a single row for twin 2.
    QVERIFY_THROWS_EXCEPTION(zav::RemoteError, other.form.saveBirth());
    QCOMPARE(registry.count("select * from zqpadreacaotemp where gemeo='2'"), 1);
}

void TstBirthEntry::editingRenumbersAndKeepsThePicture()
{
    // Filed late on 2013-03-31, a January 15 birth is 2 months back and on time.
    RegistryFixture registry("2013-03-31T23:00:00");
    ZAV_REQUIRE_REGISTRY(registry);
    seedBirthRegistry(registry);
    BirthForm f(registry);
    BirthEntryDialog &form = f.form;
    form.farmChooser->chooseValue("H00001");
    Foal foal;
    foal.born = day(2013, 1, 15);
    enterFoal(form, foal);
    form.drawMarkings();
    QCOMPARE(form.feeCode, QStringLiteral("00051")); // January is on time in March...
    markAsTransmitted(form, "first picture");
    form.saveBirth();
    QCOMPARE(registry.scalar("select incremento from zqpadreacaotemp").toInt(), 1);
    // Setting data_fechamento marks the first row as closed.
    registry.exec("update zqpadreacaotemp set data_fechamento='2013-03-31 23:30:00'");

    // ...and one month late in April. A closed row still counts for the number.
    registry.stopServer();
    // Restarting at 2013-04-01 moves the server clock. January is now 3 months back, so the same
    // birth becomes one month late (00038).
    QVERIFY(registry.startServer("2013-04-01T08:00:00"));
    BirthForm g(registry);
    g.form.farmChooser->chooseValue("H00001");
    QCOMPARE(g.form.pendingBirths->recordCount(), 0); // the closed row is not listed
    enterFoal(g.form, foal);
    g.form.drawMarkings();
    markAsTransmitted(g.form, "second picture");
    g.form.saveBirth();
    // The new row gets number 2 because the closed row still counts, even though it is no longer
    // listed.
    QCOMPARE(registry.scalar("select incremento from zqpadreacaotemp where data_fechamento is null").toInt(), 2);
    const QString code = registry.scalar("select senha from zqpadreacaotemp where incremento=2").toString();

    // A change is saved anew: number, code, date and fee; the picture stays.
    g.form.changeBirth();
    QCOMPARE(g.form.pendingBirths->state(), ClientDataSet::State::Edit);
    QVERIFY(!g.form.listEditors.place->isReadOnly());
    type(g.form.listEditors.place, QStringLiteral("retiro"));
    g.form.saveBirth();
    const auto r = registry.rows("select * from zqpadreacaotemp where data_fechamento is null").value(0);
    QCOMPARE(r["incremento"].toInt(), 3);
    QVERIFY(r["senha"].toString() != code); // a fresh code (the same five draws: about 1 in 10^8)
    QCOMPARE(r["emolumento"].toString(), QStringLiteral("00038"));
    QCOMPARE(r["valor"].toDouble(), 38.0);
    QCOMPARE(r["dt_lanc"].toDateTime(), wire::naiveDateTime(QDate(2013, 4, 1), QTime(8, 0)));
    QCOMPARE(r["loc_nasc"].toString(), QStringLiteral("RETIRO"));
    QCOMPARE(r["resenha2"].toByteArray(), QByteArray("second picture"));
    // Two rows in total: the edit replaced the open row rather than adding a third.
    QCOMPARE(registry.count("select * from zqpadreacaotemp"), 2);
}

void TstBirthEntry::buttonsCancelsAndDelete()
{
    RegistryFixture registry("2013-05-10T10:00:00");
    ZAV_REQUIRE_REGISTRY(registry);
    seedBirthRegistry(registry);
    BirthForm f(registry);
    BirthEntryDialog &form = f.form;
    const RecordButtons &b = form.recordButtons;
    // On the list page only add, change and remove are enabled. Save and cancel are enabled only
    // while a row is being inserted or edited.
    QVERIFY(b.add->isEnabled() && b.change->isEnabled() && b.remove->isEnabled());
    QVERIFY(!b.save->isEnabled() && !b.cancel->isEnabled());
    form.addBirth(); // no farm yet: said, nothing done
    QCOMPARE(f.client.dialogs.messages, QStringList{"Escolha o Haras ou Stud Desejado"});
    QCOMPARE(form.pages->activePage(), form.entriesPage);

    form.farmChooser->chooseValue("H00001");
    // With no pending births, change and delete do nothing and ask no confirmation.
    form.changeBirth(); // an empty list
    form.deleteBirth();
    QVERIFY(f.client.dialogs.questions.isEmpty());
    // Each cancel button drops the new row and shows the list.
    auto cancelOn = [&](QWidget *page, QPushButton *cancel) {
        QCOMPARE(form.pages->activePage(), page);
        QVERIFY(!b.add->isEnabled() && !b.change->isEnabled() && !b.remove->isEnabled());
        QVERIFY(b.save->isEnabled() && b.cancel->isEnabled());
        cancel->click();
        QCOMPARE(form.pages->activePage(), form.entriesPage);
        QCOMPARE(form.pendingBirths->recordCount(), 0);
        QVERIFY(b.add->isEnabled() && !b.save->isEnabled());
    };
    form.addBirth();
    cancelOn(form.coveringChooserPage, form.cancelChoiceButton);
    enterFoal(form, Foal{});
    cancelOn(form.birthDataPage, form.cancelDataButton);
    enterFoal(form, Foal{});
    form.drawMarkings();
    cancelOn(form.markingsPage, form.cancelMarkingsButton);

    enterFoal(form, Foal{});
    form.drawMarkings();
    markAsTransmitted(form, "x");
    b.save->click();
    b.change->click();
    type(form.listEditors.names[0], QStringLiteral("OUTRO"));
    // Cancelling an edit restores the stored value and puts the list editors back to read-only.
    b.cancel->click(); // "Cancelar Nascimento" stays on the list
    QCOMPARE(form.pages->activePage(), form.entriesPage);
    QCOMPARE(form.pendingBirths->fieldByName("nome1").asString(), QStringLiteral("RELâMPAGO"));
    QVERIFY(form.listEditors.names[0]->isReadOnly());

    // Each remove click asks one question and takes the next answer. The first (false) keeps the
    // row; the second (true) deletes it.
    f.client.dialogs.answers = {false, true};
    b.remove->click();
    QCOMPARE(registry.count("select * from zqpadreacaotemp"), 1);
    b.remove->click();
    QCOMPARE(f.client.dialogs.questions,
             (QStringList{"Confirma a Exclusão deste lançamento", "Confirma a Exclusão deste lançamento"}));
    QCOMPARE(f.client.dialogs.questionCaptions.last(), QStringLiteral("Aviso"));
    QCOMPARE(registry.count("select * from zqpadreacaotemp"), 0);
}

void TstBirthEntry::menuEntryRecountsThePendingEntries()
{
    RegistryFixture registry("2013-05-10T10:00:00");
    ZAV_REQUIRE_REGISTRY(registry);
    seedBirthRegistry(registry);
    ClientSession client(registry);
    client.login("000201", "BRUNO", {"H00001", "H00002"}, {"HARAS SANTA MARIA", "STUD RIO CLARO"});
    MainWindow window(client.session);
    auto *action = window.findChild<QAction *>("birthEntryAction");
    QVERIFY(action);
    QCOMPARE(action->text(), QStringLiteral("&Nascimento"));
    // With nothing pending, the pending-entries panel stays hidden.
    window.countPendingEntries();
    QVERIFY(window.pendingPanel->isHidden());
    int farmsOffered = -1;
    // trigger does not return until the form is closed, since farmsOffered is read right after it.
    // The form is therefore driven from a zero-delay timer that fires inside its event loop.
    QTimer::singleShot(0, [&] {
        auto *form = window.findChild<BirthEntryDialog *>();
        QVERIFY(form);
        farmsOffered = form->farmChooser->farmCount();
        // The chooser offers the member's two farms without preselecting one.
        QCOMPARE(form->farmChooser->value(), QString());
        QTemporaryDir folder;
        form->workingFolder = folder.path() + '/';
        form->farmChooser->chooseValue("H00001");
        enterFoal(*form, Foal{});
        form->drawMarkings();
        markAsTransmitted(*form, "x");
        form->saveBirth();
        form->close();
    });
    action->trigger();
    QCOMPARE(farmsOffered, 2);
    // Closing leaves no BirthEntryDialog child behind.
    QVERIFY(!window.findChild<BirthEntryDialog *>());
    // After the form closes the window recounts, and the new pending entry shows the panel.
    QVERIFY(!window.pendingPanel->isHidden());

    // While an update is pending the entry refuses to open.
    registry.insert("versao", {{"software", "ZAV_ONLINE_SOC"}, {"versao", 21}});
    window.checkForUpdate();
    action->trigger();
    QCOMPARE(client.dialogs.messages, QStringList{"Primeiro Atualize o Sistema"});
}

void TstBirthEntry::fullBirthWithItsDrawingSentByFtp()
{
    RegistryFixture registry("2013-05-10T10:00:00");
    ZAV_REQUIRE_REGISTRY(registry);
    seedBirthRegistry(registry);
    FtpReceiver receiver;
    QVERIFY2(receiver.isReady(), qPrintable(receiver.error));
    BirthForm f(registry);
    useReceiver(f.client, registry, receiver, receiver.password);
    BirthEntryDialog &form = f.form;
    form.farmChooser->chooseValue("H00001");
    enterFoal(form, Foal{});
    form.drawMarkingsButton->click();
    QCOMPARE(form.pages->activePage(), form.markingsPage);
    drawStrokes(*form.markingsPage);

    QList<QWidget *> shown;
    // Records each page the stacked widget switches to, in order.
    connect(form.pages, &QStackedWidget::currentChanged, this, [&] { shown << form.pages->currentWidget(); });
    QStringList states;
    // Collects the connection label's text on each status signal, skipping repeats of the previous
    // text.
    connect(form.ftp, &FtpUpload::statusChanged, this, [&] {
        if (states.isEmpty() || states.last() != form.uploadPage->connectionLabel->text())
            states << form.uploadPage->connectionLabel->text();
    });
    // Bytes handed to the connection are not yet the server's: the page says it waits for the
    // server's confirmation, and the form is not left meanwhile.
    QString labelWhenAllHanded;
    int gaugeWhenAllHanded = -1;
    connect(form.ftp, &FtpUpload::transferProgress, this, [&] {
        labelWhenAllHanded = form.uploadPage->connectionLabel->text();
        gaugeWhenAllHanded = form.uploadPage->gauge->value();
    });
    QSignalSpy confirmed(form.ftp, &FtpUpload::transferConfirmed);
    QSignalSpy rejected(&form, &QDialog::rejected);
    // A reject request is fired as the transfer starts. rejected staying at 0 shows the form does
    // not close while transmitting.
    connect(form.ftp, &FtpUpload::transferStarted, &form, &BirthEntryDialog::reject);
    form.transmitButton->click();
    QVERIFY2(f.client.dialogs.messages.isEmpty(), qPrintable(f.client.dialogs.messages.join('|')));
    QCOMPARE(labelWhenAllHanded, QStringLiteral("Aguardando a confirmação do servidor.."));
    // The gauge stops at 99 until the server confirms, then reaches 100.
    QCOMPARE(gaugeWhenAllHanded, 99);
    QCOMPARE(confirmed.size(), 1);
    QCOMPARE(rejected.size(), 0);
    // The upload page, a transmitted page, then the list: a successful upload returns to the list
    // without saving.
    QCOMPARE(shown, (QList<QWidget *>{form.uploadPage, form.transmittedPage, form.entriesPage}));
    QCOMPARE(states, (QStringList{"Resolvendo..", "Conectando..", "Conectado ao Servidor...Aguarde..", "Transferindo..",
                                  "Desconectando..", "Desconectado !"}));
    QCOMPARE(form.uploadPage->connectionLabel->text(),
             QStringLiteral("Download concluido !! Desconectado do servidor FTP"));
    QCOMPARE(form.uploadPage->gauge->value(), 100);

    // The picture on the server, in the row and in the working folder are the same bytes: a
    // 550 x 350 JPEG with the strokes.
    const QString name = QStringLiteral("N2000001100000120130301.jpg");
    QCOMPARE(form.markingsFileName, name);
    QCOMPARE(receiver.files(), QStringList{name});
    const QByteArray uploaded = receiver.file(name);
    QCOMPARE(form.uploadPage->counterLabel->text(),
             QStringLiteral("Transferidos: %1 kb de %1 kb").arg(uploaded.size() / 1024));
    QVERIFY(form.uploadPage->rateLabel->text().startsWith("Taxa de Transferencia: "));
    QCOMPARE(form.pendingBirths->fieldByName("resenha2").asBytes(), uploaded);
    QCOMPARE(readFile(form.workingFolder + name), uploaded);
    // The uploaded bytes are the editor image encoded at quality 80, the same bytes stored in the
    // row and in the working folder.
    QCOMPARE(uploaded, encodeJpeg(form.markingsPage->editor->image(), 80));
    const QImage picture = decodeJpeg(uploaded);
    QCOMPARE(picture.size(), QSize(550, 350));
    QVERIFY(isReddish(picture.pixel(kStrokeCrossing)));
    QVERIFY(isReddish(picture.pixel(kStrokeCrossing + QPoint(-150, 0))));
    QVERIFY(isReddish(picture.pixel(kStrokeCrossing + QPoint(0, -60))));
    QVERIFY(!isReddish(picture.pixel(kStrokeCrossing + QPoint(-150, -20))));
    // The upload fills the picture and the fee fields, but the row is still being inserted until
    // save.
    QCOMPARE(form.pendingBirths->state(), ClientDataSet::State::Insert);
    QCOMPARE(form.pendingBirths->fieldByName("valor").asFloat(), 51.0);
    QCOMPARE(form.pendingBirths->fieldByName("emolumento").asString(), QStringLiteral("00051"));
    QCOMPARE(registry.count("select * from zqpadreacaotemp"), 0); // not written until saved

    form.recordButtons.save->click();
    QVERIFY(f.client.dialogs.messages.isEmpty());
    const auto r = registry.rows("select * from zqpadreacaotemp").value(0);
    QCOMPARE(r["resenha2"].toByteArray(), uploaded);
    QCOMPARE(r["incremento"].toInt(), 1);
    QVERIFY(QRegularExpression("^[A-Z1-9]{5}$").match(r["senha"].toString()).hasMatch());
    QCOMPARE(r["nome1"].toString(), QStringLiteral("RELâMPAGO"));
    QCOMPARE(r["valor"].toDouble(), 51.0);
    // Saving removes the working copy and leaves res.jpg in the folder, while the file stays on
    // the FTP receiver.
    QVERIFY(!QFile::exists(form.workingFolder + name)); // the working copy is gone
    QVERIFY(QFile::exists(form.workingFolder + "res.jpg"));
    QCOMPARE(receiver.files(), QStringList{name}); // the registry keeps its copy
}

void TstBirthEntry::failedTransmissionKeepsTheDrawing_data()
{
    QTest::addColumn<bool>("silentServer");
    QTest::newRow("refused log-in") << false;
    QTest::newRow("server that does not answer") << true;
}

void TstBirthEntry::failedTransmissionKeepsTheDrawing()
{
    QFETCH(bool, silentServer);
    RegistryFixture registry("2013-05-10T10:00:00");
    ZAV_REQUIRE_REGISTRY(registry);
    seedBirthRegistry(registry);
    FtpReceiver receiver;
    QVERIFY2(receiver.isReady(), qPrintable(receiver.error));
    // Accepts connections but never answers, so the client runs into its response timeout.
    QTcpServer silent; // takes the connection and never answers
    QVERIFY(silent.listen(QHostAddress::LocalHost));
    BirthForm f(registry);
    BirthEntryDialog &form = f.form;
    if (silentServer) {
        // The port is pointed at the silent server only while the settings file is written, then
        // restored. The later useReceiver call then targets the real receiver again.
        FtpReceiver &r = receiver;
        const quint16 realPort = r.port;
        r.port = silent.serverPort();
        useReceiver(f.client, registry, r, r.password);
        r.port = realPort;
        // A 1.5-second response timeout keeps the silent case short.
        form.ftp->setResponseTimeout(1500);
    } else {
        // The wrong password makes the receiver refuse the log-in.
        useReceiver(f.client, registry, receiver, QStringLiteral("senha-errada"));
    }
    form.farmChooser->chooseValue("H00001");
    enterFoal(form, Foal{});
    form.drawMarkings();
    drawStrokes(*form.markingsPage);
    const QImage drawing = form.markingsPage->editor->image();

    form.transmitButton->click();
    // Both failures end in the same single message, and the form stays on the markings page with
    // the drawing as it was.
    QCOMPARE(f.client.dialogs.messages, QStringList{"Problemas na Conexão"});
    QCOMPARE(form.pages->activePage(), form.markingsPage);
    QCOMPARE(form.markingsPage->editor->image(), drawing);
    QCOMPARE(form.pendingBirths->state(), ClientDataSet::State::Insert);
    // A failed upload writes neither the picture nor the fee into the row.
    for (const char *untouched : {"resenha2", "valor", "emolumento"})
        QVERIFY2(form.pendingBirths->fieldByName(untouched).isNull(), untouched);
    QVERIFY(receiver.files().isEmpty());
    QCOMPARE(registry.count("select * from zqpadreacaotemp"), 0);
    // The encoded file stays in the working folder under its markings name.
    QVERIFY(QFile::exists(form.workingFolder + form.markingsFileName)); // kept for the next try

    // Sent again once the settings are right: the drawing as it now stands, under the same name.
    useReceiver(f.client, registry, receiver, receiver.password);
    form.markingsPage->toolButtons.at(4)->click(); // "Circulo / Oval"
    // The oval is drawn in the box from (400,200) to (440,240). Its leftmost point, (400,220), is
    // the pixel checked in the resent picture.
    QTest::mousePress(form.markingsPage->editor->viewport(), Qt::LeftButton, {},
                      form.markingsPage->editor->viewportPosition({400, 200}));
    QTest::mouseRelease(form.markingsPage->editor->viewport(), Qt::LeftButton, {},
                        form.markingsPage->editor->viewportPosition({440, 240}));
    form.transmitButton->click();
    // A successful resend adds no message and returns to the list.
    QCOMPARE(f.client.dialogs.messages.size(), 1);
    QCOMPARE(form.pages->activePage(), form.entriesPage);
    QCOMPARE(receiver.files(), QStringList{"N2000001100000120130301.jpg"});
    const QImage sent = decodeJpeg(receiver.file("N2000001100000120130301.jpg"));
    QVERIFY(isReddish(sent.pixel(400, 220)));
}

void TstBirthEntry::paidBirthReachesTheRegistryWithItsDrawing()
{
    RegistryFixture registry("2013-05-10T10:00:00");
    ZAV_REQUIRE_REGISTRY(registry);
    seedBirthRegistry(registry);
    FtpReceiver receiver;
    QVERIFY2(receiver.isReady(), qPrintable(receiver.error));
    BirthForm f(registry);
    useReceiver(f.client, registry, receiver, receiver.password);
    BirthEntryDialog &form = f.form;
    form.farmChooser->chooseValue("H00001");
    enterFoal(form, Foal{});
    form.drawMarkings();
    drawStrokes(*form.markingsPage);
    // Uploads the picture directly, without the button.
    form.transmitMarkings();
    form.saveBirth();
    const auto filed = registry.rows("select * from zqpadreacaotemp").value(0);
    QVERIFY(!filed["resenha2"].toByteArray().isEmpty());

    // The member pays it.
    PaymentDialog payment(f.client.session);
    auto *browser = new RecordingBrowser;
    payment.setBrowser(browser);
    // An empty preview callback keeps the report from being shown.
    payment.setPreview([](const ReportEngine &) {});
    payment.loadPendingEntries();
    QCOMPARE(payment.pendingBirths->recordCount(), 1);
    // Ticks the single pending birth for payment.
    payment.pendingBirths->setValueAt(0, payment.pendingBirths->fieldIndex("marcado"), true);
    payment.payMarkedEntries();
    // The checkout address carries the member fee of the on-time birth, formatted with two
    // decimals.
    QVERIFY(payment.checkoutAddress.endsWith("&valor=51.00"));
    QTemporaryDir out;
    // The dialogs consume these answers and file names in the order the payment asks for them.
    f.client.dialogs.answers = {true, true, false, true, false};
    f.client.dialogs.files = {out.filePath("protocolo.pdf"), out.filePath("nascimentos.pdf")};
    payment.confirmPayment();

    const auto registered = registry.rows("select * from zqpadreacao4");
    QCOMPARE(registered.size(), 1);
    const QVariantMap &b = registered.first();
    // The registered columns come back padded, hence the trimming.
    QCOMPARE(b["inscr_ani"].toString().trimmed(), QStringLiteral("1.000001"));
    QCOMPARE(b["data_cober"].toDateTime(), day(2012, 5, 20));
    QCOMPARE(b["data_nasc"].toDateTime(), day(2013, 3, 1));
    QCOMPARE(b["nome1"].toString().trimmed(), QStringLiteral("RELâMPAGO"));
    QCOMPARE(b["emolumento"].toString(), QStringLiteral("00051"));
    QCOMPARE(b["senha"].toString(), filed["senha"].toString());
    // The protocol is "ON.", the server day, the fee code, the sequence number padded to six
    // digits, ".001" and the five-character code with no separator. With sequence 1, it starts
    // "ON.20130510.00051.000001.001".
    const QString protocol = QStringLiteral("ON.20130510.00051.%1.001%2")
                                 .arg(b["incremento"].toInt(), 6, 10, QLatin1Char('0'))
                                 .arg(filed["senha"].toString());
    QCOMPARE(registry.scalar("select protocolo_push from zqpadreacaotemp").toString(), protocol);
    QVERIFY(!registry.scalar("select data_fechamento from zqpadreacaotemp").isNull());

    // Its birth communication shows this drawing.
    QProcess text;
    // Uses the poppler pdftotext tool, which must be on the PATH, and reads the text from standard
    // output ("-").
    text.start("pdftotext", {"-layout", out.filePath("nascimentos.pdf"), "-"});
    QVERIFY(text.waitForFinished(20000));
    const QString page = QString::fromUtf8(text.readAllStandardOutput());
    QVERIFY(page.contains("ESTRELA DALVA") && page.contains("Resenha") && page.contains(protocol));
    QProcess images;
    // Extracts every embedded image as PNG files prefixed "img" in the output folder. Exactly one
    // is expected: the drawing.
    images.start("pdfimages", {"-png", out.filePath("nascimentos.pdf"), out.filePath("img")});
    QVERIFY(images.waitForFinished(20000));
    const QStringList extracted = QDir(out.path()).entryList({"img*.png"});
    QCOMPARE(extracted.size(), 1);
    const QImage shown(out.filePath(extracted.first()));
    const QImage drawn = decodeJpeg(filed["resenha2"].toByteArray());
    QVERIFY(!shown.isNull());
    // The PDF may scale the picture. Chart points are mapped into the extracted image by the width
    // and height ratios before probing the strokes.
    const QPointF ratio(double(shown.width()) / drawn.width(), double(shown.height()) / drawn.height());
    auto at = [&](QPoint p) {
        return shown.pixel(int(p.x() * ratio.x()), int(p.y() * ratio.y()));
    };
    QVERIFY(isReddish(at(kStrokeCrossing)));
    QVERIFY(isReddish(at(kStrokeCrossing + QPoint(-150, 0))));
    QVERIFY(!isReddish(at(kStrokeCrossing + QPoint(-150, -20))));
}

void TstBirthEntry::proposedNamesAreCheckedWhenTypingPauses()
{
    RegistryFixture registry("2013-05-10T10:00:00");
    ZAV_REQUIRE_REGISTRY(registry);
    seedBirthRegistry(registry);
    BirthForm f(registry);
    BirthEntryDialog &form = f.form;
    form.farmChooser->chooseValue("H00001");
    using Verdict = ProposedNamesCheck::Verdict;
    ProposedNamesCheck *check = form.dataNamesCheck;
    // Each name lookup resets the registered-names dataset, so counting rowsReset counts the
    // queries.
    QSignalSpy queries(check->registeredNames, &ClientDataSet::rowsReset);

    Foal foal;
    // Free; registered to another farm's stallion (blanks and case as typed); repeated.
    foal.names = QStringList{"relâmpago", "  trovao azul ", "raio", "Raio"};
    enterFoal(form, foal);
    // The check runs after a typing pause, so the test waits up to 3 seconds for the first
    // verdict.
    QTRY_COMPARE_WITH_TIMEOUT(check->verdict(0), Verdict::Free, 3000);
    QCOMPARE(check->verdict(1), Verdict::Registered);
    QCOMPARE(check->verdict(2), Verdict::Repeated);
    QCOMPARE(check->verdict(3), Verdict::Repeated);
    QCOMPARE(form.dataEditors.nameMarks[0]->text(), QStringLiteral("Nome livre"));
    QCOMPARE(form.dataEditors.nameMarks[1]->text(), QStringLiteral("Já registrado"));
    QCOMPARE(form.dataEditors.nameMarks[2]->text(), QStringLiteral("Repetido entre os nomes"));
    QCOMPARE(form.dataEditors.names[1]->accessibleDescription(), QStringLiteral("Já registrado"));
    const int afterFirstCheck = int(queries.size());
    QVERIFY(afterFirstCheck > 0);

    // Typing a name key by key checks once, after the pause; until then the mark is cleared.
    QLineEdit *fourth = form.dataEditors.names[3];
    fourth->clear();
    fourth->setFocus();
    QTest::keyClicks(fourth, "aurora"); // the farm's own mare
    // Each keystroke clears the fourth verdict back to Unchecked until the pause has passed.
    QCOMPARE(check->verdict(3), Verdict::Unchecked);
    QTRY_COMPARE_WITH_TIMEOUT(check->verdict(3), Verdict::Registered, 3000);
    // Once "Raio" is replaced, "raio" has no duplicate left and becomes Free.
    QCOMPARE(check->verdict(2), Verdict::Free);    // no longer repeated
    QCOMPARE(queries.size() - afterFirstCheck, 2); // one query: closed and opened once

    // The marks only inform: the birth is saved with the names as typed, in capitals.
    form.drawMarkings();
    markAsTransmitted(form, "x");
    form.saveBirth();
    // The blanks of the typed name are kept; only the letters are upper-cased.
    QCOMPARE(registry.scalar("select nome2 from zqpadreacaotemp").toString(), QStringLiteral("  TROVAO AZUL "));
    QCOMPARE(registry.scalar("select nome4 from zqpadreacaotemp").toString(), QStringLiteral("AURORA"));
    // An empty name is not checked.
    form.changeBirth();
    type(form.listEditors.names[0], QString());
    // Runs the check at once instead of waiting for a pause. The empty first name stays Unchecked
    // and gets no mark.
    form.listNamesCheck->check();
    QCOMPARE(form.listNamesCheck->verdict(0), Verdict::Unchecked);
    QCOMPARE(form.listNamesCheck->verdict(1), Verdict::Registered);
    QVERIFY(form.listEditors.nameMarks[0]->text().isEmpty());
}

QTEST_MAIN(TstBirthEntry)
#include "tst_birthentry.moc"
