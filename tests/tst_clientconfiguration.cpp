// Where the client finds configuracao.xml: beside the program, else in the member's
// configuration folder, and what the member is told when neither holds one.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include "platform/system/memberfolders.h"
#include "session/clientconfiguration.h"

class TestClientConfiguration : public QObject
{
    Q_OBJECT

private slots:
    void locatesTheFile_data();
    void locatesTheFile();
    void missingFileMessageSaysWhereAndWhat();
    void memberFolderIsTheSystemsConfigurationFolder();
};

// Each row says whether configuracao.xml is planted beside the program, in the member's folder, or
// in both, and names the folder whose copy locateFile must return. An empty expected means no file
// is found, and the check then compares against a null QString.
void TestClientConfiguration::locatesTheFile_data()
{
    QTest::addColumn<bool>("besideProgram");
    QTest::addColumn<bool>("inMemberFolder");
    QTest::addColumn<QString>("expected");
    QTest::newRow("beside the program") << true << false << "program";
    QTest::newRow("member's folder") << false << true << "member";
    QTest::newRow("both: the program's wins") << true << true << "program";
    QTest::newRow("neither") << false << false << "";
}

void TestClientConfiguration::locatesTheFile()
{
    QFETCH(bool, besideProgram);
    QFETCH(bool, inMemberFolder);
    QFETCH(QString, expected);
    // Both folders live under one temporary root, so the expected path is built as
    // root/<expected>/configuracao.xml.
    QTemporaryDir root;
    QVERIFY(root.isValid());
    const QString program = root.filePath(QStringLiteral("program"));
    const QString member = root.filePath(QStringLiteral("member"));
    QVERIFY(QDir().mkpath(program));
    // The member's folder may not exist at all.
    const auto put = [](const QString &folder) {
        // The member's folder is created only when a file goes into it, so the "beside the
        // program" and "neither" rows pass locateFile a member path that does not exist.
        QVERIFY(QDir().mkpath(folder));
        QFile file(QDir(folder).filePath(QStringLiteral("configuracao.xml")));
        // Opening for write creates an empty file; only whether the file exists matters to the
        // lookup.
        QVERIFY(file.open(QIODevice::WriteOnly));
    };
    if (besideProgram)
        put(program);
    if (inMemberFolder)
        put(member);
    const QString found = ClientConfiguration::locateFile(program, member);
    QCOMPARE(found, expected.isEmpty() ? QString() : root.filePath(expected + QStringLiteral("/configuracao.xml")));
}

void TestClientConfiguration::missingFileMessageSaysWhereAndWhat()
{
    const QString message = ClientConfiguration::missingFileMessage(QStringLiteral("/usr/lib/zav"),
                                                                    QStringLiteral("/home/m/.config/ZAV/p"));
    QVERIFY2(message.contains(QLatin1String("configuracao.xml")), qPrintable(message));
    // The message must show each folder in native separators, as the member would type it.
    QVERIFY2(message.contains(QDir::toNativeSeparators(QStringLiteral("/usr/lib/zav"))), qPrintable(message));
    QVERIFY2(message.contains(QDir::toNativeSeparators(QStringLiteral("/home/m/.config/ZAV/p"))), qPrintable(message));
    QVERIFY2(message.contains(QLatin1String("Copie")), qPrintable(message));
}

void TestClientConfiguration::memberFolderIsTheSystemsConfigurationFolder()
{
    QTemporaryDir home;
    QVERIFY(home.isValid());
    // The test expects the folder to be built from XDG_CONFIG_HOME, the organization name and the
    // application name, giving <home>/ZAV/zav_online_soc.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.path()));
    QCoreApplication::setOrganizationName(QStringLiteral("ZAV"));
    QCoreApplication::setApplicationName(QStringLiteral("zav_online_soc"));
    QCOMPARE(zav::system::memberConfigurationFolder(), home.filePath(QStringLiteral("ZAV/zav_online_soc")));
}

// These checks need no GUI, so the test runs under a plain core application.
QTEST_GUILESS_MAIN(TestClientConfiguration)
#include "tst_clientconfiguration.moc"
