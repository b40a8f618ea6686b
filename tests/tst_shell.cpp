/*
 * Qt Test cases that drive the application shell against a live registry server. The cases cover
 * reading the connection file at startup, the font preloader, the login dialog, the main window's
 * pending-entry panel and close handling, the update check and updater launch, and TLS certificate
 * checks. Most cases create a RegistryFixture, seed its tables with insert or exec, and open a
 * ClientSession on it. The ClientSession exposes the RegistrySession under test and scripted
 * dialogs, whose recorded messages, questions and captions the tests compare word for word. The
 * main-window cases log in through the session before building the MainWindow, because the window
 * reads the member's name from it.
 */
#include <QtTest>

#include <QCloseEvent>
#include <QColorSpace>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTcpServer>

#include <future>

#include "app/builtinpicture.h"
#include "app/fontpreloader.h"
#include "app/logindialog.h"
#include "app/mainwindow.h"
#include "app/startup.h"
#include "support/certificates.h"
#include "support/clientsession.h"

using namespace zav;
using test::ClientSession;
using test::RegistryFixture;

namespace {

// Returns a local TCP port with no listener. Listening on port 0 lets the system choose a free
// port, and closing the probe frees that port again. A later connection to it is then refused,
// which the tests use to stand for a server that is down.
quint16 closedPort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const quint16 port = probe.serverPort();
    probe.close();
    return port;
}

// Inserts one socios_net row, with code, name, password and signature word going to cod_net,
// nom_net, sen_net and asin_net. Values are stored exactly as given, so padding passed here
// reaches the registry and lets the login test check trimming. Most tests leave the signature word
// at its default.
void addMember(RegistryFixture &registry, const QString &code, const QString &name, const QString &password,
               const QString &signatureWord = QStringLiteral("FERRADURA"))
{
    registry.insert("socios_net",
                    {{"cod_net", code}, {"nom_net", name}, {"sen_net", password}, {"asin_net", signatureWord}});
}

// Inserts one pending entry for memberCode into the given table, always for farm H00001 with value
// 10.0. The incremento column holds sequenceNumber, which later tests use to delete or identify
// the row. A closed row gets data_fechamento set; open rows leave that column unset.
void addPending(RegistryFixture &registry, const char *table, const QString &memberCode, int sequenceNumber,
                bool closed = false)
{
    QVariantMap row{{"incremento", sequenceNumber}, {"haras_lanc", "H00001"}, {"cod_usu", memberCode}, {"valor", 10.0}};
    if (closed)
        row.insert("data_fechamento", wire::naiveDateTime(QDate(2013, 1, 5)));
    registry.insert(table, row);
}

// Fills both fields and calls logIn directly, so the outcome can be read back synchronously from
// isLoggedIn. If logIn throws, the exception leaves this helper unchanged, and the held-back-login
// test catches it that way.
bool tryLogin(LoginDialog &window, const QString &memberCode, const QString &password)
{
    window.userEdit->setText(memberCode);
    window.passwordEdit->setText(password);
    window.logIn();
    return window.isLoggedIn();
}

// Sends a fresh QCloseEvent to the window synchronously and reports whether it is still accepted
// afterwards. A QEvent starts out accepted, so the window's handler must call ignore for this
// helper to return false.
bool closeAccepted(MainWindow &window)
{
    QCloseEvent event;
    QCoreApplication::sendEvent(&window, &event);
    return event.isAccepted();
}

} // namespace

// Each private slot is a test case run by QtTest. A slot ending in _data supplies the rows for the
// slot of the same name without that suffix.
class TstShell : public QObject
{
    Q_OBJECT
private slots:
    void startUp_data();
    void startUp();
    void aMissingTransportIsSaidAsSuch();
    void fontPreloaderEndsWhateverTheProgramDid_data();
    void fontPreloaderEndsWhateverTheProgramDid();
    void loginTrimsAndUpperCasesThePassword();
    void loginQuotesWhatIsTyped();
    void threeFailuresEndTheProgram();
    void aLoginHeldBackSaysHowLongToWait();
    void loginWindowCannotBeClosedBeforeSuccess();
    void loginShowsItsPictureAndMasksThePassword();
    void loginComesAloneBeforeTheMainWindow_data();
    void loginComesAloneBeforeTheMainWindow();
    void pendingPanelCountsOnlyThisUsersOpenRows();
    void closingAsksAndDeletesOnlyThisUsersOpenRows();
    void newerReleaseShowsTheButtonAndRefusesTheMenu();
    void silentWhenTheVersionServerIsDown();
    void updateButtonStartsTheUpdaterAndEnds();
    void loginOverTlsChecksTheServersCertificate();
};

// Each row names a configuration variant that startUp turns into a file, plus whether the
// connection should succeed. " IP" fails while "ip" connects, so the connection type is matched
// regardless of case but a leading blank is not trimmed.
void TstShell::startUp_data()
{
    QTest::addColumn<QString>("config");
    QTest::addColumn<bool>("connects");
    QTest::newRow("missing file") << "missing" << false;
    QTest::newRow("not a data packet") << "garbage" << false;
    QTest::newRow("no row") << "norow" << false;
    QTest::newRow("tipo with a blank") << " IP" << false;
    QTest::newRow("empty ip") << "IP-empty" << false;
    QTest::newRow("server down") << "IP-down" << false;
    QTest::newRow("ip in lower case") << "ip" << true;
    QTest::newRow("host name") << "Nome" << true;
}

// Every failing variant must show exactly one connection-problem message and leave the registry
// connection closed. A succeeding variant must show nothing.
void TstShell::startUp()
{
    QFETCH(QString, config);
    QFETCH(bool, connects);
    RegistryFixture registry;
    ZAV_REQUIRE_REGISTRY(registry);
    ScriptedDialogs dialogs;
    RegistrySession module;
    module.setDialogs(&dialogs);
    QTemporaryDir dir;
    const QString path = dir.filePath("configuracao.xml");
    const QString port = QString::number(registry.port());
    // Writes plain key=value text instead of what writeConfigurationFile produces, so the file
    // exists but cannot be read as a configuration.
    if (config == "garbage") {
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write("tipo_conexao=IP");
    } else if (config == "norow") {
        // A file that exists but holds no fields at all.
        test::writeConfigurationFile(path, {});
    } else if (config == "IP-empty") {
        test::writeConfigurationFile(path,
                                     {{"tipo_conexao", "IP"}, {"ip", ""}, {"nome", "localhost"}, {"porta", port}});
    } else if (config == "IP-down") {
        // A valid address whose port is refused, so only the connection attempt itself fails.
        test::writeConfigurationFile(
            path,
            {{"tipo_conexao", "IP"}, {"ip", "127.0.0.1"}, {"nome", ""}, {"porta", QString::number(closedPort())}});
    } else if (config == "Nome") {
        // the address column is ignored when the server is named
        test::writeConfigurationFile(
            path, {{"tipo_conexao", "Nome"}, {"ip", "10.255.255.1"}, {"nome", "localhost"}, {"porta", port}});
    } else if (config != "missing") {
        // Covers " IP" and "ip" with an otherwise working row. "missing" falls through every
        // branch and writes nothing, so the path does not exist.
        test::writeConfigurationFile(
            path, {{"tipo_conexao", config}, {"ip", "127.0.0.1"}, {"nome", "localhost"}, {"porta", port}});
    }
    QCOMPARE(module.connectToServer(path), connects);
    QCOMPARE(dialogs.messages, connects ? QStringList() : QStringList{"Problemas ao Conectar o Servidor"});
    QCOMPARE(module.registryConnection()->isConnected(), connects);
    // A variant that connects ends the case here; only failures go on to the startup sequence.
    if (connects)
        return;
    // As the program starts: the login window is built meanwhile, and never shows.
    module.startConnecting(path);
    // The same file goes through the real startup order: startConnecting begins, and
    // finishConnecting is handed to logInAndOpenMainWindow as the callback. A failed connection
    // must yield no main window and a second copy of the same message.
    QVERIFY(!logInAndOpenMainWindow(module, [&module] { return module.finishConnecting(); }));
    QCOMPARE(dialogs.messages, QStringList(2, "Problemas ao Conectar o Servidor"));
    // No modal widget is left active, meaning the login dialog built in the meantime was never
    // shown.
    QVERIFY(!QApplication::activeModalWidget());
}

// Rows vary whether applicationCreated is called and whether wait runs zero, one or two times
// before the preloader is destroyed.
void TstShell::fontPreloaderEndsWhateverTheProgramDid_data()
{
    QTest::addColumn<bool>("applicationCreated");
    QTest::addColumn<int>("waits"); // then the preloader goes out of scope
    QTest::newRow("started the application, waited") << true << 1;
    QTest::newRow("waited twice") << true << 2;
    QTest::newRow("left without waiting") << true << 0;
    QTest::newRow("ended before its application") << false << 1;
    QTest::newRow("ended at once") << false << 0;
}

// The preloader runs on its own thread through std::async, so a hang shows up as a 20-second
// timeout instead of freezing the test.
void TstShell::fontPreloaderEndsWhateverTheProgramDid()
{
    QFETCH(bool, applicationCreated);
    QFETCH(int, waits);
    // A program that stops at any point (--help, no server) must not hang on its fonts.
    auto run = std::async(std::launch::async, [&] {
        // Its destructor at the end of the lambda is part of what must finish within the time
        // limit.
        FontPreloader fonts;
        if (applicationCreated)
            fonts.applicationCreated();
        for (int i = 0; i < waits; ++i)
            fonts.wait();
    });
    QCOMPARE(run.wait_for(std::chrono::seconds(20)), std::future_status::ready);
}

// The member row has a padded name and signature word. Two haras_net rows belong to 000101 and one
// belongs to another member.
void TstShell::loginTrimsAndUpperCasesThePassword()
{
    RegistryFixture registry;
    ZAV_REQUIRE_REGISTRY(registry);
    addMember(registry, "000101", "  ANA MARIA  ", "CAVALO", " SELA ");
    registry.insert("haras_net",
                    {{"cod_net", "000101"}, {"cod_haras", "H00002"}, {"nom_haras", "  HARAS BOA VISTA  "}});
    registry.insert("haras_net", {{"cod_net", "000101"}, {"cod_haras", "H00001"}, {"nom_haras", "STUD SÃO JOÃO"}});
    registry.insert("haras_net", {{"cod_net", "000999"}, {"cod_haras", "H00009"}, {"nom_haras", "OUTRO"}});
    ClientSession client(registry);
    QVERIFY(client.connected);
    LoginDialog login(client.session);
    // Fails because the leading blank is kept, even though the password is right once upper-cased.
    QVERIFY(!tryLogin(login, " 000101", "cavalo")); // the code is sent as typed
    // Succeeds with the lower-case "cavalo", which must be upper-cased to match the stored
    // "CAVALO".
    QVERIFY(tryLogin(login, "000101", "cavalo"));
    QCOMPARE(login.result(), int(QDialog::Accepted));
    QCOMPARE(client.session.member().code, QStringLiteral("000101"));
    QCOMPARE(client.session.member().name, QStringLiteral("ANA MARIA"));
    QCOMPARE(client.session.member().signatureWord, QStringLiteral("SELA"));
    // The row for member 000999 is excluded, leaving the two farms of 000101.
    QCOMPARE(client.session.member().farmCodes.size(), 2);
    QCOMPARE(client.session.member().farmNames.size(), 2);
    QVERIFY(client.session.member().farmCodes.contains("H00001") &&
            client.session.member().farmCodes.contains("H00002"));
    // Looks up the index instead of assuming a position, because the test does not fix the order
    // of the farm lists. It only requires that names stay aligned with their codes.
    const int boaVista = int(client.session.member().farmCodes.indexOf("H00002"));
    QCOMPARE(client.session.member().farmNames.at(boaVista), QStringLiteral("HARAS BOA VISTA"));
    // Only the " 000101" attempt failed, so there is one message and failedAttempts is 1.
    QCOMPARE(client.dialogs.messages, QStringList{"Usuário ou Senha Invalida"});
    QCOMPARE(login.failedAttempts(), 1);
}

// Codes and passwords containing single quotes must match only exactly.
void TstShell::loginQuotesWhatIsTyped()
{
    RegistryFixture registry;
    ZAV_REQUIRE_REGISTRY(registry);
    addMember(registry, "D'AVI", "DAVI", "X'Y");
    addMember(registry, "000102", "SEM HARAS", "TROTE");
    ClientSession client(registry);
    LoginDialog withQuote(client.session);
    // A code with an extra quote and a trailing "--" must match no member.
    QVERIFY(!tryLogin(withQuote, "D'AVI' --", "x'y"));
    // The typed "x'y" becomes "X'Y" after upper-casing and matches the stored password, quote
    // included.
    QVERIFY(tryLogin(withQuote, "D'AVI", "x'y"));
    QCOMPARE(client.session.member().name, QStringLiteral("DAVI"));

    // A second dialog on the same session logs in a member with no haras_net rows. Its farm lists
    // must come back empty, and the mixed-case "Trote" matches as well.
    LoginDialog withoutFarms(client.session);
    QVERIFY(tryLogin(withoutFarms, "000102", "Trote"));
    QVERIFY(client.session.member().farmCodes.isEmpty());
    QVERIFY(client.session.member().farmNames.isEmpty());
}

void TstShell::threeFailuresEndTheProgram()
{
    RegistryFixture registry;
    ZAV_REQUIRE_REGISTRY(registry);
    addMember(registry, "000101", "ANA", "CAVALO");
    {
        // Two failures followed by a success do not end the program, so the limit is reached only
        // on a third failure. The braces end this session before the next one starts.
        ClientSession client(registry);
        LoginDialog login(client.session);
        QVERIFY(!tryLogin(login, "000101", "egua"));
        QVERIFY(!tryLogin(login, "000101", "potro"));
        QVERIFY(tryLogin(login, "000101", "CAVALO"));
        QVERIFY(!client.session.isQuitting());
    }
    // A fresh session and dialog start their counts and messages from zero.
    ClientSession client(registry);
    LoginDialog login(client.session);
    for (const char *wrong : {"a", "b", "c"})
        QVERIFY(!tryLogin(login, "000101", wrong));
    // The third failure shows the usual message and then the limit message, four in all.
    QCOMPARE(client.dialogs.messages, (QStringList{"Usuário ou Senha Invalida", "Usuário ou Senha Invalida",
                                                   "Usuário ou Senha Invalida", "Limite de Tentativas Excedido"}));
    QVERIFY(client.session.isQuitting());
    QVERIFY(client.session.member().code.isEmpty());
}

// After failures the server holds a login back for a while; the member reads the server's own
// words on it, how long to wait, not a refusal to report.
void TstShell::aLoginHeldBackSaysHowLongToWait()
{
    RegistryFixture registry;
    ZAV_REQUIRE_REGISTRY(registry);
    addMember(registry, "000101", "ANA", "CAVALO");
    {
        // The three failures in this block are recorded by the server, which outlives this
        // session. The hold therefore applies to the next session even though it uses a new
        // dialog.
        ClientSession client(registry);
        LoginDialog login(client.session);
        for (const char *wrong : {"a", "b", "c"})
            QVERIFY(!tryLogin(login, "000101", wrong));
    }
    ClientSession client(registry);
    LoginDialog login(client.session);
    // The refusal is shown as the application shows any failure of an action.
    try {
        // The correct password still throws, and the catch below passes the exception to showError
        // exactly as the application does for any failed action.
        tryLogin(login, "000101", "CAVALO");
        QFAIL("a login right after three failures was run");
    } catch (const std::exception &e) {
        client.session.showError(QStringLiteral("Não foi possível concluir a operação"), e);
    }
    // Exactly one message is shown, and it carries the server's wait time of 1 second.
    QCOMPARE(client.dialogs.messages.size(), 1);
    QVERIFY2(client.dialogs.messages.first().contains(QStringLiteral("Aguarde 1 segundo e tente de novo")),
             qPrintable(client.dialogs.messages.first()));
    QVERIFY(client.session.member().code.isEmpty());
}

void TstShell::loginWindowCannotBeClosedBeforeSuccess()
{
    RegistryFixture registry;
    ZAV_REQUIRE_REGISTRY(registry);
    ClientSession client(registry);
    LoginDialog login(client.session);
    login.show();
    // close() is refused and the dialog stays visible without the session quitting.
    QVERIFY(!login.close());
    QVERIFY(login.isVisible());
    QVERIFY(!client.session.isQuitting());
    // Escape, unlike close(), counts as giving up: the session quits and the dialog hides.
    QTest::keyClick(&login, Qt::Key_Escape);
    QVERIFY(client.session.isQuitting());
    QVERIFY(!login.isVisible());
}

// TLS is a plugin beside the program: without it, the member is told to install the program
// again, not that the network failed.
void TstShell::aMissingTransportIsSaidAsSuch()
{
    // The plugin folder named by ZAV_TRANSPORT_FOLDER is removed from the library paths so the TLS
    // backend cannot load. The scope guard adds it back on every exit, including the early return
    // in QFAIL.
    RegistryFixture registry;
    ZAV_REQUIRE_REGISTRY(registry);
    const QString pluginFolder = QStringLiteral(ZAV_TRANSPORT_FOLDER);
    QCoreApplication::removeLibraryPath(pluginFolder);
    const auto restore = qScopeGuard([&] { QCoreApplication::addLibraryPath(pluginFolder); });
    zav::SocketConnection connection;
    connection.setServerName(RegistrySession::registryObject);
    connection.setHost(QStringLiteral("127.0.0.1"));
    connection.setPort(registry.port());
    connection.setTls(true);
    try {
        // open must throw a RemoteError that carries the reinstall text and is flagged as a
        // connection error. It must not connect, and it must not fail in some other way.
        connection.open();
        QFAIL("connected without the transport plugin");
    } catch (const zav::RemoteError &e) {
        QVERIFY2(e.message().contains(QStringLiteral("Instale o programa de novo")), qPrintable(e.message()));
        QVERIFY(e.isConnectionError());
    }
    QVERIFY(!connection.isConnected());
}

void TstShell::loginShowsItsPictureAndMasksThePassword()
{
    // No server is needed here; a bare session is enough to build the dialog.
    RegistrySession session;
    LoginDialog login(session);
    login.passwordEdit->setText("égua");
    // "égua" is four characters but five bytes in UTF-8, so four asterisks show that masking
    // counts characters.
    QCOMPARE(login.passwordEdit->displayText(), QStringLiteral("****"));
    const auto *picture = login.findChild<QLabel *>("picture");
    QVERIFY(picture);
    const QPixmap shown = picture->pixmap();
    QCOMPARE(shown.size(), QSize(120, 120));
    // The pictures read without Qt's image reader have the pixels it reads (their colour
    // profile, sRGB, is not read: it is what a picture without one means); a PNG stored any
    // other way (here with a palette) still reads.
    const auto pixels = [](QImage image) {
        image.setColorSpace(QColorSpace());
        return image.convertToFormat(QImage::Format_ARGB32);
    };
    // Each built-in resource decoded by builtInPicture must match what QImage reads from the same
    // path.
    for (const QString path : {":/zav/login.png", ":/zav/icon-16.png", ":/zav/icon-64.png"})
        QCOMPARE(pixels(builtInPicture(path).toImage()), pixels(QPixmap::fromImage(QImage(path)).toImage()));
    // Channel values stay in range: red x*6 reaches 234 at x=39, green y*8 reaches 232 at y=29,
    // and blue 255-x*3 falls no lower than 138.
    QImage gradient(40, 30, QImage::Format_RGB32);
    for (int y = 0; y < gradient.height(); ++y)
        for (int x = 0; x < gradient.width(); ++x)
            gradient.setPixel(x, y, qRgb(x * 6, y * 8, 255 - x * 3));
    // Indexed8 makes the saved PNG use a palette. The comparison is against this already indexed
    // image, so any colours lost in the conversion do not affect it.
    gradient = gradient.convertToFormat(QImage::Format_Indexed8);
    QTemporaryDir dir;
    const QString written = dir.filePath("gradient.png");
    QVERIFY(gradient.save(written, "PNG"));
    QCOMPARE(pixels(builtInPicture(written).toImage()), pixels(QPixmap::fromImage(gradient).toImage()));
    // The picture's own colours: the name in brown on a light background.
    const QImage image = shown.toImage();
    // The corner pixel at (2,2) is light, with lightness above 200.
    QVERIFY(image.pixelColor(2, 2).lightness() > 200);
    // Counts pixels whose red exceeds their blue by more than 40. More than 200 of the 120×120 =
    // 14,400 pixels must qualify.
    int brown = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            brown += image.pixelColor(x, y).red() > image.pixelColor(x, y).blue() + 40 ? 1 : 0;
    QVERIFY2(brown > 200, qPrintable(QString::number(brown)));
}

void TstShell::loginComesAloneBeforeTheMainWindow_data()
{
    // Rows cover a right password, a wrong then right one, Cancel, and three wrong passwords.
    QTest::addColumn<QStringList>("passwords"); // typed one after another; "cancel" clicks Cancel
    QTest::addColumn<bool>("opens");
    QTest::newRow("right password") << QStringList{"cavalo"} << true;
    QTest::newRow("wrong, then right") << QStringList{"egua", "CAVALO"} << true;
    QTest::newRow("cancel") << QStringList{"cancel"} << false;
    QTest::newRow("three wrong") << QStringList{"a", "b", "c"} << false;
}

void TstShell::loginComesAloneBeforeTheMainWindow()
{
    QFETCH(QStringList, passwords);
    QFETCH(bool, opens);
    RegistryFixture registry;
    ZAV_REQUIRE_REGISTRY(registry);
    addMember(registry, "000101", "ANA MARIA", "CAVALO");
    ClientSession client(registry);
    QVERIFY(client.connected);
    // Closed here so that startConnecting below opens the connection again.
    client.session.registryConnection()->close(); // connected again below, as the program does

    // What the screen holds while the login waits, and the member's answers to it.
    QStringList windowsAtLogin;
    bool loginShown = false;
    // Records the object names of visible top-level widgets, and of any MainWindow even when
    // hidden, so a main window built too early is caught. It then drives the active modal
    // LoginDialog, and returns with only the record if there is none.
    const auto answerLogin = [&] {
        for (QWidget *window : QApplication::topLevelWidgets())
            if (window->isVisible() || qobject_cast<MainWindow *>(window))
                windowsAtLogin << window->objectName();
        auto *login = qobject_cast<LoginDialog *>(QApplication::activeModalWidget());
        if (!login)
            return;
        loginShown = login->isVisible();
        for (const QString &password : passwords) {
            if (password == "cancel") {
                // After Cancel the loop continues, so any entries after it would still be typed;
                // the rows put "cancel" alone.
                login->cancelButton->click();
                continue;
            }
            tryLogin(*login, "000101", password);
        }
    };
    // Run as the program runs it, before its event loop: inside QCoreApplication::exec, as a
    // quit earlier in this run keeps every event loop (the login's too) from starting until
    // exec runs again.
    std::unique_ptr<MainWindow> window;
    // Both timers need a running event loop. The inner one fires only once the login runs its own
    // loop, so answerLogin sees the dialog already shown.
    QTimer::singleShot(0, [&] {
        QTimer::singleShot(0, answerLogin);
        // The connection is made on a thread of its own while the login window is built.
        client.session.startConnecting(client.configPath());
        window = logInAndOpenMainWindow(client.session, [&client] { return client.session.finishConnecting(); });
        // Ends the exec below once the sequence returns, so the checks after it can run.
        QCoreApplication::exit(0);
    });
    QCoreApplication::exec();

    QVERIFY(loginShown);
    // While the login waited, the only window on screen or in existence as a MainWindow was the
    // dialog named "loginDialog".
    QCOMPARE(windowsAtLogin, QStringList{"loginDialog"});
    QCOMPARE(bool(window), opens);
    // The session is quitting exactly when no main window opened, whether through Cancel or
    // through the failure limit.
    QCOMPARE(client.session.isQuitting(), !opens);
    if (!opens) {
        for (QWidget *other : QApplication::topLevelWidgets())
            QVERIFY2(!qobject_cast<MainWindow *>(other), "a main window was built without a login");
        return;
    }
    QCOMPARE(window->memberNameLabel->text(), QStringLiteral("Sr(a) ANA MARIA"));
    QVERIFY(window->updateTimer->isActive());
    // The window comes back hidden; showing it is left to the caller.
    QVERIFY(!window->isVisible()); // the program shows it
}

void TstShell::pendingPanelCountsOnlyThisUsersOpenRows()
{
    RegistryFixture registry;
    ZAV_REQUIRE_REGISTRY(registry);
    // A closed row of this member and an open row of another member must both be ignored, so the
    // panel starts hidden.
    addPending(registry, "lan_cob_temp", "000201", 1, true); // closed: paid already
    addPending(registry, "zqpassagemtemp", "000202", 1);     // another member's
    ClientSession client(registry);
    client.login("000201", "BRUNO");
    MainWindow window(client.session);
    window.countPendingEntries();
    QVERIFY(window.pendingPanel->isHidden());
    // One open row with incremento 5, in any one of the three tables, is enough to show the panel.
    // Deleting it hides the panel again, so each table is counted on its own.
    for (const char *table : {"zqpadreacaotemp", "zqpassagemtemp", "lan_cob_temp"}) {
        addPending(registry, table, "000201", 5);
        window.countPendingEntries();
        QVERIFY2(!window.pendingPanel->isHidden(), table);
        registry.exec(QStringLiteral("delete from %1 where incremento=5").arg(table));
        window.countPendingEntries();
        QVERIFY(window.pendingPanel->isHidden());
    }
    QCOMPARE(window.memberNameLabel->text(), QStringLiteral("Sr(a) BRUNO"));
    // Release 20 is also the value the update test treats as current: a versao row of 20 keeps the
    // button hidden.
    QCOMPARE(window.releaseLabel->text(), QStringLiteral("Release: 20"));
    QVERIFY(window.updateTimer->isActive());
}

void TstShell::closingAsksAndDeletesOnlyThisUsersOpenRows()
{
    RegistryFixture registry;
    ZAV_REQUIRE_REGISTRY(registry);
    // Each table gets row 1 open for this member, row 2 closed for this member, and row 3 for
    // another member.
    for (const char *table : {"zqpadreacaotemp", "zqpassagemtemp", "lan_cob_temp"}) {
        addPending(registry, table, "000201", 1);
        addPending(registry, table, "000201", 2, true);
        addPending(registry, table, "000202", 3);
    }
    ClientSession client(registry);
    client.login("000201", "BRUNO");
    MainWindow window(client.session);
    window.countPendingEntries();
    QVERIFY(!window.pendingPanel->isHidden());

    // The scripted dialog answers No to the question, so the close is refused and all three
    // lan_cob_temp rows remain.
    client.dialogs.answers = {false};
    QVERIFY(!closeAccepted(window));
    QCOMPARE(client.dialogs.questions, QStringList{"Lançamentos não pagos serão perdidos, confirma"});
    QCOMPARE(client.dialogs.questionCaptions, QStringList{"Aviso"});
    QCOMPARE(registry.count("select * from lan_cob_temp"), 3);

    // After Yes, only row 1 goes from every table, leaving the closed row 2 and the other member's
    // row 3.
    client.dialogs.answers = {true};
    QVERIFY(closeAccepted(window));
    for (const char *table : {"zqpadreacaotemp", "zqpassagemtemp", "lan_cob_temp"}) {
        const auto rows = registry.rows(QStringLiteral("select incremento from %1 order by incremento").arg(table));
        QCOMPARE(rows.size(), 2);
        QCOMPARE(rows[0]["incremento"].toInt(), 2);
        QCOMPARE(rows[1]["incremento"].toInt(), 3);
    }
}

void TstShell::newerReleaseShowsTheButtonAndRefusesTheMenu()
{
    RegistryFixture registry;
    ZAV_REQUIRE_REGISTRY(registry);
    registry.insert("versao", {{"software", "ZAV_ONLINE_SOC"}, {"versao", 20}});
    addPending(registry, "lan_cob_temp", "000201", 1);
    ClientSession client(registry);
    client.login("000201", "BRUNO");
    MainWindow window(client.session);
    // Before the first check the label shows the waiting text.
    QCOMPARE(window.updateCheckLabel->text(), QStringLiteral("Aguarde Verificando Atualização"));
    window.checkForUpdate();
    QVERIFY(window.updateButton->isHidden());
    QCOMPARE(window.updateCheckLabel->text(), QStringLiteral("   "));
    // 3,600,000 ms is one hour between update checks.
    QCOMPARE(window.updateTimer->interval(), 3600000);
    QVERIFY(window.updateTimer->isActive());
    QVERIFY(!window.pendingPanel->isHidden()); // the check recounts the pending entries too

    // Raising the stored version above the release shows the button, and the version connection is
    // not left open.
    registry.exec("update versao set versao=21");
    window.checkForUpdate();
    QVERIFY(!window.updateButton->isHidden());
    QVERIFY(!client.session.versionConnection()->isConnected());
    // Each of the three entry actions refuses with a message; the capitalisation differs among
    // them and is compared as it stands.
    window.openCrossingAnalysis();
    window.openCoveringEntry();
    window.openPassageEntry();
    QCOMPARE(client.dialogs.messages, (QStringList{"Primeiro atualize o sistema", "Primeiro Atualize o Sistema",
                                                   "Primeiro Atualize o Sistema"}));

    // With an update pending the program ends without asking and without deleting.
    QVERIFY(closeAccepted(window));
    // No question is asked and the open pending row survives.
    QVERIFY(client.dialogs.questions.isEmpty());
    QCOMPARE(registry.count("select * from lan_cob_temp"), 1);
}

void TstShell::silentWhenTheVersionServerIsDown()
{
    RegistryFixture registry;
    ZAV_REQUIRE_REGISTRY(registry);
    registry.insert("versao", {{"software", "OUTRO"}, {"versao", 99}});
    ClientSession client(registry);
    client.login("000201", "BRUNO");
    MainWindow window(client.session);
    window.checkForUpdate(); // no ZAV_ONLINE_SOC row reads as 0
    QVERIFY(window.updateButton->isHidden());

    // The version server has its own host and port fields, and here they point at a refused port
    // while the registry stays reachable.
    test::writeConfigurationFile(client.configPath(), {{"tipo_conexao", "IP"},
                                                       {"ip", "127.0.0.1"},
                                                       {"nome", ""},
                                                       {"porta", QString::number(registry.port())},
                                                       {"versao_host", "127.0.0.1"},
                                                       {"versao_porta", QString::number(closedPort())}});
    client.session.registryConnection()->close();
    QVERIFY(client.session.connectToServer(client.configPath()));
    // Logs in again because the new connection starts out not logged in.
    client.login("000201", "BRUNO"); // a new connection is not logged in
    window.checkForUpdate();
    QVERIFY(window.updateButton->isHidden());
    // A version server that is down shows no button and no message, and the hourly timer keeps
    // running.
    QVERIFY(client.dialogs.messages.isEmpty());
    QVERIFY(window.updateTimer->isActive());
}

void TstShell::updateButtonStartsTheUpdaterAndEnds()
{
    RegistryFixture registry;
    ZAV_REQUIRE_REGISTRY(registry);
    addPending(registry, "lan_cob_temp", "000201", 1);
    ClientSession client(registry);
    client.login("000201", "BRUNO");
    QTemporaryDir dir;
    const QString marker = dir.filePath("updater-ran");
    // The updater lives in the program's folder; here, a script standing in for it.
    QFile updater(client.session.programFolder() + MainWindow::updaterProgram);
    QVERIFY(updater.open(QIODevice::WriteOnly));
    // The marker path is single-quoted in the script, so a path with spaces stays one argument.
    updater.write(QStringLiteral("#!/bin/sh\ntouch '%1'\n").arg(marker).toUtf8());
    updater.close();
    updater.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    MainWindow window(client.session);
    window.countPendingEntries();
    window.updateButton->setVisible(true);
    // The session must be quitting right away, and QTRY_VERIFY then polls until the script has
    // created the marker.
    window.startUpdater();
    QVERIFY(client.session.isQuitting());
    QTRY_VERIFY(QFile::exists(marker));
    updater.remove();
    // As with a pending update, the close is accepted without a question and the pending row is
    // kept.
    QVERIFY(closeAccepted(window)); // no question, nothing deleted
    QVERIFY(client.dialogs.questions.isEmpty());
    QCOMPARE(registry.count("select * from lan_cob_temp"), 1);
}

void TstShell::loginOverTlsChecksTheServersCertificate()
{
    RegistryFixture registry;
    ZAV_REQUIRE_REGISTRY(registry);
    addMember(registry, "000101", "ANA MARIA", "CAVALO");
    QTemporaryDir certificates;
    QVERIFY(test::makeCertificates(certificates.path()));
    // Restarts the registry server with the certificate and key files of the given name from the
    // temporary folder.
    auto serveWith = [&](const QString &name) {
        registry.stopServer();
        registry.setServerOptions(
            {"--tls-cert", certificates.filePath(name + ".pem"), "--tls-key", certificates.filePath(name + ".key")});
        return registry.startServer(QStringLiteral("2013-02-15T10:00:00"));
    };
    // Rewrites the client's configuration to use TLS, with tls_ca naming the authority file, then
    // reconnects.
    auto connectWith = [&](ClientSession &client, const QString &authority) {
        client.dialogs.messages.clear(); // its first, plain connection was refused by the TLS server
        test::writeConfigurationFile(client.configPath(), {{"tipo_conexao", "IP"},
                                                           {"ip", "127.0.0.1"},
                                                           {"nome", ""},
                                                           {"porta", QString::number(registry.port())},
                                                           {"tls", "S"},
                                                           {"tls_ca", certificates.filePath(authority)}});
        return client.session.connectToServer(client.configPath());
    };
    // The loopback certificate together with ca.pem is the pair the login must work over.
    QVERIFY2(serveWith("loopback"), qPrintable(registry.error()));

    // The right authority: the login works end to end over TLS.
    ClientSession client(registry);
    QVERIFY(connectWith(client, "ca.pem"));
    LoginDialog login(client.session);
    QVERIFY(tryLogin(login, "000101", "cavalo"));
    QCOMPARE(client.session.member().name, QStringLiteral("ANA MARIA"));
    QVERIFY2(client.dialogs.messages.isEmpty(), qPrintable(client.dialogs.messages.join('|')));

    // Another authority, or a certificate for another host: refused, and said why.
    for (const auto &[certificate, authority] : {std::pair{QStringLiteral("loopback"), QStringLiteral("other-ca.pem")},
                                                 std::pair{QStringLiteral("elsewhere"), QStringLiteral("ca.pem")}}) {
        QVERIFY2(serveWith(certificate), qPrintable(registry.error()));
        ClientSession refused(registry);
        QVERIFY(!connectWith(refused, authority));
        QCOMPARE(refused.dialogs.messages.size(), 1);
        // The single message starts with the connection-problem line, followed by the
        // certificate-mismatch reason.
        QVERIFY2(refused.dialogs.messages.first().startsWith("Problemas ao Conectar o Servidor\nO certificado do "
                                                             "servidor do registro não confere"),
                 qPrintable(refused.dialogs.messages.first()));
        QVERIFY(!refused.session.registryConnection()->isConnected());
    }
}

// QTEST_MAIN creates the application object and runs each private slot. The widget cases rely on
// it being a QApplication, which QTEST_MAIN provides when the widgets module is linked.
QTEST_MAIN(TstShell)
#include "tst_shell.moc"
