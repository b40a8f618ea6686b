// The client's start-up against an empty Qt Widgets window built the same way: the time from
// starting the program until its first window (the client's login window) is mapped on a
// private Xvfb display, and the program's peak resident memory (VmHWM) once that window is
// up. The window is seen from outside, as a member would see it, through the X server's map
// notifications: neither program is changed for the measurement.

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <array>
#include <cstdio>
#include <stdexcept>
#include <vector>

#include "appserverprocess.h"
#include "median.h"
#include "xvfbdisplay.h"

using namespace zav::bench;

namespace {

// Measures three programs on one private Xvfb display: an empty Qt Widgets window, the same window
// with a label, and the client's login window, which reaches a local server holding a fresh SQLite
// registry. main starts each program once untimed, then gives the programs turns for the requested
// number of runs. measure starts a process, waits for the window with the expected title, sleeps
// for the settle time, reads /proc status and maps, and kills the process. Each Program collects
// its Samples; medianOf reduces them for the medians, the client-to-yardstick ratios and the
// late-library report.
constexpr int kWindowTimeoutMs = 60000;
// Passed to waitForWindow as the title of the client's window; if no window with this title shows,
// each run throws once kWindowTimeoutMs has passed.
const QString kLoginTitle = QStringLiteral("Zav Ro Zuzi Socios");
// Shared by both yardsticks, because the label program is the same executable started with
// --label.
const QString kEmptyTitle = QStringLiteral("bench_emptywindow");

// What the client loads only when first used, so its login window must not have it mapped:
// a piece of the library's path, and what it is.
struct LateLibrary
{
    // Matched by a plain substring search over the whole maps file, so it counts wherever it
    // appears in any mapped path.
    const char *pathPart;
    const char *what;
};
// Index i here is index i of Sample::lateLibraryMapped, whose length is taken from this array's
// size.
constexpr std::array<LateLibrary, 4> kLateLibraries{{{"libQt6WebEngine", "web engine libraries"},
                                                     {"/imageformats/", "image format plugins"},
                                                     {"libQt6PrintSupport", "Qt's printing library"},
                                                     {"libQt6Network", "Qt's network library"}}};

struct Sample
{
    // Counted from just before QProcess::start, so it includes launching the process as well as
    // building the window.
    double windowMs = 0;
    // VmHWM from /proc is in kB and is divided by 1024, e.g. 51200 kB gives 50.0.
    double peakMb = 0;
    // Value-initialised to all false; entry i is true when kLateLibraries[i].pathPart appeared in
    // the maps read at settle time.
    std::array<bool, kLateLibraries.size()> lateLibraryMapped{};
};

struct Program
{
    QString label;
    QString path;
    QStringList arguments;
    QString title;
    // Holds measured runs only; the result of the warm-up start is discarded.
    std::vector<Sample> samples;
};

// Resolves against the directory of the running benchmark rather than the working directory, so
// "../app/..." names a directory beside it.
QString buildTreeProgram(const QString &relativePath)
{
    return QDir(QCoreApplication::applicationDirPath()).filePath(relativePath);
}

// Reads the whole file and throws when it cannot be opened, for instance once the process has
// exited.
QByteArray readProcFile(qint64 pid, const char *name)
{
    QFile file(QStringLiteral("/proc/%1/%2").arg(pid).arg(QLatin1String(name)));
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("cannot read /proc/" + std::to_string(pid) + "/" + name);
    return file.readAll();
}

double peakResidentMb(qint64 pid)
{
    // On the VmHWM line, the text after the six-character tag is trimmed and its first
    // space-separated word is taken: "VmHWM:\t  51200 kB" gives "51200", then 50.0.
    for (const QByteArray &line : readProcFile(pid, "status").split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    }
    // Reached only when no line starts with the tag.
    throw std::runtime_error("no VmHWM in /proc/PID/status");
}

// Starts the program, waits for its window, lets it settle and reads its memory.
Sample measure(XvfbDisplay &display, const Program &program, const QString &logPath, int settleMs)
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // DISPLAY and the xcb platform make the program draw on the private X server whatever
    // QT_QPA_PLATFORM the caller had set.
    environment.insert(QStringLiteral("DISPLAY"), display.name());
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    process.setProcessEnvironment(environment);
    // Opening stdout's file truncates it, so the log holds only this run's output, the text quoted
    // when no window shows.
    process.setStandardOutputFile(logPath);
    process.setStandardErrorFile(logPath, QIODevice::Append);

    QElapsedTimer clock;
    // Started before process.start so that the process launch counts in windowMs.
    clock.start();
    process.start(program.path, program.arguments);
    if (!process.waitForStarted())
        throw std::runtime_error("cannot start " + program.path.toStdString() + ": " +
                                 process.errorString().toStdString());
    QStringList seen;
    // On a timeout the process is killed and reaped before its log is read and quoted in the
    // exception.
    if (!display.waitForWindow(process, program.title, kWindowTimeoutMs, &seen)) {
        process.kill();
        process.waitForFinished();
        QFile log(logPath);
        const QString output = log.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(log.readAll()) : QString();
        throw std::runtime_error(QStringLiteral("%1 showed no window \"%2\" (windows seen: %3); its output:\n%4")
                                     .arg(program.path, program.title, seen.join(QStringLiteral(", ")), output)
                                     .toStdString());
    }
    Sample sample;
    sample.windowMs = double(clock.nsecsElapsed()) / 1e6;
    // VmHWM is a high-water mark, so reading it later can only give the same value or a higher
    // one; the settle time lets first painting and idle work count.
    QThread::msleep(settleMs);
    sample.peakMb = peakResidentMb(process.processId());
    const QByteArray maps = readProcFile(process.processId(), "maps");
    for (size_t i = 0; i < kLateLibraries.size(); ++i)
        sample.lateLibraryMapped[i] = maps.contains(kLateLibraries[i].pathPart);
    // Killing and reaping before returning keeps one run from overlapping the next.
    process.kill();
    process.waitForFinished();
    return sample;
}

// Field is a pointer to a Sample member such as &Sample::windowMs; runs is at least 1, so samples
// is never empty when this is called.
template <typename Field> double medianOf(const Program &program, Field field)
{
    std::vector<double> values;
    for (const Sample &sample : program.samples)
        values.push_back(sample.*field);
    return median(values);
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("bench_startup"));

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("The client's time to its login window and its peak memory against an empty Qt window."));
    parser.addHelpOption();
    const QCommandLineOption runsOption(QStringLiteral("runs"),
                                        QStringLiteral("Measured runs of each program (default 5)."),
                                        QStringLiteral("n"), QStringLiteral("5"));
    const QCommandLineOption settleOption(
        QStringLiteral("settle"),
        QStringLiteral("Milliseconds after the window shows before VmHWM is read (default 1000)."),
        QStringLiteral("ms"), QStringLiteral("1000"));
    parser.addOptions({runsOption, settleOption});
    parser.addPositionalArgument(QStringLiteral("zav_online_soc"),
                                 QStringLiteral("The client (default: the one of this build tree)."));
    parser.addPositionalArgument(QStringLiteral("zav_appserver"),
                                 QStringLiteral("The server (default: the one of this build tree)."));
    parser.process(app);
    // A missing or non-numeric value makes toInt return 0, which is raised to one run; a negative
    // settle time becomes 0.
    const int runs = qMax(1, parser.value(runsOption).toInt());
    const int settleMs = qMax(0, parser.value(settleOption).toInt());
    const QString client =
        parser.positionalArguments().value(0, buildTreeProgram(QStringLiteral("../app/zav_online_soc")));
    const QString serverPath =
        parser.positionalArguments().value(1, buildTreeProgram(QStringLiteral("../server/zav_appserver")));

    try {
        QTemporaryDir folder;
        if (!folder.isValid())
            throw std::runtime_error("cannot make a temporary folder");
        AppServerProcess server(serverPath);
        // The server gets a new SQLite file in the temporary folder, has its schema created, and
        // runs on a fixed clock.
        server.serve(
            QStringLiteral("sqlite:") + folder.filePath(QStringLiteral("registry.db")),
            {QStringLiteral("--init-schema"), QStringLiteral("--clock"), QStringLiteral("2013-02-15T10:00:00")});
        const QString configuration = folder.filePath(QStringLiteral("configuracao.xml"));
        // Points the client at the server's port on this machine.
        writeClientConfiguration(configuration, server.port());
        XvfbDisplay display;
        display.start();

        Program empty{QStringLiteral("empty Qt Widgets window"),
                      buildTreeProgram(QStringLiteral("bench_emptywindow")),
                      {},
                      kEmptyTitle,
                      {}};
        Program label{
            QStringLiteral("window with one label"), empty.path, {QStringLiteral("--label")}, kEmptyTitle, {}};
        Program login{QStringLiteral("zav_online_soc login window"),
                      client,
                      {QStringLiteral("--config"), configuration},
                      kLoginTitle,
                      {}};
        // The order here sets the order of turns within each run.
        const std::vector<Program *> programs{&empty, &label, &login};
        const QString log = folder.filePath(QStringLiteral("output.log"));

        // One untimed start of each first, so that all find the file caches equally warm;
        // then they take turns.
        for (Program *program : programs)
            measure(display, *program, log, 0);
        // Turns alternate by program, so drift in the machine's state spreads across all three
        // instead of falling on one.
        for (int run = 0; run < runs; ++run) {
            for (Program *program : programs)
                program->samples.push_back(measure(display, *program, log, settleMs));
        }

        printf("Start-up on Xvfb %s (no window manager), zav_appserver on SQLite at 127.0.0.1:%u; %d runs each,\n"
               "VmHWM read %d ms after the window is mapped.\n\n",
               qPrintable(display.name()), server.port(), runs, settleMs);
        printf("%-36s %22s %12s\n", "", "time to window (ms)", "VmHWM (MB)");
        for (const Program *program : programs) {
            for (size_t run = 0; run < program->samples.size(); ++run)
                printf("%-36s %22.1f %12.1f\n",
                       qPrintable(QStringLiteral("%1, run %2").arg(program->label).arg(run + 1)),
                       program->samples[run].windowMs, program->samples[run].peakMb);
        }
        printf("\nmedians\n");
        for (const Program *program : programs)
            printf("%-36s %22.1f %12.1f\n", qPrintable(program->label), medianOf(*program, &Sample::windowMs),
                   medianOf(*program, &Sample::peakMb));
        printf("\nratios measured in this run\n");
        // Each ratio is login's median over the yardstick's, e.g. 900 ms against 300 ms prints
        // 3.00.
        for (const Program *yardstick : {&empty, &label})
            printf("%-36s %22.2f %12.2f\n", qPrintable(QStringLiteral("client / ") + yardstick->label),
                   medianOf(login, &Sample::windowMs) / medianOf(*yardstick, &Sample::windowMs),
                   medianOf(login, &Sample::peakMb) / medianOf(*yardstick, &Sample::peakMb));
        printf("\n");
        for (size_t i = 0; i < kLateLibraries.size(); ++i) {
            // "yes" as soon as any measured login run had the library mapped.
            const bool mapped = std::any_of(login.samples.begin(), login.samples.end(),
                                            [i](const Sample &sample) { return sample.lateLibraryMapped[i]; });
            printf("%s mapped at the login window: %s\n", kLateLibraries[i].what, mapped ? "yes" : "no");
        }
    } catch (const std::exception &e) {
        // Every failure above ends the benchmark here with exit status 1.
        fprintf(stderr, "bench_startup: %s\n", e.what());
        return 1;
    }
    return 0;
}
