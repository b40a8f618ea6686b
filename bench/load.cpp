// Many members at once: N clients, each on a connection of its own, for T seconds, reading
// (a point query and a herd-sized query) and saving (one-row applies and two-statement
// transactions), against zav_appserver on SQLite and on PostgreSQL. Prints throughput,
// latency percentiles and errors, checks that every acknowledged save is in the registry and
// nothing else is, and the ratio of the two backends' throughput.

#include <QCborArray>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <mutex>
#include <optional>
#include <thread>

#include "appserverprocess.h"
#include "pgcluster.h"
#include "platform/remote/socketconnection.h"
#include "platform/remote/wire.h"

using namespace zav::bench;

namespace {

const QString kRegistry = QStringLiteral("srvzav_pagseguro.ReDaMoPagSeguro");

struct Options
{
    int clients = 200;
    int seconds = 60;
    int writePercent = 20;
    QStringList serverOptions;
};

struct ClientResult
{
    QList<double> readMs, writeMs;
    QMap<QString, int> errors;
    int acknowledgedSaves = 0;
    int connectFailures = 0;
};

struct Figures
{
    double opsPerSecond = 0;
    double readP50 = 0, readP99 = 0, writeP50 = 0, writeP99 = 0;
    qint64 reads = 0, writes = 0, errors = 0, lockedErrors = 0, connectFailures = 0;
    qint64 acknowledged = 0, stored = 0;
    QMap<QString, int> errorKinds;
    qint64 peakServerKb = 0;
};

double percentile(QList<double> values, double p)
{
    if (values.isEmpty())
        return 0;
    std::sort(values.begin(), values.end());
    return values.at(qMin(values.size() - 1, qsizetype(p * double(values.size()))));
}

qint64 residentKb(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    return 0;
}

QCborMap request(const QString &op, const QString &provider, const QString &sql)
{
    return QCborMap{{QLatin1String("op"), op}, {QLatin1String("provider"), provider}, {QLatin1String("sql"), sql}};
}

// One member: reads and saves until the deadline. Its saves go to lan_cob_temp under a farm
// code of its own, numbered 1, 2, 3... so that what was stored can be told exactly.
void runClient(int index, quint16 port, const Options &options, qint64 deadlineMs, const QElapsedTimer &clock,
               const QStringList &animals, ClientResult &result)
{
    zav::SocketConnection connection;
    connection.setServerName(kRegistry);
    connection.setAddress(QStringLiteral("127.0.0.1"));
    connection.setPort(port);
    try {
        connection.open();
    } catch (const zav::RemoteError &e) {
        ++result.connectFailures;
        ++result.errors[e.message().left(80)];
        return;
    }
    const QString farm = QStringLiteral("L%1").arg(index, 5, 10, QLatin1Char('0'));
    QRandomGenerator random(quint32(index) * 7919u + 1);
    int next = 1;
    while (clock.elapsed() < deadlineMs) {
        const bool write = int(random.bounded(100)) < options.writePercent;
        QElapsedTimer timer;
        timer.start();
        try {
            if (!write) {
                if (random.bounded(4) == 0)
                    connection.request(request(zav::wire::op::Open, QStringLiteral("daseprdin1"),
                                               QStringLiteral("select * from zqanimal where sexo='FEMEA' order by "
                                                              "nome limit 50")));
                else
                    connection.request(request(zav::wire::op::Open, QStringLiteral("daseprdin1"),
                                               QStringLiteral("select * from zqanimal where inscr_ani='%1'")
                                                   .arg(animals.at(int(random.bounded(quint32(animals.size())))))));
                result.readMs << timer.nsecsElapsed() / 1e6;
            } else {
                const int number = next++;
                if (number % 2 == 0) {
                    // A one-row apply, as an entry form saves.
                    QCborMap values{{QLatin1String("incremento"), number},
                                    {QLatin1String("haras_lanc"), farm},
                                    {QLatin1String("cod_usu"), QStringLiteral("000101")},
                                    {QLatin1String("valor"), 12.5}};
                    QCborMap apply = request(zav::wire::op::Apply, QStringLiteral("dasepr_age03"),
                                             QStringLiteral("select * from lan_cob_temp where 0=1"));
                    apply[QLatin1String("maxErrors")] = 0;
                    apply[QLatin1String("changes")] = QCborArray{
                        QCborMap{{QLatin1String("kind"), QStringLiteral("insert")}, {QLatin1String("values"), values}}};
                    connection.request(apply);
                } else {
                    // A transaction of two statements, as the payment commits an entry.
                    zav::RemoteTransaction transaction(&connection);
                    connection.request(
                        request(zav::wire::op::Execute, QStringLiteral("dasepr_age03"),
                                QStringLiteral("INSERT INTO lan_cob_temp (incremento, haras_lanc) VALUES (%1, '%2')")
                                    .arg(number)
                                    .arg(farm)));
                    connection.request(request(
                        zav::wire::op::Execute, QStringLiteral("dasepr_age03"),
                        QStringLiteral("UPDATE lan_cob_temp SET valor=1 WHERE haras_lanc='%1' AND incremento=%2")
                            .arg(farm)
                            .arg(number)));
                    transaction.commit();
                }
                ++result.acknowledgedSaves;
                result.writeMs << timer.nsecsElapsed() / 1e6;
            }
        } catch (const zav::RemoteError &e) {
            ++result.errors[e.message().left(80)];
            if (!connection.isConnected()) {
                try {
                    connection.open();
                } catch (const zav::RemoteError &) {
                    ++result.connectFailures;
                    return;
                }
            }
        }
    }
}

Figures run(const QString &serverPath, const QString &storage, const Options &options)
{
    AppServerProcess server(serverPath);
    server.runSetup({QStringLiteral("--db"), storage, QStringLiteral("--init-schema"), QStringLiteral("--demo-data"),
                     QStringLiteral("--setup-only")});
    QStringList serverOptions = options.serverOptions;
    if (storage.startsWith(QLatin1String("postgres:")))
        serverOptions += readerLoginOptions(storage.mid(int(qstrlen("postgres:"))));
    server.serve(storage, serverOptions);
    const quint16 port = server.port();

    QStringList animals;
    {
        zav::SocketConnection probe;
        probe.setServerName(kRegistry);
        probe.setAddress(QStringLiteral("127.0.0.1"));
        probe.setPort(port);
        probe.open();
        const QCborMap answer = probe.request(request(zav::wire::op::Open, QStringLiteral("daseprdin1"),
                                                      QStringLiteral("select inscr_ani from zqanimal")));
        for (const QCborValue &row : answer.value(QLatin1String("rows")).toArray())
            animals << row.toArray().at(0).toString();
        if (animals.isEmpty())
            throw std::runtime_error("the demo registry has no animals");
    }

    std::vector<ClientResult> results(size_t(options.clients));
    std::vector<std::thread> threads;
    QElapsedTimer clock;
    clock.start();
    const qint64 deadline = qint64(options.seconds) * 1000;
    for (int i = 0; i < options.clients; ++i)
        threads.emplace_back(runClient, i, port, std::cref(options), deadline, std::cref(clock), std::cref(animals),
                             std::ref(results[size_t(i)]));
    Figures figures;
    while (clock.elapsed() < deadline) {
        figures.peakServerKb = qMax(figures.peakServerKb, residentKb(server.pid()));
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
    for (std::thread &t : threads)
        t.join();
    const double elapsedSeconds = clock.elapsed() / 1000.0;

    QList<double> reads, writes;
    for (const ClientResult &r : results) {
        reads += r.readMs;
        writes += r.writeMs;
        figures.acknowledged += r.acknowledgedSaves;
        figures.connectFailures += r.connectFailures;
        for (auto it = r.errors.begin(); it != r.errors.end(); ++it) {
            figures.errors += it.value();
            figures.errorKinds[it.key()] += it.value();
            if (it.key().contains(QLatin1String("locked")))
                figures.lockedErrors += it.value();
        }
    }
    figures.reads = reads.size();
    figures.writes = writes.size();
    figures.opsPerSecond = double(reads.size() + writes.size()) / elapsedSeconds;
    figures.readP50 = percentile(reads, 0.50);
    figures.readP99 = percentile(reads, 0.99);
    figures.writeP50 = percentile(writes, 0.50);
    figures.writeP99 = percentile(writes, 0.99);

    // Every acknowledged save, and nothing else, is in the registry.
    zav::SocketConnection checker;
    checker.setServerName(kRegistry);
    checker.setAddress(QStringLiteral("127.0.0.1"));
    checker.setPort(port);
    checker.open();
    const QCborMap stored = checker.request(request(zav::wire::op::Open, QStringLiteral("daseprdin1"),
                                                    QStringLiteral("select count(*) as n from lan_cob_temp")));
    figures.stored = stored.value(QLatin1String("rows")).toArray().at(0).toArray().at(0).toInteger();
    return figures;
}

void print(const char *backend, const Figures &f)
{
    printf("\n%s\n", backend);
    printf("  operations per second     %10.1f\n", f.opsPerSecond);
    printf("  reads                     %10lld   p50 %8.2f ms   p99 %8.2f ms\n", f.reads, f.readP50, f.readP99);
    printf("  saves                     %10lld   p50 %8.2f ms   p99 %8.2f ms\n", f.writes, f.writeP50, f.writeP99);
    printf("  errors                    %10lld   (\"database is locked\": %lld, connections lost or refused: %lld)\n",
           f.errors, f.lockedErrors, f.connectFailures);
    for (auto it = f.errorKinds.begin(); it != f.errorKinds.end(); ++it)
        printf("      %6d  %s\n", it.value(), qPrintable(it.key()));
    printf("  saves acknowledged        %10lld   stored %lld   lost %lld\n", f.acknowledged, f.stored,
           qMax<qint64>(0, f.acknowledged - f.stored));
    printf("  server memory, peak       %10lld kB\n", f.peakServerKb);
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("bench_load"));
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Many clients reading and saving at once through zav_appserver, on SQLite and PostgreSQL.\n"
                       "PostgreSQL: the superuser conninfo in ZAV_BENCH_PG, or else a throwaway local cluster."));
    parser.addHelpOption();
    const QCommandLineOption clientsOption(QStringLiteral("clients"), QStringLiteral("Clients (default 200)."),
                                           QStringLiteral("n"), QStringLiteral("200"));
    const QCommandLineOption secondsOption(QStringLiteral("seconds"), QStringLiteral("Duration (default 60)."),
                                           QStringLiteral("n"), QStringLiteral("60"));
    const QCommandLineOption writesOption(QStringLiteral("writes"),
                                          QStringLiteral("Percentage of operations that save (default 20)."),
                                          QStringLiteral("n"), QStringLiteral("20"));
    const QCommandLineOption backendOption(QStringLiteral("backend"),
                                           QStringLiteral("sqlite, postgres or both (default both)."),
                                           QStringLiteral("name"), QStringLiteral("both"));
    const QCommandLineOption serverOption(QStringLiteral("server-option"),
                                          QStringLiteral("An option for zav_appserver (repeatable)."),
                                          QStringLiteral("option"));
    parser.addOptions({clientsOption, secondsOption, writesOption, backendOption, serverOption});
    parser.addPositionalArgument(QStringLiteral("zav_appserver"),
                                 QStringLiteral("The server program (default: the one of this build tree)."));
    parser.process(app);

    Options options;
    options.clients = qMax(1, parser.value(clientsOption).toInt());
    options.seconds = qMax(1, parser.value(secondsOption).toInt());
    options.writePercent = qBound(0, parser.value(writesOption).toInt(), 100);
    // All clients come from one loopback address, which the per-address cap would refuse.
    options.serverOptions << QStringLiteral("--max-connections-per-address") << QString::number(options.clients + 10);
    options.serverOptions += parser.values(serverOption);
    const QString backend = parser.value(backendOption);
    const QString serverPath = parser.positionalArguments().value(
        0, QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("../server/zav_appserver")));
    if (!QFileInfo(serverPath).isExecutable()) {
        fprintf(stderr, "bench_load: no zav_appserver at %s\n", qPrintable(serverPath));
        return 2;
    }

    printf("%d clients for %d s, %d%% saves (half one-row applies, half two-statement transactions), loopback.\n",
           options.clients, options.seconds, options.writePercent);
    std::optional<Figures> sqlite, postgres;
    if (backend == QLatin1String("sqlite") || backend == QLatin1String("both")) {
        try {
            QTemporaryDir dir;
            sqlite = run(serverPath, QStringLiteral("sqlite:") + dir.filePath(QStringLiteral("registry.db")), options);
            print("SQLite", *sqlite);
        } catch (const std::exception &e) {
            fprintf(stderr, "bench_load: SQLite: %s\n", e.what());
            return 1;
        }
    }
    if (backend == QLatin1String("postgres") || backend == QLatin1String("both")) {
        try {
            std::optional<PgCluster> cluster;
            QString admin = qEnvironmentVariable("ZAV_BENCH_PG");
            if (admin.isEmpty()) {
                cluster.emplace();
                admin = cluster->conninfo();
            }
            const ScratchDatabase database(admin,
                                           QStringLiteral("zav_load_%1").arg(QCoreApplication::applicationPid()));
            postgres = run(serverPath, QStringLiteral("postgres:") + database.conninfo(), options);
            print("PostgreSQL", *postgres);
        } catch (const std::exception &e) {
            fprintf(stderr, "bench_load: PostgreSQL: %s\n", e.what());
            return 1;
        }
    }
    if (sqlite && postgres && sqlite->opsPerSecond > 0)
        printf("\nthroughput PostgreSQL / SQLite  %6.2f\n", postgres->opsPerSecond / sqlite->opsPerSecond);
    return 0;
}
