#include <QtTest>

#include <QLabel>
#include <QLibraryInfo>
#include <QPluginLoader>

#include <unistd.h>

#include "platform/browser/browser.h"

using namespace zav;

namespace {

// Whether any library of the web engine is mapped into this process.
bool webEngineMapped()
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    if (!maps.open(QIODevice::ReadOnly))
        qFatal("cannot read /proc/self/maps");
    return maps.readAll().contains("libQt6WebEngine");
}

QString engineFileName()
{
    return QFileInfo(QStringLiteral(ZAV_BROWSER_ENGINE_PATH)).fileName();
}

void writeFile(const QString &path, const QByteArray &content)
{
    QFile file(path);
    QVERIFY2(file.open(QIODevice::WriteOnly), qPrintable(path));
    file.write(content);
}

// A page with a title, the first thing a loaded page shows through the view's properties.
QUrl writePage(const QTemporaryDir &folder, const QString &name, const QString &title)
{
    const QString path = folder.filePath(name);
    writeFile(
        path,
        QStringLiteral("<html><head><title>%1</title></head><body><h1>%1</h1></body></html>").arg(title).toUtf8());
    return QUrl::fromLocalFile(path);
}

QString titleShown(const WebBrowser &browser)
{
    const auto *view = browser.findChild<QWidget *>(QStringLiteral("WebEngineView"));
    return view ? view->property("title").toString() : QString();
}

} // namespace

class TestBrowser : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void explainsAnEngineThatCannotLoad_data();
    void explainsAnEngineThatCannotLoad();
    void loadsTheEngineWithTheFirstPage();
};

void TestBrowser::initTestCase()
{
    // The engine's sandbox cannot start as root.
    if (::geteuid() == 0 && qEnvironmentVariableIsEmpty("QTWEBENGINE_CHROMIUM_FLAGS"))
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--no-sandbox");
    QVERIFY(QFileInfo::exists(QStringLiteral(ZAV_BROWSER_ENGINE_PATH)));
    QVERIFY(!webEngineMapped());
}

// What the engine's folder holds under the plugin's name: nothing, a file that is no library,
// or a Qt plugin of another kind. None is loaded, the browser says why in its place, and the
// web engine stays unmapped.
void TestBrowser::explainsAnEngineThatCannotLoad_data()
{
    QTest::addColumn<QString>("planted");
    QTest::addColumn<QString>("reason");
    QTest::newRow("missing") << QString() << "o arquivo não foi encontrado";
    QTest::newRow("not a library") << "text"
                                   << "o arquivo não é o navegador deste programa";
    const QString imagePlugin =
        QLibraryInfo::path(QLibraryInfo::PluginsPath) + QStringLiteral("/imageformats/libqgif.so");
    if (QFileInfo::exists(imagePlugin))
        QTest::newRow("another plugin") << imagePlugin << "o arquivo não é o navegador deste programa";
}

void TestBrowser::explainsAnEngineThatCannotLoad()
{
    QFETCH(QString, planted);
    QFETCH(QString, reason);
    QTemporaryDir folder;
    const QString plugin = folder.filePath(engineFileName());
    if (planted == QLatin1String("text"))
        writeFile(plugin, "not a library\n");
    else if (!planted.isEmpty())
        QVERIFY(QFile::copy(planted, plugin));

    WebBrowser browser(folder.path(), nullptr);
    browser.show();
    const QUrl checkout(QStringLiteral("http://127.0.0.1:2280/monta_pagseguro.asp?comprador=000101&valor=10,00"));
    browser.navigate(checkout);

    const auto *failure = browser.findChild<QLabel *>(QStringLiteral("browserFailure"));
    QVERIFY(failure);
    QTRY_VERIFY(failure->isVisible()); // the layout shows a widget added to a shown parent
    const QString text = failure->text();
    QVERIFY2(text.contains(QStringLiteral("Não foi possível abrir o navegador do programa")), qPrintable(text));
    QVERIFY2(text.contains(plugin.toHtmlEscaped()), qPrintable(text));
    QVERIFY2(text.contains(reason), qPrintable(text));
    QVERIFY2(text.contains(QStringLiteral("Reinstale o programa")), qPrintable(text));
    QVERIFY2(text.contains(checkout.toString(QUrl::FullyEncoded).toHtmlEscaped()), qPrintable(text));
    QCOMPARE(browser.url(), checkout);

    // A second page is reported the same way, with its own address.
    const QUrl slip(QStringLiteral("http://127.0.0.1:2280/boleto?numero=12345"));
    browser.navigate(slip);
    QVERIFY(failure->text().contains(slip.toString().toHtmlEscaped()));
    QVERIFY(!failure->text().contains(checkout.toString(QUrl::FullyEncoded).toHtmlEscaped()));
    QCOMPARE(browser.findChildren<QLabel *>().size(), 1);
    QCOMPARE(browser.url(), slip);

    QVERIFY(!webEngineMapped());
}

// Nothing of the web engine is mapped until a browser is sent to its first page; then the
// page loads, and a later browser uses the engine already loaded.
void TestBrowser::loadsTheEngineWithTheFirstPage()
{
    QTemporaryDir pages;
    const QUrl checkout = writePage(pages, QStringLiteral("checkout.html"), QStringLiteral("Pagamento de teste"));
    const QUrl slip = writePage(pages, QStringLiteral("slip.html"), QStringLiteral("Boleto de teste"));
    const QString engineFolder = QFileInfo(QStringLiteral(ZAV_BROWSER_ENGINE_PATH)).path();

    WebBrowser first(engineFolder, nullptr);
    first.resize(800, 600);
    first.show();
    QVERIFY(QTest::qWaitForWindowExposed(&first));
    QVERIFY(!webEngineMapped());

    first.navigate(checkout);
    QVERIFY(webEngineMapped());
    QVERIFY(!first.findChild<QLabel *>(QStringLiteral("browserFailure")));
    QTRY_COMPARE_WITH_TIMEOUT(titleShown(first), QStringLiteral("Pagamento de teste"), 60000);
    QCOMPARE(first.url(), checkout);

    WebBrowser second(engineFolder, nullptr);
    second.navigate(slip);
    QTRY_COMPARE_WITH_TIMEOUT(titleShown(second), QStringLiteral("Boleto de teste"), 60000);
    QCOMPARE(second.url(), slip);
}

QTEST_MAIN(TestBrowser)
#include "tst_browser.moc"
