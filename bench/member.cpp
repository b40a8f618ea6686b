// One new member, as he starts the program: connects, logs in, and saves a birth with its
// markings picture. Prints the time each took, in milliseconds, on one line:
//   served login_ms save_ms total_ms
// or, when the server refused him or was too slow,
//   refused total_ms message
// connection_flood.py runs it during each flood.

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>

#include <cstdio>

#include "benchmember.h"

using namespace zav::bench;

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("bench_member"));
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("A member logs in and saves a birth with its picture; prints how long each took."));
    parser.addHelpOption();
    const QCommandLineOption portOption(QStringLiteral("port"), QStringLiteral("The server's port on 127.0.0.1."),
                                        QStringLiteral("port"));
    const QCommandLineOption loginOption(QStringLiteral("login"), QStringLiteral("Member code (default 001001)."),
                                         QStringLiteral("code"), QStringLiteral("001001"));
    const QCommandLineOption passwordOption(QStringLiteral("password"), QStringLiteral("Password (default HARAS)."),
                                            QStringLiteral("password"), QStringLiteral("HARAS"));
    const QCommandLineOption pictureOption(QStringLiteral("picture-kb"),
                                           QStringLiteral("The markings picture's size in KiB (default 200)."),
                                           QStringLiteral("n"), QStringLiteral("200"));
    const QCommandLineOption timeoutOption(QStringLiteral("timeout-ms"),
                                           QStringLiteral("How long to wait for each answer (default 10000)."),
                                           QStringLiteral("ms"), QStringLiteral("10000"));
    parser.addOptions({portOption, loginOption, passwordOption, pictureOption, timeoutOption});
    parser.process(app);
    // A missing or non-numeric port parses as 0, and so does 65536 after the cast to quint16; any
    // of these is refused.
    const quint16 port = quint16(parser.value(portOption).toUInt());
    if (port == 0) {
        fprintf(stderr, "bench_member: --port is required\n");
        return 2;
    }

    // The picture size is bounded to 1 to 16384 KiB, then converted to bytes.
    const QByteArray picture = markingsPicture(qBound(1, parser.value(pictureOption).toInt(), 16 * 1024) * 1024);
    BenchMember member(port, {parser.value(loginOption), parser.value(passwordOption)},
                       qMax(100, parser.value(timeoutOption).toInt()));
    QElapsedTimer clock;
    clock.start();
    try {
        member.logIn();
        const double loginMs = clock.nsecsElapsed() / 1e6;
        member.saveBirth(picture);
        const double totalMs = clock.nsecsElapsed() / 1e6;
        // The save time is the total minus the login time: a login taking 40.0 ms and a total of
        // 95.5 ms prints "served 40.0 55.5 95.5".
        printf("served %.1f %.1f %.1f\n", loginMs, totalMs - loginMs, totalMs);
        return 0;
    } catch (const std::exception &e) {
        // Uses the server's message for a refusal and the exception text otherwise. simplified()
        // collapses line breaks and runs of whitespace, so the output stays on one line for the
        // script that reads it.
        const auto *remote = dynamic_cast<const zav::RemoteError *>(&e);
        printf("refused %.1f %s\n", clock.nsecsElapsed() / 1e6,
               qPrintable((remote ? remote->message() : QString::fromUtf8(e.what())).simplified()));
        return 1;
    }
}
