/*
 * Starts the application server, or runs one of its one-shot tools, from command-line options
 * merged with an optional configuration file. The path runs: tune the allocator; parse the
 * options; answer --ping, which needs no registry; build the storage driver for --check or
 * --backup; then load settings, the statement list and connection limits; optionally create the
 * schema and demo data; refuse to serve without the change log or, on PostgreSQL, as a superuser
 * unless allowed; set up the read login and TLS; and listen until the event loop ends. Each
 * failure prints one line to stderr and exits with status 1.
 */
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QHostAddress>
#include <QSslCertificate>
#include <QSslKey>

#include <cstdio>

#include <malloc.h>

#include "changelog.h"
#include "configfile.h"
#include "demodata.h"
#include "listener.h"
#include "platform/remote/socketconnection.h"
#include "platform/remote/transport/tlstransport.h"
#include "platform/remote/wire.h"
#include "registrybackup.h"
#include "registrycheck.h"
#include "serversettings.h"
#include "statementlist.h"

using namespace zav::server;

namespace {

// 256 KiB: glibc serves blocks of this size or more with their own mappings, and setting the
// threshold also stops glibc from raising it on its own.
constexpr int kSeparateAllocationBytes = 256 * 1024;

bool splitHostPort(const QString &text, QString &host, quint16 &port)
{
    const qsizetype colon = text.lastIndexOf(QLatin1Char(':'));
    if (colon <= 0)
        return false;
    bool ok = false;
    const uint p = text.mid(colon + 1).toUInt(&ok);
    if (!ok || p > 65535)
        return false;
    host = text.left(colon);
    port = quint16(p);
    return true;
}

// Returns 1 so that main can end with `return fail(...)`.
int fail(const QString &message)
{
    fprintf(stderr, "zav_appserver: %s\n", qPrintable(message));
    return 1;
}

// The server links the TLS transport: its --ping takes it as it is, not from the client's plugin.
class PingTransport : public zav::TransportFactory
{
public:
    std::unique_ptr<zav::Transport> createTransport() override { return zav::makeTlsTransport(); }
};

// Opens one connection, asks the server for its date with pega_data and prints it as SQL date-time
// text; exits 0 only when an answer came.
int ping(const QString &target, const QString &caFile)
{
    QString host;
    quint16 port = 0;
    if (!splitHostPort(target, host, port))
        return fail(QStringLiteral("--ping needs HOST:PORT"));
    zav::SocketConnection connection;
    connection.setServerName(QStringLiteral("srvzav_pagseguro.ReDaMoPagSeguro"));
    connection.setHost(host);
    connection.setPort(port);
    connection.setTimeoutMs(10000);
    PingTransport transport;
    connection.setTransportFactory(&transport);
    // Without --ping-ca, setTls is not called and the connection keeps its default.
    if (!caFile.isEmpty()) {
        const QList<QSslCertificate> authorities = QSslCertificate::fromPath(caFile);
        if (authorities.isEmpty())
            return fail(QStringLiteral("--ping-ca: no certificate in %1").arg(caFile));
        QByteArray pem;
        // Every certificate in the file goes into one PEM blob, so a bundle of several authorities
        // is accepted.
        for (const QSslCertificate &authority : authorities)
            pem += authority.toPem();
        connection.setTls(true, pem);
    }
    try {
        connection.open();
        const QDateTime now = connection.appServerCall(QStringLiteral("pega_data")).toDateTime();
        printf("%s\n", qPrintable(zav::wire::sqlDateTimeText(now)));
        return 0;
    } catch (const zav::RemoteError &e) {
        return fail(QStringLiteral("no answer from %1: %2").arg(target, e.message()));
    }
}

} // namespace

int main(int argc, char *argv[])
{
    // Answers and requests of megabytes are allocated apart from the heap and given back to
    // the system when freed: the server's memory returns to where it was after a burst of
    // large answers, instead of staying with the process.
    mallopt(M_MMAP_THRESHOLD, kSeparateAllocationBytes);
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("zav_appserver"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("The registry's application server for zav_online_soc."));
    parser.addHelpOption();
    const QCommandLineOption dbOption(
        QStringLiteral("db"), QStringLiteral("Storage: sqlite:PATH or postgres:CONNINFO."), QStringLiteral("storage"));
    // Port 0 lets the system choose; the chosen port is printed once listening starts.
    const QCommandLineOption listenOption(
        QStringLiteral("listen"),
        QStringLiteral("Address to serve on (default 127.0.0.1:211; port 0 picks a free one)."),
        QStringLiteral("host:port"), QStringLiteral("127.0.0.1:211"));
    const QCommandLineOption initOption(QStringLiteral("init-schema"),
                                        QStringLiteral("Create the registry's tables and views first."));
    const QCommandLineOption demoOption(QStringLiteral("demo-data"),
                                        QStringLiteral("Load the demo registry first (implies an empty registry)."));
    // Read later through qMax(1, toInt()), so 0, a negative value or a non-number becomes 1.
    const QCommandLineOption sizeOption(QStringLiteral("size"),
                                        QStringLiteral("Scale of the demo registry (default 1)."), QStringLiteral("n"),
                                        QStringLiteral("1"));
    const QCommandLineOption clockOption(
        QStringLiteral("clock"),
        QStringLiteral("Pin the server clock's starting instant; it then advances in real time."),
        QStringLiteral("yyyy-mm-ddThh:mm:ss"));
    const QCommandLineOption certOption(QStringLiteral("tls-cert"), QStringLiteral("PEM certificate: serve over TLS."),
                                        QStringLiteral("file"));
    const QCommandLineOption keyOption(QStringLiteral("tls-key"), QStringLiteral("PEM private key for --tls-cert."),
                                       QStringLiteral("file"));
    const QCommandLineOption pingOption(QStringLiteral("ping"),
                                        QStringLiteral("Ask a running server for its time, print it and exit."),
                                        QStringLiteral("host:port"));
    const QCommandLineOption setupOnlyOption(
        QStringLiteral("setup-only"), QStringLiteral("Exit after --init-schema/--demo-data instead of serving."));
    const QCommandLineOption pingCaOption(QStringLiteral("ping-ca"),
                                          QStringLiteral("--ping over TLS, the server's certificate checked against "
                                                         "this PEM file of certificate authorities."),
                                          QStringLiteral("file"));
    const QCommandLineOption checkOption(
        QStringLiteral("check"),
        QStringLiteral("Check the integrity of the SQLite registry file of --db, print the result and exit."));
    const QCommandLineOption unguardedOption(
        QStringLiteral("unguarded-sessions"),
        QStringLiteral("Run every client's SQL without checking who asks and what he may ask. Only for tests of the "
                       "protocol itself: never on a registry members reach."));
    const QCommandLineOption superuserOption(
        QStringLiteral("allow-superuser"),
        QStringLiteral("Serve even when the PostgreSQL role of --db is a superuser (who can read the host's files "
                       "and run its commands). Log in as a member of zav_writer instead."));
    const QCommandLineOption captureOption(
        QStringLiteral("capture-statements"),
        QStringLiteral("Capture mode: append each distinct statement admitted (its path and template, never its "
                       "values) to this file, and run statements the registry's list does not hold when they pass "
                       "the other checks. For writing the list: never on a registry members reach."),
        QStringLiteral("file"));
    const QCommandLineOption readLoginOption(
        QStringLiteral("read-login"),
        QStringLiteral("PostgreSQL: libpq key=value pairs that replace those of --db for the read-only connections, "
                       "e.g. \"user=zav_app_reader\", a login role of zav_reader (password from ~/.pgpass). Reads "
                       "are then sent alone, in one round trip; without it each read runs in a read-only "
                       "transaction of its own (three statements)."),
        QStringLiteral("conninfo"));
    const QCommandLineOption backupOption(
        QStringLiteral("backup"),
        QStringLiteral("Copy the SQLite registry of --db to this file while the server goes on serving, and exit."),
        QStringLiteral("file"));
    const QCommandLineOption configOption(
        QStringLiteral("config"),
        QStringLiteral("Read the options from this file first, one 'key = value' a line (the key is the option's "
                       "name, a switch takes yes or no); options on the command line override it."),
        QStringLiteral("file"));
    // One list serves the parser and readConfigFile, so a configuration file accepts exactly the
    // options the command line does, ServerSettings' own included.
    const QList<QCommandLineOption> options =
        QList<QCommandLineOption>{dbOption,        listenOption, initOption,      demoOption,      sizeOption,
                                  clockOption,     certOption,   keyOption,       pingOption,      pingCaOption,
                                  setupOnlyOption, checkOption,  unguardedOption, superuserOption, captureOption,
                                  readLoginOption, backupOption, configOption} +
        ServerSettings::options();
    parser.addOptions(options);
    // process() exits the program itself on --help or an unknown option.
    parser.process(app);

    // The configuration file's settings go before the command line's own, which take the
    // last word where both name an option.
    if (parser.isSet(configOption)) {
        QStringList fromFile;
        QString error;
        if (!readConfigFile(parser.value(configOption), options, fromFile, error))
            return fail(error);
        QStringList arguments = QCoreApplication::arguments();
        // The file's arguments go right after the program name, in their order, and the command
        // line's come after them. QCommandLineParser::value returns the last occurrence, so a
        // file's "--listen a:1" loses to a command-line "--listen b:2".
        for (qsizetype i = 0; i < fromFile.size(); ++i)
            arguments.insert(1 + i, fromFile.at(i));
        parser.process(arguments);
    }

    // Handled before --db is required, so pinging needs no registry.
    if (parser.isSet(pingOption))
        return ping(parser.value(pingOption), parser.value(pingCaOption));

    if (!parser.isSet(dbOption))
        return fail(QStringLiteral("--db is required (see --help)"));
    Backend backend;
    QString target, error;
    // Accepts "sqlite:PATH" or "postgres:CONNINFO"; anything else fails with the driver's message.
    if (!DbDriver::parseStorage(parser.value(dbOption), backend, target, error))
        return fail(error);
    DbDriver driver(backend, target);
    // Check and backup return before the settings are read, so a bad serving setting does not
    // block them.
    if (parser.isSet(checkOption))
        return checkRegistry(driver);
    if (parser.isSet(backupOption))
        return backupRegistry(driver, parser.value(backupOption));

    ServerSettings settings;
    if (!settings.fromParser(parser, error))
        return fail(error);
    settings.unguardedSessions = parser.isSet(unguardedOption);
    if (settings.unguardedSessions)
        fprintf(stderr, "zav_appserver: WARNING: --unguarded-sessions: clients' SQL runs unchecked\n");
    settings.captureStatementsFile = parser.value(captureOption);
    if (parser.isSet(captureOption))
        fprintf(stderr, "zav_appserver: WARNING: --capture-statements: statements outside the registry's list are "
                        "run\n");
    // A list that cannot be read stops the server here, not at a member's first request.
    try {
        // Called only to load the list, so that an unreadable list fails here.
        StatementList::registry();
    } catch (const std::exception &e) {
        return fail(QString::fromStdString(e.what()));
    }
    // Settings are in seconds and the driver takes milliseconds: a 30 s busy timeout becomes
    // 30000.
    driver.setConnectionLimits(settings.busyTimeoutSeconds * 1000, settings.statementTimeoutSeconds * 1000,
                               settings.maxAnswerBytes());

    ServerClock clock;
    if (parser.isSet(clockOption)) {
        // Text that does not parse gives an invalid date-time and stops the server instead of
        // starting an unpinned clock.
        const QDateTime start = zav::wire::parseSqlDateTime(parser.value(clockOption));
        if (!start.isValid())
            return fail(QStringLiteral("--clock needs yyyy-mm-ddThh:mm:ss"));
        clock.pin(start);
    }

    if (parser.isSet(initOption) || parser.isSet(demoOption)) {
        // The QSqlDatabase handle lives only inside the try block, so it is gone, on success and
        // on unwinding alike, before removeDatabase drops the named connection. Qt warns when a
        // named connection is removed while a handle to it still exists.
        try {
            QSqlDatabase db = driver.openConnection(QStringLiteral("zav-setup"));
            if (parser.isSet(initOption))
                driver.createSchema(db);
            if (parser.isSet(demoOption))
                loadDemoData(db, driver, qMax(1, parser.value(sizeOption).toInt()));
            db.close();
        } catch (const std::exception &e) {
            QSqlDatabase::removeDatabase(QStringLiteral("zav-setup"));
            return fail(QString::fromStdString(e.what()));
        }
        QSqlDatabase::removeDatabase(QStringLiteral("zav-setup"));
        // With --setup-only the process ends after a successful setup, without checking the change
        // log or serving.
        if (parser.isSet(setupOnlyOption))
            return 0;
    }

    // Members' transactions are judged from the registry's change log: without it the server
    // could not tell what they did, and does not serve.
    {
        bool hasLog = false;
        try {
            // The same scoping as the setup step: the handle ends before its named connection is
            // removed.
            QSqlDatabase db = driver.openConnection(QStringLiteral("zav-log-check"));
            hasLog = hasChangeLog(db, backend);
            db.close();
        } catch (const std::exception &e) {
            QSqlDatabase::removeDatabase(QStringLiteral("zav-log-check"));
            return fail(QString::fromStdString(e.what()));
        }
        QSqlDatabase::removeDatabase(QStringLiteral("zav-log-check"));
        if (!hasLog)
            return fail(
                QStringLiteral("the registry has no change log of this version (zav_change_log and its triggers): run "
                               "zav_appserver --init-schema once as the registry's owner"));
    }

    // Only PostgreSQL roles are checked; SQLite has no roles, and --allow-superuser skips the
    // check.
    if (backend == Backend::PostgreSQL && !parser.isSet(superuserOption)) {
        bool superuser = false;
        try {
            QSqlDatabase db = driver.openConnection(QStringLiteral("zav-role-check"));
            superuser = driver.isSuperuser(db);
            db.close();
        } catch (const std::exception &e) {
            QSqlDatabase::removeDatabase(QStringLiteral("zav-role-check"));
            return fail(QString::fromStdString(e.what()));
        }
        QSqlDatabase::removeDatabase(QStringLiteral("zav-role-check"));
        if (superuser)
            return fail(QStringLiteral("the PostgreSQL role of --db is a superuser: log in as a member of %1 (see "
                                       "README) or pass --allow-superuser")
                            .arg(QLatin1String(kWriterRole)));
    }

    if (parser.isSet(readLoginOption)) {
        if (backend != Backend::PostgreSQL)
            return fail(QStringLiteral("--read-login is for a PostgreSQL --db"));
        // A plain substring test: the login text must name a user somewhere.
        if (!parser.value(readLoginOption).contains(QLatin1String("user")))
            return fail(
                QStringLiteral("--read-login needs user=ROLE, a login role of %1").arg(QLatin1String(kReaderRole)));
        driver.setReaderLogin(parser.value(readLoginOption));
        try {
            // Connects with the reader login and throws when the role is unfit, so a wrong login
            // stops startup.
            driver.checkReaderRole();
        } catch (const std::exception &e) {
            return fail(QString::fromStdString(e.what()));
        }
    } else if (backend == Backend::PostgreSQL) {
        // Only a notice: the server goes on without a read login.
        fprintf(stderr,
                "zav_appserver: reads run in read-only transactions, three statements each; --read-login "
                "with a login role of %s sends each read alone\n",
                kReaderRole);
    }

    QString host;
    quint16 port = 0;
    if (!splitHostPort(parser.value(listenOption), host, port))
        return fail(QStringLiteral("--listen needs HOST:PORT"));
    Listener listener(driver, clock, settings);
    // A certificate without its key, or a key without its certificate, is refused; with neither,
    // the server serves plain TCP.
    if (parser.isSet(certOption) != parser.isSet(keyOption))
        return fail(QStringLiteral("--tls-cert and --tls-key go together"));
    if (parser.isSet(certOption)) {
        QFile certFile(parser.value(certOption)), keyFile(parser.value(keyOption));
        if (!certFile.open(QIODevice::ReadOnly) || !keyFile.open(QIODevice::ReadOnly))
            return fail(QStringLiteral("cannot read the TLS certificate or key"));
        const QSslCertificate certificate(&certFile, QSsl::Pem);
        // The key is read as an RSA key in PEM; a key of another type gives a null key and the
        // server stops.
        const QSslKey key(&keyFile, QSsl::Rsa, QSsl::Pem);
        if (certificate.isNull() || key.isNull())
            return fail(QStringLiteral("the TLS certificate or key is not valid PEM"));
        listener.setTls(certificate, key);
    }
    // QHostAddress does not resolve names, so only "localhost" is mapped, to the IPv4 loopback;
    // any other name gives a null address and fails below.
    const QHostAddress address =
        host == QLatin1String("localhost") ? QHostAddress(QHostAddress::LocalHost) : QHostAddress(host);
    if (address.isNull())
        return fail(QStringLiteral("--listen: '%1' is not an address").arg(host));
    if (!listener.listen(address, port))
        return fail(QStringLiteral("cannot listen on %1:%2: %3").arg(host).arg(port).arg(listener.errorString()));
    // Prints the address and port actually bound, so with port 0 the chosen port shows. Flushing
    // stdout lets a process reading the pipe see the line before the event loop starts.
    printf("zav_appserver listening on %s:%u\n", qPrintable(listener.serverAddress().toString()),
           listener.serverPort());
    fprintf(stderr, "zav_appserver: serving at most %d connections (%d from one address) with %d workers\n",
            settings.effectiveMaxConnections(), settings.maxConnectionsPerAddress, settings.workers);
    fflush(stdout);
    // Serves until the event loop is told to quit, returning its exit code.
    return app.exec();
}
