#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

namespace zav::bench {

// Runs the zav_appserver program under measurement.
class AppServerProcess
{
public:
    explicit AppServerProcess(QString program);
    ~AppServerProcess();
    AppServerProcess(const AppServerProcess &) = delete;
    AppServerProcess &operator=(const AppServerProcess &) = delete;

    // Runs a set-up command (e.g. --init-schema --setup-only) to its end; throws on failure.
    void runSetup(const QStringList &arguments) const;

    // Whether the server checks who is asking, as it does for members' programs. The
    // benchmarks that speak the protocol without a login serve with the checks off (and, on
    // PostgreSQL, accept a superuser role); with them on, the server is as strict as the one
    // members reach.
    enum class MemberChecks { Off, On };

    // Serves the storage `storage` on a free loopback port, with the server's further
    // options; throws when it does not come up.
    void serve(const QString &storage, const QStringList &options = {}, MemberChecks checks = MemberChecks::Off);
    qint64 pid() const { return m_server.processId(); }
    quint16 port() const { return m_port; }
    void stop();

private:
    QString m_program;
    QProcess m_server;
    quint16 m_port = 0;
};

// Writes the client's connection file, as scripts/demo.sh writes it, for the application and
// version server on `port` of the loopback; throws when it cannot.
void writeClientConfiguration(const QString &path, quint16 port);

} // namespace zav::bench
