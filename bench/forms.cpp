// The registry's consultations as a member runs them through the real forms (offscreen), on
// SQLite demo registries of growing size: the herd list of his farm with the most animals,
// five-generation pedigrees, and the crossing analysis (a stallion's offspring, and his crossing
// with the maternal grandsire he shares most foals with). For each size, the time and the round
// trips of each consultation; then the ratio of each size to the first. The demo registry grows
// by adding farms, so a farm's herd and a stallion's foals stay about the same: a consultation
// whose queries find their rows through indexes takes about the same time on a registry fifty
// times larger, one that scans a table grows with it.

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <stdexcept>
#include <vector>

#include "app/logindialog.h"
#include "appserverprocess.h"
#include "platform/dataset/clientdataset.h"
#include "platform/remote/socketconnection.h"
#include "platform/ui/farmchooser.h"
#include "queries/crossinganalysisdialog.h"
#include "queries/herddialog.h"
#include "queries/pedigreedialog.h"
#include "session/registrysession.h"
#include "session/registrytext.h"

using namespace zav::bench;
using zav::ClientDataSet;

namespace {

// The demo's main member: three farms, the largest demo farm among them.
const QString kMemberCode = QStringLiteral("000101");
const QString kMemberPassword = QStringLiteral("CAVALO");

struct Options
{
    QList<int> sizes;
    int herdListings = 9;
    int pedigrees = 30;
    int analyses = 3;
    int pointQueries = 300;
};

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// One consultation on one registry: its time (the median of its repetitions, or the mean over
// several pedigrees), its round trips and the rows it showed.
struct Measurement
{
    QString consultation;
    QString subject;
    double ms = 0;
    double roundTrips = 0;
    int rows = 0;
};

struct SizeResult
{
    int size = 0;
    double pointMs = 0; // one point query round trip
    QList<Measurement> measurements;
};

// The offscreen platform says on every shown form that it has no window manager to tell the
// form's size hints to; that says nothing about what is measured.
void dropWindowManagerNotes(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (!message.contains(QLatin1String("propagateSizeHints")))
        fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, message)));
}

void writeConfiguration(const QString &path, quint16 port)
{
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

// The registry file itself, read-only, to choose what to measure: the member's session sends
// only what the forms send.
class RegistryFile
{
public:
    explicit RegistryFile(const QString &path) : m_name(QStringLiteral("subjects-") + path)
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_name);
        db.setDatabaseName(path);
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        if (!db.open())
            throw std::runtime_error("cannot read the registry file: " + db.lastError().text().toStdString());
    }
    ~RegistryFile()
    {
        QSqlDatabase::database(m_name, false).close();
        QSqlDatabase::removeDatabase(m_name);
    }
    RegistryFile(const RegistryFile &) = delete;
    RegistryFile &operator=(const RegistryFile &) = delete;

    // The first row of a query, as text; empty texts when there is no row.
    QStringList firstRow(const QString &sql) const
    {
        QSqlQuery query(QSqlDatabase::database(m_name));
        if (!query.exec(sql))
            throw std::runtime_error("subject query failed: " + query.lastError().text().toStdString());
        QStringList values;
        const bool found = query.next();
        for (int i = 0; i < query.record().count(); ++i)
            values << (found ? query.value(i).toString().trimmed() : QString());
        return values;
    }

private:
    QString m_name;
};

// Runs `action` `times` times; its median time and the round trips of one run.
std::pair<double, double> timed(zav::SocketConnection *connection, int times, const std::function<void()> &action)
{
    std::vector<double> ms;
    quint64 trips = 0;
    for (int i = 0; i < times; ++i) {
        const quint64 before = connection->roundTrips();
        QElapsedTimer clock;
        clock.start();
        action();
        ms.push_back(clock.nsecsElapsed() / 1e6);
        trips = connection->roundTrips() - before;
    }
    return {median(ms), double(trips)};
}

// A line of the table; "bare trips" is the share of the time that as many point query round
// trips would take: near 100 % the consultation is all round trips, far below it the server's
// work on its queries (or the form's own) dominates.
void print(const Measurement &m, double pointMs)
{
    printf("  %-42s %9.1f %9.1f %6d %7.0f%%   %s\n", qPrintable(m.consultation), m.ms, m.roundTrips, m.rows,
           100.0 * pointMs * m.roundTrips / m.ms, qPrintable(m.subject));
}

// The point query the pedigree is made of, alone: what one round trip costs on this registry.
double pointQueryMs(RegistrySession &session, const QString &animal, int times)
{
    ClientDataSet *lookup = session.createDataSet(&session, QStringLiteral("lookup"), QStringLiteral("daseprdin2"));
    lookup->setCommandText(QStringLiteral("SELECT * from zqANIMAL WHERE INSCR_ANI=") + sqlQuoted(animal));
    lookup->open(); // warm
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < times; ++i) {
        lookup->close();
        lookup->open();
    }
    const double ms = clock.nsecsElapsed() / 1e6 / times;
    delete lookup;
    return ms;
}

// "Processar" on the herd form, with the form's own filters, for the farm.
Measurement measureHerd(RegistrySession &session, const QStringList &farm, const Options &options)
{
    HerdDialog form(session);
    form.farmChooser->addFarm(farm.at(1), farm.at(0));
    form.farmChooser->chooseValue(farm.at(0));
    form.nextButton->click();
    form.processButton->click(); // untimed: the first listing also sets up the grid
    Measurement m{QStringLiteral("herd (Processar)"),
                  QStringLiteral("farm %1 %2, %3 animals as breeder").arg(farm.at(0), farm.at(1), farm.at(2))};
    std::tie(m.ms, m.roundTrips) =
        timed(session.registryConnection(), options.herdListings, [&] { form.processButton->click(); });
    m.rows = form.herd->recordCount();
    return m;
}

// The pedigree of each of the farm's first animals, as a double click on the list builds it.
Measurement measurePedigree(RegistrySession &session, const QStringList &farm, const Options &options)
{
    PedigreeDialog form(session);
    form.farmChooser->addFarm(farm.at(1), farm.at(0));
    form.farmChooser->chooseValue(farm.at(0));
    const int pedigrees = qMin(form.animals->recordCount(), options.pedigrees);
    if (pedigrees == 0)
        throw std::runtime_error("the farm owns no animals");
    form.animals->moveTo(0);
    form.showPedigree(); // untimed: the first chart also sets up the form's pages
    zav::SocketConnection *connection = session.registryConnection();
    const quint64 before = connection->roundTrips();
    int ancestors = 0;
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < pedigrees; ++i) {
        form.animals->moveTo(i);
        form.showPedigree();
        ancestors += form.pedigree->recordCount();
    }
    Measurement m{QStringLiteral("pedigree (five generations)"),
                  QStringLiteral("mean of the first %1 animals of farm %2").arg(pedigrees).arg(farm.at(0))};
    m.ms = clock.nsecsElapsed() / 1e6 / pedigrees;
    m.roundTrips = double(connection->roundTrips() - before) / pedigrees;
    m.rows = ancestors / pedigrees;
    return m;
}

// The stallion's offspring and his crossing with the grandsire, through the form as shown.
QList<Measurement> measureCrossing(RegistrySession &session, const QString &why, const QStringList &stallion,
                                   const QStringList &grandsire, const Options &options)
{
    CrossingAnalysisDialog form(session);
    form.show();
    QApplication::processEvents();
    form.stallionLabel->setText(stallion.at(0) + QLatin1Char('-') + stallion.at(1));
    form.grandsireLabel->setText(grandsire.at(0) + QLatin1Char('-') + grandsire.at(1));
    zav::SocketConnection *connection = session.registryConnection();

    Measurement offspring{QStringLiteral("offspring: stallion with most ") + why,
                          QStringLiteral("%1 %2").arg(stallion.at(0), stallion.at(1))};
    std::tie(offspring.ms, offspring.roundTrips) =
        timed(connection, options.analyses, [&] { form.analyseOffspringButton->click(); });
    offspring.rows = form.analysedAnimals->recordCount();

    Measurement crossing{
        QStringLiteral("  crossing with his maternal grandsire"),
        QStringLiteral("%1 %2, %3 foals of both").arg(grandsire.at(0), grandsire.at(1), grandsire.at(2))};
    std::tie(crossing.ms, crossing.roundTrips) =
        timed(connection, options.analyses, [&] { form.analyseCrossingButton->click(); });
    crossing.rows = form.analysedAnimals->recordCount();
    crossing.subject +=
        QStringLiteral("; shown: %1 | %2")
            .arg(form.selectionRatesLabel->text().simplified(), form.stallionRatesLabel->text().simplified());

    // The stallion's own rates come from all his foals' race entries in one joined query (the
    // crossing's last step, timed here alone): what one query per entry costs against one query.
    Measurement joined{QStringLiteral("  his foals' entries in one joined query"),
                       QStringLiteral("the query behind the stallion's rates")};
    ClientDataSet *entries = form.offspringEntries;
    std::tie(joined.ms, joined.roundTrips) = timed(connection, options.analyses, [&] {
        entries->close();
        entries->open();
    });
    joined.rows = entries->recordCount();
    entries->close();
    return {offspring, crossing, joined};
}

SizeResult benchSize(AppServerProcess &server, int size, const Options &options)
{
    QTemporaryDir dir;
    if (!dir.isValid())
        throw std::runtime_error("cannot make a temporary folder");
    const QString file = dir.filePath(QStringLiteral("registry.db"));
    QElapsedTimer setupClock;
    setupClock.start();
    server.runSetup({QStringLiteral("--db"), QStringLiteral("sqlite:") + file, QStringLiteral("--init-schema"),
                     QStringLiteral("--demo-data"), QStringLiteral("--size"), QString::number(size),
                     QStringLiteral("--setup-only")});
    const double setupSeconds = setupClock.elapsed() / 1000.0;

    // What to measure, chosen on the registry file.
    const RegistryFile registry(file);
    const QString member = sqlQuoted(kMemberCode);
    const QString animals = registry.firstRow(QStringLiteral("select count(*) from zqanimal")).at(0);
    const QStringList farm = registry.firstRow(
        QStringLiteral("select h.cod_haras, max(h.nom_haras), (select count(*) from zqanimal a where a.inscr_cri = "
                       "h.cod_haras) as animals from haras_net h where h.cod_net=") +
        member + QStringLiteral(" group by h.cod_haras order by animals desc, h.cod_haras limit 1"));
    const auto stallionWith = [&](const QString &ranking) {
        QStringList stallion = registry.firstRow(ranking);
        const QStringList grandsire = registry.firstRow(
            QStringLiteral("select a.inscr_avo, g.nome, count(*) as foals from zqanimal a join zqanimal g "
                           "on g.inscr_ani = a.inscr_avo where a.inscr_pai=") +
            sqlQuoted(stallion.at(0)) +
            QStringLiteral(" group by a.inscr_avo, g.nome order by count(*) desc, a.inscr_avo limit 1"));
        return std::pair{stallion, grandsire};
    };
    const auto mostFoals =
        stallionWith(QStringLiteral("select a.inscr_pai, p.nome from zqanimal a join zqanimal p on p.inscr_ani = "
                                    "a.inscr_pai group by a.inscr_pai, p.nome order by count(*) desc, a.inscr_pai "
                                    "limit 1"));
    const auto mostEntries = stallionWith(
        QStringLiteral("select a.inscr_pai, p.nome from zqparani e join zqanimal a on a.inscr_ani = e.inscr_ani "
                       "join zqanimal p on p.inscr_ani = a.inscr_pai group by a.inscr_pai, p.nome "
                       "order by count(*) desc, a.inscr_pai limit 1"));
    const QString someAnimal = registry.firstRow(QStringLiteral("select max(inscr_ani) from zqanimal")).at(0);

    // The member logs in as the program has him do, on a server that checks him.
    server.serve(QStringLiteral("sqlite:") + file, {}, AppServerProcess::MemberChecks::On);
    const QString configuration = dir.filePath(QStringLiteral("configuracao.xml"));
    writeConfiguration(configuration, server.port());
    RegistrySession session;
    zav::ScriptedDialogs dialogs;
    session.setDialogs(&dialogs);
    if (!session.connectToServer(configuration))
        throw std::runtime_error("cannot connect to the demo registry");
    {
        LoginDialog login(session);
        login.userEdit->setText(kMemberCode);
        login.passwordEdit->setText(kMemberPassword);
        login.logIn();
        if (!login.isLoggedIn())
            throw std::runtime_error("the demo member cannot log in");
    }

    SizeResult result{size, pointQueryMs(session, someAnimal, options.pointQueries), {}};
    printf("--size %d: %s animals (demo registry made in %.1f s); one point query round trip %.3f ms\n", size,
           qPrintable(animals), setupSeconds, result.pointMs);
    printf("  %-42s %9s %9s %6s %8s   %s\n", "", "ms", "round", "rows", "bare", "what");
    printf("  %-42s %9s %9s %6s %8s\n", "", "", "trips", "", "trips");
    result.measurements << measureHerd(session, farm, options) << measurePedigree(session, farm, options)
                        << measureCrossing(session, QStringLiteral("foals"), mostFoals.first, mostFoals.second, options)
                        << measureCrossing(session, QStringLiteral("entries"), mostEntries.first, mostEntries.second,
                                           options);
    for (const Measurement &m : result.measurements)
        print(m, result.pointMs);
    if (!dialogs.messages.isEmpty())
        printf("  the forms said: %s\n", qPrintable(dialogs.messages.join(QStringLiteral(" | "))));
    printf("\n");
    server.stop();
    return result;
}

void printRatios(const QList<SizeResult> &results)
{
    const SizeResult &first = results.first();
    // The subjects differ a little between sizes (the largest farm, the busiest stallion), so
    // beside the time the table gives the time per round trip and per row shown.
    printf("ratios to --size %d, measured in this run: time, time per round trip, time per row\n", first.size);
    printf("  %-42s", "");
    for (const SizeResult &r : results.mid(1))
        printf(" %26s", qPrintable(QStringLiteral("--size %1").arg(r.size)));
    printf("\n  %-42s", "");
    for (int i = 1; i < results.size(); ++i)
        printf(" %8s %8s %8s", "time", "/trip", "/row");
    printf("\n");
    const auto per = [](const Measurement &m, double units) {
        return m.ms / qMax(1.0, units);
    };
    for (int i = 0; i < first.measurements.size(); ++i) {
        const Measurement &base = first.measurements.at(i);
        printf("  %-42s", qPrintable(base.consultation));
        for (const SizeResult &r : results.mid(1)) {
            const Measurement &m = r.measurements.at(i);
            printf(" %8.2f %8.2f %8.2f", m.ms / base.ms, per(m, m.roundTrips) / per(base, base.roundTrips),
                   per(m, m.rows) / per(base, base.rows));
        }
        printf("\n");
    }
}

} // namespace

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("bench_forms"));
    qInstallMessageHandler(dropWindowManagerNotes);

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("The herd, pedigree and crossing forms on demo registries of growing size: time, round trips "
                       "and the ratio of each size to the first."));
    parser.addHelpOption();
    const QCommandLineOption sizesOption(QStringLiteral("sizes"),
                                         QStringLiteral("Demo registry sizes, comma-separated (default 1,10,50)."),
                                         QStringLiteral("list"), QStringLiteral("1,10,50"));
    const QCommandLineOption pedigreesOption(QStringLiteral("pedigrees"),
                                             QStringLiteral("Pedigrees built per size (default 30)."),
                                             QStringLiteral("n"), QStringLiteral("30"));
    const QCommandLineOption repeatsOption(
        QStringLiteral("repeats"),
        QStringLiteral("Runs of each herd listing and analysis; the median is kept (default 3, herd 3x that)."),
        QStringLiteral("n"), QStringLiteral("3"));
    parser.addOptions({sizesOption, pedigreesOption, repeatsOption});
    parser.addPositionalArgument(QStringLiteral("zav_appserver"),
                                 QStringLiteral("The server program (default: the one of this build tree)."));
    parser.process(app);

    Options options;
    for (const QString &size : parser.value(sizesOption).split(QLatin1Char(','), Qt::SkipEmptyParts))
        options.sizes << qMax(1, size.toInt());
    options.pedigrees = qMax(1, parser.value(pedigreesOption).toInt());
    options.analyses = qMax(1, parser.value(repeatsOption).toInt());
    options.herdListings = 3 * options.analyses;
    const QString program = parser.positionalArguments().value(
        0, QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("../server/zav_appserver")));

    try {
        if (options.sizes.isEmpty())
            throw std::runtime_error("no size given");
        AppServerProcess server(program);
        QList<SizeResult> results;
        for (int size : options.sizes)
            results << benchSize(server, size, options);
        if (results.size() > 1)
            printRatios(results);
    } catch (const std::exception &e) {
        fprintf(stderr, "bench_forms: %s\n", e.what());
        return 1;
    }
    return 0;
}
