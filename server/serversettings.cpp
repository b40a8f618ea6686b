/*
 * Connects each numeric ServerSettings field to a command-line option through one table of member
 * pointers, so options() and fromParser() walk the same list and stay in step. It also works out
 * the two connection caps that are left at 0. These are taken from the process's open-descriptor
 * limit, less the descriptors reserved for the server's own files, sockets and workers.
 */
#include "serversettings.h"

#include <QCommandLineParser>

#include <sys/resource.h>

namespace zav::server {

namespace {

// One option row: its name, its help text, the int member it fills, and whether 0 is accepted.
struct Setting
{
    const char *name;
    const char *help;
    int ServerSettings::*field;
    // Only max-connections and max-connections-before-login set this to true. For those, 0 means
    // "size it from the descriptor limit".
    bool zeroAllowed = false;
};

// Adding a numeric setting needs only a row here. Options are offered and read back in this order.
const Setting kSettings[] = {
    {"max-connections", "Connections served at once (default: sized from the descriptor limit).",
     &ServerSettings::maxConnections, true},
    {"max-connections-per-address", "Connections served at once from one address (default 50).",
     &ServerSettings::maxConnectionsPerAddress},
    {"login-timeout", "Seconds a new connection has to log in before it is closed (default 10).",
     &ServerSettings::loginTimeoutSeconds},
    {"max-connections-before-login",
     "Connections not logged in yet served at once (default: a quarter of the connection cap).",
     &ServerSettings::maxConnectionsBeforeLogin, true},
    {"max-connections-before-login-per-address",
     "Connections not logged in yet served at once from one address (default 10).",
     &ServerSettings::maxConnectionsBeforeLoginPerAddress},
    {"frame-timeout", "Seconds a begun request (or an answer being sent) may take to pass (default 15).",
     &ServerSettings::frameTimeoutSeconds},
    {"idle-timeout", "Minutes a connection may stay silent before it is closed (default 75).",
     &ServerSettings::idleTimeoutMinutes},
    {"workers", "Requests run at once, each worker with its own database connections (default 8).",
     &ServerSettings::workers},
    {"statement-timeout", "Seconds one request may run in the database (default 30).",
     &ServerSettings::statementTimeoutSeconds},
    {"max-rows", "Rows one answer may carry (default 200000).", &ServerSettings::maxRows},
    {"max-answer-mb", "Megabytes one answer may carry (default 32).", &ServerSettings::maxAnswerMegabytes},
    {"max-frame-mb", "Megabytes one request may carry (default 16).", &ServerSettings::maxFrameMegabytes},
    {"max-frame-items", "Values one request may carry (default 1000000).", &ServerSettings::maxFrameItems},
    {"frame-budget-mb", "Megabytes of requests held at once over all connections (default 256).",
     &ServerSettings::frameBudgetMegabytes},
    {"idle-transaction-timeout", "Seconds a transaction may wait for its next request (default 20).",
     &ServerSettings::idleTransactionSeconds},
    {"max-transaction-time", "Seconds a transaction may last in all before it is rolled back (default 30).",
     &ServerSettings::maxTransactionSeconds},
    {"answer-budget-mb", "Megabytes of answers not yet taken by their clients, over all connections (default 256).",
     &ServerSettings::answerBudgetMegabytes},
    {"busy-timeout", "Seconds a SQLite write waits for another program's lock (default 30).",
     &ServerSettings::busyTimeoutSeconds},
    {"log-lines-per-minute", "Log lines written per minute at most; the rest are counted (default 120).",
     &ServerSettings::logLinesPerMinute},
};

} // namespace

// Uses the soft limit on open files. It falls back to 1024 when the query fails or there is no
// limit, and caps the result at 1 << 20 (1048576), so the conversion to int cannot overflow.
int ServerSettings::descriptorLimit()
{
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return 1024;
    return int(qMin<rlim_t>(limit.rlim_cur, 1 << 20));
}

int ServerSettings::reservedDescriptors() const
{
    // Standard streams, the listener, event loop and log: 32. Each worker: its thread's
    // wake-up descriptor, the client's socket lent to it for an answer and, on SQLite, two
    // files per connection (the registry and its write-ahead log) for its two connections;
    // on PostgreSQL two sockets and a cancel request's. Refusals in progress hold one each.
    constexpr int kBase = 32, kPerWorker = 7, kRefusals = 64;
    // For example, with 8 workers this is 32 + 7·8 + 64 = 152 descriptors.
    return kBase + kPerWorker * workers + kRefusals;
}

int ServerSettings::effectiveMaxConnections() const
{
    if (maxConnections > 0)
        return maxConnections;
    // For example, a limit of 1024 with 8 workers leaves 1024 − 152 = 872 connections. qMax keeps
    // at least one connection even when the reserve is larger than the limit.
    return qMax(1, descriptorLimit() - reservedDescriptors());
}

int ServerSettings::effectiveMaxConnectionsBeforeLogin() const
{
    if (maxConnectionsBeforeLogin > 0)
        return maxConnectionsBeforeLogin;
    // With the cap of 872 from the example, this gives 872 / 4 = 218 connections before login.
    return qMax(1, effectiveMaxConnections() / 4);
}

QList<QCommandLineOption> ServerSettings::options()
{
    QList<QCommandLineOption> list;
    // Every option takes a value, shown in the help as "n".
    for (const Setting &s : kSettings)
        list << QCommandLineOption(QString::fromLatin1(s.name), QString::fromLatin1(s.help), QStringLiteral("n"));
    return list;
}

bool ServerSettings::fromParser(const QCommandLineParser &parser, QString &error)
{
    for (const Setting &s : kSettings) {
        const QString name = QString::fromLatin1(s.name);
        // An option not given on the command line keeps the default from the struct.
        if (!parser.isSet(name))
            continue;
        bool ok = false;
        const int value = parser.value(name).toInt(&ok);
        // toInt fails on text that is not a number and on numbers outside the int range. Negative
        // values are refused, and 0 is accepted only where the row allows it.
        if (!ok || value < 0 || (value == 0 && !s.zeroAllowed)) {
            error = QStringLiteral("--%1 needs a positive whole number").arg(name);
            // Stops at the first bad option. Options earlier in the table have already been
            // written into this object.
            return false;
        }
        // Writes through the member pointer, into this object's field named by the row.
        this->*s.field = value;
    }
    return true;
}

} // namespace zav::server
