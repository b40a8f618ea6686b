// The registry's consultations as a member runs them through the real forms (offscreen), on
// SQLite demo registries of growing size: the herd list of his farm with the most animals,
// five-generation pedigrees, and the crossing analysis (a stallion's offspring, and his crossing
// with the maternal grandsire he shares most foals with). The demo registry grows by adding
// farms, so a farm's herd and a stallion's foals stay about the same: a consultation whose
// queries find their rows through indexes takes about the same time on a registry fifty times
// larger, one that scans a table grows with it.
//
// Every size is served at once, each by its own zav_appserver, and the measurements take turns
// between the sizes, round after round; each figure is the median of its rounds. A machine
// whose load drifts during the run then weighs on every size alike, and the ratio of each size
// to the first, printed at the end, holds.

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
#include <memory>
#include <stdexcept>
#include <vector>

#include "app/logindialog.h"
#include "appserverprocess.h"
#include "median.h"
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
    int rounds = 7;
    int pedigrees = 10;    // per round
    int pointQueries = 50; // per round
};

// One run of a consultation: its time, its server round trips and the rows it showed.
struct Sample
{
    double ms = 0;
    double roundTrips = 0;
    int rows = 0;
};

// The offscreen platform says on every shown form that it has no window manager to tell the
// form's size hints to; that says nothing about what is measured.
void dropWindowManagerNotes(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (!message.contains(QLatin1String("propagateSizeHints")))
        fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, message)));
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

// What is measured on one registry: the member's busiest farm, and two stallions (the one
// with the most foals, the one whose foals ran most) each with his most frequent maternal
// grandsire. Code, name and count of each.
struct Subjects
{
    QString animals;
    QString someAnimal;
    QStringList farm;
    QStringList stallions[2];
    QStringList grandsires[2];
};

Subjects chooseSubjects(const QString &file)
{
    const RegistryFile registry(file);
    Subjects s;
    s.animals = registry.firstRow(QStringLiteral("select count(*) from zqanimal")).at(0);
    s.someAnimal = registry.firstRow(QStringLiteral("select max(inscr_ani) from zqanimal")).at(0);
    s.farm = registry.firstRow(
        QStringLiteral("select h.cod_haras, max(h.nom_haras), (select count(*) from zqanimal a where a.inscr_cri = "
                       "h.cod_haras) as animals from haras_net h where h.cod_net=") +
        sqlQuoted(kMemberCode) + QStringLiteral(" group by h.cod_haras order by animals desc, h.cod_haras limit 1"));
    const QString rankings[2] = {
        QStringLiteral("select a.inscr_pai, p.nome, count(*) from zqanimal a join zqanimal p on p.inscr_ani = "
                       "a.inscr_pai group by a.inscr_pai, p.nome order by count(*) desc, a.inscr_pai limit 1"),
        QStringLiteral("select a.inscr_pai, p.nome, count(*) from zqparani e join zqanimal a on a.inscr_ani = "
                       "e.inscr_ani join zqanimal p on p.inscr_ani = a.inscr_pai group by a.inscr_pai, p.nome "
                       "order by count(*) desc, a.inscr_pai limit 1")};
    for (int i = 0; i < 2; ++i) {
        s.stallions[i] = registry.firstRow(rankings[i]);
        s.grandsires[i] = registry.firstRow(
            QStringLiteral("select a.inscr_avo, g.nome, count(*) from zqanimal a join zqanimal g "
                           "on g.inscr_ani = a.inscr_avo where a.inscr_pai=") +
            sqlQuoted(s.stallions[i].at(0)) +
            QStringLiteral(" group by a.inscr_avo, g.nome order by count(*) desc, a.inscr_avo limit 1"));
    }
    return s;
}

// A demo registry of one size, served by its own zav_appserver (with its member checks on),
// the member logged in as the program has him do, and the forms open on it.
class DemoRegistry
{
public:
    DemoRegistry(const QString &serverProgram, int size, const Options &options)
        : size(size), m_server(serverProgram), m_options(options)
    {
        if (!m_folder.isValid())
            throw std::runtime_error("cannot make a temporary folder");
        const QString file = m_folder.filePath(QStringLiteral("registry.db"));
        QElapsedTimer clock;
        clock.start();
        m_server.runSetup({QStringLiteral("--db"), QStringLiteral("sqlite:") + file, QStringLiteral("--init-schema"),
                           QStringLiteral("--demo-data"), QStringLiteral("--size"), QString::number(size),
                           QStringLiteral("--setup-only")});
        setupSeconds = clock.elapsed() / 1000.0;
        subjects = chooseSubjects(file);

        m_server.serve(QStringLiteral("sqlite:") + file, {}, AppServerProcess::MemberChecks::On);
        const QString configuration = m_folder.filePath(QStringLiteral("configuracao.xml"));
        writeClientConfiguration(configuration, m_server.port());
        session.setDialogs(&dialogs);
        if (!session.connectToServer(configuration))
            throw std::runtime_error("cannot connect to the demo registry");
        LoginDialog login(session);
        login.userEdit->setText(kMemberCode);
        login.passwordEdit->setText(kMemberPassword);
        login.logIn();
        if (!login.isLoggedIn())
            throw std::runtime_error("the demo member cannot log in");
        openForms();
    }

    // One round of each consultation, in the order of consultations().
    Sample pointQuery()
    {
        return timed([&] { openPointQueries(); }, 1.0 / m_options.pointQueries);
    }
    Sample herdList()
    {
        Sample s = timed([&] { herd->processButton->click(); });
        s.rows = herd->herd->recordCount();
        return s;
    }
    Sample pedigrees()
    {
        int ancestors = 0;
        const int count = qMin(pedigree->animals->recordCount(), m_options.pedigrees);
        Sample s = timed(
            [&] {
                for (int i = 0; i < count; ++i) {
                    pedigree->animals->moveTo(i);
                    pedigree->showPedigree();
                    ancestors += pedigree->pedigree->recordCount();
                }
            },
            1.0 / count);
        s.rows = ancestors / count;
        return s;
    }
    Sample offspring(int stallion)
    {
        Sample s = timed([&] { crossing[stallion]->analyseOffspringButton->click(); });
        s.rows = crossing[stallion]->analysedAnimals->recordCount();
        return s;
    }
    Sample crossingWithGrandsire(int stallion)
    {
        Sample s = timed([&] { crossing[stallion]->analyseCrossingButton->click(); });
        s.rows = crossing[stallion]->analysedAnimals->recordCount();
        return s;
    }
    // The stallion's own rates come from all his foals' race entries in one joined query (the
    // crossing's last step, alone): what one query per entry costs against one query.
    Sample joinedEntries(int stallion)
    {
        ClientDataSet *entries = crossing[stallion]->offspringEntries;
        Sample s = timed([&] {
            entries->close();
            entries->open();
        });
        s.rows = entries->recordCount();
        entries->close();
        return s;
    }

    const int size;
    double setupSeconds = 0;
    Subjects subjects;
    zav::ScriptedDialogs dialogs;
    RegistrySession session;
    std::unique_ptr<HerdDialog> herd;
    std::unique_ptr<PedigreeDialog> pedigree;
    std::unique_ptr<CrossingAnalysisDialog> crossing[2];

private:
    void openForms()
    {
        const QStringList &farm = subjects.farm;
        herd = std::make_unique<HerdDialog>(session);
        herd->farmChooser->addFarm(farm.at(1), farm.at(0));
        herd->farmChooser->chooseValue(farm.at(0));
        herd->nextButton->click();
        herd->processButton->click(); // the first listing also sets up the grid

        pedigree = std::make_unique<PedigreeDialog>(session);
        pedigree->farmChooser->addFarm(farm.at(1), farm.at(0));
        pedigree->farmChooser->chooseValue(farm.at(0));
        if (pedigree->animals->isEmpty())
            throw std::runtime_error("the farm owns no animals");
        pedigree->showPedigree(); // the first chart also sets up the form's pages

        // The crossing form as the member sees it: shown, repainting its waiting texts.
        for (int i = 0; i < 2; ++i) {
            crossing[i] = std::make_unique<CrossingAnalysisDialog>(session);
            crossing[i]->show();
            QApplication::processEvents();
            crossing[i]->stallionLabel->setText(subjects.stallions[i].at(0) + QLatin1Char('-') +
                                                subjects.stallions[i].at(1));
            crossing[i]->grandsireLabel->setText(subjects.grandsires[i].at(0) + QLatin1Char('-') +
                                                 subjects.grandsires[i].at(1));
        }

        m_lookup = session.createDataSet(&session, QStringLiteral("lookup"), QStringLiteral("daseprdin2"));
        m_lookup->setCommandText(QStringLiteral("SELECT * from zqANIMAL WHERE INSCR_ANI=") +
                                 sqlQuoted(subjects.someAnimal));
    }

    void openPointQueries()
    {
        for (int i = 0; i < m_options.pointQueries; ++i) {
            m_lookup->close();
            m_lookup->open();
        }
    }

    // Runs the action once; its time and round trips, times `share` (for one of several).
    Sample timed(const std::function<void()> &action, double share = 1.0)
    {
        zav::SocketConnection *connection = session.registryConnection();
        const quint64 before = connection->roundTrips();
        QElapsedTimer clock;
        clock.start();
        action();
        return {clock.nsecsElapsed() / 1e6 * share, double(connection->roundTrips() - before) * share, 0};
    }

    QTemporaryDir m_folder;
    AppServerProcess m_server;
    Options m_options;
    ClientDataSet *m_lookup = nullptr;
};

// A consultation: its name, what it looks at on a registry, and one run of it.
struct Consultation
{
    QString name;
    std::function<QString(const Subjects &)> subject;
    std::function<Sample(DemoRegistry &)> run;
};

QList<Consultation> consultations(const Options &options)
{
    const auto animal = [](const QStringList &row) {
        return row.at(0) + QLatin1Char(' ') + row.at(1);
    };
    QList<Consultation> list{
        {QStringLiteral("one point query (a pedigree's lookup)"),
         [](const Subjects &s) { return QStringLiteral("zqanimal %1").arg(s.someAnimal); },
         [](DemoRegistry &r) {
             return r.pointQuery();
         }},
        {QStringLiteral("herd (Processar)"),
         [](const Subjects &s) {
             return QStringLiteral("farm %1 %2, %3 animals as breeder").arg(s.farm.at(0), s.farm.at(1), s.farm.at(2));
         },
         [](DemoRegistry &r) {
             return r.herdList();
         }},
        {QStringLiteral("pedigree (five generations)"),
         [options](const Subjects &s) {
             return QStringLiteral("mean of the first %1 animals of farm %2").arg(options.pedigrees).arg(s.farm.at(0));
         },
         [](DemoRegistry &r) {
             return r.pedigrees();
         }}};
    const QString why[2] = {QStringLiteral("foals"), QStringLiteral("entries")};
    for (int i = 0; i < 2; ++i) {
        list << Consultation{
                    QStringLiteral("offspring: stallion with most ") + why[i],
                    [=](const Subjects &s) {
                        return QStringLiteral("%1, %2 %3").arg(animal(s.stallions[i]), s.stallions[i].at(2), why[i]);
                    },
                    [i](DemoRegistry &r) {
                        return r.offspring(i);
                    }}
             << Consultation{QStringLiteral("  crossing with his maternal grandsire"),
                             [=](const Subjects &s) {
                                 return QStringLiteral("%1, %2 foals of both")
                                     .arg(animal(s.grandsires[i]), s.grandsires[i].at(2));
                             },
                             [i](DemoRegistry &r) {
                                 return r.crossingWithGrandsire(i);
                             }}
             << Consultation{QStringLiteral("  his foals' entries in one joined query"),
                             [](const Subjects &) { return QStringLiteral("the query behind the stallion's rates"); },
                             [i](DemoRegistry &r) {
                                 return r.joinedEntries(i);
                             }};
    }
    return list;
}

// The median of each figure over the rounds.
Sample medianOf(const std::vector<Sample> &samples)
{
    std::vector<double> ms, trips, rows;
    for (const Sample &s : samples) {
        ms.push_back(s.ms);
        trips.push_back(s.roundTrips);
        rows.push_back(s.rows);
    }
    return {median(ms), median(trips), int(median(rows))};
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
    const QCommandLineOption roundsOption(QStringLiteral("rounds"),
                                          QStringLiteral("Rounds of every consultation on every size (default 7)."),
                                          QStringLiteral("n"), QStringLiteral("7"));
    const QCommandLineOption pedigreesOption(QStringLiteral("pedigrees"),
                                             QStringLiteral("Pedigrees built per round (default 10)."),
                                             QStringLiteral("n"), QStringLiteral("10"));
    parser.addOptions({sizesOption, roundsOption, pedigreesOption});
    parser.addPositionalArgument(QStringLiteral("zav_appserver"),
                                 QStringLiteral("The server program (default: the one of this build tree)."));
    parser.process(app);

    Options options;
    for (const QString &size : parser.value(sizesOption).split(QLatin1Char(','), Qt::SkipEmptyParts))
        options.sizes << qMax(1, size.toInt());
    options.rounds = qMax(1, parser.value(roundsOption).toInt());
    options.pedigrees = qMax(1, parser.value(pedigreesOption).toInt());
    const QString program = parser.positionalArguments().value(
        0, QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("../server/zav_appserver")));

    try {
        if (options.sizes.isEmpty())
            throw std::runtime_error("no size given");
        std::vector<std::unique_ptr<DemoRegistry>> registries;
        for (int size : options.sizes)
            registries.push_back(std::make_unique<DemoRegistry>(program, size, options));
        const QList<Consultation> all = consultations(options);

        // samples[consultation][registry], the sizes taking turns within each round.
        std::vector<std::vector<std::vector<Sample>>> samples(all.size(),
                                                              std::vector<std::vector<Sample>>(registries.size()));
        for (int round = 0; round < options.rounds; ++round)
            for (qsizetype c = 0; c < all.size(); ++c)
                for (size_t r = 0; r < registries.size(); ++r)
                    samples[c][r].push_back(all.at(c).run(*registries[r]));

        // Per size: the medians. "bare trips" is the share of the time that as many point
        // query round trips would take: near 100 % the consultation is all round trips, far
        // below it the server's work on its queries, or the form's own, dominates.
        std::vector<std::vector<Sample>> medians(all.size());
        for (qsizetype c = 0; c < all.size(); ++c)
            for (size_t r = 0; r < registries.size(); ++r)
                medians[c].push_back(medianOf(samples[c][r]));
        for (size_t r = 0; r < registries.size(); ++r) {
            const DemoRegistry &registry = *registries[r];
            const double pointMs = medians[0][r].ms;
            printf("--size %d: %s animals (demo registry made in %.1f s), medians of %d rounds\n", registry.size,
                   qPrintable(registry.subjects.animals), registry.setupSeconds, options.rounds);
            printf("  %-42s %9s %9s %6s %8s   %s\n", "", "ms", "round", "rows", "bare", "what");
            printf("  %-42s %9s %9s %6s %8s\n", "", "", "trips", "", "trips");
            for (qsizetype c = 0; c < all.size(); ++c) {
                const Sample &m = medians[c][r];
                printf("  %-42s %9.2f %9.1f %6d %7.0f%%   %s\n", qPrintable(all.at(c).name), m.ms, m.roundTrips, m.rows,
                       100.0 * pointMs * m.roundTrips / m.ms, qPrintable(all.at(c).subject(registry.subjects)));
            }
            const CrossingAnalysisDialog &form = *registry.crossing[1];
            printf("  the crossing form showed: %s | %s\n", qPrintable(form.selectionRatesLabel->text().simplified()),
                   qPrintable(form.stallionRatesLabel->text().simplified()));
            if (!registry.dialogs.messages.isEmpty())
                printf("  the forms said: %s\n", qPrintable(registry.dialogs.messages.join(QStringLiteral(" | "))));
            printf("\n");
        }

        // The subjects differ a little between sizes (the largest farm, the busiest stallion),
        // so beside the time the table gives the time per round trip and per row shown.
        if (registries.size() < 2)
            return 0;
        printf("ratios to --size %d, measured in this run: time, time per round trip, time per row\n",
               registries.front()->size);
        printf("  %-42s", "");
        for (size_t r = 1; r < registries.size(); ++r)
            printf(" %26s", qPrintable(QStringLiteral("--size %1").arg(registries[r]->size)));
        printf("\n  %-42s", "");
        for (size_t r = 1; r < registries.size(); ++r)
            printf(" %8s %8s %8s", "time", "/trip", "/row");
        printf("\n");
        const auto per = [](const Sample &m, double units) {
            return m.ms / qMax(1.0, units);
        };
        for (qsizetype c = 0; c < all.size(); ++c) {
            const Sample &base = medians[c][0];
            printf("  %-42s", qPrintable(all.at(c).name));
            for (size_t r = 1; r < registries.size(); ++r) {
                const Sample &m = medians[c][r];
                printf(" %8.2f %8.2f %8.2f", m.ms / base.ms, per(m, m.roundTrips) / per(base, base.roundTrips),
                       per(m, m.rows) / per(base, base.rows));
            }
            printf("\n");
        }
    } catch (const std::exception &e) {
        fprintf(stderr, "bench_forms: %s\n", e.what());
        return 1;
    }
    return 0;
}
