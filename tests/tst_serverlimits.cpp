// The server's own limits: no client, however it behaves, takes the server down or holds the
// other members up. Each test starts a server with small limits, so that it runs fast.

#include <QtTest>

#include <QTcpSocket>

#include <algorithm>
#include <atomic>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/dataset/clientdataset.h"
#include "platform/remote/wire.h"
#include "support/registrydata.h"
#include "support/registryfixture.h"
#include "support/remotedataset.h"

using namespace zav;
using test::dataSet;
using test::RegistryFixture;

namespace {

QString remoteErrorOf(const std::function<void()> &action)
{
    try {
        action();
    } catch (const RemoteError &e) {
        return e.message();
    }
    return {};
}

// Restarts the fixture's server with the given options.
bool restartWith(RegistryFixture &registry, const QStringList &options)
{
    registry.stopServer();
    registry.setServerOptions(options + test::kUnguardedSessions);
    return registry.startServer(QStringLiteral("2013-02-15T10:00:00"));
}

std::unique_ptr<QTcpSocket> rawSocket(quint16 port)
{
    auto socket = std::make_unique<QTcpSocket>();
    socket->connectToHost(QHostAddress::LocalHost, port);
    if (!socket->waitForConnected(5000))
        return nullptr;
    return socket;
}

// A connection once the server has room for it: it notices closed sockets in its own time.
std::unique_ptr<SocketConnection> connectWhenServed(RegistryFixture &registry)
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        try {
            auto connection = registry.connect();
            connection->appServerCall("pega_data");
            return connection;
        } catch (const RemoteError &) {
            QTest::qWait(100);
        }
    }
    return nullptr;
}

// A request frame asking the registry's server object for `method`.
QByteArray callFrame(const QString &method)
{
    return wire::encodeFrame(QCborMap{{"op", wire::op::Call}, {"object", test::kRegistryObject}, {"method", method}});
}

// Reads `count` answer frames from `socket`; fewer when the server stops answering.
QList<QCborMap> readAnswers(QTcpSocket &socket, int count)
{
    QList<QCborMap> answers;
    wire::FrameReader reader;
    while (answers.size() < count) {
        QCborMap answer;
        const wire::FrameReader::Status status = reader.next(answer);
        if (status == wire::FrameReader::Status::Frame) {
            answers.append(answer);
            continue;
        }
        if (status == wire::FrameReader::Status::Broken || !socket.waitForReadyRead(10000))
            break;
        reader.append(socket.readAll());
    }
    return answers;
}

// Loads n fee rows, the table the runaway queries multiply with itself.
void loadFees(RegistryFixture &registry, int n)
{
    registry.exec("BEGIN");
    for (int i = 0; i < n; ++i)
        registry.exec(QStringLiteral("INSERT INTO zqtabemol2 (codemo, vsocint, vnsocint) VALUES ('%1', %2, %3)")
                          .arg(i, 5, 10, QLatin1Char('0'))
                          .arg(i)
                          .arg(2 * i));
    registry.exec("COMMIT");
}

} // namespace

class TstServerLimits : public QObject
{
    Q_OBJECT
private slots:
    void connectionsBeyondTheCapAreRefusedAndServedAgainAfter();
    void connectionsNotLoggedInNeverTakeMembersSlots();
    void hugeSqlTextsAreAnswered();
    void runawayQueriesEndWithALimitError_data();
    void runawayQueriesEndWithALimitError();
    void aRequestWhoseClientLeftIsStopped();
    void anIdleTransactionIsRolledBackAndTheNextWriterSucceeds();
    void aTransactionLastsNoLongerThanItsBound();
    void concurrentSavesWaitTheirTurn();
    void oversizedFramesCloseOnlyTheirConnection_data();
    void oversizedFramesCloseOnlyTheirConnection();
    void requestsBeforeTheLoginAreAsSmallAsALogin();
    void answersNotTakenHoldNoMoreThanTheirBudget();
    void failuresAreLoggedWithoutTheClientsTextAndRateLimited();
    void checkReportsASoundRegistryFile();
    void aClientAskingWithoutPauseLeavesItsWorkerToOthers();
    void answersFollowRequestsInOrderHoweverTheyArrive();
};

void TstServerLimits::connectionsBeyondTheCapAreRefusedAndServedAgainAfter()
{
    RegistryFixture registry(test::kFixtureClock, test::kUnguardedSessions);
    ZAV_REQUIRE_REGISTRY(registry);
    constexpr int kCap = 12;
    QVERIFY(restartWith(registry, {"--max-connections", QString::number(kCap), "--max-connections-per-address",
                                   QString::number(kCap), "--frame-timeout", "3"}));

    // Stalled half-frames and idle connections fill the cap.
    std::vector<std::unique_ptr<QTcpSocket>> idle, stalled, beyond;
    for (int i = 0; i < kCap / 2; ++i) {
        stalled.push_back(rawSocket(registry.port()));
        QVERIFY(stalled.back());
        stalled.back()->write(QByteArray("\x00\x00", 2)); // two bytes of a length, then nothing
        stalled.back()->flush();
        idle.push_back(rawSocket(registry.port()));
        QVERIFY(idle.back());
    }
    // Connections beyond it are told why and closed, and the server goes on.
    const QString refused = remoteErrorOf([&] { registry.connect(); });
    QVERIFY2(refused.contains(QStringLiteral("número máximo de conexões")), qPrintable(refused));
    for (int i = 0; i < 2 * kCap; ++i) {
        beyond.push_back(rawSocket(registry.port()));
        QVERIFY(beyond.back());
    }
    for (auto &socket : beyond) {
        QByteArray received;
        while (socket->state() == QAbstractSocket::ConnectedState && socket->waitForReadyRead(5000))
            received += socket->readAll();
        received += socket->readAll();
        wire::FrameReader reader;
        reader.append(received);
        QCborMap answer;
        QCOMPARE(reader.next(answer), wire::FrameReader::Status::Frame);
        QVERIFY(answer.value(QStringLiteral("error")).toString().contains(QStringLiteral("número máximo de conexões")));
    }
    beyond.clear();
    QVERIFY(registry.isServerRunning());

    // The stalled frames are closed once their time is up, which makes room; the idle
    // connections stay.
    for (auto &socket : stalled)
        QVERIFY(socket->state() == QAbstractSocket::UnconnectedState || socket->waitForDisconnected(10000));
    auto member = connectWhenServed(registry);
    QVERIFY(member);
    QVERIFY(member->appServerCall("pega_data").toDateTime().isValid());
    QCOMPARE(idle.front()->state(), QAbstractSocket::ConnectedState);
    idle.clear();

    // The cap per address counts separately.
    QVERIFY(restartWith(registry, {"--max-connections-per-address", "2"}));
    auto first = registry.connect();
    auto second = registry.connect();
    const QString perAddress = remoteErrorOf([&] { registry.connect(); });
    QVERIFY2(perAddress.contains(QStringLiteral("a partir deste endereço")), qPrintable(perAddress));
    second.reset();
    auto third = connectWhenServed(registry);
    QVERIFY(third);
    QVERIFY(first->appServerCall("pega_data").toDateTime().isValid());
}

// A connection from the loopback address 127.0.0.n, which counts as an address of its own.
std::unique_ptr<QTcpSocket> rawSocketFrom(int n, quint16 port)
{
    auto socket = std::make_unique<QTcpSocket>();
    if (!socket->bind(QHostAddress(QStringLiteral("127.0.0.%1").arg(n))))
        return nullptr;
    socket->connectToHost(QHostAddress::LocalHost, port);
    if (!socket->waitForConnected(5000))
        return nullptr;
    return socket;
}

int stillConnected(std::vector<std::unique_ptr<QTcpSocket>> &sockets, int waitMs)
{
    int connected = 0;
    for (auto &socket : sockets)
        if (socket->state() == QAbstractSocket::ConnectedState && !socket->waitForDisconnected(waitMs))
            ++connected;
    return connected;
}

void TstServerLimits::connectionsNotLoggedInNeverTakeMembersSlots()
{
    RegistryFixture registry;
    ZAV_REQUIRE_REGISTRY(registry);
    registry.insert("socios_net", {{"cod_net", "000001"}, {"nom_net", "ANA"}, {"sen_net", "SENHA"}});
    registry.stopServer();
    registry.setServerOptions({"--max-connections", "10", "--max-connections-before-login", "6",
                               "--max-connections-before-login-per-address", "3", "--login-timeout", "2"});
    QVERIFY(registry.startServer(test::kFixtureClock));
    const auto logIn = [&] {
        auto member = registry.connect();
        auto login = dataSet(member.get(), "daseprdin1",
                             "select cod_net,nom_net,sen_net,asin_net from socios_net where cod_net='000001' and "
                             "sen_net='SENHA'");
        login->open();
        return login->recordCount() == 1 ? std::move(member) : nullptr;
    };

    // Idle connections from six addresses, four each, more than their slots hold.
    std::vector<std::unique_ptr<QTcpSocket>> flood;
    for (int address = 2; address <= 7; ++address)
        for (int i = 0; i < 4; ++i) {
            flood.push_back(rawSocketFrom(address, registry.port()));
            QVERIFY(flood.back());
        }
    // Older ones gave their slots to newer ones: six are served at most, and members still
    // log in, up to the server's whole cap.
    QVERIFY(stillConnected(flood, 100) <= 6);
    std::vector<std::unique_ptr<SocketConnection>> members;
    for (int i = 0; i < 10; ++i) {
        members.push_back(logIn());
        QVERIFY(members.back());
    }
    // With every slot a member's, a new connection is refused; a member is still served.
    const QString full = remoteErrorOf([&] { registry.connect()->appServerCall("pega_data"); });
    QVERIFY2(full.contains(QStringLiteral("número máximo de conexões")), qPrintable(full));
    QVERIFY(members.front()->appServerCall("pega_data").toDateTime().isValid());

    // A connection that does not log in in time is closed; members stay.
    members.pop_back();
    QTest::qWait(200);
    auto late = rawSocketFrom(8, registry.port());
    QVERIFY(late);
    QVERIFY(late->waitForDisconnected(5000));
    QCOMPARE(stillConnected(flood, 0), 0);
    QVERIFY(members.back()->appServerCall("pega_data").toDateTime().isValid());
}

void TstServerLimits::hugeSqlTextsAreAnswered()
{
    RegistryFixture registry(test::kFixtureClock, test::kUnguardedSessions);
    ZAV_REQUIRE_REGISTRY(registry);
    registry.insert("socios_net", {{"cod_net", "000001"}, {"nom_net", "ANA"}});
    auto connection = registry.connect();
    constexpr qsizetype kSize = 4 * 1024 * 1024;

    // A valid query of 4 MiB: a long list of values.
    const QString list = QStringLiteral("'000009',").repeated(kSize / 9);
    auto reader =
        dataSet(connection.get(), "daseprdin1", "select * from socios_net where cod_net in (" + list + "'000001')");
    const QString readError = remoteErrorOf([&] { reader->open(); });
    QVERIFY2(readError.isEmpty() ? reader->recordCount() == 1 : true, qPrintable(readError));

    // Texts shaped to make a backtracking scanner try every split of them, and runs of
    // operators, which the database's own scanner reads in time growing with their square.
    const QList<std::pair<QString, QString>> texts{
        {"select x" + QStringLiteral(" from a ").repeated(kSize / 8) + ", b where 1=1", "only to a query of one table"},
        {"select $a$" + QStringLiteral("$ab").repeated(kSize / 3), "only to a query of one table"},
        {"select 1 " + QStringLiteral("/*").repeated(kSize / 2), "operadores seguidos"},
        {"select 1 " + QStringLiteral("+-").repeated(kSize / 2) + " 1", "operadores seguidos"},
    };
    for (const auto &[text, applyError] : texts) {
        const QString opened = remoteErrorOf([&] { dataSet(connection.get(), "daseprdin1", text)->open(); });
        QVERIFY(!opened.isEmpty());
        // apply finds a query's single table before anything else.
        const QString applied = remoteErrorOf([&] {
            connection->request(QCborMap{{QStringLiteral("op"), wire::op::Apply},
                                         {QStringLiteral("provider"), QStringLiteral("dasepr_age01")},
                                         {QStringLiteral("sql"), text},
                                         {QStringLiteral("changes"), QCborArray()}});
        });
        QVERIFY2(applied.contains(applyError), qPrintable(applied.left(200)));
    }
    auto after = dataSet(connection.get(), "daseprdin1", "select * from socios_net");
    after->open();
    QCOMPARE(after->recordCount(), 1);
}

void TstServerLimits::runawayQueriesEndWithALimitError_data()
{
    QTest::addColumn<QString>("sql");
    QTest::addColumn<QString>("message");
    QTest::newRow("cartesian join, rows") << "select * from zqtabemol2 a, zqtabemol2 b, zqtabemol2 c"
                                          << "mais de 1000 linhas";
    QTest::newRow("long count") << "select count(*) from zqtabemol2 a, zqtabemol2 b, zqtabemol2 c, zqtabemol2 d, "
                                   "zqtabemol2 e"
                                << "tempo máximo de 2 segundos";
}

void TstServerLimits::runawayQueriesEndWithALimitError()
{
    QFETCH(QString, sql);
    QFETCH(QString, message);
    RegistryFixture registry(test::kFixtureClock, test::kUnguardedSessions);
    ZAV_REQUIRE_REGISTRY(registry);
    loadFees(registry, 100);
    QVERIFY(restartWith(registry, {"--statement-timeout", "2", "--max-rows", "1000"}));
    auto connection = registry.connect();
    const QString error = remoteErrorOf([&] { dataSet(connection.get(), "daseprdin1", sql)->open(); });
    QVERIFY2(error.contains(message), qPrintable(error));
    // The same connection is served at once afterwards.
    auto fees = dataSet(connection.get(), "daseprdin1", "select count(*) as n from zqtabemol2");
    fees->open();
    QCOMPARE(fees->fieldByName("n").asInteger(), 100);
}

void TstServerLimits::aRequestWhoseClientLeftIsStopped()
{
    RegistryFixture registry(test::kFixtureClock, test::kUnguardedSessions);
    ZAV_REQUIRE_REGISTRY(registry);
    loadFees(registry, 100);
    // One worker: if the abandoned count went on, it would hold the next member up for a minute.
    QVERIFY(restartWith(registry, {"--workers", "1", "--statement-timeout", "60"}));
    {
        auto leaving = registry.connect();
        leaving->setTimeoutMs(500);
        remoteErrorOf([&] {
            dataSet(leaving.get(), "daseprdin1",
                    "select count(*) from zqtabemol2 a, zqtabemol2 b, zqtabemol2 c, zqtabemol2 d, zqtabemol2 e")
                ->open();
        });
    } // gone without its answer
    auto next = registry.connect();
    next->setTimeoutMs(15000);
    QVERIFY(next->appServerCall("pega_data").toDateTime().isValid());
    auto fees = dataSet(next.get(), "daseprdin1", "select count(*) as n from zqtabemol2");
    const QString error = remoteErrorOf([&] { fees->open(); });
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QCOMPARE(fees->fieldByName("n").asInteger(), 100);
}

void TstServerLimits::anIdleTransactionIsRolledBackAndTheNextWriterSucceeds()
{
    RegistryFixture registry(test::kFixtureClock, test::kUnguardedSessions);
    ZAV_REQUIRE_REGISTRY(registry);
    QVERIFY(restartWith(registry, {"--idle-transaction-timeout", "1"}));
    auto idle = registry.connect();
    auto writer = registry.connect();
    idle->beginTransaction();
    dataSet(idle.get(), "dasepr_age04", "INSERT INTO zqtabemol2 (codemo) VALUES ('00001')")->execute();
    QTest::qWait(2500);

    // The other member's save goes through; on SQLite it waited for the lock at most that long.
    dataSet(writer.get(), "dasepr_age04", "INSERT INTO zqtabemol2 (codemo) VALUES ('00002')")->execute();

    // The idle member learns what became of his transaction, and nothing of it was kept.
    const QString told = remoteErrorOf([&] { idle->commitTransaction(); });
    QVERIFY2(told.contains(QStringLiteral("transação ficou parada")), qPrintable(told));
    QCOMPARE(registry.count("select codemo from zqtabemol2"), 1);
    QCOMPARE(registry.scalar("select codemo from zqtabemol2").toString().trimmed(), QStringLiteral("00002"));
    // He is served again, also in a new transaction.
    idle->beginTransaction();
    dataSet(idle.get(), "dasepr_age04", "INSERT INTO zqtabemol2 (codemo) VALUES ('00003')")->execute();
    idle->commitTransaction();
    QCOMPARE(registry.count("select codemo from zqtabemol2"), 2);
}

// Member 000201 (farms H00001 and H00002), logged in on a connection of his own.
std::unique_ptr<SocketConnection> memberConnection(RegistryFixture &registry)
{
    auto connection = registry.connect();
    auto login = dataSet(connection.get(), "daseprdin1",
                         "select cod_net,nom_net,sen_net,asin_net from socios_net where cod_net='000201' and "
                         "sen_net='X'");
    login->open();
    return login->recordCount() == 1 ? std::move(connection) : nullptr;
}

// Applies one change to the rows of `sql`, as the program's forms do.
void applyChange(SocketConnection *connection, const QString &sql, const QString &kind, const QVariantMap &original,
                 const QVariantMap &values)
{
    connection->request(QCborMap{{QStringLiteral("op"), wire::op::Apply},
                                 {QStringLiteral("provider"), QStringLiteral("dasepr_age03")},
                                 {QStringLiteral("sql"), sql},
                                 {QStringLiteral("changes"),
                                  QCborArray{QCborMap{{QStringLiteral("kind"), kind},
                                                      {QStringLiteral("original"), QCborMap::fromVariantMap(original)},
                                                      {QStringLiteral("values"), QCborMap::fromVariantMap(values)}}}},
                                 {QStringLiteral("maxErrors"), 0}});
}

// A save of a covering of a mare not covered, free, as the covering form makes it.
void saveNotCoveredCovering(SocketConnection *connection, int number)
{
    applyChange(connection, "select * from lan_cob_temp where 0=1", QStringLiteral("insert"), {},
                {{"incremento", number},
                 {"haras_lanc", "H00001"},
                 {"cod_usu", "000201"},
                 {"inscr_mae", "1.000002"},
                 {"resultado", "NÃO PADREADA"},
                 {"emolumento", "00012"},
                 {"valor", 0.0}});
}

void TstServerLimits::aTransactionLastsNoLongerThanItsBound()
{
    RegistryFixture registry;
    ZAV_REQUIRE_REGISTRY(registry);
    test::seedEntryRegistry(registry);
    registry.insert("lan_cob_temp", {{"incremento", 1},
                                     {"haras_lanc", "H00001"},
                                     {"cod_usu", "000201"},
                                     {"inscr_mae", "1.000001"},
                                     {"loc_cob", "HARAS"},
                                     {"resultado", "NÃO PADREADA"},
                                     {"emolumento", "00012"},
                                     {"valor", 0.0}});
    registry.stopServer();
    registry.setServerOptions({"--max-transaction-time", "2"});
    QVERIFY(registry.startServer(test::kFixtureClock));
    auto holder = memberConnection(registry);
    QVERIFY(holder);
    const QString reread =
        QStringLiteral("select * from lan_cob2 where inscr_mae='1.000001' and data_cober='2012-10-05' and cod_haras is "
                       "null");

    // A transaction that only reads holds nobody's save up: it still commits after one.
    holder->beginTransaction();
    dataSet(holder.get(), "dasepr_age06", reread)->open();
    auto saver = memberConnection(registry);
    QVERIFY(saver);
    saveNotCoveredCovering(saver.get(), 10);
    holder->commitTransaction();

    // One that has written and keeps reading is rolled back at its bound; the other save
    // waited for it no longer than that, and went through.
    holder->beginTransaction();
    applyChange(holder.get(),
                "select * from lan_cob_temp where cod_usu='000201' and data_fechamento is null and documento_cobranca "
                "is null",
                QStringLiteral("update"), {{"haras_lanc", "H00001"}, {"incremento", 1}}, {{"loc_cob", "OUTRO"}});
    QString saveError = QStringLiteral("not run");
    std::thread other([&] {
        saveError = remoteErrorOf([&] {
            auto connection = memberConnection(registry);
            if (!connection)
                throw RemoteError(QStringLiteral("no login"));
            saveNotCoveredCovering(connection.get(), 11);
        });
    });
    QString told;
    for (int i = 0; i < 20 && told.isEmpty(); ++i) {
        QTest::qWait(300);
        told = remoteErrorOf([&] { dataSet(holder.get(), "dasepr_age06", reread)->open(); });
    }
    other.join();
    QVERIFY2(told.contains(QStringLiteral("durou mais de 2 segundos")), qPrintable(told));
    QVERIFY2(saveError.isEmpty(), qPrintable(saveError));
    QCOMPARE(registry.count("select * from lan_cob_temp where incremento in (10, 11)"), 2);
    QCOMPARE(registry.scalar("select loc_cob from lan_cob_temp where incremento=1").toString(),
             QStringLiteral("HARAS"));
}

void TstServerLimits::concurrentSavesWaitTheirTurn()
{
    RegistryFixture registry(test::kFixtureClock, test::kUnguardedSessions);
    ZAV_REQUIRE_REGISTRY(registry);
    constexpr int kClients = 8, kSaves = 15;
    std::atomic<int> failures{0};
    QStringList errors;
    std::mutex errorsMutex;
    std::vector<std::thread> clients;
    const quint16 port = registry.port();
    for (int c = 0; c < kClients; ++c)
        clients.emplace_back([&, c] {
            SocketConnection connection;
            connection.setServerName(test::kRegistryObject);
            connection.setAddress("127.0.0.1");
            connection.setPort(port);
            try {
                connection.open();
                for (int i = 0; i < kSaves; ++i) {
                    const QString code = QStringLiteral("%1").arg(c * 100 + i, 5, 10, QLatin1Char('0'));
                    if (i % 3 == 0) { // a transaction over two statements
                        RemoteTransaction transaction(&connection);
                        connection.request(
                            QCborMap{{"op", wire::op::Execute},
                                     {"provider", "dasepr_age04"},
                                     {"sql", "INSERT INTO zqtabemol2 (codemo) VALUES ('" + code + "')"}});
                        connection.request(
                            QCborMap{{"op", wire::op::Execute},
                                     {"provider", "dasepr_age04"},
                                     {"sql", "UPDATE zqtabemol2 SET vsocint=1 WHERE codemo='" + code + "'"}});
                        transaction.commit();
                    } else {
                        QCborMap values{{"codemo", code}, {"vsocint", 2.0}};
                        connection.request(
                            QCborMap{{"op", wire::op::Apply},
                                     {"provider", "dasepr_age04"},
                                     {"sql", "select * from zqtabemol2 where 0=1"},
                                     {"maxErrors", 0},
                                     {"changes", QCborArray{QCborMap{{"kind", "insert"}, {"values", values}}}}});
                    }
                }
            } catch (const RemoteError &e) {
                ++failures;
                std::lock_guard lock(errorsMutex);
                errors << e.message();
            }
        });
    for (std::thread &t : clients)
        t.join();
    QVERIFY2(failures == 0, qPrintable(errors.join('\n')));
    QCOMPARE(registry.count("select codemo from zqtabemol2"), kClients * kSaves);
}

void TstServerLimits::oversizedFramesCloseOnlyTheirConnection_data()
{
    QTest::addColumn<QByteArray>("frame");
    QByteArray big(4, 0);
    qToBigEndian<quint32>(2 * 1024 * 1024, big.data());
    QTest::newRow("over the frame limit") << big;
    // A small frame of many values would take many times its size once decoded.
    QCborArray many;
    for (int i = 0; i < 5000; ++i)
        many.append(i);
    QTest::newRow("too many values") << wire::encodeFrame(QCborMap{{"op", "open"}, {"sql", many}});
}

void TstServerLimits::oversizedFramesCloseOnlyTheirConnection()
{
    QFETCH(QByteArray, frame);
    RegistryFixture registry(test::kFixtureClock, test::kUnguardedSessions);
    ZAV_REQUIRE_REGISTRY(registry);
    QVERIFY(restartWith(registry, {"--max-frame-mb", "1", "--max-frame-items", "1000"}));
    auto healthy = registry.connect();
    auto socket = rawSocket(registry.port());
    QVERIFY(socket);
    socket->write(frame);
    socket->flush();
    // The server answers why and closes.
    QByteArray received;
    while (socket->waitForReadyRead(5000))
        received += socket->readAll();
    received += socket->readAll();
    wire::FrameReader reader;
    reader.append(received);
    QCborMap answer;
    QCOMPARE(reader.next(answer), wire::FrameReader::Status::Frame);
    QVERIFY(!answer.value("ok").toBool());
    QVERIFY(answer.value("error").toString().contains(QStringLiteral("grande demais")));
    QVERIFY(healthy->appServerCall("pega_data").toDateTime().isValid());
}

// The server's resident memory, in MiB.
double residentMegabytes(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024;
    return -1;
}

// Before the login a request holds a login at most: a large one is refused as soon as its
// size is known, and leaves nothing behind; after it, a member's SQL text is as long as the
// program's ever are.
void TstServerLimits::requestsBeforeTheLoginAreAsSmallAsALogin()
{
    RegistryFixture registry;
    ZAV_REQUIRE_REGISTRY(registry);
    registry.insert("socios_net", {{"cod_net", "000001"}, {"nom_net", "ANA"}, {"sen_net", "X"}});
    const QByteArray frame =
        wire::encodeFrame(QCborMap{{"op", wire::op::Open},
                                   {"object", test::kRegistryObject},
                                   {"provider", "daseprdin1"},
                                   {"sql", QStringLiteral("select 1") + QStringLiteral(",1").repeated(7'800'000)}});
    const double before = residentMegabytes(registry.serverProcessId());
    QVERIFY(before > 0);
    for (int attempt = 0; attempt < 4; ++attempt) {
        auto socket = rawSocket(registry.port());
        QVERIFY(socket);
        QElapsedTimer answeredIn;
        answeredIn.start();
        socket->write(frame.left(64 * 1024)); // the header announces all 15 MB of it
        socket->flush();
        const QList<QCborMap> answers = readAnswers(*socket, 1);
        QCOMPARE(answers.size(), 1);
        QVERIFY(answers.first().value("error").toString().contains(QStringLiteral("antes do login")));
        qInfo("refused in %lld ms", answeredIn.elapsed());
    }
    const double after = residentMegabytes(registry.serverProcessId());
    qInfo("server resident memory: %.1f MiB before, %.1f MiB after", before, after);
    QVERIFY(after - before < 50);

    auto connection = registry.connect();
    auto login = dataSet(connection.get(), "daseprdin1",
                         "select cod_net,nom_net,sen_net,asin_net from socios_net where cod_net='000001' and "
                         "sen_net='X'");
    login->open();
    QCOMPARE(login->recordCount(), 1);
    const QString tooLong = remoteErrorOf([&] {
        dataSet(connection.get(), "daseprdin1", QStringLiteral("select 1") + QStringLiteral(",1").repeated(40'000))
            ->open();
    });
    QVERIFY2(tooLong.contains(QStringLiteral("passa de 64 KB")), qPrintable(tooLong));
}

// A client that sends one request and never reads a byte of the answer.
class SilentClient
{
public:
    SilentClient(quint16 port, const QByteArray &request)
    {
        sockaddr_in server{};
        server.sin_family = AF_INET;
        server.sin_port = htons(port);
        server.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        // What the network holds for it stays small: the answer waits in the server.
        const int receiveBuffer = 4096;
        ::setsockopt(m_fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
        if (m_fd < 0 || ::connect(m_fd, reinterpret_cast<const sockaddr *>(&server), sizeof server) != 0 ||
            ::send(m_fd, request.constData(), size_t(request.size()), MSG_NOSIGNAL) != request.size())
            close();
    }
    ~SilentClient() { close(); }
    SilentClient(const SilentClient &) = delete;
    SilentClient &operator=(const SilentClient &) = delete;

    bool isOpen() const { return m_fd >= 0; }
    // Whether the server has closed its end, whatever of the answer waits unread.
    bool closedByServer() const
    {
        pollfd watched{m_fd, POLLRDHUP, 0};
        return ::poll(&watched, 1, 0) == 1 && (watched.revents & (POLLRDHUP | POLLHUP | POLLERR));
    }

private:
    void close()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }
    int m_fd = -1;
};

// Clients that ask for large answers and never read them: past the answers' budget their
// connections are closed, other members are served, and the server's memory comes back
// once they are gone.
void TstServerLimits::answersNotTakenHoldNoMoreThanTheirBudget()
{
    RegistryFixture registry(test::kFixtureClock, test::kUnguardedSessions);
    ZAV_REQUIRE_REGISTRY(registry);
    loadFees(registry, 500);
    QVERIFY(restartWith(registry, {"--answer-budget-mb", "16", "--max-rows", "300000", "--frame-timeout", "60"}));
    const double before = residentMegabytes(registry.serverProcessId());
    QVERIFY(before > 0);
    const QByteArray ask = wire::encodeFrame(QCborMap{{"op", wire::op::Open},
                                                      {"object", test::kRegistryObject},
                                                      {"provider", "daseprdin1"},
                                                      {"sql", "select * from zqtabemol2 a, zqtabemol2 b"}});
    constexpr int kSilent = 12;
    std::vector<std::unique_ptr<SilentClient>> silent;
    for (int i = 0; i < kSilent; ++i) {
        silent.push_back(std::make_unique<SilentClient>(registry.port(), ask));
        QVERIFY(silent.back()->isOpen());
    }
    // Each answer is some megabytes: past the first few, their connections are closed.
    auto member = registry.connect();
    int closed = 0;
    for (int i = 0; i < 100 && closed == 0; ++i) {
        QVERIFY(member->appServerCall("pega_data").toDateTime().isValid());
        QTest::qWait(100);
        closed = int(std::count_if(silent.begin(), silent.end(), [](const auto &c) { return c->closedByServer(); }));
    }
    QVERIFY2(closed > 0, "no connection was closed for its answers");
    silent.clear();
    QTest::qWait(500);
    QVERIFY(member->appServerCall("pega_data").toDateTime().isValid());
    const double after = residentMegabytes(registry.serverProcessId());
    qInfo("%d of %d connections closed; server resident memory: %.1f MiB before, %.1f MiB after", closed, kSilent,
          before, after);
    QVERIFY(after - before < 50);
}

void TstServerLimits::failuresAreLoggedWithoutTheClientsTextAndRateLimited()
{
    RegistryFixture registry(test::kFixtureClock, test::kUnguardedSessions);
    ZAV_REQUIRE_REGISTRY(registry);
    QVERIFY(restartWith(registry, {"--log-lines-per-minute", "5"}));
    auto connection = registry.connect();
    remoteErrorOf([&] {
        dataSet(connection.get(), "daseprdin1", "select * from socios_net where sen_net = 'SENHA-SECRETA' and x=1")
            ->open();
    });
    remoteErrorOf([&] { dataSet(connection.get(), "PROVEDOR-INVENTADO", "select 1")->open(); });
    remoteErrorOf([&] { dataSet(connection.get(), "dasepr_age01", "select 'SENHA-SECRETA'::integer")->open(); });
    for (int i = 0; i < 30; ++i)
        remoteErrorOf([&] { dataSet(connection.get(), "daseprdin1", "select * from tabela_nenhuma")->open(); });
    connection->appServerCall("pega_data"); // all failures above are logged by now

    const QString log = registry.serverLog();
    QVERIFY2(log.contains("request failed from 127.0.0.1: open srvzav_pagseguro.ReDaMoPagSeguro daseprdin1: "),
             qPrintable(log));
    QVERIFY2(log.contains("open srvzav_pagseguro.ReDaMoPagSeguro ?: "), qPrintable(log));
    QVERIFY(!log.contains("SENHA-SECRETA"));
    QVERIFY(!log.contains("PROVEDOR-INVENTADO"));
    QVERIFY(!log.contains("tabela_nenhuma"));
    QVERIFY2(log.count("request failed") <= 5, qPrintable(log));
}

void TstServerLimits::checkReportsASoundRegistryFile()
{
    if (RegistryFixture::backendName() != QLatin1String("sqlite"))
        QSKIP("--check reads SQLite registry files");
    RegistryFixture registry(test::kFixtureClock, test::kUnguardedSessions);
    ZAV_REQUIRE_REGISTRY(registry);
    loadFees(registry, 50);
    QProcess check;
    check.start(QStringLiteral(ZAV_APPSERVER_PATH), {"--db", registry.databaseArgument(), "--check"});
    QVERIFY(check.waitForFinished(30000));
    QCOMPARE(check.exitCode(), 0);
    QCOMPARE(check.readAllStandardOutput().trimmed(), QByteArray("ok"));

    // A copy whose pages are overwritten is reported.
    registry.stopServer();
    registry.exec("PRAGMA wal_checkpoint(TRUNCATE)");
    const QString path = registry.databaseTarget();
    QTemporaryDir dir;
    const QString copy = dir.filePath("copy.db");
    QVERIFY(QFile::copy(path, copy));
    {
        QFile file(copy);
        QVERIFY(file.open(QIODevice::ReadWrite));
        const qint64 pageSize = 4096;
        for (qint64 page = 1; page * pageSize < file.size(); ++page) {
            file.seek(page * pageSize);
            file.write(QByteArray(16, '\x5a'));
        }
    }
    check.start(QStringLiteral(ZAV_APPSERVER_PATH), {"--db", "sqlite:" + copy, "--check"});
    QVERIFY(check.waitForFinished(30000));
    QVERIFY(check.exitCode() != 0);
}

void TstServerLimits::aClientAskingWithoutPauseLeavesItsWorkerToOthers()
{
    RegistryFixture registry(test::kFixtureClock, test::kUnguardedSessions);
    ZAV_REQUIRE_REGISTRY(registry);
    // One worker, which a client asking again the moment it has its answer would keep to
    // itself if nothing made it give the worker back.
    QVERIFY(restartWith(registry, {"--workers", "1"}));
    auto other = registry.connect();
    constexpr int kBusyRequests = 3000;
    std::atomic<int> answered{0};
    std::atomic<bool> failed{false};
    const quint16 port = registry.port();
    std::thread busy([&] {
        SocketConnection connection;
        connection.setServerName(test::kRegistryObject);
        connection.setAddress("127.0.0.1");
        connection.setPort(port);
        try {
            connection.open();
            for (int i = 0; i < kBusyRequests; ++i) {
                connection.appServerCall("pega_data");
                ++answered;
            }
        } catch (const RemoteError &) {
            failed = true;
        }
    });
    while (answered < 100 && !failed)
        QThread::msleep(1);
    // The other member is served while the busy one still asks, not after it.
    for (int i = 0; i < 5; ++i)
        QVERIFY(other->appServerCall("pega_data").toDateTime().isValid());
    const int busyMeanwhile = answered;
    busy.join();
    QVERIFY(!failed);
    QCOMPARE(answered.load(), kBusyRequests);
    QVERIFY2(busyMeanwhile < kBusyRequests, "the other member waited until the busy one was done");
}

void TstServerLimits::answersFollowRequestsInOrderHoweverTheyArrive()
{
    RegistryFixture registry(test::kFixtureClock, test::kUnguardedSessions);
    ZAV_REQUIRE_REGISTRY(registry);
    auto socket = rawSocket(registry.port());
    QVERIFY(socket);
    const QByteArray good = callFrame("pega_data");
    const QByteArray unknown = callFrame("metodo_nenhum");
    // Larger than what a worker takes from the socket by itself.
    const QByteArray large = callFrame(QString(100 * 1024, QLatin1Char('x')));
    struct Step
    {
        const char *what;
        QList<QByteArray> frames; // written at once
        QList<bool> ok;           // the answers expected, in order
    };
    const QList<Step> steps{
        {"one request", {good}, {true}},
        {"a failing one", {unknown}, {false}},
        {"the next right after an answer", {good}, {true}},
        {"a large one", {large}, {false}},
        {"one after a large one", {good}, {true}},
        {"three in one write", {good, unknown, good}, {true, false, true}},
        {"a failing one amid others", {unknown, good, unknown, good}, {false, true, false, true}},
    };
    for (const Step &step : steps) {
        QByteArray bytes;
        for (const QByteArray &frame : step.frames)
            bytes += frame;
        socket->write(bytes);
        socket->flush();
        const QList<QCborMap> answers = readAnswers(*socket, int(step.ok.size()));
        QCOMPARE(answers.size(), step.ok.size());
        for (qsizetype i = 0; i < answers.size(); ++i) {
            QVERIFY2(answers[i].value("ok").toBool() == step.ok[i], step.what);
            if (step.ok[i])
                QVERIFY2(wire::fromCbor(answers[i].value("result")).toDateTime().isValid(), step.what);
        }
    }
}

QTEST_GUILESS_MAIN(TstServerLimits)
#include "tst_serverlimits.moc"
