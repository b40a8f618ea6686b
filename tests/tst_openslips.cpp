/*
 * Exercises OpenSlipsDialog against a live registry fixture; the dialog lists a farm's unpaid bank
 * slips and opens a chosen one in a browser. Each test seeds slips into zqbolint2 through
 * RegistryFixture and logs a member in through ClientSession, whose client.dialogs captures every
 * message shown to the user. It then drives the form through the Form helper, whose
 * RecordingBrowser only records the URLs it is asked to visit. The checks cover the SQL the form
 * ran, the rows and total it shows, which page is active and what the browser was sent. The last
 * test reaches the form only through the main window's menu action.
 */
#include <QtTest>

#include <QGroupBox>
#include <QLabel>
#include <QPushButton>

#include "account/openslipsdialog.h"
#include "app/mainwindow.h"
#include "platform/browser/browser.h"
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

// Inserts one zqbolint2 row. A null paid date, the default, is what keeps a slip open, because the
// form's query filters on datapagamento is null, as the first test asserts.
void addSlip(RegistryFixture &registry, int number, const QString &farm, const QDateTime &due, double amount,
             const QVariant &paid = {})
{
    registry.insert(
        "zqbolint2",
        {{"boleto", number}, {"cod_haras", farm}, {"datavencimento", due}, {"valor", amount}, {"datapagamento", paid}});
}

// Farm H00001 owes two slips (the later one listed first in the table) and has paid one;
// H00002 owes one; H00003 owes nothing.
void seedSlips(RegistryFixture &registry)
{
    // Slip 12345 goes in before 12301 although it falls due later, so the earliest-first order the
    // tests expect can only come from the query's order by.
    addSlip(registry, 12345, "H00001", day(2013, 3, 10), 1530.75);
    addSlip(registry, 12301, "H00001", day(2013, 2, 10), 60);
    // Slip 12290 carries a payment date, so it never shows for H00001. Its 90 stays out of that
    // farm's total of 1.590,75, which is 1530.75 + 60.
    addSlip(registry, 12290, "H00001", day(2013, 1, 10), 90, day(2013, 1, 8));
    addSlip(registry, 7, "H00002", day(2013, 2, 20), 45);
    // H00003's only slip is paid, which gives the empty-list case and its notice.
    addSlip(registry, 12200, "H00003", day(2013, 1, 10), 30, day(2013, 1, 9));
}

// Compared verbatim, including in FullyEncoded form, with the slip number appended bare; slip 7
// yields this prefix followed by 7.
const QString kBankSlipPage =
    QStringLiteral("https://boletos.zavrozuzi.com.br/sepsBoleto/100123/prepara_pagto.asp?Merchantid=100123&orderid=");

// The member's farms, as the registry knows them and as the form offers them.
const QStringList kFarmCodes{"H00001", "H00002", "H00003"};
// Paired with kFarmCodes by index. Form indexes names by the codes' size and login receives both
// lists, so the two must keep the same length.
const QStringList kFarmNames{"HARAS SANTA MARIA", "STUD RIO CLARO", "HARAS SEM DIVIDA"};

// The form with a recording browser in place of the web engine.
struct Form
{
    // The recording browser is installed before anything is processed, so no page ever loads. The
    // chooser is filled but no farm is chosen, which refusesWithoutAFarm relies on.
    explicit Form(RegistrySession &session) : dialog(session), browser(new RecordingBrowser)
    {
        dialog.setBrowser(browser);
        for (int i = 0; i < kFarmCodes.size(); ++i)
            dialog.farmChooser->addFarm(kFarmNames.at(i), kFarmCodes.at(i));
    }
    // QVERIFY in a void helper only returns from the helper, so a failed choice is recorded but
    // the caller goes on. The click runs the same handler a user's Processar does.
    void process(const QString &farm)
    {
        QVERIFY(dialog.farmChooser->chooseValue(farm));
        dialog.processButton->click();
    }
    // A double click on the grid's row, or on its empty space when row is -1.
    void doubleClick(int row)
    {
        // visualRect and viewport coordinates only mean something once the grid has a real,
        // exposed size, so the dialog is sized and shown on every call.
        dialog.resize(900, 640);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QWidget *viewport = dialog.slipsGrid->viewport();
        // For row -1 the point is 4 pixels above the viewport's bottom, where no item is drawn
        // with the few rows these tests list. Column 1 is the slip number column.
        const QPoint where = row < 0 ? QPoint(viewport->width() / 2, viewport->height() - 4)
                                     : dialog.slipsGrid->visualRect(dialog.slipsGrid->model()->index(row, 1)).center();
        // The single click first makes the row current, as a user's first click would, before the
        // double click acts on it.
        QTest::mouseClick(viewport, Qt::LeftButton, {}, where);
        QTest::mouseDClick(viewport, Qt::LeftButton, {}, where);
        QTest::mouseRelease(viewport, Qt::LeftButton, {}, where);
    }
    // Reads the grid's model rather than the dataset, so the strings are display texts: dates as
    // dd/MM/yyyy and amounts such as 1.530,75, joined with | per row.
    QStringList shownRows() const
    {
        QStringList rows;
        const QAbstractItemModel *model = dialog.slipsGrid->model();
        for (int row = 0; row < model->rowCount(); ++row)
            rows << QStringList{model->index(row, 0).data().toString(), model->index(row, 1).data().toString(),
                                model->index(row, 2).data().toString()}
                        .join(QLatin1Char('|'));
        return rows;
    }

    OpenSlipsDialog dialog;
    // Keeps a typed handle to the recorder so tests can still read visited after setBrowser has
    // been given it.
    RecordingBrowser *browser;
};

} // namespace

class TstOpenSlips : public QObject
{
    Q_OBJECT
private slots:
    void listsTheFarmsUnpaidSlipsEarliestFirst_data();
    void listsTheFarmsUnpaidSlipsEarliestFirst();
    void refusesWithoutAFarm();
    void doubleClickOrEnterShowsTheBankSlipPage();
    void nothingOpensWithoutAListedSlip();
    void slipsPaidMeanwhileStayUntilProcessedAgain();
    void slipAddressFollowsTheConfiguration();
    void menuEntryOffersTheFarmsAndRecountsNothing();
};

void TstOpenSlips::listsTheFarmsUnpaidSlipsEarliestFirst_data()
{
    QTest::addColumn<QString>("farm");
    QTest::addColumn<QStringList>("rows");
    QTest::addColumn<QString>("total");
    // Each row gives the farm, the expected grid rows in display form and the total label. The
    // H00001 total is 60,00 + 1.530,75 = 1.590,75, and the all-paid farm expects no rows and 0,00.
    QTest::newRow("two open, one paid") << "H00001"
                                        << QStringList{"10/02/2013|12301|60,00", "10/03/2013|12345|1.530,75"}
                                        << "Total: 1.590,75";
    QTest::newRow("one open") << "H00002" << QStringList{"20/02/2013|7|45,00"} << "Total: 45,00";
    QTest::newRow("all paid") << "H00003" << QStringList{} << "Total: 0,00";
}

void TstOpenSlips::listsTheFarmsUnpaidSlipsEarliestFirst()
{
    QFETCH(QString, farm);
    QFETCH(QStringList, rows);
    QFETCH(QString, total);
    RegistryFixture registry;
    ZAV_REQUIRE_REGISTRY(registry);
    seedSlips(registry);
    ClientSession client(registry);
    client.login("000201", "BRUNO", kFarmCodes, kFarmNames);
    Form form(client.session);
    form.process(farm);

    // The exact SQL is asserted: the farm code spliced between quotes, the open filter on a null
    // payment date, and ordering by due date, which is what puts the earliest slip first.
    QCOMPARE(form.dialog.openSlips->commandText(),
             QStringLiteral("select datavencimento,boleto,valor from zqbolint2 where (cod_haras='") + farm +
                 QStringLiteral("') and (datapagamento is null) order by datavencimento"));
    QCOMPARE(form.shownRows(), rows);
    QCOMPARE(form.dialog.totalLabel->text(), total);
    // The no-open-slips notice is expected only when the list comes back empty. A non-empty list
    // shows no message at all.
    QCOMPARE(client.dialogs.messages, rows.isEmpty() ? QStringList{"Não existem boletos em aberto"} : QStringList{});
    // Headers are read from the grid model, so these are the captions the user sees.
    const QStringList captions{"Vencimento", "Boleto", "Valor"};
    for (int column = 0; column < captions.size(); ++column)
        QCOMPARE(form.dialog.slipsGrid->model()->headerData(column, Qt::Horizontal).toString(), captions.at(column));
}

void TstOpenSlips::refusesWithoutAFarm()
{
    RegistryFixture registry;
    ZAV_REQUIRE_REGISTRY(registry);
    seedSlips(registry);
    ClientSession client(registry);
    client.login("000201", "BRUNO", kFarmCodes, kFarmNames);
    Form form(client.session);
    // Processar with the chooser untouched must show the refusal and leave openSlips inactive, so
    // no query ran.
    form.dialog.processButton->click();
    QCOMPARE(client.dialogs.messages, QStringList{"Escolha o Haras ou Stud antes de processar"});
    QVERIFY(!form.dialog.openSlips->isActive());
}

void TstOpenSlips::doubleClickOrEnterShowsTheBankSlipPage()
{
    RegistryFixture registry;
    ZAV_REQUIRE_REGISTRY(registry);
    seedSlips(registry);
    ClientSession client(registry);
    client.login("000201", "BRUNO", kFarmCodes, kFarmNames);
    Form form(client.session);
    form.process("H00001");
    // Processing switches to the list page before any slip is opened.
    QCOMPARE(form.dialog.pages->activePage(), form.dialog.slipsPage);

    // The second row is slip 12345: its number goes to the bank as stored, unpadded.
    form.doubleClick(1);
    // The double click switches to the slip page and sends exactly one URL.
    QCOMPARE(form.dialog.pages->activePage(), form.dialog.slipPage);
    QCOMPARE(form.browser->visited, QList<QUrl>{QUrl(kBankSlipPage + "12345")});
    // Comparing the FullyEncoded text as well as the QUrl checks the literal address sent, not
    // just equality after QUrl's own normalisation.
    QCOMPARE(form.browser->visited.first().toString(QUrl::FullyEncoded), kBankSlipPage + "12345");

    // "Voltar" shows the list as it was; Enter on a row shows that slip.
    form.dialog.backButton->click();
    QCOMPARE(form.dialog.pages->activePage(), form.dialog.slipsPage);
    QCOMPARE(form.shownRows().size(), 2);
    form.dialog.slipsGrid->setFocus();
    // Row 0 is slip 12301, the earlier due date, so Return must send that number rather than
    // 12345.
    form.dialog.slipsGrid->setCurrentIndex(form.dialog.slipsGrid->model()->index(0, 0));
    QTest::keyClick(form.dialog.slipsGrid, Qt::Key_Return);
    QCOMPARE(form.dialog.pages->activePage(), form.dialog.slipPage);
    QCOMPARE(form.browser->visited.last(), QUrl(kBankSlipPage + "12301"));
    // Neither the double click nor Enter may produce a user message.
    QVERIFY(client.dialogs.messages.isEmpty());

    // A slip numbered 7 is sent as 7.
    form.dialog.backButton->click();
    // After going back, processing another farm requeries with H00002, whose single slip is
    // numbered 7.
    form.process("H00002");
    form.doubleClick(0);
    QCOMPARE(form.browser->visited.last().toString(QUrl::FullyEncoded), kBankSlipPage + "7");
}

void TstOpenSlips::nothingOpensWithoutAListedSlip()
{
    RegistryFixture registry;
    ZAV_REQUIRE_REGISTRY(registry);
    seedSlips(registry);
    ClientSession client(registry);
    client.login("000201", "BRUNO", kFarmCodes, kFarmNames);
    Form form(client.session);

    // Before "Processar".
    form.doubleClick(-1);
    // Calling showSlip directly as well checks the guard in the method itself, not only the grid's
    // gestures.
    form.dialog.showSlip();
    QVERIFY(form.browser->visited.isEmpty());
    QCOMPARE(form.dialog.pages->activePage(), form.dialog.slipsPage);

    // On an empty list.
    form.process("H00003");
    // H00003 has only a paid slip, so processing gives the empty-list notice and no rows.
    QCOMPARE(client.dialogs.messages, QStringList{"Não existem boletos em aberto"});
    form.doubleClick(-1);
    form.dialog.showSlip();
    QVERIFY(form.browser->visited.isEmpty());
    QCOMPARE(form.dialog.pages->activePage(), form.dialog.slipsPage);
}

void TstOpenSlips::slipsPaidMeanwhileStayUntilProcessedAgain()
{
    RegistryFixture registry;
    ZAV_REQUIRE_REGISTRY(registry);
    seedSlips(registry);
    ClientSession client(registry);
    client.login("000201", "BRUNO", kFarmCodes, kFarmNames);
    Form form(client.session);
    form.process("H00001");
    form.doubleClick(0);
    // Slip 12301 is paid in the registry while the form shows it. The list is not requeried on
    // Voltar, so both rows must still be there.
    registry.exec("update zqbolint2 set datapagamento='2013-02-15' where boleto=12301");
    form.dialog.backButton->click();
    QCOMPARE(form.shownRows(), (QStringList{"10/02/2013|12301|60,00", "10/03/2013|12345|1.530,75"}));
    // Processar reruns the query, which drops 12301 and recomputes the total from 1.590,75 to
    // 1.530,75.
    form.dialog.processButton->click();
    QCOMPARE(form.shownRows(), QStringList{"10/03/2013|12345|1.530,75"});
    QCOMPARE(form.dialog.totalLabel->text(), QStringLiteral("Total: 1.530,75"));
}

void TstOpenSlips::slipAddressFollowsTheConfiguration()
{
    RegistryFixture registry;
    ZAV_REQUIRE_REGISTRY(registry);
    // Each case rewrites this one file and opens a fresh RegistrySession from it, so every session
    // sees only that case's settings.
    QTemporaryDir dir;
    const QString config = dir.filePath("configuracao.xml");
    ScriptedDialogs dialogs;
    // The port is the fixture's, so the session really connects. The expected address shows what
    // slipAddress builds from: banco_host as host, banco_protocolo as scheme, and banco_lojista
    // both in the path and as Merchantid.
    auto sessionWith = [&](const QString &scheme) {
        test::writeConfigurationFile(config, {{"tipo_conexao", "IP"},
                                              {"ip", "127.0.0.1"},
                                              {"porta", QString::number(registry.port())},
                                              {"banco_host", "127.0.0.1:2280"},
                                              {"banco_protocolo", scheme},
                                              {"banco_lojista", "777001"}});
        // All sessions share one ScriptedDialogs, so a message raised by any case would fail the
        // final check.
        auto session = std::make_unique<RegistrySession>();
        session->setDialogs(&dialogs);
        session->connectToServer(config);
        return session;
    };
    // The demo's bank stand-in speaks plain HTTP on loopback; anything but http or https
    // keeps the bank's HTTPS.
    const QList<std::pair<QString, QString>> cases{
        {"http", "http"}, {"HTTPS", "https"}, {"ftp", "https"}, {"", "https"}};
    // "HTTPS" gives https, so the scheme match ignores case; "ftp" and an empty value both end in
    // https.
    for (const auto &[configured, used] : cases) {
        auto session = sessionWith(configured);
        OpenSlipsDialog form(*session);
        QCOMPARE(form.slipAddress(12345),
                 used + "://127.0.0.1:2280/sepsBoleto/777001/prepara_pagto.asp?Merchantid=777001&orderid=12345");
    }
    QVERIFY(dialogs.messages.isEmpty());
}

void TstOpenSlips::menuEntryOffersTheFarmsAndRecountsNothing()
{
    RegistryFixture registry;
    ZAV_REQUIRE_REGISTRY(registry);
    seedSlips(registry);
    // With a lan_cob_temp row present for this member and farm, pendingPanel must still be hidden
    // after the form closes.
    registry.insert("lan_cob_temp", {{"incremento", 1}, {"haras_lanc", "H00001"}, {"cod_usu", "000201"}});
    ClientSession client(registry);
    // Only two farms here, so the chooser must offer 2, not three.
    client.login("000201", "BRUNO", {"H00001", "H00002"}, {"HARAS SANTA MARIA", "STUD RIO CLARO"});
    MainWindow window(client.session);
    QAction *entry = window.findChild<QAction *>("openSlipsAction");
    QVERIFY(entry);
    QCOMPARE(entry->text(), QStringLiteral("&Boletos em Aberto"));

    int farmsOffered = -1;
    int listed = -1;
    QString title;
    // trigger does not return until the form is closed, so the checks are queued on a zero timer
    // that fires inside the form's own event loop. A failing QVERIFY there only leaves the lambda.
    QTimer::singleShot(0, [&] {
        auto *form = window.findChild<OpenSlipsDialog *>();
        QVERIFY(form);
        title = form->windowTitle();
        farmsOffered = form->farmChooser->farmCount();
        QCOMPARE(form->farmChooser->value(), QString());
        // Replaced before Processar so nothing is actually loaded.
        form->setBrowser(new RecordingBrowser);
        form->farmChooser->chooseValue("H00001");
        form->processButton->click();
        // Two, the open slips of H00001; its paid slip is not counted.
        listed = form->openSlips->recordCount();
        form->closeButton->click();
    });
    entry->trigger();
    QCOMPARE(farmsOffered, 2);
    QCOMPARE(listed, 2);
    QCOMPARE(title, QStringLiteral("Boletos em Aberto"));
    // No OpenSlipsDialog child is left once it closes.
    QVERIFY(!window.findChild<OpenSlipsDialog *>());
    QVERIFY(window.pendingPanel->isHidden());

    // With the update button visible the entry shows a message instead. No closing timer is
    // queued, so reaching the check without blocking also shows the form never opened.
    window.updateButton->setVisible(true);
    entry->trigger();
    QCOMPARE(client.dialogs.messages, QStringList{"Primeiro Atualize o sistema"});
}

QTEST_MAIN(TstOpenSlips)
#include "tst_openslips.moc"
