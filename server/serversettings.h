#pragma once

#include <QCommandLineOption>
#include <QList>
#include <QString>

class QCommandLineParser;

namespace zav::server {

// The limits that keep one client from taking the server down or holding it up. Every one
// is a command-line option of zav_appserver; the defaults suit a registry's members.
struct ServerSettings
{
    // Connections served at once; 0 sizes it from the process's descriptor limit.
    int maxConnections = 0;
    int maxConnectionsPerAddress = 50;
    // A connection must log in this soon or is closed; those not logged in yet have slots of
    // their own (0: a quarter of the connection cap), in all and from one address, so that
    // they never take logged-in members' slots.
    int loginTimeoutSeconds = 10;
    int maxConnectionsBeforeLogin = 0;
    int maxConnectionsBeforeLoginPerAddress = 10;
    // A frame that has begun must arrive whole (and an answer be taken) within this time.
    int frameTimeoutSeconds = 15;
    // A connection that asks nothing for this long is closed. The client program asks at
    // least hourly (its update check), so it is never cut off while it runs.
    int idleTimeoutMinutes = 75;
    // Worker threads, each with its own database connections: the database pool's size.
    int workers = 8;
    int statementTimeoutSeconds = 30;
    int maxRows = 200000;
    int maxAnswerMegabytes = 32;
    int maxFrameMegabytes = 16;
    int maxFrameItems = 1000000;
    // Requests' frames held in memory at once, over all connections.
    int frameBudgetMegabytes = 256;
    // A transaction that waits this long for its next request is rolled back, and so is one
    // that lasts longer than maxTransactionSeconds in all, whatever it sends meanwhile.
    int idleTransactionSeconds = 20;
    int maxTransactionSeconds = 30;
    // Answers made and not yet taken by their clients, over all connections.
    int answerBudgetMegabytes = 256;
    // How long a SQLite write waits for another process's lock.
    int busyTimeoutSeconds = 30;
    int logLinesPerMinute = 120;
    // Runs every client's SQL without the checks of who asks (protocol tests only).
    bool unguardedSessions = false;
    // Capture mode: the file the statements admitted are appended to; empty when off.
    QString captureStatementsFile;

    // The connection cap in force: maxConnections, or what the descriptor limit leaves
    // after the workers' database files, the listener and refusals in progress.
    int effectiveMaxConnections() const;
    int effectiveMaxConnectionsBeforeLogin() const;
    static int descriptorLimit();
    // Descriptors kept aside for everything but clients' sockets.
    int reservedDescriptors() const;
    qint64 maxFrameBytes() const { return qint64(maxFrameMegabytes) * 1024 * 1024; }
    qint64 maxAnswerBytes() const { return qint64(maxAnswerMegabytes) * 1024 * 1024; }
    qint64 frameBudgetBytes() const { return qint64(frameBudgetMegabytes) * 1024 * 1024; }
    qint64 answerBudgetBytes() const { return qint64(answerBudgetMegabytes) * 1024 * 1024; }

    // Adds one option per setting, and reads them back; fromParser answers false with a
    // message for a value that is not a positive whole number.
    static QList<QCommandLineOption> options();
    bool fromParser(const QCommandLineParser &parser, QString &error);
};

} // namespace zav::server
