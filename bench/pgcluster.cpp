/*
 * Starts and stops a private PostgreSQL cluster and gives the benchmarks small libpq helpers, each
 * reporting failure by throwing std::runtime_error through fail. PgCluster's constructor checks
 * the temporary folder and initdb, hands the folder to the postgres user when run as root, takes a
 * free loopback port, then runs initdb and pg_ctl start through runTool; the destructor stops the
 * cluster, and m_dir removes the folder. ScratchDatabase drops and recreates a named database over
 * a short admin connection and drops it again with FORCE when destroyed. withKeyword rebuilds
 * connection strings through libpq's own parser, and the two login helpers create their roles so
 * that an existing role is accepted.
 */
#include "pgcluster.h"

#include <QDir>
#include <QFileInfo>
#include <QHostAddress>
#include <QProcess>
#include <QTcpServer>

#include <pwd.h>
#include <unistd.h>

#include <cstdio>
#include <stdexcept>

namespace zav::bench {

namespace {

const QString kPgBin = QStringLiteral("/usr/lib/postgresql/15/bin");

// Marked noreturn so callers can use it on paths that would otherwise need a return value, as
// freeLoopbackPort does.
[[noreturn]] void fail(const QString &message)
{
    throw std::runtime_error(message.toStdString());
}

bool runningAsRoot()
{
    return geteuid() == 0;
}

// Port 0 lets the system choose an unused port; the probe stops listening when it is destroyed on
// return, which frees the port for pg_ctl's -p.
quint16 freeLoopbackPort()
{
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0))
        fail(QStringLiteral("no free loopback port: %1").arg(probe.errorString()));
    return probe.serverPort();
}

QString quotedConninfoValue(const QString &value)
{
    // A value goes bare only if it is non-empty and has no space, single quote or backslash.
    if (!value.isEmpty() && !value.contains(QLatin1Char(' ')) && !value.contains(QLatin1Char('\'')) &&
        !value.contains(QLatin1Char('\\')))
        return value;
    QString escaped = value;
    // Backslashes are doubled before quotes are escaped, so the backslash put before a quote is
    // not doubled again: it's becomes 'it\'s', and a b becomes 'a b'.
    escaped.replace(QLatin1Char('\\'), QStringLiteral("\\\\")).replace(QLatin1Char('\''), QStringLiteral("\\'"));
    return QLatin1Char('\'') + escaped + QLatin1Char('\'');
}

} // namespace

PgConnection pgConnect(const QString &conninfo)
{
    // The unique_ptr owns the connection before it is checked, so PQfinish still frees a failed
    // connection when fail throws; a null pointer arises only when libpq runs out of memory.
    PgConnection connection(PQconnectdb(conninfo.toUtf8().constData()), &PQfinish);
    if (!connection || PQstatus(connection.get()) != CONNECTION_OK)
        fail(QStringLiteral("cannot connect to PostgreSQL (%1): %2")
                 .arg(conninfo, connection ? QString::fromUtf8(PQerrorMessage(connection.get())).trimmed()
                                           : QStringLiteral("out of memory")));
    // Notices such as "does not exist, skipping" are not the benchmark's output.
    PQsetNoticeProcessor(
        connection.get(), [](void *, const char *) {}, nullptr);
    return connection;
}

void pgExec(PGconn *connection, const QString &sql)
{
    // Both a command result and a row result count as success; with several statements, the status
    // comes from the one result PQexec returns.
    const std::unique_ptr<PGresult, decltype(&PQclear)> result(PQexec(connection, sql.toUtf8().constData()), &PQclear);
    const ExecStatusType status = PQresultStatus(result.get());
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK)
        fail(QString::fromUtf8(PQerrorMessage(connection)).trimmed());
}

QStringList readerLoginOptions(const QString &conninfo)
{
    const PgConnection admin = pgConnect(conninfo);
    // The exception handler turns an existing role into a no-op, so later runs against the same
    // cluster reuse the role.
    pgExec(admin.get(), QStringLiteral("DO $$ BEGIN CREATE ROLE zav_bench_reader LOGIN IN ROLE zav_reader; EXCEPTION "
                                       "WHEN duplicate_object OR unique_violation THEN NULL; END $$"));
    return {QStringLiteral("--read-login"), QStringLiteral("user=zav_bench_reader")};
}

namespace {

// The connection parameters with one keyword set to `value`, written as keyword=value pairs.
QString withKeyword(const QString &conninfo, const QString &keyword, const QString &value)
{
    // PQconninfoParse accepts both keyword=value and URI strings; on failure it may allocate a
    // message that has to be released with PQfreemem, which is done here before throwing.
    char *error = nullptr;
    const std::unique_ptr<PQconninfoOption, decltype(&PQconninfoFree)> options(
        PQconninfoParse(conninfo.toUtf8().constData(), &error), &PQconninfoFree);
    if (!options) {
        const QString why = error ? QString::fromUtf8(error).trimmed() : QStringLiteral("out of memory");
        PQfreemem(error);
        fail(QStringLiteral("invalid PostgreSQL connection string '%1': %2").arg(conninfo, why));
    }
    QStringList pairs;
    for (const PQconninfoOption *option = options.get(); option->keyword; ++option) {
        const QString name = QString::fromUtf8(option->keyword);
        if (name == keyword || !option->val || !*option->val)
            continue;
        pairs << name + QLatin1Char('=') + quotedConninfoValue(QString::fromUtf8(option->val));
    }
    pairs << keyword + QLatin1Char('=') + quotedConninfoValue(value);
    return pairs.join(QLatin1Char(' '));
}

} // namespace

QString withDatabase(const QString &conninfo, const QString &database)
{
    return withKeyword(conninfo, QStringLiteral("dbname"), database);
}

QString writerLogin(const QString &conninfo)
{
    const PgConnection admin = pgConnect(conninfo);
    pgExec(admin.get(), QStringLiteral("DO $$ BEGIN CREATE ROLE zav_bench_writer LOGIN IN ROLE zav_writer; EXCEPTION "
                                       "WHEN duplicate_object OR unique_violation THEN NULL; END $$"));
    // Only the user changes; host, port and database stay those of conninfo.
    return withKeyword(conninfo, QStringLiteral("user"), QStringLiteral("zav_bench_writer"));
}

PgCluster::PgCluster()
{
    if (!m_dir.isValid())
        fail(QStringLiteral("cannot create a temporary folder for PostgreSQL"));
    if (!QFileInfo::exists(kPgBin + QStringLiteral("/initdb")))
        fail(QStringLiteral("PostgreSQL 15 is not installed (no %1/initdb); run scripts/setup.sh or set ZAV_BENCH_PG")
                 .arg(kPgBin));
    // Run as root, the tools run as postgres through runTool, so that user must own the folder
    // before initdb writes into it.
    if (runningAsRoot()) {
        const passwd *postgres = getpwnam("postgres");
        if (!postgres || chown(QFile::encodeName(m_dir.path()).constData(), postgres->pw_uid, postgres->pw_gid) != 0)
            fail(QStringLiteral("cannot hand %1 to the postgres user").arg(m_dir.path()));
    }
    // Taken before pg_ctl, whose -p needs it; conninfo reports the same port.
    m_port = freeLoopbackPort();
    // Trust authentication lets conninfo connect as postgres without a password.
    runTool(QStringLiteral("initdb"), {QStringLiteral("-D"), dataDir(), QStringLiteral("-A"), QStringLiteral("trust"),
                                       QStringLiteral("-U"), QStringLiteral("postgres"), QStringLiteral("-E"),
                                       QStringLiteral("UTF8"), QStringLiteral("--locale=C.UTF-8")});
    runTool(QStringLiteral("pg_ctl"),
            {QStringLiteral("start"), QStringLiteral("-w"), QStringLiteral("-D"), dataDir(), QStringLiteral("-l"),
             m_dir.filePath(QStringLiteral("server.log")), QStringLiteral("-o"),
             QStringLiteral("-p %1 -k %2 -c listen_addresses=127.0.0.1 -c fsync=off").arg(m_port).arg(m_dir.path())});
    m_started = true;
}

PgCluster::~PgCluster()
{
    if (!m_started)
        return;
    // A destructor must not throw, so a failed stop is only reported; m_dir then removes the
    // folder once this body has returned.
    try {
        runTool(QStringLiteral("pg_ctl"), {QStringLiteral("stop"), QStringLiteral("-w"), QStringLiteral("-m"),
                                           QStringLiteral("fast"), QStringLiteral("-D"), dataDir()});
    } catch (const std::exception &e) {
        fprintf(stderr, "bench_roundtrip: %s\n", e.what());
    }
}

QString PgCluster::conninfo() const
{
    return QStringLiteral("host=127.0.0.1 port=%1 user=postgres dbname=postgres").arg(m_port);
}

QString PgCluster::dataDir() const
{
    return m_dir.filePath(QStringLiteral("data"));
}

void PgCluster::runTool(const QString &tool, const QStringList &arguments) const
{
    QString program = kPgBin + QLatin1Char('/') + tool;
    QStringList programArguments = arguments;
    // As root, the tool runs through runuser as postgres: initdb -D x becomes runuser -u postgres
    // -- followed by initdb's full path and -D x.
    if (runningAsRoot()) {
        programArguments =
            QStringList{QStringLiteral("-u"), QStringLiteral("postgres"), QStringLiteral("--"), program} + arguments;
        program = QStringLiteral("runuser");
    }
    QProcess process;
    // Merged channels put the tool's stderr into the message thrown on failure.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.setWorkingDirectory(m_dir.path());
    process.start(program, programArguments);
    // A tool that cannot start, runs past 120 s, crashes or exits non-zero ends in fail, with its
    // output in the message.
    if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        fail(QStringLiteral("%1 failed: %2").arg(tool, QString::fromLocal8Bit(process.readAll()).trimmed()));
}

ScratchDatabase::ScratchDatabase(QString adminConninfo, QString name)
    : m_adminConninfo(std::move(adminConninfo)), m_name(std::move(name))
{
    const PgConnection admin = pgConnect(m_adminConninfo);
    // Dropping first clears a database left under the same name, so the creation does not fail on
    // it; the admin connection closes when the constructor returns.
    pgExec(admin.get(), QStringLiteral("DROP DATABASE IF EXISTS %1").arg(m_name));
    pgExec(admin.get(), QStringLiteral("CREATE DATABASE %1").arg(m_name));
}

ScratchDatabase::~ScratchDatabase()
{
    try {
        const PgConnection admin = pgConnect(m_adminConninfo);
        // FORCE ends sessions still connected to the database, which would otherwise block the
        // drop; errors are printed rather than thrown because this runs in a destructor.
        pgExec(admin.get(), QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(m_name));
    } catch (const std::exception &e) {
        fprintf(stderr, "bench_roundtrip: cannot drop the benchmark database: %s\n", e.what());
    }
}

} // namespace zav::bench
