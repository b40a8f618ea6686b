// Many members at once, as a registry lives with them: N members, each logged in with the
// program's login on a connection of his own, for T seconds, reading (the pedigree's lookup
// of an animal, his farm's animals) and saving (coverings, births with their markings picture,
// death notices in a transaction), through a server that checks every member and runs only
// the statements of the registry's list, on SQLite and on PostgreSQL (through a login role of
// the registry's writer role). Prints throughput, latency percentiles and errors, checks that
// every acknowledged save is in the registry and nothing else is, and the ratio of the two
// backends' throughput.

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
#include <barrier>
#include <cstdio>
#include <limits>
#include <optional>
#include <thread>

#include "appserverprocess.h"
#include "benchmember.h"
#include "pgcluster.h"
#include "registrytables.h"

using namespace zav::bench;

namespace {

// The demo registry's clock: coverings of its season and births of last month are on time.
const QString kClock = QStringLiteral("2013-02-15T10:00:00");
// The demo registry has 15 breeders per unit of size, logins 001001, 001002... password HARAS.
constexpr int kBreedersPerSize = 15;

struct Options
{
    int clients = 200;
    int seconds = 60;
    // Percentage of loop turns that save instead of read, kept between 0 and 100 by main.
    int writePercent = 20;
    int pictureBytes = 200 * 1024;
    // Passed to the server after the per-address caps that main adds.
    QStringList serverOptions;
};

// Six-digit zero-padded codes: index 0 gives 001001 and index 14 gives 001015.
MemberLogin breeder(int index)
{
    return {QStringLiteral("%1").arg(1001 + index, 6, 10, QLatin1Char('0')), QStringLiteral("HARAS")};
}

struct ClientResult
{
    QList<double> loginMs, readMs, writeMs;
    QMap<QString, int> errors;
    // Incremented only after the save call returns without throwing.
    QMap<QString, qint64> acknowledged; // saves acknowledged, by table
    bool loggedIn = false;
    int reconnectFailures = 0;
};

struct Figures
{
    double opsPerSecond = 0;
    double loginP50 = 0, loginP99 = 0, readP50 = 0, readP99 = 0, writeP50 = 0, writeP99 = 0;
    qint64 loggedIn = 0, reads = 0, writes = 0, errors = 0, lockedErrors = 0, reconnectFailures = 0;
    QMap<QString, qint64> acknowledged, stored;
    QMap<QString, int> errorKinds;
    qint64 peakServerKb = 0;

    // For each table, the acknowledged saves beyond the rows added: 100 acknowledged and 98 stored
    // gives 2. A surplus of stored rows counts as zero here and shows up in unacknowledgedStored
    // instead.
    qint64 lost() const
    {
        qint64 n = 0;
        for (auto it = acknowledged.begin(); it != acknowledged.end(); ++it)
            n += qMax<qint64>(0, it.value() - stored.value(it.key()));
        return n;
    }
    // The opposite count. A table that appears only in stored counts in full.
    qint64 unacknowledgedStored() const
    {
        qint64 n = 0;
        for (auto it = stored.begin(); it != stored.end(); ++it)
            n += qMax<qint64>(0, it.value() - acknowledged.value(it.key()));
        return n;
    }
};

// Takes the list by value, so sorting leaves the caller's list untouched. It returns the element
// at index floor(p·n), capped at the last one: with 200 values, p = 0.99 picks index 198.
double percentile(QList<double> values, double p)
{
    if (values.isEmpty())
        return 0;
    std::sort(values.begin(), values.end());
    return values.at(qMin(values.size() - 1, qsizetype(p * double(values.size()))));
}

// Reads the kB figure from the VmRSS line of the process's status file under /proc. It returns 0
// if the file cannot be opened or the line is missing.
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

// Groups errors by their first 100 characters, using the server's own message for a RemoteError.
void noteError(ClientResult &result, const std::exception &e)
{
    const auto *remote = dynamic_cast<const zav::RemoteError *>(&e);
    ++result.errors[(remote ? remote->message() : QString::fromUtf8(e.what())).left(100)];
}

// One member: logs in, waits for the others, then reads and saves until the deadline.
void runMember(int index, quint16 port, const Options &options, std::barrier<> &start,
               const std::atomic<qint64> &deadlineMs, const QElapsedTimer &clock, const QStringList &animals,
               const QByteArray &picture, ClientResult &result)
{
    BenchMember member(port, breeder(index));
    QElapsedTimer timer;
    timer.start();
    // A failed login still goes on to the barrier. Every thread must arrive there, or main would
    // block forever.
    try {
        member.logIn();
        result.loginMs << timer.nsecsElapsed() / 1e6;
        result.loggedIn = true;
    } catch (const std::exception &e) {
        noteError(result, e);
    }
    start.arrive_and_wait();
    if (!result.loggedIn)
        return;

    // A seed of its own for each member, fixed across runs: index 0 gives 1, index 1 gives 7920.
    QRandomGenerator random(quint32(index) * 7919u + 1);
    const QStringList farmAnimals = member.farmAnimals();
    int saves = 0;
    // deadlineMs holds the largest qint64 until main stores the real deadline just after the
    // barrier, so a member that starts first simply keeps running.
    while (clock.elapsed() < deadlineMs) {
        // bounded(100) yields 0 to 99, so writePercent 20 saves on 20 of every 100 turns on
        // average.
        const bool write = int(random.bounded(100)) < options.writePercent;
        timer.restart();
        try {
            if (!write) {
                // One read in four lists the member's farm animals; the others look up a random
                // animal from the whole registry.
                if (random.bounded(4) == 0)
                    member.readFarmAnimals();
                else
                    member.readAnimal(animals.at(int(random.bounded(quint32(animals.size())))));
                result.readMs << timer.nsecsElapsed() / 1e6;
                continue;
            }
            // Half coverings, a quarter births with their picture, a quarter death notices;
            // each on a date of its own, as a member files them one after another.
            const int save = saves++;
            switch (save % 4) {
            case 0:
            case 2:
                member.saveCovering(QDate(2012, 8, 1).addDays(save % 150));
                ++result.acknowledged[QStringLiteral("lan_cob_temp")];
                break;
            case 1:
                member.saveBirth(picture);
                ++result.acknowledged[QStringLiteral("zqpadreacaotemp")];
                break;
            default:
                member.fileDeathNotice(farmAnimals.at(save % farmAnimals.size()), QDate(2013, 1, 1).addDays(save % 40));
                ++result.acknowledged[QStringLiteral("zqcomunicado3")];
                break;
            }
            result.writeMs << timer.nsecsElapsed() / 1e6;
        } catch (const std::exception &e) {
            noteError(result, e);
        }
    }
}

Figures run(const QString &serverPath, const QString &storage, const Options &options)
{
    AppServerProcess server(serverPath);
    // Makes the demo large enough to give every member a breeder: 200 clients gives (200+14)/15 =
    // 14 units, which is 210 breeders, and never fewer than 1 unit.
    const int size = qMax(1, (options.clients + kBreedersPerSize - 1) / kBreedersPerSize);
    server.runSetup({QStringLiteral("--db"), storage, QStringLiteral("--init-schema"), QStringLiteral("--demo-data"),
                     QStringLiteral("--size"), QString::number(size), QStringLiteral("--setup-only")});
    QStringList serverOptions = options.serverOptions;
    serverOptions << QStringLiteral("--clock") << kClock;
    QString serveStorage = storage;
    if (storage.startsWith(QLatin1String("postgres:"))) {
        // The registry was made by its owner; the server runs through a login role of
        // zav_writer and reads through one of zav_reader, as an operator runs it.
        const QString owner = storage.mid(int(qstrlen("postgres:")));
        serveStorage = QStringLiteral("postgres:") + writerLogin(owner);
        serverOptions += readerLoginOptions(owner);
    }

    const RegistryTables tables(storage);
    const QStringList animals = tables.animals();
    // Row counts taken from the storage before serving, to compare with the counts after the run.
    const QMap<QString, qint64> before = tables.entryCounts();

    server.serve(serveStorage, serverOptions, AppServerProcess::MemberChecks::On);
    const quint16 port = server.port();
    const QByteArray picture = markingsPicture(options.pictureBytes);

    // One result per member. Each thread writes only its own, so they need no lock.
    std::vector<ClientResult> results(size_t(options.clients));
    std::vector<std::thread> threads;
    QElapsedTimer clock;
    // Set once every member is in: the members run from then on for the time asked.
    std::atomic<qint64> deadline = std::numeric_limits<qint64>::max();
    // Every member logs in first; the clock starts when the last one is in.
    std::barrier start(options.clients + 1);
    for (int i = 0; i < options.clients; ++i)
        threads.emplace_back(runMember, i, port, std::cref(options), std::ref(start), std::cref(deadline),
                             std::cref(clock), std::cref(animals), std::cref(picture), std::ref(results[size_t(i)]));
    // Must come before main arrives at the barrier, because members read the clock only after the
    // barrier releases them.
    clock.start();
    start.arrive_and_wait();
    const qint64 loginsDoneMs = clock.elapsed();
    deadline = loginsDoneMs + qint64(options.seconds) * 1000;
    Figures figures;
    // Samples the server's resident memory every 250 ms during the timed run and keeps the peak.
    while (clock.elapsed() < deadline) {
        figures.peakServerKb = qMax(figures.peakServerKb, residentKb(server.pid()));
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
    // A member may be partway through an operation at the deadline, so a join can wait for that
    // last operation to finish.
    for (std::thread &t : threads)
        t.join();
    const double elapsedSeconds = (clock.elapsed() - loginsDoneMs) / 1000.0;

    QList<double> logins, reads, writes;
    for (const ClientResult &r : results) {
        logins += r.loginMs;
        reads += r.readMs;
        writes += r.writeMs;
        figures.loggedIn += r.loggedIn ? 1 : 0;
        for (auto it = r.acknowledged.begin(); it != r.acknowledged.end(); ++it)
            figures.acknowledged[it.key()] += it.value();
        for (auto it = r.errors.begin(); it != r.errors.end(); ++it) {
            figures.errors += it.value();
            figures.errorKinds[it.key()] += it.value();
            if (it.key().contains(QLatin1String("locked")))
                figures.lockedErrors += it.value();
        }
    }
    figures.reads = reads.size();
    figures.writes = writes.size();
    // Only successful operations record a time, so errors do not count here: 12000 reads and 3000
    // saves over 60 s gives 250 operations per second.
    figures.opsPerSecond = double(reads.size() + writes.size()) / elapsedSeconds;
    figures.loginP50 = percentile(logins, 0.50);
    figures.loginP99 = percentile(logins, 0.99);
    figures.readP50 = percentile(reads, 0.50);
    figures.readP99 = percentile(reads, 0.99);
    figures.writeP50 = percentile(writes, 0.50);
    figures.writeP99 = percentile(writes, 0.99);

    // Every acknowledged save, and nothing else, is in the registry, as its tables hold it.
    server.stop();
    const QMap<QString, qint64> after = tables.entryCounts();
    for (auto it = after.begin(); it != after.end(); ++it)
        figures.stored[it.key()] = it.value() - before.value(it.key());
    return figures;
}

void print(const char *backend, const Options &options, const Figures &f)
{
    printf("\n%s\n", backend);
    printf("  members logged in         %10lld of %d   login p50 %8.2f ms   p99 %8.2f ms\n", f.loggedIn,
           options.clients, f.loginP50, f.loginP99);
    printf("  operations per second     %10.1f\n", f.opsPerSecond);
    printf("  reads                     %10lld   p50 %8.2f ms   p99 %8.2f ms\n", f.reads, f.readP50, f.readP99);
    printf("  saves                     %10lld   p50 %8.2f ms   p99 %8.2f ms\n", f.writes, f.writeP50, f.writeP99);
    printf("  errors                    %10lld   (\"database is locked\": %lld)\n", f.errors, f.lockedErrors);
    for (auto it = f.errorKinds.begin(); it != f.errorKinds.end(); ++it)
        printf("      %6d  %s\n", it.value(), qPrintable(it.key()));
    for (auto it = f.acknowledged.begin(); it != f.acknowledged.end(); ++it)
        printf("  %-16s acknowledged %8lld   stored %8lld\n", qPrintable(it.key()), it.value(),
               f.stored.value(it.key()));
    printf("  saves lost                %10lld   stored without acknowledgement %lld\n", f.lost(),
           f.unacknowledgedStored());
    printf("  server memory, peak       %10lld kB\n", f.peakServerKb);
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("bench_load"));
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Many logged-in members reading and saving at once through a strict zav_appserver, on SQLite "
                       "and PostgreSQL.\nPostgreSQL: the superuser conninfo in ZAV_BENCH_PG, or else a throwaway local "
                       "cluster; the server runs through a login role of zav_writer."));
    parser.addHelpOption();
    const QCommandLineOption clientsOption(QStringLiteral("clients"), QStringLiteral("Members (default 200)."),
                                           QStringLiteral("n"), QStringLiteral("200"));
    const QCommandLineOption secondsOption(QStringLiteral("seconds"), QStringLiteral("Duration (default 60)."),
                                           QStringLiteral("n"), QStringLiteral("60"));
    const QCommandLineOption writesOption(QStringLiteral("writes"),
                                          QStringLiteral("Percentage of operations that save (default 20)."),
                                          QStringLiteral("n"), QStringLiteral("20"));
    const QCommandLineOption pictureOption(QStringLiteral("picture-kb"),
                                           QStringLiteral("Size of a birth's markings picture in KiB (default 200)."),
                                           QStringLiteral("n"), QStringLiteral("200"));
    const QCommandLineOption backendOption(QStringLiteral("backend"),
                                           QStringLiteral("sqlite, postgres or both (default both)."),
                                           QStringLiteral("name"), QStringLiteral("both"));
    const QCommandLineOption serverOption(QStringLiteral("server-option"),
                                          QStringLiteral("An option for zav_appserver (repeatable)."),
                                          QStringLiteral("option"));
    parser.addOptions({clientsOption, secondsOption, writesOption, pictureOption, backendOption, serverOption});
    parser.addPositionalArgument(QStringLiteral("zav_appserver"),
                                 QStringLiteral("The server program (default: the one of this build tree)."));
    parser.process(app);

    Options options;
    // Clients and seconds are at least 1. The picture is 1 to 16384 KiB, converted to bytes.
    options.clients = qMax(1, parser.value(clientsOption).toInt());
    options.seconds = qMax(1, parser.value(secondsOption).toInt());
    options.writePercent = qBound(0, parser.value(writesOption).toInt(), 100);
    options.pictureBytes = qBound(1, parser.value(pictureOption).toInt(), 16 * 1024) * 1024;
    // All members come from one loopback address, which the per-address caps (of all
    // connections, and of those not logged in yet) would refuse as they log in at once.
    options.serverOptions << QStringLiteral("--max-connections-per-address") << QString::number(options.clients + 10)
                          << QStringLiteral("--max-connections-before-login-per-address")
                          << QString::number(options.clients + 10);
    options.serverOptions += parser.values(serverOption);
    const QString backend = parser.value(backendOption);
    // With no argument, the server is looked for relative to this program's own directory.
    const QString serverPath = parser.positionalArguments().value(
        0, QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("../server/zav_appserver")));
    if (!QFileInfo(serverPath).isExecutable()) {
        fprintf(stderr, "bench_load: no zav_appserver at %s\n", qPrintable(serverPath));
        return 2;
    }

    printf("%d members logged in, %d s, %d%% saves (half coverings, a quarter births with a %d KiB picture, a "
           "quarter death notices in a transaction), a strict server, loopback.\n",
           options.clients, options.seconds, options.writePercent, options.pictureBytes / 1024);
    std::optional<Figures> sqlite, postgres;
    if (backend == QLatin1String("sqlite") || backend == QLatin1String("both")) {
        try {
            // The temporary directory, and the database in it, are removed when this block ends,
            // after the run and the report.
            QTemporaryDir dir;
            sqlite = run(serverPath, QStringLiteral("sqlite:") + dir.filePath(QStringLiteral("registry.db")), options);
            print("SQLite", options, *sqlite);
        } catch (const std::exception &e) {
            fprintf(stderr, "bench_load: SQLite: %s\n", e.what());
            return 1;
        }
    }
    if (backend == QLatin1String("postgres") || backend == QLatin1String("both")) {
        try {
            // A local cluster is started only when ZAV_BENCH_PG is empty. Because it is declared
            // before the database, it is destroyed after it.
            std::optional<PgCluster> cluster;
            QString admin = qEnvironmentVariable("ZAV_BENCH_PG");
            if (admin.isEmpty()) {
                cluster.emplace();
                admin = cluster->conninfo();
            }
            const ScratchDatabase database(admin,
                                           QStringLiteral("zav_load_%1").arg(QCoreApplication::applicationPid()));
            postgres = run(serverPath, QStringLiteral("postgres:") + database.conninfo(), options);
            print("PostgreSQL (a login role of zav_writer)", options, *postgres);
        } catch (const std::exception &e) {
            fprintf(stderr, "bench_load: PostgreSQL: %s\n", e.what());
            return 1;
        }
    }
    // The ratio is printed only when both backends ran and SQLite's throughput is above zero.
    if (sqlite && postgres && sqlite->opsPerSecond > 0)
        printf("\nthroughput PostgreSQL / SQLite  %6.2f\n", postgres->opsPerSecond / sqlite->opsPerSecond);
    // A backend that did not run counts as clean. The exit status is 0 only if every run had no
    // errors, no lost saves and no extra rows.
    const auto clean = [](const std::optional<Figures> &f) {
        return !f || (f->errors == 0 && f->lost() == 0 && f->unacknowledgedStored() == 0);
    };
    return clean(sqlite) && clean(postgres) ? 0 : 1;
}
