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

#include <array>
#include <cstdio>
#include <optional>
#include <stdexcept>

#include "appserverprocess.h"
#include "echoserver.h"
#include "pgcluster.h"
#include "queryclients.h"

using namespace zav::bench;

namespace {

constexpr std::array kClientCounts{1, 8};
constexpr int kInsertBatch = 500;

using Figures = std::array<std::optional<double>, kClientCounts.size()>;

QString keyOf(int row)
{
    return QStringLiteral("B%1").arg(row, 7, 10, QLatin1Char('0'));
}

QStringList pointQueries(int rows, const QString &columns)
{
    QStringList queries;
    queries.reserve(rows);
    for (int row = 0; row < rows; ++row)
        queries << QStringLiteral("select %1 from zqanimal where inscr_ani='%2'").arg(columns, keyOf(row));
    return queries;
}

// The two queries measured: every column of the animal, and its name alone.
struct Query
{
    const char *label;
    QStringList texts;
};

struct QueryFigures
{
    Figures sqlite, pg, libpq;
};

// The same SQL text loads both backends: plain literals, multi-row inserts, one transaction.
QString loadScript(int rows)
{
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
    script += QStringLiteral("COMMIT;\nANALYZE zqanimal;\n");
    return script;
}

void loadSqlite(const QString &dbPath, const QString &script)
{
    QProcess sqlite;
    sqlite.setProcessChannelMode(QProcess::MergedChannels);
    sqlite.start(QStringLiteral("sqlite3"), {QStringLiteral("-bail"), dbPath});
    if (!sqlite.waitForStarted(10000))
        throw std::runtime_error("cannot run sqlite3 (run scripts/setup.sh)");
    sqlite.write(script.toUtf8());
    sqlite.closeWriteChannel();
    if (!sqlite.waitForFinished(120000) || sqlite.exitStatus() != QProcess::NormalExit || sqlite.exitCode() != 0)
        throw std::runtime_error(("sqlite3 failed: " + sqlite.readAll()).toStdString());
}

Figures measureAll(const ClientFactory &factory, int trips, const QStringList &queries)
{
    Figures figures;
    for (size_t i = 0; i < kClientCounts.size(); ++i)
        figures[i] = measureRoundTrips(factory, kClientCounts[i], trips, queries);
    return figures;
}

QString defaultServerPath()
{
    return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("../server/zav_appserver"));
}

void printRow(const char *label, const Figures &figures, const char *format)
{
    printf("%-34s", label);
    for (const auto &value : figures) {
        if (value)
            printf(format, *value);
        else
            printf("%12s", "-");
    }
    printf("\n");
}

Figures ratio(const Figures &numerator, const Figures &denominator)
{
    Figures result;
    for (size_t i = 0; i < result.size(); ++i)
        if (numerator[i] && denominator[i])
            result[i] = *numerator[i] / *denominator[i];
    return result;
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
        QStringLiteral("trips"), QStringLiteral("Round trips per measurement, over all clients (default 8000)."),
        QStringLiteral("n"), QStringLiteral("8000"));
    parser.addOptions({rowsOption, tripsOption});
    parser.addPositionalArgument(QStringLiteral("zav_appserver"),
                                 QStringLiteral("The server program (default: the one of this build tree)."));
    parser.process(app);

    const int rows = qMax(1, parser.value(rowsOption).toInt());
    const int trips = qMax(int(kClientCounts.back()), parser.value(tripsOption).toInt());
    const QString serverPath = parser.positionalArguments().value(0, defaultServerPath());
    if (!QFileInfo(serverPath).isExecutable()) {
        fprintf(stderr, "bench_roundtrip: no zav_appserver at %s\n", qPrintable(serverPath));
        return 2;
    }

    const std::array<Query, 2> queries{Query{"53 columns (select *)", pointQueries(rows, QStringLiteral("*"))},
                                       Query{"1 column (select nome)", pointQueries(rows, QStringLiteral("nome"))}};
    const QString script = loadScript(rows);
    std::array<QueryFigures, queries.size()> figures;
    Figures echoFigures;
    QString pgProblem;

    try {
        const EchoServer echo;
        const quint16 port = echo.port();
        echoFigures = measureAll([port] { return makeEchoClient(port); }, trips, queries[0].texts);
    } catch (const std::exception &e) {
        fprintf(stderr, "bench_roundtrip: echo: %s\n", e.what());
        return 1;
    }

    try {
        QTemporaryDir dir;
        if (!dir.isValid())
            throw std::runtime_error("cannot create a temporary folder");
        const QString dbPath = dir.filePath(QStringLiteral("registry.db"));
        AppServerProcess server(serverPath);
        server.runSetup({QStringLiteral("--db"), QStringLiteral("sqlite:") + dbPath, QStringLiteral("--init-schema"),
                         QStringLiteral("--setup-only")});
        loadSqlite(dbPath, script);
        server.serve(QStringLiteral("sqlite:") + dbPath);
        const quint16 port = server.port();
        for (size_t q = 0; q < queries.size(); ++q)
            figures[q].sqlite = measureAll([port] { return makeAppServerClient(port); }, trips, queries[q].texts);
    } catch (const std::exception &e) {
        fprintf(stderr, "bench_roundtrip: SQLite: %s\n", e.what());
        return 1;
    }

    try {
        std::optional<PgCluster> cluster;
        QString adminConninfo = qEnvironmentVariable("ZAV_BENCH_PG");
        if (adminConninfo.isEmpty()) {
            cluster.emplace();
            adminConninfo = cluster->conninfo();
        }
        const ScratchDatabase database(adminConninfo,
                                       QStringLiteral("zav_bench_%1").arg(QCoreApplication::applicationPid()));
        const QString conninfo = database.conninfo();
        {
            AppServerProcess server(serverPath);
            server.runSetup({QStringLiteral("--db"), QStringLiteral("postgres:") + conninfo,
                             QStringLiteral("--init-schema"), QStringLiteral("--setup-only")});
            {
                const PgConnection loader = pgConnect(conninfo);
                pgExec(loader.get(), script);
            }
            server.serve(QStringLiteral("postgres:") + conninfo, readerLoginOptions(conninfo));
            const quint16 port = server.port();
            for (size_t q = 0; q < queries.size(); ++q)
                figures[q].pg = measureAll([port] { return makeAppServerClient(port); }, trips, queries[q].texts);
        }
        for (size_t q = 0; q < queries.size(); ++q)
            figures[q].libpq = measureAll([conninfo] { return makeLibpqClient(conninfo); }, trips, queries[q].texts);
    } catch (const std::exception &e) {
        pgProblem = QString::fromUtf8(e.what());
    }

    printf("Point query by key on zqanimal (%d rows), %d round trips per measurement, loopback.\n", rows, trips);
    printf("\nround trips per second            ");
    for (const int clients : kClientCounts)
        printf("%4d client%s", clients, clients == 1 ? " " : "s");
    printf("\n");
    printRow("echo over TCP (physical limit)", echoFigures, "%12.0f");
    for (size_t q = 0; q < queries.size(); ++q) {
        printf("%s\n", queries[q].label);
        printRow("  zav_appserver, SQLite", figures[q].sqlite, "%12.0f");
        printRow("  zav_appserver, PostgreSQL", figures[q].pg, "%12.0f");
        printRow("  libpq, PostgreSQL", figures[q].libpq, "%12.0f");
    }
    printf("\nratios measured in this run\n");
    for (size_t q = 0; q < queries.size(); ++q) {
        printf("%s\n", queries[q].label);
        printRow("  zav_appserver-sqlite / libpq", ratio(figures[q].sqlite, figures[q].libpq), "%12.2f");
        printRow("  zav_appserver-pg / libpq", ratio(figures[q].pg, figures[q].libpq), "%12.2f");
        printRow("  zav_appserver-sqlite / echo", ratio(figures[q].sqlite, echoFigures), "%12.2f");
        printRow("  zav_appserver-pg / echo", ratio(figures[q].pg, echoFigures), "%12.2f");
        printRow("  libpq / echo", ratio(figures[q].libpq, echoFigures), "%12.2f");
    }
    if (!pgProblem.isEmpty()) {
        fprintf(stderr, "bench_roundtrip: PostgreSQL part failed: %s\n", qPrintable(pgProblem));
        return 1;
    }
    return 0;
}
