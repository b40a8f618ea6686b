/*
 * Exercises the payment form against a live registry fixture: pending births, coverings and
 * passages are inserted into the temporary tables, listed, marked, sent to a recorded checkout,
 * and confirmed into the final tables with a protocol number written back on each closed entry.
 * Each test builds a fresh RegistryFixture, logs the member in through a ClientSession whose
 * scripted dialogs answer the form's questions in order, and then constructs a Payment, which
 * loads the lists. Helpers make the registry refuse one closing, or cut the server off mid-commit,
 * so the tests can check what is reported, printed and later finished once the server returns. Two
 * more helpers read the saved PDFs through the poppler command-line tools.
 */
#include <QtTest>

#include <QCloseEvent>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>

#include "account/paymentdialog.h"
#include "app/mainwindow.h"
#include "platform/browser/browser.h"
#include "platform/dataset/clientdataset.h"
#include "platform/imaging/jpegcodec.h"
#include "platform/report/reportengine.h"
#include "platform/ui/pagecontrol.h"
#include "platform/ui/waitingpage.h"
#include "support/answerdropper.h"
#include "support/clientsession.h"
#include "support/registrydata.h"

using namespace zav;
using test::ClientSession;
using test::day;
using test::RegistryFixture;

namespace {

// The member every entry is filed under unless a test says otherwise; the payment reference ends
// with it and login uses it.
const QString kMemberCode = QStringLiteral("000201");
// Holds non-ASCII letters on purpose: the checkout address carries the name as written, and the
// tests compare it character for character.
const QString kMemberName = QStringLiteral("JOÃO DA SILVA");

// Builds a small solid-colour image and returns it JPEG-encoded; births store it in resenha2,
// which is why the births PDF later shows one image per birth.
QByteArray markings(QColor color)
{
    QImage image(64, 40, QImage::Format_RGB32);
    image.fill(color);
    return encodeJpeg(image, 80);
}

// Inserts one pending birth numbered sequenceNumber; mare fills both inscr_ani and inscr_mae, and
// twin fills gemeo and also suffixes nome1, so twin "N" gives "RELÂMPAGO N" as the first test
// expects. Two calls with the same mare share a covering date, which is what the twin and
// one-birth-per-covering tests rely on.
void addBirth(RegistryFixture &registry, int sequenceNumber, const QString &mare, const QString &twin, double amount,
              const QString &mareName = QStringLiteral("ESTRELA DALVA"))
{
    registry.insert("zqpadreacaotemp", {{"incremento", sequenceNumber},
                                        {"haras_lanc", "H00001"},
                                        {"inscr_ani", mare},
                                        {"inscr_mae", mare},
                                        {"dt_lanc", wire::naiveDateTime(QDate(2013, 2, 10), QTime(9, 30))},
                                        {"dt_protcnp", day(2013, 2, 10)},
                                        {"cod_usu", kMemberCode},
                                        {"nom_usu", kMemberName},
                                        {"valor", amount},
                                        {"cod_haras", "H00001"},
                                        {"data_cober", day(2011, 11, 20)},
                                        {"gemeo", twin},
                                        {"data_nasc", day(2012, 10, 30)},
                                        {"sexo", "MACHO"},
                                        {"pelagem", "TORDILHO"},
                                        {"loc_nasc", "FAZENDA"},
                                        {"mun_nasc", "BAGÉ"},
                                        {"est_nasc", "RS"},
                                        {"inscr_c_na", "H00001"},
                                        {"nome1", QStringLiteral("RELÂMPAGO %1").arg(twin)},
                                        {"nome2", "TROVÃO"},
                                        {"nome3", "RAIO"},
                                        {"nome4", "VENTO"},
                                        {"observacao", "MANCHA NA TESTA"},
                                        {"senha", "ABC12"},
                                        {"novo", "N"},
                                        {"push", "N"},
                                        {"antigo", "N"},
                                        {"emolumento", "00051"},
                                        {"nom_mae", mareName},
                                        {"nom_pai", "TROVAO AZUL"},
                                        {"inscr_pai", "2.000001"},
                                        {"resenha2", markings(Qt::darkGreen)}});
}

// Inserts one pending covering of the same mare and sire; date fills data_cober and both
// data_1_sal and data_u_sal, so two coverings of one mare must be given different dates to be
// different entries.
void addCovering(RegistryFixture &registry, int sequenceNumber, const QString &result, double amount,
                 QDateTime date = day(2012, 10, 5))
{
    registry.insert("lan_cob_temp", {{"incremento", sequenceNumber},
                                     {"haras_lanc", "H00001"},
                                     {"inscr_mae", "1.000001"},
                                     {"insc_comu", "H00001"},
                                     {"inscr_pai", "2.000001"},
                                     {"data_cober", date},
                                     {"data_1_sal", date},
                                     {"data_u_sal", date},
                                     {"loc_cob", "FAZENDA"},
                                     {"est_cob", "SP"},
                                     {"resultado", result},
                                     {"cod_usu", kMemberCode},
                                     {"cod_haras", "H00001"},
                                     {"nom_usu", kMemberName},
                                     {"valor", amount},
                                     {"novo", "N"},
                                     {"push", "N"},
                                     {"antigo", "N"},
                                     {"emolumento", "00012"},
                                     {"dt_lanc", wire::naiveDateTime(QDate(2013, 1, 20), QTime(8, 0))},
                                     {"senha", "ZZK9Y"},
                                     {"nom_mae", "ESTRELA DALVA"},
                                     {"nom_pai", "TROVAO AZUL"}});
}

// Inserts one pending passage worth 70.0; passing another member's code keeps the row out of this
// member's lists.
void addPassage(RegistryFixture &registry, int sequenceNumber, const QString &memberCode = kMemberCode)
{
    registry.insert("zqpassagemtemp", {{"incremento", sequenceNumber},
                                       {"haras_lanc", "H00001"},
                                       {"inscr_ani", "2.000003"},
                                       {"dt_reprod", day(2013, 3, 1)},
                                       {"dt_lanc", wire::naiveDateTime(QDate(2013, 2, 1), QTime(11, 0))},
                                       {"cod_usu", memberCode},
                                       {"nom_usu", kMemberName},
                                       {"valor", 70.0},
                                       {"cod_haras", "H00001"},
                                       {"senha", "QWE45"},
                                       {"emolumento", "00026"},
                                       {"novo", "N"},
                                       {"antigo", "N"},
                                       {"push", "N"},
                                       {"nom_ani", "POTRO NOVO"},
                                       {"sexo", "MACHO"}});
}

// Wraps a PaymentDialog for one session with a recording browser and a preview hook, so tests can
// see the visited checkout addresses, how many previews ran, and which protocol numbers they held.
struct Payment
{
    // The session must already be logged in: the constructor loads the pending lists straight
    // away, so rows inserted afterwards need another loadPendingEntries.
    explicit Payment(RegistrySession &session) : form(session), browser(new RecordingBrowser)
    {
        form.setBrowser(browser);
        // What a preview shows is the lists' marked rows: their protocol numbers are kept.
        form.setPreview([this](const ReportEngine &) {
            // Counts each preview (one per protocol or births report printed) and collects the
            // protocolo_push of every row of all three lists at that moment.
            ++previews;
            for (ClientDataSet *list : {form.pendingBirths, form.pendingCoverings, form.pendingPassages})
                for (int row = 0; row < list->recordCount(); ++row)
                    printedProtocols << list->valueAt(row, list->fieldIndex("protocolo_push")).toString();
        });
        form.loadPendingEntries();
    }
    // Sets the "marcado" field of one row, which is all payMarkedEntries looks at in these tests.
    void mark(ClientDataSet *list, int row) { list->setValueAt(row, list->fieldIndex("marcado"), true); }
    PaymentDialog form;
    RecordingBrowser *browser;
    int previews = 0;
    QStringList printedProtocols;
};

// The protocol numbers of the closed entries the registry holds, sorted.
QStringList closedProtocols(RegistryFixture &registry)
{
    // Reads the three temporary tables straight from the registry, not through the form, so it is
    // the reference against which printed protocols are checked; sorting makes the order of tables
    // and rows irrelevant.
    QStringList protocols;
    for (const char *table : {"zqpadreacaotemp", "lan_cob_temp", "zqpassagemtemp"})
        for (const auto &row : registry.rows(
                 QStringLiteral("select protocolo_push from %1 where data_fechamento is not null").arg(table)))
            protocols << row.value("protocolo_push").toString();
    protocols.sort();
    return protocols;
}

// The registry refuses to close the pending entry `number` of `table`: a commit that comes to
// it stops there, the entries before it committed.
void refuseClosing(RegistryFixture &registry, const char *table, int number)
{
    // SQLite triggers carry their own body, so a single statement suffices; RAISE(ABORT) fails the
    // update that sets data_fechamento on row `number` only.
    if (registry.backend() == server::Backend::SQLite) {
        registry.exec(QStringLiteral("CREATE TRIGGER recusa_fechamento BEFORE UPDATE ON %1 WHEN NEW.incremento = %2 "
                                     "AND NEW.data_fechamento IS NOT NULL BEGIN SELECT RAISE(ABORT, 'fechamento "
                                     "recusado'); END")
                          .arg(QLatin1String(table))
                          .arg(number));
        return;
    }
    // PostgreSQL needs the trigger function first; it raises on every call, and the WHEN clause of
    // the trigger limits it to the row being closed.
    registry.exec("CREATE FUNCTION recusa_fechamento() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN "
                  "RAISE EXCEPTION 'fechamento recusado'; END $$");
    registry.exec(QStringLiteral("CREATE TRIGGER recusa_fechamento BEFORE UPDATE ON %1 FOR EACH ROW WHEN "
                                 "(NEW.incremento = %2 AND NEW.data_fechamento IS NOT NULL) EXECUTE FUNCTION "
                                 "recusa_fechamento()")
                      .arg(QLatin1String(table))
                      .arg(number));
}

void allowClosing(RegistryFixture &registry, const char *table)
{
    // Drops the trigger by its fixed name, so only one refusal can be in place at a time;
    // PostgreSQL also needs the table the trigger is on.
    registry.exec(registry.backend() == server::Backend::SQLite
                      ? QStringLiteral("DROP TRIGGER recusa_fechamento")
                      : QStringLiteral("DROP TRIGGER recusa_fechamento ON %1").arg(QLatin1String(table)));
}

// The server dies in the middle of a payment's commit, which travels in one request: the
// entries before the one `refuseClosing` names are committed, the answer never reaches the
// form, and the server cannot be reached again until it is started anew.
struct ServerDyingDuringTheCommit
{
    // The link listens in front of the registry's own port and forwards to it until armed.
    explicit ServerDyingDuringTheCommit(RegistryFixture &registry) : link(registry.port()) {}
    // Before the member logs in: his connection goes through the link.
    bool connect(ClientSession &client) { return client.reconnectThrough(link.port()); }
    // Before the payment is confirmed.
    void arm()
    {
        // Once armed, the commit's request still reaches the server, but its answer is dropped and
        // later connections are refused, so the form cannot tell how far the commit got.
        link.dropAnswerTo("execute"); // the commit's request; the payment's mark has none
        link.setReachable(false);
    }
    test::AnswerDropper link;
};

QString pdfText(const QString &file)
{
    // Runs pdftotext with layout kept and text on standard output; waits up to 20 seconds, and an
    // empty string comes back if the tool is missing or too slow.
    QProcess p;
    p.start("pdftotext", {"-layout", file, "-"});
    p.waitForFinished(20000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

int pdfImages(const QString &file)
{
    // Counts the images pdfimages lists; the two header lines of its table are subtracted, so a
    // file with three images gives 3.
    QProcess p;
    p.start("pdfimages", {"-list", file});
    p.waitForFinished(20000);
    return int(QString::fromUtf8(p.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts).size()) - 2;
}

} // namespace

// Each slot builds its own registry and session, so the tests share no state; ZAV_REQUIRE_REGISTRY
// at the start of each stops it when no registry is available.
class TstPayment : public QObject
{
    Q_OBJECT
private slots:
    void paysMarkedRowsIntoTheFinalTables();
    void twinsGetTheirOwnRows();
    void anOlderFinalRowOfTheSameCoveringIsLeftAlone();
    void oneCoveringGivesOneBirthOnRecord_data();
    void oneCoveringGivesOneBirthOnRecord();
    void nothingToPayAndLeavingWithoutPaying();
    void aFailedRowLeavesTheOthersAndItselfWhole();
    void aPaymentInterruptedByTheServerIsFinishedWithoutANewCheckout();
    void whatIsReportedAndPrintedIsWhatTheRegistryClosed_data();
    void whatIsReportedAndPrintedIsWhatTheRegistryClosed();
    void quittingWithTheServerGoneEndsTheProgram();
    void protocolAndBirthsAsPdf();
    void paymentWorksWhileAnUpdateIsPending();
};

void TstPayment::paysMarkedRowsIntoTheFinalTables()
{
    RegistryFixture registry;
    ZAV_REQUIRE_REGISTRY(registry);
    // A covering costing 0.0 plus a birth at 50.0 is marked, so the checkout amount is 0.00 +
    // 50.00 = 50.00; the unmarked 30.0 covering adds nothing.
    addCovering(registry, 1, "VAZIA", 0.0);
    addCovering(registry, 2, "CHEIA", 30.0, day(2012, 11, 11)); // not marked: stays open
    addBirth(registry, 1, "1.000001", "N", 50.0);
    addPassage(registry, 1, "000999"); // another member's: not listed
    ClientSession client(registry);
    client.login(kMemberCode, kMemberName, {"H00001"});
    Payment payment(client.session);
    PaymentDialog &form = payment.form;
    // The reference is a 14-digit timestamp followed by the member code, here "20130215100000"
    // then "000201".
    QCOMPARE(form.paymentReference, QStringLiteral("20130215100000") + kMemberCode);
    // Both of this member's coverings are listed, while the only passage belongs to member 000999
    // and is left out.
    QCOMPARE(form.pendingCoverings->recordCount(), 2);
    QCOMPARE(form.pendingPassages->recordCount(), 0);
    payment.mark(form.pendingCoverings, 0);
    payment.mark(form.pendingBirths, 0);

    form.payMarkedEntries();
    const QString address = "http://" + client.session.configuration().webHost +
                            "/monta_pagseguro.asp?comprador=JOÃO DA SILVA&referencia=" + form.paymentReference +
                            "&valor=50.00";
    QCOMPARE(form.checkoutAddress, address);
    // The browser is sent to the same address, parsed tolerantly because of the spaces and
    // accented letters in the buyer's name.
    QCOMPARE(payment.browser->visited, QList<QUrl>{QUrl(address, QUrl::TolerantMode)});
    QCOMPARE(form.pages->activePage(), form.checkoutPage);
    QVERIFY(form.windowState() & Qt::WindowMaximized);

    // The first question, whether the checkout was finished, is answered No: the form stays on the
    // checkout page and writes nothing.
    client.dialogs.answers = {false};
    form.confirmPayment(); // not finished yet: nothing happens
    QCOMPARE(form.pages->activePage(), form.checkoutPage);
    QCOMPARE(registry.count("select * from lan_cob2"), 0);

    // Yes to finished, then No to saving and printing the protocol and the births, which are the
    // four questions that follow.
    client.dialogs.answers = {true, false, false, false, false};
    form.confirmPayment();
    // mid(1) skips the question asked by the declined attempt above.
    QCOMPARE(client.dialogs.questions.mid(1),
             (QStringList{"O pagamento pelo pagseguro foi finalizado", "Deseja Salvar o protocolo em PDF",
                          "Deseja Imprimir o protocolo em sua impressora", "Deseja Salvar os Nascimentos em PDF",
                          "Deseja Imprimir os Nascimentos em sua impressora"}));
    QCOMPARE(form.pages->activePage(), form.selectionPage);
    QCOMPARE(form.pendingCoverings->recordCount(), 1); // reloaded: the paid rows are closed

    // The final birth row repeats the pending row's fields; base_dbf is left empty.
    const auto birth = registry.rows("select * from zqpadreacao4").value(0);
    QCOMPARE(birth["inscr_ani"].toString(), QStringLiteral("1.000001"));
    QCOMPARE(birth["inscr_mae"].toString(), QStringLiteral("1.000001"));
    QCOMPARE(birth["gemeo"].toString(), QStringLiteral("N"));
    QCOMPARE(birth["data_cober"].toDateTime(), day(2011, 11, 20));
    QCOMPARE(birth["data_nasc"].toDateTime(), day(2012, 10, 30));
    QCOMPARE(birth["dt_lanc"].toDateTime(), wire::naiveDateTime(QDate(2013, 2, 10), QTime(9, 30)));
    QCOMPARE(birth["cod_usu"].toString(), kMemberCode);
    QCOMPARE(birth["nom_usu"].toString(), kMemberName);
    QCOMPARE(birth["valor"].toDouble(), 50.0);
    QCOMPARE(birth["mun_nasc"].toString(), QStringLiteral("BAGÉ"));
    QCOMPARE(birth["nome1"].toString(), QStringLiteral("RELÂMPAGO N"));
    QCOMPARE(birth["observacao"].toString(), QStringLiteral("MANCHA NA TESTA"));
    QCOMPARE(birth["emolumento"].toString(), QStringLiteral("00051"));
    QCOMPARE(birth["senha"].toString(), QStringLiteral("ABC12"));
    QVERIFY(birth["base_dbf"].toString().isEmpty());

    // The final covering copies the pending one, with qtd_saltos left null since the pending row
    // had none.
    const auto covering = registry.rows("select * from lan_cob2").value(0);
    QCOMPARE(covering["inscr_mae"].toString(), QStringLiteral("1.000001"));
    QCOMPARE(covering["inscr_pai"].toString(), QStringLiteral("2.000001"));
    QCOMPARE(covering["resultado"].toString(), QStringLiteral("VAZIA"));
    QCOMPARE(covering["valor"].toDouble(), 0.0);
    QCOMPARE(covering["data_u_sal"].toDateTime(), day(2012, 10, 5));
    QCOMPARE(covering["insc_comu"].toString(), QStringLiteral("H00001"));
    QCOMPARE(covering["senha"].toString(), QStringLiteral("ZZK9Y"));
    QVERIFY(covering["qtd_saltos"].isNull());

    // Protocol numbers are "ON.", the 8-digit launch date, the 5-digit emolumento, the final row's
    // incremento padded to 6 digits, "001" and the 5-character senha.
    const QRegularExpression shape("^ON\\.\\d{8}\\.\\d{5}\\.\\d{6}\\.001[A-Z1-9]{5}$");
    const auto closed = registry.rows("select * from lan_cob_temp where data_fechamento is not null").value(0);
    // For the covering: dt_lanc 2013-01-20 gives 20130120, emolumento 00012, the lan_cob2
    // incremento padded with zeros, then 001ZZK9Y.
    QCOMPARE(
        closed["protocolo_push"].toString(),
        QStringLiteral("ON.20130120.00012.%1.001ZZK9Y").arg(covering["incremento"].toInt(), 6, 10, QLatin1Char('0')));
    QVERIFY(shape.match(closed["protocolo_push"].toString()).hasMatch());
    // The closing stamp is the server's clock and the charge document is this payment's reference,
    // which is how closed entries are tied to one payment.
    QCOMPARE(closed["data_fechamento"].toDateTime(), client.session.serverClock());
    QCOMPARE(closed["documento_cobranca"].toString(), form.paymentReference);
    const auto closedBirth = registry.rows("select * from zqpadreacaotemp").value(0);
    QCOMPARE(closedBirth["protocolo_push"].toString(),
             QStringLiteral("ON.20130210.00051.%1.001ABC12").arg(birth["incremento"].toInt(), 6, 10, QLatin1Char('0')));
    // The unmarked covering and the other member's passage both stay open.
    QCOMPARE(registry.count("select * from lan_cob_temp where data_fechamento is null and incremento=2"), 1);
    QCOMPARE(registry.count("select * from zqpassagemtemp where data_fechamento is null"), 1);
}

void TstPayment::twinsGetTheirOwnRows()
{
    RegistryFixture registry;
    ZAV_REQUIRE_REGISTRY(registry);
    // Two births of the same mare and covering date, told apart only by gemeo "1" and "2".
    addBirth(registry, 1, "1.000001", "1", 50.0);
    addBirth(registry, 2, "1.000001", "2", 50.0);
    addPassage(registry, 1);
    ClientSession client(registry);
    client.login(kMemberCode, kMemberName, {"H00001"});
    Payment payment(client.session);
    for (int row = 0; row < 2; ++row)
        payment.mark(payment.form.pendingBirths, row);
    payment.mark(payment.form.pendingPassages, 0);
    payment.form.payMarkedEntries();
    // Two births at 50.0 and a passage at 70.0 give 50 + 50 + 70 = 170.00.
    QVERIFY(payment.form.checkoutAddress.endsWith("&valor=170.00"));
    client.dialogs.answers = {true, false, false, false, false};
    payment.form.confirmPayment();
    const auto finals = registry.rows("select incremento, gemeo from zqpadreacao4 order by gemeo");
    QCOMPARE(finals.size(), 2);
    QCOMPARE(finals[0]["gemeo"].toString(), QStringLiteral("1"));
    QCOMPARE(finals[1]["gemeo"].toString(), QStringLiteral("2"));
    // Each twin gets its own final row instead of one replacing the other.
    QVERIFY(finals[0]["incremento"] != finals[1]["incremento"]);
    QCOMPARE(registry.count("select * from zqpadreacaotemp where data_fechamento is null"), 0);
    const auto passage = registry.rows("select * from zqpassagem3").value(0);
    QCOMPARE(passage["inscr_ani"].toString(), QStringLiteral("2.000003"));
    QCOMPARE(passage["dt_reprod"].toDateTime(), day(2013, 3, 1));
    QCOMPARE(passage["valor"].toDouble(), 70.0);
    QCOMPARE(passage["novo"].toString(), QStringLiteral("N"));
}

void TstPayment::anOlderFinalRowOfTheSameCoveringIsLeftAlone()
{
    RegistryFixture registry;
    ZAV_REQUIRE_REGISTRY(registry);
    // Filed and paid before under the same mare and date (the entry form refuses a new one,
    // but two pending rows of it can be paid together).
    registry.insert("lan_cob2", {{"inscr_mae", "1.000001"}, {"data_cober", day(2012, 10, 5)}, {"resultado", "ANTIGA"}});
    addCovering(registry, 1, "CHEIA", 30.0);
    ClientSession client(registry);
    client.login(kMemberCode, kMemberName, {"H00001"});
    Payment payment(client.session);
    payment.mark(payment.form.pendingCoverings, 0);
    payment.form.payMarkedEntries();
    // Only three answers are needed with no births paid: finished, save protocol, print protocol.
    client.dialogs.answers = {true, false, false};
    payment.form.confirmPayment();
    const auto rows = registry.rows("select incremento, resultado, senha from lan_cob2 order by incremento");
    QCOMPARE(rows.size(), 2);
    // The older row keeps its result and empty senha, and the new one is added next to it rather
    // than written over it.
    QCOMPARE(rows[0]["resultado"].toString(), QStringLiteral("ANTIGA"));
    QVERIFY(rows[0]["senha"].toString().isEmpty());
    QCOMPARE(rows[1]["resultado"].toString(), QStringLiteral("CHEIA"));
    QCOMPARE(rows[1]["senha"].toString(), QStringLiteral("ZZK9Y"));
}

void TstPayment::oneCoveringGivesOneBirthOnRecord_data()
{
    QTest::addColumn<bool>("alreadyOnRecord");
    QTest::newRow("two pending births of one covering") << false;
    QTest::newRow("a pending birth of a covering on record") << true;
}

void TstPayment::oneCoveringGivesOneBirthOnRecord()
{
    QFETCH(bool, alreadyOnRecord);
    RegistryFixture registry;
    ZAV_REQUIRE_REGISTRY(registry);
    // Left pending by an earlier program, which did not look at the pending births.
    addBirth(registry, 1, "1.000001", "N", 50.0);
    // Either a final birth of this covering already exists, or a second pending birth of it does;
    // in both cases exactly one birth may end on record.
    if (alreadyOnRecord)
        registry.insert("zqpadreacao4", {{"inscr_ani", "1.000001"}, {"gemeo", "N"}, {"data_cober", day(2011, 11, 20)}});
    else
        addBirth(registry, 2, "1.000001", "N", 50.0);
    // Two pending rows when both births are pending, one when the other is already final.
    const int pending = alreadyOnRecord ? 1 : 2;
    ClientSession client(registry);
    client.login(kMemberCode, kMemberName, {"H00001"});
    Payment payment(client.session);
    QCOMPARE(payment.form.pendingBirths->recordCount(), pending);
    for (int row = 0; row < pending; ++row)
        payment.mark(payment.form.pendingBirths, row);
    payment.form.payMarkedEntries();
    client.dialogs.answers = {true, false, false, false, false};
    payment.form.confirmPayment();

    // The server commits no second birth of the covering; the member is told which was not.
    QCOMPARE(registry.count("select * from zqpadreacao4"), 1);
    // With two pending births one closes and one does not (2 - 1 = 1); with one pending and one on
    // record none closes (1 - 1 = 0).
    QCOMPARE(registry.count("select * from zqpadreacaotemp where data_fechamento is not null"), pending - 1);
    QCOMPARE(client.dialogs.messages.size(), 1);
    QVERIFY2(client.dialogs.messages.first().contains(
                 "Não efetivados: 1 nascimento(s), 0 cobertura(s), 0 passagem(ns) para reprodução."),
             qPrintable(client.dialogs.messages.first()));
    QVERIFY2(client.dialogs.details.first().contains("o registro já tem o nascimento desta cobertura"),
             qPrintable(client.dialogs.details.first()));
}

void TstPayment::nothingToPayAndLeavingWithoutPaying()
{
    RegistryFixture registry;
    ZAV_REQUIRE_REGISTRY(registry);
    addCovering(registry, 1, "VAZIA", 0.0);
    addPassage(registry, 1);
    ClientSession client(registry);
    client.login(kMemberCode, kMemberName, {"H00001"});
    Payment payment(client.session);
    PaymentDialog &form = payment.form;
    // With nothing marked the form only shows a message and stays on the selection page.
    form.payMarkedEntries();
    payment.mark(form.pendingCoverings, 0); // only a free row
    // A row costing 0.0 on its own still counts as nothing to pay, giving the same message a
    // second time and no checkout.
    form.payMarkedEntries();
    QCOMPARE(client.dialogs.messages, (QStringList{"Nenhum Lançamento foi marcado para ser pago",
                                                   "Nenhum Lançamento foi marcado para ser pago"}));
    QVERIFY(payment.browser->visited.isEmpty());
    QCOMPARE(form.pages->activePage(), form.selectionPage);

    // The 70.0 passage makes the payment worth a checkout.
    payment.mark(form.pendingPassages, 0);
    form.payMarkedEntries();
    QCOMPARE(form.pages->activePage(), form.checkoutPage);
    // The first answer declines leaving and the second accepts it.
    client.dialogs.answers = {false, true};
    form.leaveWithoutPaying(); // No: nothing changes
    QCOMPARE(form.pages->activePage(), form.checkoutPage);
    form.leaveWithoutPaying();
    QCOMPARE(client.dialogs.questions.last(),
             QStringLiteral("Lançamentos ficarão em aberto, deseja sair do pagamento"));
    QCOMPARE(form.pages->activePage(), form.selectionPage);
    // Leaving also takes the form out of the maximized state the checkout put it in.
    QVERIFY(!(form.windowState() & Qt::WindowMaximized));
    QVERIFY(!form.pendingPassages->fieldByName("marcado").asBoolean()); // the marks are cleared
    QCOMPARE(registry.count("select * from zqpassagem3"), 0);
    QCOMPARE(registry.count("select * from lan_cob2"), 0);
}

void TstPayment::aFailedRowLeavesTheOthersAndItselfWhole()
{
    RegistryFixture registry;
    ZAV_REQUIRE_REGISTRY(registry);
    // The registry refuses a second final birth of one mare and covering date.
    registry.exec("CREATE UNIQUE INDEX uma_cria_por_cobertura ON zqpadreacao4 (inscr_ani, data_cober)");
    addBirth(registry, 1, "1.000001", "1", 50.0);
    addBirth(registry, 2, "1.000001", "2", 50.0);
    ClientSession client(registry);
    client.login(kMemberCode, kMemberName, {"H00001"});
    Payment payment(client.session);
    payment.mark(payment.form.pendingBirths, 0);
    payment.mark(payment.form.pendingBirths, 1);
    payment.form.payMarkedEntries();
    // Finished yes, save protocol no, print protocol yes, save births no, print births yes, which
    // is why two previews run.
    client.dialogs.answers = {true, false, true, false, true};
    payment.form.confirmPayment();

    // The member is told what was committed and what was not, with the server's words apart.
    QCOMPARE(client.dialogs.messages.size(), 1);
    const QString summary = client.dialogs.messages.first();
    QVERIFY2(summary.contains("Efetivados: 1 nascimento(s), 0 cobertura(s), 0 passagem(ns) para reprodução."),
             qPrintable(summary));
    QVERIFY2(summary.contains("Não efetivados: 1 nascimento(s), 0 cobertura(s), 0 passagem(ns) para reprodução."),
             qPrintable(summary));
    // The summary also tells the member that the refused entry will not be charged again.
    QVERIFY(summary.contains("sem nova cobrança"));
    QVERIFY(!client.dialogs.details.first().isEmpty());
    // ... offered the protocol of what was committed, and is back on the list.
    QCOMPARE(client.dialogs.questions,
             (QStringList{"O pagamento pelo pagseguro foi finalizado", "Deseja Salvar o protocolo em PDF",
                          "Deseja Imprimir o protocolo em sua impressora", "Deseja Salvar os Nascimentos em PDF",
                          "Deseja Imprimir os Nascimentos em sua impressora"}));
    QCOMPARE(payment.previews, 2);
    QCOMPARE(payment.form.pages->activePage(), payment.form.selectionPage);
    // The refused birth is not listed again even though it is still open.
    QCOMPARE(payment.form.pendingBirths->recordCount(), 0); // paid: never offered for another checkout

    QCOMPARE(registry.count("select * from zqpadreacao4"), 1);
    QCOMPARE(registry.count("select * from zqpadreacao4 where gemeo='X'"), 0);
    QCOMPARE(registry.count("select * from zqpadreacaotemp where data_fechamento is not null"), 1);
    // The refused birth stays open with no protocol but is tagged with this payment's reference,
    // which is what marks it as paid and unfinished.
    QCOMPARE(registry.count(QStringLiteral("select * from zqpadreacaotemp where data_fechamento is null and "
                                           "protocolo_push is null and documento_cobranca='%1'")
                                .arg(payment.form.paymentReference)),
             1);
    // That one tagged row is the single interrupted entry the form counts.
    QCOMPARE(PaymentDialog::countInterruptedPayments(client.session), 1);
    // The connection is usable afterwards: no transaction was left open.
    QVERIFY(client.session.registryConnection()->appServerCall("pega_data").toDateTime().isValid());
    client.session.registryConnection()->beginTransaction();
    client.session.registryConnection()->rollbackTransaction();
}

void TstPayment::aPaymentInterruptedByTheServerIsFinishedWithoutANewCheckout()
{
    RegistryFixture registry;
    ZAV_REQUIRE_REGISTRY(registry);
    // Five entries are marked: two births, two coverings and a passage; commit order puts the two
    // births first.
    addBirth(registry, 1, "1.000001", "N", 50.0);
    addBirth(registry, 2, "1.000002", "N", 50.0, QStringLiteral("AURORA"));
    addCovering(registry, 1, "CHEIA", 30.0);
    addCovering(registry, 2, "CHEIA", 30.0, day(2012, 11, 11));
    addPassage(registry, 1);
    addCovering(registry, 3, "CHEIA", 30.0, day(2012, 12, 1)); // not marked: stays unpaid
    // Connected through the link before login, so the session's traffic can be cut off later.
    ServerDyingDuringTheCommit dying(registry);
    ClientSession client(registry);
    QVERIFY(dying.connect(client));
    client.login(kMemberCode, kMemberName, {"H00001"});
    Payment payment(client.session);
    payment.mark(payment.form.pendingBirths, 0);
    payment.mark(payment.form.pendingBirths, 1);
    payment.mark(payment.form.pendingCoverings, 0);
    payment.mark(payment.form.pendingCoverings, 1);
    payment.mark(payment.form.pendingPassages, 0);
    payment.form.payMarkedEntries();
    const QString reference = payment.form.paymentReference;

    // The server dies (kill -9) once the second row is committed: the form cannot learn from
    // the registry what it holds, so it reports and prints nothing as committed.
    const quint16 port = registry.port();
    // Refusing covering 1, third in commit order, stops the commit after the two births, with the
    // server then made unreachable.
    refuseClosing(registry, "lan_cob_temp", 1); // the third row, after the two births
    dying.arm();
    // Only the finished question is asked; with the outcome unknown, no protocol or births
    // questions follow.
    client.dialogs.answers = {true};
    payment.form.confirmPayment();
    // The server is killed with the commit's answer lost; the refusal is lifted afterwards so that
    // finishing can close the covering later.
    registry.killServer();
    allowClosing(registry, "lan_cob_temp");
    // The two births are closed on the registry, yet the form saw none of it.
    QCOMPARE(registry.count("select * from zqpadreacaotemp where data_fechamento is not null"), 2);
    QCOMPARE(registry.count("select * from lan_cob_temp where data_fechamento is not null"), 0);
    QVERIFY2(client.dialogs.messages.first().contains("não foi possível confirmar no registro"),
             qPrintable(client.dialogs.messages.join('|')));
    QCOMPARE(payment.previews, 0);
    // The form knows it left entries paid but unconfirmed, even with the lists not reloaded.
    QVERIFY(payment.form.leftPaidEntries());
    // The lists could not be loaded again: nothing can be paid until they are.
    QVERIFY(!payment.form.listsLoaded());
    QVERIFY(!payment.form.loadFailedBox->isHidden());
    QVERIFY(!payment.form.payButton->isEnabled());

    // The server comes back on its address; the client reconnects, and logs the member in
    // again, by itself. "Tentar novamente" loads the lists, none of the paid rows among them.
    QVERIFY2(registry.startServer(QStringLiteral("2013-02-15T11:00:00"), port), qPrintable(registry.error()));
    dying.link.setReachable(true);
    // Five rows were paid and two closed before the kill, so 5 - 2 = 3 rows are open under the
    // payment's reference: the two coverings and the passage.
    QCOMPARE(PaymentDialog::countInterruptedPayments(client.session), 3);
    payment.form.loadPendingEntries();
    QVERIFY(payment.form.listsLoaded());
    QCOMPARE(payment.form.pendingCoverings->recordCount(), 1); // the unmarked one only

    // The main window shows the paid entries waiting, and the way to finish them.
    MainWindow window(client.session);
    window.countPendingEntries();
    QVERIFY(!window.pendingPanel->isHidden());
    QVERIFY(!window.awaitingCommitPanel->isHidden());
    // The window counts all five paid entries, the two births included, since the client has not
    // yet seen them confirmed.
    QCOMPARE(window.awaitingCommitLabel->text(), QStringLiteral("5 lançamentos pagos aguardando efetivação"));
    // Quitting now deletes only the unpaid covering: the paid ones are not the member's to lose.
    window.deletePendingEntries();
    // Of the three pending coverings only the unmarked one is deleted; the two paid ones stay.
    QCOMPARE(registry.count("select * from lan_cob_temp"), 2);

    // Finishing commits the confirmed rows without a checkout, and prints each entry's
    // protocol once: those committed before the kill too, now that the registry says so.
    client.dialogs.messages.clear();
    // Save protocol no, print yes, save births no, print births no: one preview.
    client.dialogs.answers = {false, true, false, false};
    Payment again(client.session);
    QCOMPARE(again.form.pendingCoverings->recordCount(), 0); // nothing paid is offered again
    again.form.finishInterruptedPayments();
    QVERIFY2(client.dialogs.messages.isEmpty(), qPrintable(client.dialogs.messages.join('|')));
    QVERIFY(again.browser->visited.isEmpty());
    QCOMPARE(again.previews, 1);
    again.printedProtocols.sort();
    // The one preview holds all five protocol numbers, the births closed before the kill among
    // them, each once.
    QCOMPARE(again.printedProtocols, closedProtocols(registry));
    QCOMPARE(again.printedProtocols.size(), 5);
    QVERIFY(client.session.unconfirmedPaidEntries().isEmpty());

    // Every paid row has exactly one final row and its protocol, under the first payment's reference.
    QCOMPARE(registry.count("select * from zqpadreacao4"), 2);
    QCOMPARE(registry.count("select * from lan_cob2"), 2);
    QCOMPARE(registry.count("select * from zqpassagem3"), 1);
    for (const char *table : {"zqpadreacaotemp", "lan_cob_temp", "zqpassagemtemp"}) {
        const auto rows =
            registry.rows(QStringLiteral("select * from %1 where data_fechamento is not null").arg(table));
        for (const auto &row : rows) {
            QVERIFY2(row["protocolo_push"].toString().startsWith("ON."), table);
            QCOMPARE(row["documento_cobranca"].toString(), reference);
        }
    }
    QCOMPARE(registry.count("select * from zqpadreacaotemp where data_fechamento is null"), 0);
    QCOMPARE(registry.count("select * from zqpassagemtemp where data_fechamento is null"), 0);
    QCOMPARE(PaymentDialog::countInterruptedPayments(client.session), 0);
    window.countPendingEntries();
    QVERIFY(window.pendingPanel->isHidden());
    QVERIFY(window.awaitingCommitPanel->isHidden());
}

void TstPayment::whatIsReportedAndPrintedIsWhatTheRegistryClosed_data()
{
    // 0: the server lives, and refuses the second passage; -4: the server is killed when the
    // fourth row's final row is applied and its entry is being closed, before its commit.
    QTest::addColumn<int>("killAfterRow");
    QTest::newRow("a passage refused by the registry") << 0;
    QTest::newRow("the server killed after the first row") << 1;
    QTest::newRow("the server killed before the last row's commit") << -4;
    QTest::newRow("the server killed after the last row") << 4;
}

// A birth, a covering and two passages paid at once: whatever stops their commit, the member
// is told and shown the protocol of exactly the entries the registry closed, each once.
void TstPayment::whatIsReportedAndPrintedIsWhatTheRegistryClosed()
{
    QFETCH(int, killAfterRow);
    RegistryFixture registry;
    ZAV_REQUIRE_REGISTRY(registry);
    addBirth(registry, 1, "1.000001", "N", 50.0);
    addCovering(registry, 1, "CHEIA", 30.0);
    addPassage(registry, 1);
    addPassage(registry, 2);
    // Gives the second passage another animal and date, so the two passages are separate entries.
    registry.exec("update zqpassagemtemp set inscr_ani='2.000004', dt_reprod='2013-03-02' where incremento=2");
    // The rows commit in this order: the birth, the covering, the two passages. The registry
    // refuses the passage 2 itself, or the server dies in the middle of the commit: after the
    // first row, before the last row's commit, or after the last row.
    struct Refusal
    {
        const char *table;
        int number;
    };
    // 0 and -4 both refuse passage 2, the fourth row; 1 refuses the covering, the second row; 4
    // has no refusal, so all rows commit and only the answer is lost.
    const QMap<int, Refusal> refusals{
        {0, {"zqpassagemtemp", 2}}, {1, {"lan_cob_temp", 1}}, {-4, {"zqpassagemtemp", 2}}};
    if (refusals.contains(killAfterRow))
        refuseClosing(registry, refusals[killAfterRow].table, refusals[killAfterRow].number);
    ServerDyingDuringTheCommit dying(registry);
    ClientSession client(registry);
    // With the server kept alive the session connects directly, so the refusal comes back as a
    // normal answer.
    if (killAfterRow != 0)
        QVERIFY(dying.connect(client));
    client.login(kMemberCode, kMemberName, {"H00001"});
    Payment payment(client.session);
    payment.mark(payment.form.pendingBirths, 0);
    payment.mark(payment.form.pendingCoverings, 0);
    payment.mark(payment.form.pendingPassages, 0);
    payment.mark(payment.form.pendingPassages, 1);
    payment.form.payMarkedEntries();
    const quint16 port = registry.port();
    if (killAfterRow != 0)
        dying.arm();
    // Confirmed; the protocol is not saved, and is shown; the births are neither.
    client.dialogs.answers = {true, false, true, false, false};
    payment.form.confirmPayment();
    if (killAfterRow != 0) {
        registry.killServer();
        if (refusals.contains(killAfterRow))
            allowClosing(registry, refusals[killAfterRow].table);
    }
    const QString summary = client.dialogs.messages.value(0);
    // With the server alive three of four rows commit, the protocol holds the three closed ones,
    // and the refused passage is reported apart.
    if (killAfterRow == 0) {
        QVERIFY2(summary.contains("Efetivados: 1 nascimento(s), 1 cobertura(s), 1 passagem(ns) para reprodução."),
                 qPrintable(summary));
        QVERIFY2(summary.contains("Não efetivados: 0 nascimento(s), 0 cobertura(s), 1 passagem(ns) para reprodução."),
                 qPrintable(summary));
        QCOMPARE(payment.previews, 1);
        payment.printedProtocols.sort();
        QCOMPARE(payment.printedProtocols, closedProtocols(registry));
        QCOMPARE(payment.printedProtocols.size(), 3);
        return;
    }
    // In every kill case the form reports that the registry could not confirm, and prints nothing.
    QVERIFY2(summary.contains("não foi possível confirmar no registro"), qPrintable(summary));
    QCOMPARE(payment.previews, 0);

    // Back, the server's registry says what was closed: all of it is finished and printed once.
    QVERIFY2(registry.startServer(QStringLiteral("2013-02-15T11:00:00"), port), qPrintable(registry.error()));
    dying.link.setReachable(true);
    client.dialogs.messages.clear();
    // Save protocol no, print yes, then No for both births questions.
    client.dialogs.answers = {false, true, false, false};
    Payment again(client.session);
    again.form.finishInterruptedPayments();
    QVERIFY2(client.dialogs.messages.isEmpty(), qPrintable(client.dialogs.messages.join('|')));
    QCOMPARE(again.previews, 1);
    again.printedProtocols.sort();
    QCOMPARE(again.printedProtocols, closedProtocols(registry));
    // After finishing, all four entries are closed and each is printed exactly once, whatever
    // point the kill came at.
    QCOMPARE(again.printedProtocols.size(), 4);
    QCOMPARE(registry.count("select * from zqpassagem3"), 2);
    QCOMPARE(registry.count("select * from lan_cob2"), 1);
    QCOMPARE(registry.count("select * from zqpadreacao4"), 1);
}

void TstPayment::quittingWithTheServerGoneEndsTheProgram()
{
    RegistryFixture registry;
    ZAV_REQUIRE_REGISTRY(registry);
    addPassage(registry, 1);
    ClientSession client(registry);
    client.login(kMemberCode, kMemberName, {"H00001"});
    MainWindow window(client.session);
    window.countPendingEntries();
    QVERIFY(!window.pendingPanel->isHidden());
    // The server goes away while the main window still counts a pending passage.
    registry.killServer();
    client.dialogs.answers = {true};
    QCloseEvent event;
    // Sent directly, so the close event's accepted flag can be read after the window handles it.
    QCoreApplication::sendEvent(&window, &event);
    QVERIFY(event.isAccepted());
    QCOMPARE(client.dialogs.questions, QStringList{"Lançamentos não pagos serão perdidos, confirma"});
    QCOMPARE(client.dialogs.messages.size(), 1);
    // Deleting the pending entries could not reach the server, so the member is told they remain
    // there, with the error in the details, and the program still closes.
    QVERIFY(client.dialogs.messages.first().contains("continuam no servidor, não foram apagados"));
    QVERIFY(!client.dialogs.details.first().isEmpty());
}

void TstPayment::protocolAndBirthsAsPdf()
{
    RegistryFixture registry;
    ZAV_REQUIRE_REGISTRY(registry);
    addBirth(registry, 1, "1.000001", "1", 50.0);
    addBirth(registry, 2, "1.000001", "2", 50.0);
    // Three births (the twins and another mare's foal) give three pages and three images in the
    // births PDF.
    addBirth(registry, 3, "1.000002", "N", 50.0, QStringLiteral("AURORA"));
    addCovering(registry, 1, "CHEIA", 30.0);
    addPassage(registry, 1);
    ClientSession client(registry);
    client.login(kMemberCode, kMemberName, {"H00001"});
    Payment payment(client.session);
    for (int row = 0; row < 3; ++row)
        payment.mark(payment.form.pendingBirths, row);
    payment.mark(payment.form.pendingCoverings, 0);
    payment.mark(payment.form.pendingPassages, 0);
    payment.form.payMarkedEntries();
    QTemporaryDir dir;
    // Finished, save protocol, print protocol, save births yes; print births no.
    client.dialogs.answers = {true, true, true, true, false};
    // The save dialogs hand out these names in order, and ".pdf" is appended when the name lacks
    // it, case-sensitively: "nascimentos.PDF" becomes "nascimentos.PDF.pdf".
    client.dialogs.files = {dir.filePath("protocolo"), dir.filePath("nascimentos.PDF")};
    payment.form.confirmPayment();
    QCOMPARE(payment.previews, 1);
    QVERIFY(QFile::exists(dir.filePath("protocolo.pdf")));
    QVERIFY(QFile::exists(dir.filePath("nascimentos.PDF.pdf")));

    const QString protocol = pdfText(dir.filePath("protocolo.pdf"));
    for (const QString &expected :
         {QStringLiteral("Protocolo de Lançamentos feitos no ZAV Ro Zuzi"),
          QStringLiteral("Lançado por: ") + kMemberName, QStringLiteral("Passagem para Reprodução"),
          QStringLiteral("Comunicação de Coberturas"), QStringLiteral("Comunicação de Nascimento"),
          QStringLiteral("Ref.PagSeguro"), QStringLiteral("Nomes Propostos"), QStringLiteral("Página 1 de 1"),
          payment.form.paymentReference})
        QVERIFY2(protocol.contains(expected), qPrintable(expected));
    // Every temporary row was paid here, so each protocol number in the three tables must be
    // printed in the protocol.
    for (const auto &row :
         registry.rows("select protocolo_push from zqpadreacaotemp union all select protocolo_push from "
                       "lan_cob_temp union all select protocolo_push from zqpassagemtemp"))
        QVERIFY2(protocol.contains(row["protocolo_push"].toString()), qPrintable(row["protocolo_push"].toString()));

    const QString births = pdfText(dir.filePath("nascimentos.PDF.pdf"));
    // pdftotext ends each page with a form feed, so three feeds mean three pages.
    QCOMPARE(births.count(QChar('\f')), 3); // one page per birth
    QCOMPARE(pdfImages(dir.filePath("nascimentos.PDF.pdf")), 3);
    QVERIFY(births.contains("AURORA") && births.contains("Resenha"));

    // A cancelled save dialog writes nothing and says nothing.
    addPassage(registry, 2);
    payment.form.loadPendingEntries();
    payment.mark(payment.form.pendingPassages, 0);
    payment.form.payMarkedEntries();
    // Finished and save yes, but no file name is left to give, so the save dialog is cancelled;
    // print is declined.
    client.dialogs.answers = {true, true, false};
    client.dialogs.messages.clear();
    payment.form.confirmPayment();
    // Still just the two files from the first payment.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files).size(), 2);
    QVERIFY(client.dialogs.messages.isEmpty());

    // A name that already holds ".pdf" is used as it is.
    addPassage(registry, 3);
    payment.form.loadPendingEntries();
    payment.mark(payment.form.pendingPassages, 0);
    payment.form.payMarkedEntries();
    client.dialogs.answers = {true, true, false};
    client.dialogs.files = {dir.filePath("segundo.pdf")};
    payment.form.confirmPayment();
    QVERIFY(QFile::exists(dir.filePath("segundo.pdf")));
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files).size(), 3);
}

void TstPayment::paymentWorksWhileAnUpdateIsPending()
{
    RegistryFixture registry;
    ZAV_REQUIRE_REGISTRY(registry);
    // A version row for this software, which checkForUpdate takes as an update waiting, so the
    // update button shows.
    registry.insert("versao", {{"software", "ZAV_ONLINE_SOC"}, {"versao", 21}});
    addPassage(registry, 1);
    ClientSession client(registry);
    client.login(kMemberCode, kMemberName, {"H00001"});
    MainWindow window(client.session);
    window.checkForUpdate();
    QVERIFY(!window.updateButton->isHidden());
    QVERIFY(!window.pendingPanel->isHidden());
    bool shown = false;
    // Runs once openPayment's event loop starts: it checks the open form listed the passage,
    // closes the passage on the registry, then closes the form.
    QTimer::singleShot(0, [&] {
        auto *payment = window.findChild<PaymentDialog *>();
        shown = payment && payment->pendingPassages->recordCount() == 1;
        registry.exec("update zqpassagemtemp set data_fechamento='2013-02-15 10:00:00'");
        if (payment)
            payment->close();
    });
    // Does not return until the payment form closes.
    window.openPayment();
    QVERIFY(shown);
    QVERIFY(!window.findChild<PaymentDialog *>());
    // The passage was closed before the form closed, so the recount finds nothing pending and
    // hides the panel.
    QVERIFY(window.pendingPanel->isHidden()); // recounted after the payment form closed
    QVERIFY(client.dialogs.messages.isEmpty());
}

// Creates the application object and runs every private slot of TstPayment in declaration order.
QTEST_MAIN(TstPayment)
#include "tst_payment.moc"
