#include <QtTest>

#include <QTcpServer>

#include "platform/ftp/ftpupload.h"
#include "support/ftpreceiver.h"

using zav::FtpUpload;
using zav::test::FtpReceiver;

namespace {

// Truncate lets a second call with the same name replace the earlier contents; the full path is
// returned, ready to pass to upload.
QString writeFile(const QTemporaryDir &dir, const QString &name, const QByteArray &bytes)
{
    QFile file(dir.filePath(name));
    file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    file.write(bytes);
    return file.fileName();
}

// Bytes a text-mode transfer would change: line ends, a lone CR, NULs, high bytes.
QByteArray binaryBytes(int size)
{
    QByteArray bytes;
    for (int i = 0; i < size; ++i)
        bytes.append(char(i * 7 % 256));
    // The explicit length 6 keeps the embedded NUL, which a plain C-string constructor would stop
    // at; size must be at least 6 for these bytes to replace the start.
    bytes.replace(0, 6, QByteArray("\r\n\n\r\0\xff", 6));
    return bytes;
}

// The kernel lists every shared object mapped into the process in this file, so finding a path
// with /libcurl.so means the library is loaded; if the file cannot be opened, the answer is false.
bool curlMapped()
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains("/libcurl.so");
}

} // namespace

class TstFtpUpload : public QObject
{
    Q_OBJECT
private slots:
    void uploadsBinaryAndReplaces();
    void reportsStatesAndProgress();
    void failuresAreReportedWithoutThePassword_data();
    void failuresAreReportedWithoutThePassword();
};

void TstFtpUpload::uploadsBinaryAndReplaces()
{
    FtpReceiver receiver;
    QVERIFY2(receiver.isReady(), qPrintable(receiver.error));
    QTemporaryDir dir;
    FtpUpload ftp;
    ftp.setAccount({QStringLiteral("127.0.0.1"), receiver.port, receiver.user, receiver.password});
    // libcurl is loaded by the first upload, not with the program.
    QVERIFY(!curlMapped());
    const QByteArray first = binaryBytes(300000);
    QVERIFY2(ftp.upload(writeFile(dir, "a.jpg", first), "/N20000011000001.jpg"), qPrintable(ftp.errorString()));
    QVERIFY(curlMapped());
    // The receiver stores the name without the leading slash of the remote path, and no other file
    // appears.
    QCOMPARE(receiver.files(), QStringList{"N20000011000001.jpg"});
    QCOMPARE(receiver.file("N20000011000001.jpg"), first);

    // The same name again replaces the file (a shorter one leaves nothing of the first).
    const QByteArray second = binaryBytes(1000).toBase64();
    QVERIFY2(ftp.upload(writeFile(dir, "b.jpg", second), "/N20000011000001.jpg"), qPrintable(ftp.errorString()));
    QCOMPARE(receiver.file("N20000011000001.jpg"), second);
    QCOMPARE(receiver.files().size(), 1);
}

void TstFtpUpload::reportsStatesAndProgress()
{
    FtpReceiver receiver;
    QVERIFY2(receiver.isReady(), qPrintable(receiver.error));
    QTemporaryDir dir;
    FtpUpload ftp;
    ftp.setAccount({QStringLiteral("127.0.0.1"), receiver.port, receiver.user, receiver.password});
    QList<FtpUpload::Status> states;
    // Only changes are recorded, so a status emitted several times in a row counts once and the
    // list below is the order of distinct phases.
    connect(&ftp, &FtpUpload::statusChanged, this, [&](FtpUpload::Status s) {
        if (states.isEmpty() || states.last() != s)
            states << s;
    });
    QSignalSpy started(&ftp, &FtpUpload::transferStarted);
    QSignalSpy progress(&ftp, &FtpUpload::transferProgress);
    QSignalSpy disconnected(&ftp, &FtpUpload::disconnected);
    QSignalSpy confirmed(&ftp, &FtpUpload::transferConfirmed);
    // The transfer runs off the thread of the windows.
    bool offTheWindowsThread = false;
    // A direct connection runs the lambda on the emitting thread, so comparing that thread with
    // the application's own shows where progress is reported.
    connect(
        &ftp, &FtpUpload::transferProgress, this,
        [&] { offTheWindowsThread = QThread::currentThread() != QCoreApplication::instance()->thread(); },
        Qt::DirectConnection);
    // Events keep arriving during the upload: a timer fires while it runs.
    int ticks = 0;
    QTimer timer;
    connect(&timer, &QTimer::timeout, this, [&] { ++ticks; });
    // A 1 ms timer can only tick if this thread's event loop keeps running while upload has not
    // yet returned; ticks > 0 below checks that.
    timer.start(1);
    const QByteArray bytes = binaryBytes(2 * 1024 * 1024);
    QVERIFY2(ftp.upload(writeFile(dir, "big.jpg", bytes), "/big.jpg"), qPrintable(ftp.errorString()));
    QCOMPARE(states, (QList<FtpUpload::Status>{FtpUpload::Status::Resolving, FtpUpload::Status::Connecting,
                                               FtpUpload::Status::Connected, FtpUpload::Status::Transferring,
                                               FtpUpload::Status::Disconnecting, FtpUpload::Status::Disconnected}));
    QCOMPARE(started.size(), 1);
    // The first argument of transferStarted is the total byte count, here 2097152.
    QCOMPARE(started.first().first().toLongLong(), qint64(bytes.size()));
    QVERIFY(!progress.isEmpty());
    QCOMPARE(progress.last().first().toLongLong(), qint64(bytes.size()));
    // Each progress report must be strictly larger than the one before, and the last one equals
    // the full size.
    for (int i = 1; i < progress.size(); ++i)
        QVERIFY(progress.at(i).first().toLongLong() > progress.at(i - 1).first().toLongLong());
    QCOMPARE(disconnected.size(), 1);
    QCOMPARE(confirmed.size(), 1);
    QVERIFY(offTheWindowsThread);
    QVERIFY(ticks > 0);
    QCOMPARE(receiver.file("big.jpg"), bytes);
}

void TstFtpUpload::failuresAreReportedWithoutThePassword_data()
{
    QTest::addColumn<QString>("failure");
    QTest::newRow("refused log-in") << "login";
    QTest::newRow("server that does not answer") << "silent";
    QTest::newRow("nobody listening") << "closed";
    QTest::newRow("no local file") << "file";
}

void TstFtpUpload::failuresAreReportedWithoutThePassword()
{
    QFETCH(QString, failure);
    FtpReceiver receiver;
    QVERIFY2(receiver.isReady(), qPrintable(receiver.error));
    QTemporaryDir dir;
    QString local = writeFile(dir, "x.jpg", "picture");
    QTcpServer silent; // accepts connections and never says a word
    QVERIFY(silent.listen(QHostAddress::LocalHost));
    // Listening and then closing yields a local port with nobody behind it, so connecting to
    // closedPort is refused.
    QTcpServer closed;
    QVERIFY(closed.listen(QHostAddress::LocalHost));
    const quint16 closedPort = closed.serverPort();
    closed.close();

    // A different password per row lets the check below look for exactly this text in the error
    // message.
    const QString password = QStringLiteral("s3gr3d0-%1").arg(failure);
    zav::FtpAccount account{QStringLiteral("127.0.0.1"), receiver.port, receiver.user, password};
    if (failure == QLatin1String("silent"))
        account.port = silent.serverPort();
    else if (failure == QLatin1String("closed"))
        account.port = closedPort;
    else if (failure == QLatin1String("file"))
        local = dir.filePath("missing.jpg");
    FtpUpload ftp;
    ftp.setAccount(account);
    // With a 1500 ms response timeout, the silent server case ends well within the 10 s bound
    // checked below.
    ftp.setResponseTimeout(1500);
    QSignalSpy started(&ftp, &FtpUpload::transferStarted);
    QElapsedTimer clock;
    clock.start();
    QVERIFY(!ftp.upload(local, "/x.jpg"));
    QVERIFY(clock.elapsed() < 10000);
    QVERIFY(!ftp.errorString().isEmpty());
    QVERIFY2(!ftp.errorString().contains(password), qPrintable(ftp.errorString()));
    // None of the failures reaches the data transfer, so transferStarted is never emitted and
    // nothing is stored.
    QCOMPARE(started.size(), 0);
    QVERIFY(receiver.files().isEmpty());
}

QTEST_GUILESS_MAIN(TstFtpUpload)
#include "tst_ftpupload.moc"
