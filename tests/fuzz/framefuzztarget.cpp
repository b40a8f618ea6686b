// The server's side of a connection, fed arbitrary bytes: the frame reader, the request
// handling of a session on a registry of its own (SQLite), and the encoding of each answer.
// Built as a libFuzzer target (fuzz_frames) and as a bounded random driver run by CTest
// (tst_framefuzz); both call LLVMFuzzerTestOneInput.

#include <QCborArray>
#include <QCborMap>
#include <QCoreApplication>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "platform/remote/wire.h"
#include "server/dbdriver.h"
#include "server/serverclock.h"
#include "server/serversettings.h"
#include "server/session.h"
#include "server/sqlstatement.h"
#include "server/workerdatabase.h"

using namespace zav;

namespace {

// One registry for the whole run; each input gets a fresh session on it.
struct Harness
{
    Harness()
    {
        // Qt's warnings about the inputs (an empty query...) are not findings.
        qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &, const QString &message) {
            if (type == QtFatalMsg || type == QtCriticalMsg)
                fprintf(stderr, "%s\n", qPrintable(message));
        });
        settings.statementTimeoutSeconds = 2;
        settings.maxRows = 1000;
        settings.maxAnswerMegabytes = 4;
        driver.setConnectionLimits(100, 2000, settings.maxAnswerBytes());
        QSqlDatabase setup = driver.openConnection(QStringLiteral("fuzz-setup"));
        driver.createSchema(setup);
        server::execOrThrow(
            setup, QStringLiteral("INSERT INTO zqtabemol2 (codemo, vsocint, vnsocint) VALUES ('00001', 1, 2)"));
        setup.close();
        setup = QSqlDatabase();
        QSqlDatabase::removeDatabase(QStringLiteral("fuzz-setup"));
    }

    int argc = 1;
    char name[16] = "fuzz_frames";
    char *argv[2] = {name, nullptr};
    QCoreApplication app{argc, argv};
    QTemporaryDir dir;
    server::ServerSettings settings;
    server::DbDriver driver{server::Backend::SQLite, dir.filePath(QStringLiteral("registry.db"))};
    server::ServerClock clock;
    server::WorkerDatabase database{driver, settings, QStringLiteral("fuzz-worker")};
    quint64 sessions = 0;
};

Harness &harness()
{
    static Harness instance;
    return instance;
}

void serve(server::Session &session, const QCborMap &request)
{
    Harness &h = harness();
    h.database.beginRequest(++h.sessions, session.id());
    const QByteArray answer = session.handle(request, h.database);
    h.database.endRequest(session.inTransaction());
    // The answer must be a frame the client can read.
    wire::FrameReader reader;
    reader.append(answer);
    QCborMap decoded;
    if (reader.next(decoded) != wire::FrameReader::Status::Frame || reader.buffered() != 0)
        abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    Harness &h = harness();
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    server::Session session(++h.sessions, h.clock);

    // 1. The bytes as they would arrive on a connection, cut into frames.
    wire::FrameReader reader(quint32(h.settings.maxFrameBytes()), h.settings.maxFrameItems);
    reader.append(bytes);
    QCborMap request;
    for (int frames = 0; frames < 4 && reader.next(request) == wire::FrameReader::Status::Frame; ++frames)
        serve(session, request);

    // 2. The bytes as the body of one request, taken as the frame reader takes it: a body
    // that does not decode whole is refused (Qt hands out a half-built map, unsafe to read).
    QCborParserError parseError;
    const QCborValue body = QCborValue::fromCbor(bytes, &parseError);
    if (parseError.error == QCborError::NoError && body.isMap())
        serve(session, body.toMap());

    // 3. The bytes as SQL text, through the scanners and a read-only provider.
    const QString sql = QString::fromUtf8(bytes);
    const server::SqlStatement statement(sql, server::SqlStatement::Tokens::Keep);
    (void)statement.withParameters(server::SqlStatement::Marks::Numbered);
    serve(session, QCborMap{{QLatin1String("op"), wire::op::Open},
                            {QLatin1String("object"), QStringLiteral("srvzav_pagseguro.ReDaMoPagSeguro")},
                            {QLatin1String("provider"), QStringLiteral("daseprdin1")},
                            {QLatin1String("sql"), sql}});

    // A transaction the input left open ends with its session, as when a client leaves.
    h.database.beginRequest(++h.sessions, session.id());
    session.end(h.database);
    h.database.endRequest(false);
    return 0;
}
