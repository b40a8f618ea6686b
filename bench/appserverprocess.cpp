/*
 * Starts and stops the zav_appserver program for the benchmarks, and writes the client's
 * connection file that points at it. runSetup runs a one-shot command to its end. serve keeps one
 * long-lived QProcess and asks it to listen on loopback port 0, then reads the server's output
 * line by line until its listening announcement gives the real port. stop runs before each serve
 * and in the destructor, so one object has at most one server running, and port() reads 0 whenever
 * none is up.
 */
#include "appserverprocess.h"

#include <QFile>
#include <QRegularExpression>

#include <stdexcept>

namespace zav::bench {

namespace {
// The start timeout bounds both the launch and each wait for a line of output. Set-up, which may
// build a whole demo registry, gets two minutes.
constexpr int kStartTimeoutMs = 20000;
constexpr int kSetupTimeoutMs = 120000;
} // namespace

AppServerProcess::AppServerProcess(QString program) : m_program(std::move(program)) {}

AppServerProcess::~AppServerProcess()
{
    stop();
}

void AppServerProcess::runSetup(const QStringList &arguments) const
{
    QProcess setup;
    setup.setProcessChannelMode(QProcess::ForwardedChannels);
    setup.start(m_program, arguments);
    // A timeout, a crash or a nonzero exit code all count as failure. Because the channels are
    // forwarded, the command's own messages are already on the terminal.
    if (!setup.waitForFinished(kSetupTimeoutMs) || setup.exitStatus() != QProcess::NormalExit || setup.exitCode() != 0)
        throw std::runtime_error(
            QStringLiteral("'%1 %2' failed").arg(m_program, arguments.join(QLatin1Char(' '))).toStdString());
}

void AppServerProcess::serve(const QString &storage, const QStringList &options, MemberChecks checks)
{
    // Stopping first lets serve be called again on the same object to switch storage without
    // leaving the previous server running.
    stop();
    // Failed requests are logged on stderr; let them show.
    m_server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // Port 0 lets the system pick a free port; the port actually chosen is learned from the
    // server's announcement below.
    QStringList arguments{QStringLiteral("--db"), storage, QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0")};
    if (checks == MemberChecks::Off)
        arguments << QStringLiteral("--unguarded-sessions");
    // The benchmarks of the protocol reach their scratch PostgreSQL as its superuser; a server
    // that checks its members runs as members' servers run, through a role of zav_writer.
    if (checks == MemberChecks::Off && storage.startsWith(QLatin1String("postgres:")))
        arguments << QStringLiteral("--allow-superuser");
    m_server.start(m_program, arguments + options);
    if (!m_server.waitForStarted(kStartTimeoutMs))
        throw std::runtime_error(
            QStringLiteral("cannot start %1: %2").arg(m_program, m_server.errorString()).toStdString());

    static const QRegularExpression listening(QStringLiteral("^zav_appserver listening on [^:]+:(\\d+)"));
    while (m_server.state() == QProcess::Running) {
        // The loop ends when no line arrives within the start timeout or when the process exits.
        // Either way it falls through to the failure below.
        if (!m_server.canReadLine() && !m_server.waitForReadyRead(kStartTimeoutMs))
            break;
        while (m_server.canReadLine()) {
            const QString line = QString::fromUtf8(m_server.readLine()).trimmed();
            const auto match = listening.match(line);
            if (match.hasMatch()) {
                m_port = quint16(match.captured(1).toUInt());
                return;
            }
        }
    }
    // Stopping a server that never announced itself keeps the object reusable and the port at 0.
    stop();
    throw std::runtime_error(
        QStringLiteral("zav_appserver did not start listening (--db %1)").arg(storage).toStdString());
}

void AppServerProcess::stop()
{
    if (m_server.state() == QProcess::NotRunning)
        return;
    // terminate gets five seconds, then kill gets another five; the port is reset to 0 whatever
    // the outcome.
    m_server.terminate();
    if (!m_server.waitForFinished(5000)) {
        m_server.kill();
        m_server.waitForFinished(5000);
    }
    m_port = 0;
}

void writeClientConfiguration(const QString &path, quint16 port)
{
    // One IP row for the loopback, with the same port as both the application server's and the
    // version server's.
    const QString xml =
        QStringLiteral("<?xml version=\"1.0\" standalone=\"yes\"?><DATAPACKET Version=\"2.0\"><METADATA><FIELDS>"
                       "<FIELD attrname=\"tipo_conexao\" fieldtype=\"string\" WIDTH=\"10\"/>"
                       "<FIELD attrname=\"ip\" fieldtype=\"string\" WIDTH=\"20\"/>"
                       "<FIELD attrname=\"nome\" fieldtype=\"string\" WIDTH=\"40\"/>"
                       "<FIELD attrname=\"porta\" fieldtype=\"string\" WIDTH=\"5\"/>"
                       "<FIELD attrname=\"versao_host\" fieldtype=\"string\" WIDTH=\"40\"/>"
                       "<FIELD attrname=\"versao_porta\" fieldtype=\"string\" WIDTH=\"5\"/>"
                       "</FIELDS><PARAMS/></METADATA><ROWDATA>"
                       "<ROW tipo_conexao=\"IP\" ip=\"127.0.0.1\" nome=\"\" porta=\"%1\" versao_host=\"127.0.0.1\" "
                       "versao_porta=\"%1\"/>"
                       "</ROWDATA></DATAPACKET>")
            .arg(port);
    QFile file(path);
    // Truncate drops any older, longer contents. A failed open or a failed write throws.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(xml.toUtf8()) < 0)
        throw std::runtime_error("cannot write the configuration file");
}

} // namespace zav::bench
