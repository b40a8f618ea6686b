/*
 * Starts the demo services script under python3 with both ports set to 0. It reads the script's
 * standard error until the script reports its FTP port, then exposes that port, the user and a
 * random password so a test can upload. The test can read back what landed in a temporary folder.
 * isReady stays false when no port was reported within about 15 seconds, and error then holds
 * everything the script said. The destructor stops the process.
 */
#pragma once

#include <QDir>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

namespace zav::test {

// A real FTP server for one test: the demo's receiver (scripts/demo_services.py, on
// python3-pyftpdlib) on an ephemeral loopback port, with one user who writes into a fresh
// folder. Stopped with the test.
class FtpReceiver
{
public:
    FtpReceiver()
    {
        // A random 64-bit number in base 36, handed to the script through the environment rather
        // than its arguments.
        password = QString::number(QRandomGenerator::global()->generate64(), 36);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("ZAV_DEMO_FTP_PASSWORD"), password);
        m_process.setProcessEnvironment(environment);
        m_process.setProcessChannelMode(QProcess::SeparateChannels);
        m_process.start(QStringLiteral("/usr/bin/python3"),
                        {QStringLiteral(ZAV_SOURCE_DIR "/scripts/demo_services.py"), QStringLiteral("--http-port"),
                         QStringLiteral("0"), QStringLiteral("--ftp-port"), QStringLiteral("0"),
                         QStringLiteral("--ftp-user"), user, QStringLiteral("--ftp-dir"), m_folder.path()});
        // It says where it listens once it does.
        const QRegularExpression listening(QStringLiteral("FTP on 127\\.0\\.0\\.1:(\\d+)"));
        QByteArray said;
        // Output accumulates in said because the line may arrive over several reads; the loop ends
        // early once the process has exited with nothing more to read.
        for (int waited = 0; waited < 15000 && port == 0; waited += 50) {
            if (!m_process.waitForReadyRead(50) && m_process.state() == QProcess::NotRunning)
                break;
            said += m_process.readAllStandardError();
            const auto match = listening.match(QString::fromUtf8(said));
            if (match.hasMatch())
                port = quint16(match.captured(1).toUInt());
        }
        if (port == 0)
            error = QString::fromUtf8(said + m_process.readAllStandardError());
    }
    ~FtpReceiver()
    {
        // Asks the script to stop, gives it 5 seconds, and kills it only if it is still running.
        m_process.terminate();
        if (!m_process.waitForFinished(5000))
            m_process.kill();
        m_process.waitForFinished(2000);
    }
    FtpReceiver(const FtpReceiver &) = delete;
    FtpReceiver &operator=(const FtpReceiver &) = delete;

    bool isReady() const { return port != 0; }
    QString folder() const { return m_folder.path(); }
    QStringList files() const { return QDir(m_folder.path()).entryList(QDir::Files); }
    QByteArray file(const QString &name) const
    {
        QFile f(QDir(m_folder.path()).filePath(name));
        // Gives an empty array when the file is missing or cannot be opened.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    const QString user = QStringLiteral("resenhas");
    QString password;
    quint16 port = 0;
    QString error;

private:
    QTemporaryDir m_folder;
    QProcess m_process;
};

} // namespace zav::test
