// The crossing analysis on the demo registry, as a member runs it: the busiest stallion's
// offspring, and his most frequent crossing (the maternal grandsire he shares most foals
// with). For each: the animals and race entries counted, the server round trips, the time,
// and the share of that time a bare round trip would explain. Beside it, the same offspring's
// entries read with one joined query, which the form uses for the stallion's own rates.

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QTemporaryDir>

#include <cstdio>
#include <stdexcept>

#include "appserverprocess.h"
#include "platform/dataset/clientdataset.h"
#include "platform/remote/socketconnection.h"
#include "queries/crossinganalysisdialog.h"
#include "session/registrysession.h"
#include "session/registrytext.h"

using namespace zav::bench;
using zav::ClientDataSet;

namespace {

// The number of repetitions averaged into the point-query time.
constexpr int kPointQueries = 300;

QString defaultServerPath()
{
    // The server is looked for next to this build's binary, in the build tree's server folder.
    return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("../server/zav_appserver"));
}

void writeConfiguration(const QString &path, quint16 port)
{
    // The same connection file as writeClientConfiguration writes, but without the version-server
    // fields.
    const QString xml =
        QStringLiteral("<?xml version=\"1.0\" standalone=\"yes\"?><DATAPACKET Version=\"2.0\"><METADATA><FIELDS>"
                       "<FIELD attrname=\"tipo_conexao\" fieldtype=\"string\" WIDTH=\"10\"/>"
                       "<FIELD attrname=\"ip\" fieldtype=\"string\" WIDTH=\"20\"/>"
                       "<FIELD attrname=\"nome\" fieldtype=\"string\" WIDTH=\"40\"/>"
                       "<FIELD attrname=\"porta\" fieldtype=\"string\" WIDTH=\"5\"/>"
                       "</FIELDS><PARAMS/></METADATA><ROWDATA>"
                       "<ROW tipo_conexao=\"IP\" ip=\"127.0.0.1\" nome=\"\" porta=\"%1\"/>"
                       "</ROWDATA></DATAPACKET>")
            .arg(port);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(xml.toUtf8()) < 0)
        throw std::runtime_error("cannot write the configuration file");
}

// The first row of a query, as text.
QStringList firstRow(RegistrySession &session, const QString &sql, const QStringList &fields)
{
    // The data set is parented to the session but deleted here once read. An empty result gives an
    // empty string for every field, so callers can still index each position.
    ClientDataSet *query = session.createDataSet(&session, QStringLiteral("probe"), QStringLiteral("daseprdin8"), sql);
    query->open();
    QStringList values;
    for (const QString &field : fields)
        values << (query->isEmpty() ? QString() : query->fieldByName(field).asString());
    delete query;
    return values;
}

// Opens the one-row lookup once before timing, then averages kPointQueries close/open cycles: 300
// cycles taking 150 ms give 0.5 ms.
double pointRoundTripMs(RegistrySession &session, const QString &inscr)
{
    ClientDataSet *query = session.createDataSet(&session, QStringLiteral("point"), QStringLiteral("daseprdin8"));
    query->setCommandText(QStringLiteral("select * from zqanimal where inscr_ani=") + sqlQuoted(inscr));
    query->open(); // warm
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < kPointQueries; ++i) {
        query->close();
        query->open();
    }
    const double ms = clock.nsecsElapsed() / 1e6 / kPointQueries;
    delete query;
    return ms;
}

struct Run
{
    int animals = 0;
    qint64 roundTrips = 0;
    double ms = 0;
};

template <typename Action> Run measure(RegistrySession &session, CrossingAnalysisDialog &form, Action action)
{
    // The connection's round-trip counter is read before and after, so only the action's own round
    // trips are counted.
    const qint64 before = session.registryConnection()->roundTrips();
    QElapsedTimer clock;
    clock.start();
    action();
    Run run;
    run.ms = clock.nsecsElapsed() / 1e6;
    run.roundTrips = session.registryConnection()->roundTrips() - before;
    // The animal count is the record count of the form's analysed data set once the action is
    // done.
    run.animals = form.analysedAnimals->recordCount();
    return run;
}

void printRun(const char *label, const Run &run, double pointMs)
{
    // The last figure is the share of the time that round trips alone explain: 0.5 ms per point
    // query times 2000 round trips, over 4000 ms, gives 25%.
    printf("  %-34s %6d animals %7lld round trips %9.0f ms  %6.2f ms/round trip  round trips x point query = %3.0f%% "
           "of the time\n",
           label, run.animals, static_cast<long long>(run.roundTrips), run.ms, run.ms / double(run.roundTrips),
           100.0 * pointMs * double(run.roundTrips) / run.ms);
}

void benchStallion(RegistrySession &session, const QStringList &stallion, const char *why, double pointMs)
{
    const QString quoted = sqlQuoted(stallion.at(0));
    // The maternal grandsire with the most of this stallion's foals; ties go to the lower
    // registration.
    const QStringList grandsire =
        firstRow(session,
                 QStringLiteral("select a.inscr_avo, g.nome, count(*) as foals from zqanimal a join zqanimal g "
                                "on g.inscr_ani = a.inscr_avo where a.inscr_pai=") +
                     quoted + QStringLiteral(" group by a.inscr_avo, g.nome order by count(*) desc, a.inscr_avo"),
                 {QStringLiteral("inscr_avo"), QStringLiteral("nome"), QStringLiteral("foals")});
    // Both counts come back in one row, from two scalar subqueries.
    const QStringList totals =
        firstRow(session,
                 QStringLiteral("select (select count(*) from zqanimal where inscr_pai=") + quoted +
                     QStringLiteral(") as foals, (select count(*) from zqparani e join zqanimal a on a.inscr_ani = "
                                    "e.inscr_ani where a.inscr_pai=") +
                     quoted + QStringLiteral(") as entries"),
                 {QStringLiteral("foals"), QStringLiteral("entries")});
    printf("  stallion with %s: %s %s, %s foals, %s race entries; his most frequent crossing: with %s %s, %s foals\n",
           why, qPrintable(stallion.at(0)), qPrintable(stallion.at(1)), qPrintable(totals.at(0)),
           qPrintable(totals.at(1)), qPrintable(grandsire.at(0)), qPrintable(grandsire.at(1)),
           qPrintable(grandsire.at(2)));

    // The form as the member sees it: shown, repainting its waiting texts.
    CrossingAnalysisDialog form(session);
    form.show();
    QApplication::processEvents();
    // Each label is filled with the registration and the name joined by a hyphen before either
    // analysis runs.
    form.stallionLabel->setText(stallion.at(0) + QLatin1Char('-') + stallion.at(1));
    form.grandsireLabel->setText(grandsire.at(0) + QLatin1Char('-') + grandsire.at(1));

    // Offspring first, then the crossing, on the same form; each run's counts and time are taken
    // separately.
    const Run offspring = measure(session, form, [&] { form.analyseOffspring(); });
    printRun("Verificar Somente os Filhos", offspring, pointMs);
    const Run crossing = measure(session, form, [&] { form.analyseCrossing(); });
    printRun("Verificar os Cruzamentos", crossing, pointMs);

    // The same offspring's entries in one joined query (the form's stallion rates).
    ClientDataSet *joined = form.offspringEntries;
    // The form's own data set is reused for the joined statement; it is closed first so the new
    // command is opened afresh.
    joined->close();
    joined->setCommandText(
        QStringLiteral("select e.inscr_ani, e.colocacao, r.listed from zqanimal a "
                       "join zqparani e on e.inscr_ani = a.inscr_ani "
                       "left join zqpareos r on r.hipodromo = e.hipodromo and r.ano_hipico = e.ano_hipico "
                       "and r.pareo_seq = e.pareo_seq where a.inscr_pai=") +
        quoted);
    QElapsedTimer clock;
    clock.start();
    joined->open();
    const double joinedMs = clock.nsecsElapsed() / 1e6;
    // The single open is printed as one round trip.
    printf("  %-34s %6d rows    %7d round trip  %9.1f ms\n", "one joined query, all his entries", joined->recordCount(),
           1, joinedMs);
    // The round-trip ratio is the offspring run's round-trip count, because the joined query is
    // counted as one round trip.
    printf("  ratio offspring analysis / joined query: %.0fx the time, %lldx the round trips\n",
           offspring.ms / joinedMs, static_cast<long long>(offspring.roundTrips));
    printf("  crossing shown: %s | %s | %s\n", qPrintable(form.selectionRatesLabel->text()),
           qPrintable(form.stallionRatesLabel->text()), qPrintable(form.elapsedLabel->text()));
}

void benchSize(AppServerProcess &server, int size)
{
    // The temporary directory holds the registry and its connection file and is removed when this
    // function returns.
    QTemporaryDir dir;
    const QString db = dir.filePath(QStringLiteral("registry.db"));
    QElapsedTimer setupClock;
    setupClock.start();
    // A separate set-up run builds the demo registry and exits before it is served, so its time is
    // reported on its own.
    server.runSetup({QStringLiteral("--db"), QStringLiteral("sqlite:") + db, QStringLiteral("--init-schema"),
                     QStringLiteral("--demo-data"), QStringLiteral("--size"), QString::number(size),
                     QStringLiteral("--setup-only")});
    server.serve(QStringLiteral("sqlite:") + db);
    const QString config = dir.filePath(QStringLiteral("configuracao.xml"));
    writeConfiguration(config, server.port());

    RegistrySession session;
    zav::ScriptedDialogs dialogs;
    session.setDialogs(&dialogs);
    if (!session.connectToServer(config))
        throw std::runtime_error("cannot connect to the demo registry");

    printf("--size %d (demo registry made in %.1f s)\n", size, setupClock.elapsed() / 1000.0);
    // max(inscr_ani) gives one existing registration whenever the table has rows.
    const QString someAnimal =
        firstRow(session, QStringLiteral("select max(inscr_ani) as inscr from zqanimal"), {QStringLiteral("inscr")})
            .at(0);
    const double pointMs = pointRoundTripMs(session, someAnimal);
    printf("  %-34s %.3f ms\n", "point query round trip", pointMs);

    // The busiest stallion (the most foals), and the one whose foals ran most (the longest
    // analysis).
    const QString foals = QStringLiteral("select a.inscr_pai, p.nome from zqanimal a join zqanimal p "
                                         "on p.inscr_ani = a.inscr_pai group by a.inscr_pai, p.nome "
                                         "order by count(*) desc, a.inscr_pai");
    const QString runs = QStringLiteral("select a.inscr_pai, p.nome from zqparani e join zqanimal a "
                                        "on a.inscr_ani = e.inscr_ani join zqanimal p on p.inscr_ani = a.inscr_pai "
                                        "group by a.inscr_pai, p.nome order by count(*) desc, a.inscr_pai");
    // Each pick yields one stallion and both are benchmarked; the printed reason is chosen by
    // comparing the statement.
    for (const QString &pick : {foals, runs}) {
        const QStringList stallion = firstRow(session, pick, {QStringLiteral("inscr_pai"), QStringLiteral("nome")});
        benchStallion(session, stallion, pick == foals ? "the most foals" : "the most race entries", pointMs);
    }
    // The server is stopped before the directory and its database are removed on return.
    server.stop();
}

} // namespace

int main(int argc, char *argv[])
{
    // Runs offscreen unless the caller has already chosen a platform.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("bench_crossing"));

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("The crossing analysis of the demo registry's busiest stallion: time and round trips."));
    parser.addHelpOption();
    const QCommandLineOption sizesOption(QStringLiteral("sizes"),
                                         QStringLiteral("Demo registry sizes, comma-separated (default 1,10)."),
                                         QStringLiteral("list"), QStringLiteral("1,10"));
    parser.addOption(sizesOption);
    parser.addPositionalArgument(QStringLiteral("zav_appserver"),
                                 QStringLiteral("The server program (default: the one of this build tree)."));
    parser.process(app);
    // The first positional argument, when given, names the server program; otherwise the build
    // tree's server is used.
    const QString program = parser.positionalArguments().value(0, defaultServerPath());

    try {
        AppServerProcess server(program);
        // The sizes run in turn on the same server object. Empty items are skipped, and a
        // non-number or any value below 1 becomes 1.
        for (const QString &size : parser.value(sizesOption).split(QLatin1Char(','), Qt::SkipEmptyParts))
            benchSize(server, qMax(1, size.toInt()));
    } catch (const std::exception &e) {
        // Any failure ends the whole bench with status 1 after printing the message.
        fprintf(stderr, "bench_crossing: %s\n", e.what());
        return 1;
    }
    return 0;
}
