// Round trips per second of a point query by key on zqanimal, of all 53 columns and of one:
// through zav_appserver on SQLite and on PostgreSQL, straight to PostgreSQL over libpq, and,
// as the physical limit, a bare echo over loopback TCP; with 1 and 8 clients. Every client
// action is a chain of such synchronous round trips, so this is the cost that matters; the
// ratios are what to compare between runs and machines.

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <array>
#include <cstdio>
#include <optional>
#include <stdexcept>
#include <vector>

#include "appserverprocess.h"
#include "echoserver.h"
#include "median.h"
#include "pgcluster.h"
#include "queryclients.h"

using namespace zav::bench;

namespace {

// One measurement per client count for every subject; trips is raised to at least the last count,
// 8, so each client thread has at least one timed trip.
constexpr std::array kClientCounts{1, 8};
// Rows per INSERT statement in the load script.
constexpr int kInsertBatch = 500;

using Figures = std::array<std::optional<double>, kClientCounts.size()>;

QString keyOf(int row)
{
    // Seven zero-padded digits after B: row 42 gives B0000042, the same key in the data and in the
    // queries.
    return QStringLiteral("B%1").arg(row, 7, 10, QLatin1Char('0'));
}

QStringList pointQueries(int rows, const QString &columns)
{
    QStringList queries;
    queries.reserve(rows);
    // One query per row, so each names a key that is present exactly once and returns the single
    // row the clients require.
    for (int row = 0; row < rows; ++row)
        queries << QStringLiteral("select %1 from zqanimal where inscr_ani='%2'").arg(columns, keyOf(row));
    return queries;
}

// The two queries measured: every column of the animal, and its name alone.
struct Query
{
    // Printed as the heading of this query's results.
    const char *label;
    QStringList texts;
};

// The same SQL text loads both backends: plain literals, multi-row inserts, one transaction.
QString loadScript(int rows)
{
    // Rows are written in batches of kInsertBatch, each an INSERT whose last row ends with ';' and
    // the others with ','; 1200 rows give batches 0–499, 500–999 and 1000–1199. Parent columns
    // point at rows row/2, row/3 and row/4, so row 9 names B0000004, B0000003 and B0000002, and
    // the year runs from 1990 to 2014.
    static const char *const coats[] = {"ALAZAO", "CASTANHO", "TORDILHO", "ZAINO", "BAIO"};
    QString script = QStringLiteral("BEGIN;\n");
    for (int first = 0; first < rows; first += kInsertBatch) {
        script += QStringLiteral("INSERT INTO zqanimal (inscr_ani, inscr_pai, inscr_mae, inscr_cri, inscr_pro, sexo, "
                                 "pelagem, tonalidade, inscr_avo, nome, loc_nasc, ano_nasc, ocorrencia) VALUES\n");
        const int last = qMin(rows, first + kInsertBatch);
        for (int row = first; row < last; ++row) {
            script +=
                QStringLiteral(
                    "('%1','%2','%3','%4','%5','%6','%7','CLARO','%8','ANIMAL %9','BAGE RS','%10',false)%11\n")
                    .arg(keyOf(row), keyOf(row / 2), keyOf(row / 3),
                         QStringLiteral("C%1").arg(row % 997, 5, 10, QLatin1Char('0')),
                         QStringLiteral("P%1").arg(row % 991, 5, 10, QLatin1Char('0')),
                         row % 2 ? QStringLiteral("MACHO") : QStringLiteral("FEMEA"), QLatin1String(coats[row % 5]),
                         keyOf(row / 4), QString::number(row), QString::number(1990 + row % 25),
                         row + 1 < last ? QStringLiteral(",") : QStringLiteral(";"));
        }
    }
    // ANALYZE runs after the commit so both databases have statistics on the loaded rows.
    script += QStringLiteral("COMMIT;\nANALYZE zqanimal;\n");
    return script;
}

void loadSqlite(const QString &dbPath, const QString &script)
{
    QProcess sqlite;
    sqlite.setProcessChannelMode(QProcess::MergedChannels);
    // -bail makes sqlite3 stop and exit non-zero at the first failing statement; the script goes
    // in on standard input.
    sqlite.start(QStringLiteral("sqlite3"), {QStringLiteral("-bail"), dbPath});
    if (!sqlite.waitForStarted(10000))
        throw std::runtime_error("cannot run sqlite3 (run scripts/setup.sh)");
    sqlite.write(script.toUtf8());
    // Closing the write channel ends sqlite3's input; without it, sqlite3 would not finish.
    sqlite.closeWriteChannel();
    if (!sqlite.waitForFinished(120000) || sqlite.exitStatus() != QProcess::NormalExit || sqlite.exitCode() != 0)
        throw std::runtime_error(("sqlite3 failed: " + sqlite.readAll()).toStdString());
}

// Round trips per second of one way of asking, for each client count: one figure per round.
struct Series
{
    // rounds[i] gets one rate per round for kClientCounts[i] clients.
    std::array<std::vector<double>, kClientCounts.size()> rounds;
};

// The three ways one query is asked.
struct QuerySeries
{
    Series sqlite, pg, libpq;
};

// A way of asking measured round after round: the echo, or one query through one program.
struct Subject
{
    ClientFactory factory;
    // Pointers into the queries and series arrays, which are fixed-size and built before the
    // subjects, so they stay valid throughout the measurements.
    const QStringList *queries = nullptr;
    Series *series = nullptr;
};

Figures medians(const Series &series)
{
    Figures figures;
    for (size_t i = 0; i < figures.size(); ++i)
        if (!series.rounds[i].empty())
            figures[i] = median(series.rounds[i]);
    return figures;
}

// The median over the rounds of each round's own ratio: both were measured within the same
// round, under the same load.
Figures ratio(const Series &numerator, const Series &denominator)
{
    Figures figures;
    for (size_t i = 0; i < figures.size(); ++i) {
        // Rounds are paired by index up to the shorter series: 40000 over 20000 in round 0 gives
        // 2.00; an empty side leaves the figure empty.
        const size_t rounds = qMin(numerator.rounds[i].size(), denominator.rounds[i].size());
        std::vector<double> ratios;
        for (size_t round = 0; round < rounds; ++round)
            ratios.push_back(numerator.rounds[i][round] / denominator.rounds[i][round]);
        if (!ratios.empty())
            figures[i] = median(ratios);
    }
    return figures;
}

QString defaultServerPath()
{
    return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("../server/zav_appserver"));
}

void printRow(const char *label, const Figures &figures, const char *format)
{
    // A 34-character label column, then one 12-character column per client count, with "-" where a
    // figure is missing.
    printf("%-34s", label);
    for (const auto &value : figures) {
        if (value)
            printf(format, *value);
        else
            printf("%12s", "-");
    }
    printf("\n");
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("bench_roundtrip"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Round trips per second of a point query through zav_appserver (SQLite, PostgreSQL), through libpq, and\n"
        "of a bare echo over loopback TCP.\n"
        "PostgreSQL: the superuser conninfo in ZAV_BENCH_PG, or else a throwaway local cluster."));
    parser.addHelpOption();
    const QCommandLineOption rowsOption(QStringLiteral("rows"),
                                        QStringLiteral("Animals in the registry (default 5000)."), QStringLiteral("n"),
                                        QStringLiteral("5000"));
    const QCommandLineOption tripsOption(
        QStringLiteral("trips"), QStringLiteral("Round trips per measurement, over all clients (default 3000)."),
        QStringLiteral("n"), QStringLiteral("3000"));
    const QCommandLineOption roundsOption(
        QStringLiteral("rounds"), QStringLiteral("Rounds in which every measurement takes its turn (default 5)."),
        QStringLiteral("n"), QStringLiteral("5"));
    parser.addOptions({rowsOption, tripsOption, roundsOption});
    parser.addPositionalArgument(QStringLiteral("zav_appserver"),
                                 QStringLiteral("The server program (default: the one of this build tree)."));
    parser.process(app);

    // Values below the floors, and text toInt cannot read, which gives 0, become 1 row, 8 trips
    // and 1 round.
    const int rows = qMax(1, parser.value(rowsOption).toInt());
    const int trips = qMax(int(kClientCounts.back()), parser.value(tripsOption).toInt());
    const int rounds = qMax(1, parser.value(roundsOption).toInt());
    const QString serverPath = parser.positionalArguments().value(0, defaultServerPath());
    if (!QFileInfo(serverPath).isExecutable()) {
        fprintf(stderr, "bench_roundtrip: no zav_appserver at %s\n", qPrintable(serverPath));
        return 2;
    }

    const std::array<Query, 2> queries{Query{"53 columns (select *)", pointQueries(rows, QStringLiteral("*"))},
                                       Query{"1 column (select nome)", pointQueries(rows, QStringLiteral("nome"))}};
    const QString script = loadScript(rows);
    std::array<QuerySeries, queries.size()> series;
    Series echoSeries;
    // PostgreSQL failures are recorded here instead of ending the run, so echo and SQLite are
    // still measured and printed; the exit code becomes 1 at the end.
    QString pgProblem;

    try {
        // Everything measured is served at once, so that the measurements can take turns.
        const EchoServer echo;
        const quint16 echoPort = echo.port();

        QTemporaryDir dir;
        if (!dir.isValid())
            throw std::runtime_error("cannot create a temporary folder");
        const QString dbPath = dir.filePath(QStringLiteral("registry.db"));
        AppServerProcess sqliteServer(serverPath);
        // The server creates the schema, sqlite3 then loads the rows into that file, and only then
        // is the same file served.
        sqliteServer.runSetup({QStringLiteral("--db"), QStringLiteral("sqlite:") + dbPath,
                               QStringLiteral("--init-schema"), QStringLiteral("--setup-only")});
        loadSqlite(dbPath, script);
        sqliteServer.serve(QStringLiteral("sqlite:") + dbPath);
        const quint16 sqlitePort = sqliteServer.port();

        // Destroyed in reverse order: the PostgreSQL server stops first, then the database is
        // dropped, then a private cluster is stopped, all before the results are printed, since
        // they live inside the try.
        std::optional<PgCluster> cluster;
        std::optional<ScratchDatabase> database;
        std::optional<AppServerProcess> pgServer;
        QString conninfo;
        try {
            // An empty ZAV_BENCH_PG means a private cluster, whose superuser conninfo is used
            // instead.
            QString adminConninfo = qEnvironmentVariable("ZAV_BENCH_PG");
            if (adminConninfo.isEmpty()) {
                cluster.emplace();
                adminConninfo = cluster->conninfo();
            }
            // The process id in the name keeps two runs on the same cluster apart.
            database.emplace(adminConninfo, QStringLiteral("zav_bench_%1").arg(QCoreApplication::applicationPid()));
            conninfo = database->conninfo();
            pgServer.emplace(serverPath);
            pgServer->runSetup({QStringLiteral("--db"), QStringLiteral("postgres:") + conninfo,
                                QStringLiteral("--init-schema"), QStringLiteral("--setup-only")});
            {
                // The loader's own scope closes its connection before the server starts serving.
                const PgConnection loader = pgConnect(conninfo);
                pgExec(loader.get(), script);
            }
            pgServer->serve(QStringLiteral("postgres:") + conninfo, readerLoginOptions(conninfo));
        } catch (const std::exception &e) {
            pgProblem = QString::fromUtf8(e.what());
        }

        std::vector<Subject> subjects{
            {[echoPort] { return makeEchoClient(echoPort); }, &queries[0].texts, &echoSeries}};
        for (size_t q = 0; q < queries.size(); ++q) {
            subjects.push_back(
                {[sqlitePort] { return makeAppServerClient(sqlitePort); }, &queries[q].texts, &series[q].sqlite});
            // PostgreSQL subjects are added only when its whole setup succeeded, so pgServer is
            // engaged here.
            if (pgProblem.isEmpty()) {
                const quint16 pgPort = pgServer->port();
                subjects.push_back(
                    {[pgPort] { return makeAppServerClient(pgPort); }, &queries[q].texts, &series[q].pg});
                subjects.push_back(
                    {[conninfo] { return makeLibpqClient(conninfo); }, &queries[q].texts, &series[q].libpq});
            }
        }
        // Round after round, each measurement takes its turn, in the opposite order every other
        // round: a load that drifts during the run weighs on all of them alike.
        for (int round = 0; round < rounds; ++round) {
            for (size_t i = 0; i < kClientCounts.size(); ++i) {
                for (size_t k = 0; k < subjects.size(); ++k) {
                    // Even rounds take the subjects in order and odd rounds in reverse: A, B, C,
                    // then C, B, A.
                    const Subject &subject = subjects[round % 2 ? subjects.size() - 1 - k : k];
                    // Each rate is appended to rounds[i] of the subject's series, one entry per
                    // round.
                    subject.series->rounds[i].push_back(
                        measureRoundTrips(subject.factory, kClientCounts[i], trips, *subject.queries));
                }
            }
        }
    } catch (const std::exception &e) {
        // Any failure outside the PostgreSQL part, measurement included, ends the run without
        // printing tables.
        fprintf(stderr, "bench_roundtrip: %s\n", e.what());
        return 1;
    }

    printf("Point query by key on zqanimal (%d rows), %d round trips per measurement, loopback;\n"
           "%d rounds, every measurement in each. Medians over the rounds.\n",
           rows, trips, rounds);
    printf("\nround trips per second            ");
    // "%4d client%s" is 12 characters wide, matching the columns of figures below.
    for (const int clients : kClientCounts)
        printf("%4d client%s", clients, clients == 1 ? " " : "s");
    printf("\n");
    printRow("echo over TCP (physical limit)", medians(echoSeries), "%12.0f");
    for (size_t q = 0; q < queries.size(); ++q) {
        printf("%s\n", queries[q].label);
        printRow("  zav_appserver, SQLite", medians(series[q].sqlite), "%12.0f");
        // Without PostgreSQL, these rows show "-" in every column.
        printRow("  zav_appserver, PostgreSQL", medians(series[q].pg), "%12.0f");
        printRow("  libpq, PostgreSQL", medians(series[q].libpq), "%12.0f");
    }
    printf("\nratios measured in this run (medians of each round's ratio)\n");
    for (size_t q = 0; q < queries.size(); ++q) {
        printf("%s\n", queries[q].label);
        printRow("  zav_appserver-sqlite / libpq", ratio(series[q].sqlite, series[q].libpq), "%12.2f");
        printRow("  zav_appserver-pg / libpq", ratio(series[q].pg, series[q].libpq), "%12.2f");
        printRow("  zav_appserver-sqlite / echo", ratio(series[q].sqlite, echoSeries), "%12.2f");
        printRow("  zav_appserver-pg / echo", ratio(series[q].pg, echoSeries), "%12.2f");
        printRow("  libpq / echo", ratio(series[q].libpq, echoSeries), "%12.2f");
    }
    // Checked after printing, so the echo and SQLite figures are shown even when PostgreSQL
    // failed.
    if (!pgProblem.isEmpty()) {
        fprintf(stderr, "bench_roundtrip: PostgreSQL part failed: %s\n", qPrintable(pgProblem));
        return 1;
    }
    return 0;
}
