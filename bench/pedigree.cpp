// The pedigree form's cost on the demo registry: how many round trips one five-generation
// pedigree takes, how long it takes, and how that compares with one point query by key (the
// kind of round trip the pedigree is made of). Runs the real form, offscreen.

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstdio>
#include <stdexcept>

#include "appserverprocess.h"
#include "platform/dataset/clientdataset.h"
#include "platform/remote/socketconnection.h"
#include "platform/ui/farmchooser.h"
#include "queries/pedigreedialog.h"
#include "session/registrysession.h"

using namespace zav::bench;

namespace {

// Resolved against the folder of the running program rather than the working directory, so a
// benchmark in build/bench finds build/server/zav_appserver wherever it is started from.
QString defaultServerPath()
{
    return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("../server/zav_appserver"));
}

// Writes a one-row data packet naming loopback and the given port; Truncate replaces whatever an
// earlier write left, and the path is later handed to RegistrySession::connectToServer.
void writeConfiguration(const QString &path, quint16 port)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw std::runtime_error("cannot write the configuration file");
    file.write(QStringLiteral("<?xml version=\"1.0\" standalone=\"yes\"?><DATAPACKET Version=\"2.0\"><METADATA><FIELDS>"
                              "<FIELD attrname=\"tipo_conexao\" fieldtype=\"string\" WIDTH=\"10\"/>"
                              "<FIELD attrname=\"ip\" fieldtype=\"string\" WIDTH=\"20\"/>"
                              "<FIELD attrname=\"nome\" fieldtype=\"string\" WIDTH=\"40\"/>"
                              "<FIELD attrname=\"porta\" fieldtype=\"string\" WIDTH=\"5\"/>"
                              "</FIELDS><PARAMS/></METADATA><ROWDATA>"
                              "<ROW tipo_conexao=\"IP\" ip=\"127.0.0.1\" nome=\"\" porta=\"%1\"/>"
                              "</ROWDATA></DATAPACKET>")
                   .arg(port)
                   .toUtf8());
}

} // namespace

int main(int argc, char *argv[])
{
    // Set only when the variable is empty, so a platform chosen by the caller wins; it has to come
    // before the QApplication, which picks its platform when it is constructed.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("bench_pedigree"));

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Round trips and time of one pedigree on the demo registry, against one point query."));
    parser.addHelpOption();
    const QCommandLineOption sizeOption(QStringLiteral("size"), QStringLiteral("Demo registry size (default 1)."),
                                        QStringLiteral("n"), QStringLiteral("1"));
    const QCommandLineOption animalsOption(QStringLiteral("animals"),
                                           QStringLiteral("Pedigrees built, one per animal (default 50)."),
                                           QStringLiteral("n"), QStringLiteral("50"));
    parser.addOptions({sizeOption, animalsOption});
    parser.addPositionalArgument(QStringLiteral("zav_appserver"),
                                 QStringLiteral("The server program (default: the one of this build tree)."));
    parser.process(app);
    // The first positional argument, when given, replaces the build tree's server; a missing or
    // non-executable file ends the run with exit code 2, apart from the 1 used for failures during
    // the run.
    const QString serverPath = parser.positionalArguments().value(0, defaultServerPath());
    if (!QFileInfo(serverPath).isExecutable()) {
        fprintf(stderr, "bench_pedigree: no zav_appserver at %s\n", qPrintable(serverPath));
        return 2;
    }

    try {
        // Declared before the server so that, destroyed in reverse order, the server goes first
        // and only then is the folder holding its database and the configuration file removed.
        QTemporaryDir dir;
        if (!dir.isValid())
            throw std::runtime_error("cannot create a temporary folder");
        const QString storage = QStringLiteral("sqlite:") + dir.filePath(QStringLiteral("registry.db"));
        AppServerProcess server(serverPath);
        // Setup and serving receive the same storage string, so the registry set up here, with
        // demo data of the size given by --size, is the one served.
        server.runSetup({QStringLiteral("--db"), storage, QStringLiteral("--init-schema"),
                         QStringLiteral("--demo-data"), QStringLiteral("--size"), parser.value(sizeOption),
                         QStringLiteral("--setup-only")});
        server.serve(storage);
        const QString configuration = dir.filePath(QStringLiteral("configuracao.xml"));
        // Written after serve, from the port the running server reports.
        writeConfiguration(configuration, server.port());

        RegistrySession session;
        if (!session.connectToServer(configuration))
            throw std::runtime_error("cannot connect to zav_appserver");
        // The session keeps ownership; only the connection's round-trip counter is read, before
        // and after each pedigree.
        zav::SocketConnection *connection = session.registryConnection();

        // The main demo farm's animals, each pedigree built as a double click builds it.
        PedigreeDialog form(session);
        form.farmChooser->addFarm(QStringLiteral("HARAS SANTA MARIA"), QStringLiteral("000501"));
        form.farmChooser->chooseValue(QStringLiteral("000501"));
        // The requested count is raised to at least 1, then limited to the animals available:
        // --animals 50 with 30 animals gives 30, --animals 0 or a non-number gives 1, and a farm
        // with no animals gives 0, which the next line rejects.
        const int pedigrees = qMin(form.animals->recordCount(), qMax(1, parser.value(animalsOption).toInt()));
        if (pedigrees == 0)
            throw std::runtime_error("the demo farm has no animals");
        // trips sums every pedigree's round trips for the average; mostTrips keeps the largest
        // count seen for a single pedigree.
        quint64 trips = 0, mostTrips = 0;
        QStringList codes;
        QElapsedTimer clock;
        clock.start();
        for (int i = 0; i < pedigrees; ++i) {
            form.animals->moveTo(i);
            // The registrations are kept so that the point queries below look up the same animals.
            codes << form.animals->fieldByName(QStringLiteral("INSCR_ANI")).asString();
            const quint64 before = connection->roundTrips();
            form.showPedigree();
            // Each pedigree's count is the counter's growth across showPedigree alone, so moving
            // the cursor is not counted, although it does fall inside the timed loop.
            trips += connection->roundTrips() - before;
            mostTrips = qMax(mostTrips, connection->roundTrips() - before);
        }
        // Nanoseconds to milliseconds, per pedigree: 1.2e9 ns over 50 pedigrees gives 24.0 ms.
        const double pedigreeMs = clock.nsecsElapsed() / 1e6 / pedigrees;

        // The same lookup the pedigree repeats, alone.
        zav::ClientDataSet *lookup =
            session.createDataSet(&form, QStringLiteral("lookup"), QStringLiteral("daseprdin2"));
        // The codes are used in turn: with 50 of them, each is looked up 40 times in the 2000
        // lookups.
        const int lookups = 2000;
        clock.restart();
        for (int i = 0; i < lookups; ++i) {
            // Closing before the command text changes and reopening afterwards makes every
            // iteration run a fresh query.
            lookup->close();
            lookup->setCommandText(
                QStringLiteral("SELECT * from zqANIMAL WHERE INSCR_ANI='%1'").arg(codes.at(i % codes.size())));
            lookup->open();
        }
        const double lookupMs = clock.nsecsElapsed() / 1e6 / lookups;

        printf("pedigrees built                    %d (demo size %s, farm 000501)\n", pedigrees,
               qPrintable(parser.value(sizeOption)));
        printf("round trips per pedigree           %.1f on average, %llu at most (93 with every ancestor known)\n",
               double(trips) / pedigrees, static_cast<unsigned long long>(mostTrips));
        printf("time per pedigree                  %.1f ms\n", pedigreeMs);
        printf("time per point query               %.3f ms\n", lookupMs);
        printf("pedigree / point query             %.1f\n", pedigreeMs / lookupMs);
        // Pedigree time over what its average round trips would cost as point queries: 24 ms with
        // 40 trips at 0.5 ms each gives 24 / 20 = 1.20, so a value near 1 means the pedigree's
        // time is mostly its round trips.
        printf("pedigree / (its round trips x point query)  %.2f\n",
               pedigreeMs / (double(trips) / pedigrees * lookupMs));
    } catch (const std::exception &e) {
        fprintf(stderr, "bench_pedigree: %s\n", e.what());
        return 1;
    }
    return 0;
}
