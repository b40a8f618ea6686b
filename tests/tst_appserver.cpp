/*
 * Runs zav_appserver against a fresh registry for each test and checks it from the client's side:
 * datasets through SocketConnection, raw frames over a QTcpSocket, and the same tables read
 * directly through the fixture. Every fixture here starts its server with kUnguardedSessions.
 * ZAV_REQUIRE_REGISTRY stops a test when the backend is missing, and the test then seeds its own
 * rows with insert() and compares the server's answers with the tables. Data-driven cases carry a
 * backend column and skip the rows meant for the other backend. paddedLike is checked on its own,
 * without a server.
 */
#include <QtTest>

#include <QSqlField>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTcpSocket>

#include "platform/dataset/clientdataset.h"
#include "platform/dataset/datasetbatch.h"
#include "platform/remote/wire.h"
#include "server/paddedlike.h"
#include "server/resultcolumn.h"
#include "server/schema.h"
#include "support/registryfixture.h"
#include "support/remotedataset.h"

using namespace zav;
using test::dataSet;
using test::RegistryFixture;

namespace {

// Gives the server's message when action throws RemoteError and an empty string when it completes.
// Any other exception goes on to the caller.
QString remoteErrorOf(const std::function<void()> &action)
{
    try {
        action();
    } catch (const RemoteError &e) {
        return e.message();
    }
    return {};
}

// One zqtabemol2 row: the fee code, the member value vsocint and the non-member value vnsocint.
QVariantMap fee(const char *code, double member, double nonMember)
{
    return {{"codemo", code}, {"vsocint", member}, {"vnsocint", nonMember}};
}

// One request over a bare socket, as any client may send it; an empty map when no answer came.
QCborMap exchange(QTcpSocket &socket, QCborMap request)
{
    // Every request is addressed to the registry object. request is a copy, so the caller's map is
    // left unchanged.
    request[QStringLiteral("object")] = test::kRegistryObject;
    socket.write(wire::encodeFrame(request));
    wire::FrameReader reader;
    QCborMap answer;
    // The reader reports NeedMore until a whole frame is buffered, so an answer split across reads
    // is joined. Any other status ends the loop with answer as the reader left it.
    while (reader.next(answer) == wire::FrameReader::Status::NeedMore) {
        // Ten seconds with no bytes counts as no answer.
        if (!socket.waitForReadyRead(10000))
            return {};
        reader.append(socket.readAll());
    }
    return answer;
}

QCborMap openRequest(const QString &provider, const QString &sql)
{
    // A bare Open request. exchange() adds the object, so the map carries only op, provider and
    // SQL.
    return {
        {QStringLiteral("op"), wire::op::Open}, {QStringLiteral("provider"), provider}, {QStringLiteral("sql"), sql}};
}

} // namespace

// QtTest runs each private slot as one test, in declaration order; every test builds its own
// fixture and server, so no state passes from one to the next.
class TstAppServer : public QObject
{
    Q_OBJECT
private slots:
    void openReturnsFieldsAndRows();
    void answersHoldWhatQtsDriverReads_data();
    void answersHoldWhatQtsDriverReads();
    void answersLargerThanTheSocketTakesArriveWhole();
    void resultShapesAreDescribedOncePerConnection();
    void initSchemaGivesAnExistingRegistryItsMissingIndexes();
    void applyInsertsModifiesAndDeletes();
    void applyRollsBackTheWholeBatchOnError();
    void quotedLiteralsRoundTripAndCannotChangeTheStatement();
    void readOnlyProvidersRefuseChanges();
    void oneClientsLeftoversNeverReachTheNext_data();
    void oneClientsLeftoversNeverReachTheNext();
    void unknownNamesGiveClearErrors();
    void brokenClientsLeaveTheServerServing();
    void dateLiteralsMatchMidnightTimestamps();
    void likeIgnoresAValuesPaddingButNotLetterCase_data();
    void likeIgnoresAValuesPaddingButNotLetterCase();
    void transactionsSpanRequests();
    void batchesRunInOrderInOneRoundTripAndStopAtTheFirstFailure();
    void clockIsPinned();
    void clientOnlyFieldsStayInTheClient();
};

void TstAppServer::openReturnsFieldsAndRows()
{
    RegistryFixture registry(test::kFixtureClock, test::kUnguardedSessions);
    ZAV_REQUIRE_REGISTRY(registry);
    registry.insert("zqtabemol2", fee("00012", 10.5, 21));
    registry.insert("zqtabemol2", fee("00042", 30, 60));
    auto connection = registry.connect();

    auto fees = dataSet(connection.get(), "daseprdin2", "select * from zqtabemol2 order by codemo");
    fees->open();
    QCOMPARE(fees->recordCount(), 2);
    // Field lookups ignore letter case in the name: CODEMO and codemo reach the same column.
    QCOMPARE(fees->fieldByName("CODEMO").asString(), QStringLiteral("00012"));
    QCOMPARE(fees->fieldByName("vsocint").asFloat(), 10.5);
    const wire::FieldDef &code = fees->fieldDef(fees->fieldIndex("codemo"));
    QCOMPARE(code.type, wire::FieldType::String);
    // Size 5 and the fixed flag describe the column as the catalogue declares it, not the
    // five-character value stored.
    QCOMPARE(code.size, 5);
    QVERIFY(code.fixed);
    fees->next();
    QCOMPARE(fees->fieldByName("vnsocint").asFloat(), 60.0);

    // An answer with no rows still carries every field of the table with its type, so a form can
    // append to it.
    auto empty = dataSet(connection.get(), "dasepr_age03", "select * from lan_cob_temp where 0=1");
    empty->open();
    QCOMPARE(empty->recordCount(), 0);
    QVERIFY(empty->fieldIndex("data_fechamento") >= 0);
    QCOMPARE(empty->fieldDef(empty->fieldIndex("data_cober")).type, wire::FieldType::DateTime);

    // MAX over no matching rows gives one row with a null value, under the name given by AS.
    auto max = dataSet(connection.get(), "dasepr_age02",
                       "SELECT MAX(INCREMENTO) AS CODIGO FROM LAN_COB_TEMP WHERE HARAS_LANC='H1'");
    max->open();
    QCOMPARE(max->recordCount(), 1);
    QVERIFY(max->fieldByName("CODIGO").isNull());
}

void TstAppServer::answersHoldWhatQtsDriverReads_data()
{
    QTest::addColumn<QString>("backend");
    QTest::addColumn<QString>("sql");
    // Each row names its backend and the statement both the server and plain Qt run. Literal rows
    // exercise the driver's own types; the zqtabemol2 rows exercise the catalogue's declared
    // columns.
    QTest::newRow("sqlite: values of every storage class")
        << "sqlite"
        << "select 1 as i, 12345678901 as big, -7 as neg, 1.5 as num, 'abc' as t, 'ação ' as accents, x'00ff' as "
           "bin, null as n, '2013-02-15 10:11:12' as ts, '' as empty";
    QTest::newRow("sqlite: a column typed by its first value, no rows") << "sqlite"
                                                                        << "select 1 as i, 'a' as t where 0=1";
    QTest::newRow("sqlite: declared columns, converted")
        << "sqlite"
        << "select codemo, vsocint, vnsocint, codemo as again, vsocint as v from zqtabemol2";
    // The unaliased comparison produces a column named after its expression, and the server must
    // report the same name Qt does.
    QTest::newRow("sqlite: a compared literal in a column's name")
        << "sqlite"
        << "select codemo='001', vsocint from zqtabemol2 where codemo='001'";
    QTest::newRow("postgres: values of every type")
        << "postgres"
        << "select 1 as i, 12345678901::int8 as big, -7::int2 as small, 1.5::numeric as num, 2.25::float8 as dbl, "
           "true as b, false as nb, 'abc'::text as t, 'ação '::varchar(9) as accents, 'ab '::char(5) as c, "
           "date '2013-02-15' as d, timestamp '2013-02-15 10:11:12.345' as ts, time '10:11:12' as tm, "
           "'\\x00ff'::bytea as bin, null::int as ni, null::text as nt, null::timestamp as nts, "
           "'NaN'::float8 as nan, 3::oid as o, 'x'::name as nm";
    QTest::newRow("postgres: declared columns, converted")
        << "postgres"
        << "select codemo, vsocint, vnsocint, codemo as again, vsocint as v from zqtabemol2";
}

// Rows travel from the database's own interface into the answer: each value, type and
// column description is the one the registry's conversions make of what Qt's driver reads.
void TstAppServer::answersHoldWhatQtsDriverReads()
{
    QFETCH(QString, backend);
    QFETCH(QString, sql);
    if (RegistryFixture::backendName() != backend)
        QSKIP("another backend's case");
    RegistryFixture registry(test::kFixtureClock, test::kUnguardedSessions);
    ZAV_REQUIRE_REGISTRY(registry);
    // Two rows, so the declared-column cases compare more than one row of converted values.
    registry.insert("zqtabemol2", fee("001", 10.5, 21.0));
    registry.insert("zqtabemol2", fee("002", 7.0, 14.25));
    auto connection = registry.connect();
    auto answer = dataSet(connection.get(), "daseprdin1", sql);
    // The second time, the server runs the statement it kept from the first.
    answer->open();
    answer->close();
    answer->open();

    // A second driver on the same target reads the statement with plain Qt; its results are what
    // the server's answer must equal.
    server::DbDriver driver(registry.backend(), registry.databaseTarget());
    {
        QSqlDatabase db = driver.openConnection(QStringLiteral("qt-reads"));
        QSqlQuery q(db);
        q.setForwardOnly(true);
        q.setNumericalPrecisionPolicy(QSql::LowPrecisionDouble);
        QVERIFY2(q.exec(sql), qPrintable(q.lastError().text()));
        const QSqlRecord record = q.record();
        QCOMPARE(answer->fieldCount(), record.count());
        // Columns of the registry's tables are described from its catalogue.
        const server::TableDef *table = server::findTable(QStringLiteral("zqtabemol2"));
        QList<wire::FieldDef> expected;
        for (int i = 0; i < record.count(); ++i) {
            const QSqlField field = record.field(i);
            // Only statements that mention zqtabemol2 take descriptions from the catalogue. A
            // literal column such as i is described from Qt's field: its type from the meta type
            // and, for strings only, its length, clamped at 0 because Qt reports -1 when the
            // length is unknown.
            const server::ColumnDef *known =
                sql.contains(QLatin1String("zqtabemol2")) ? table->column(field.name()) : nullptr;
            wire::FieldDef def = known ? known->fieldDef() : wire::FieldDef{};
            def.name = field.name();
            if (!known) {
                def.type = server::fieldTypeOf(field.metaType());
                def.size = def.type == wire::FieldType::String ? qMax(0, field.length()) : 0;
            }
            expected << def;
            const wire::FieldDef &got = answer->fieldDef(i);
            QCOMPARE(got.name, def.name);
            QCOMPARE(int(got.type), int(def.type));
            QCOMPARE(got.size, def.size);
            QCOMPARE(got.fixed, def.fixed);
        }
        answer->first();
        int rows = 0;
        while (q.next()) {
            ++rows;
            QVERIFY(!answer->eof());
            for (int i = 0; i < record.count(); ++i) {
                // The expected value goes through the same readValue conversion the server is
                // meant to apply, with the type and fixed flag worked out above.
                const QVariant want = driver.readValue(q.value(i), expected[i].type, expected[i].fixed);
                const QVariant got = answer->field(i).value();
                const QString where = QStringLiteral("row %1, %2").arg(rows).arg(expected[i].name);
                QVERIFY2(got.isNull() == want.isNull(), qPrintable(where));
                // NaN never equals itself, so a NaN is checked by kind; every other non-null value
                // must compare equal.
                if (want.typeId() == QMetaType::Double && qIsNaN(want.toDouble()))
                    QVERIFY2(qIsNaN(got.toDouble()), qPrintable(where));
                else if (!want.isNull())
                    QVERIFY2(
                        got == want,
                        qPrintable(QStringLiteral("%1: %2 against %3").arg(where, got.toString(), want.toString())));
            }
            answer->next();
        }
        QCOMPARE(answer->recordCount(), rows);
        // The query is released before close and removeDatabase; Qt warns about a connection still
        // in use otherwise.
        q = QSqlQuery();
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("qt-reads"));
}

// An answer of several megabytes: the socket takes part of it at once and the rest follows;
// the client gets every row in order, and the connection serves on.
void TstAppServer::answersLargerThanTheSocketTakesArriveWhole()
{
    RegistryFixture registry(test::kFixtureClock, test::kUnguardedSessions);
    ZAV_REQUIRE_REGISTRY(registry);
    // 4000 rows of 2000 characters each makes 8,000,000 characters of text in one answer.
    constexpr int kRows = 4000, kWidth = 2000;
    // Both statements give rows i = 1 to 4000 whose t is 2000 copies of the character 65 + i mod
    // 26. Row 1, for example, holds 2000 letters B, matching u'A' + 1 in the check.
    const QString sql =
        RegistryFixture::backendName() == QLatin1String("postgres")
            ? QStringLiteral("select i, repeat(chr(65 + i % 26), %2) as t from generate_series(1, %1) i")
                  .arg(kRows)
                  .arg(kWidth)
            : QStringLiteral("with recursive n(i) as (select 1 union all select i + 1 from n where i < "
                             "%1) select i, printf('%.%2c', char(65 + i % 26)) as t from n")
                  .arg(kRows)
                  .arg(kWidth);
    auto connection = registry.connect();
    // Two rounds on the same connection: a second large answer arriving whole shows the first left
    // nothing unread.
    for (int round = 0; round < 2; ++round) {
        auto big = dataSet(connection.get(), "daseprdin1", sql);
        big->open();
        QCOMPARE(big->recordCount(), kRows);
        int row = 0;
        for (big->first(); !big->eof(); big->next()) {
            ++row;
            QCOMPARE(big->fieldByName("i").asInteger(), row);
            QCOMPARE(big->fieldByName("t").asString(), QString(kWidth, QChar(u'A' + row % 26)));
        }
    }
    // zqanimal is empty in this fixture, so a correct answer is 0.
    auto after = dataSet(connection.get(), "daseprdin1", "select count(*) as n from zqanimal");
    after->open();
    QCOMPARE(after->fieldByName("n").asInteger(), 0);
    // Requests, too, may be larger than what the server reads of a socket at one look, and
    // come one right after another.
    for (int length : {3000, 5000, 70000}) {
        // Trailing blanks lengthen the text without changing its result. Each padded request is
        // followed at once by a plain one, and both must get their own answers.
        auto padded = dataSet(connection.get(), "daseprdin1",
                              QStringLiteral("select count(*) as n from zqanimal") + QString(length, u' '));
        padded->open();
        QCOMPARE(padded->fieldByName("n").asInteger(), 0);
        after->open();
        QCOMPARE(after->fieldByName("n").asInteger(), 0);
    }
}

void TstAppServer::resultShapesAreDescribedOncePerConnection()
{
    RegistryFixture registry(test::kFixtureClock, test::kUnguardedSessions);
    ZAV_REQUIRE_REGISTRY(registry);
    registry.insert("zqtabemol2", fee("00012", 10.5, 21));
    registry.insert("zqtabemol2", fee("00042", 30, 60));
    const QString all = QStringLiteral("select * from zqtabemol2 order by codemo");
    const QString one = QStringLiteral("select * from zqtabemol2 where codemo='00042'");
    const QString codes = QStringLiteral("select codemo from zqtabemol2 order by codemo");

    // A bare socket sees the frames themselves, which the dataset layer would hide.
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, registry.port());
    QVERIFY(socket.waitForConnected(5000));
    // A client of another protocol is told to update, not answered in a form it misreads.
    const QCborMap outdated = exchange(socket, {{QStringLiteral("op"), wire::op::Hello}});
    QCOMPARE(outdated.value(QStringLiteral("ok")).toBool(), false);
    QCOMPARE(outdated.value(QStringLiteral("code")).toString(), wire::code::Version);
    QVERIFY(outdated.value(QStringLiteral("error")).toString().contains(QStringLiteral("Instale a versão atual")));
    // Only a Hello carrying the current protocol version is accepted, and the earlier refusal
    // leaves the socket usable.
    const QCborMap hello = exchange(
        socket, {{QStringLiteral("op"), wire::op::Hello}, {QStringLiteral("version"), wire::kProtocolVersion}});
    QCOMPARE(hello.value(QStringLiteral("ok")).toBool(), true);

    // The first answer for a set of columns carries an integer shape id together with the field
    // list.
    const QCborMap first = exchange(socket, openRequest("daseprdin2", all));
    QVERIFY(first.value(QStringLiteral("shape")).isInteger());
    QVERIFY(first.value(QStringLiteral("fields")).toArray().size() > 1);
    // The same columns again, from the same text or another: the id alone, and the rows.
    for (const QString &sql : {all, one}) {
        const QCborMap again = exchange(socket, openRequest("daseprdin2", sql));
        QCOMPARE(again.value(QStringLiteral("shape")), first.value(QStringLiteral("shape")));
        QVERIFY(!again.contains(QStringLiteral("fields")));
        QCOMPARE(again.value(QStringLiteral("rows")).toArray().size(), sql == all ? 2 : 1);
    }
    // A different set of columns gets a new id and its own description, here of one field.
    const QCborMap other = exchange(socket, openRequest("daseprdin2", codes));
    QVERIFY(other.value(QStringLiteral("shape")) != first.value(QStringLiteral("shape")));
    QCOMPARE(other.value(QStringLiteral("fields")).toArray().size(), 1);
    // A failed answer makes no shape known.
    const QCborMap failed = exchange(socket, openRequest("daseprdin2", "select codemo, nope from zqtabemol2"));
    QCOMPARE(failed.value(QStringLiteral("ok")).toBool(), false);

    // The connection's shapes are its own: a client that connects again is told them afresh,
    // and datasets read the same columns either way.
    auto connection = registry.connect();
    // Closing at the end of each round makes the next open connect again, so the server has to
    // describe the shape afresh. The second open within a round can use the id already known.
    for (int round = 0; round < 2; ++round) {
        auto fees = dataSet(connection.get(), "daseprdin2", all);
        fees->open();
        fees->open();
        QCOMPARE(fees->recordCount(), 2);
        QCOMPARE(fees->fieldDef(fees->fieldIndex("codemo")).size, 5);
        QCOMPARE(fees->fieldByName("vsocint").asFloat(), 10.5);
        connection->close();
    }
}

void TstAppServer::applyInsertsModifiesAndDeletes()
{
    RegistryFixture registry(test::kFixtureClock, test::kUnguardedSessions);
    ZAV_REQUIRE_REGISTRY(registry);
    auto connection = registry.connect();
    // The appended rows fit the dataset's filter, so they reappear when it is opened again after
    // the apply.
    const QString sql = "select * from lan_cob_temp where haras_lanc='H00001' and data_fechamento is null";
    auto pending = dataSet(connection.get(), "dasepr_age03", sql);
    pending->open();
    for (int i = 1; i <= 2; ++i) {
        pending->append();
        pending->fieldByName("incremento").setValue(i);
        pending->fieldByName("haras_lanc").setValue("H00001");
        pending->fieldByName("nom_mae").setValue(QStringLiteral("ÉGUA %1").arg(i));
        pending->fieldByName("data_cober").setValue(wire::naiveDateTime(QDate(2012, 10, i)));
        pending->fieldByName("valor").setValue(12.5 * i);
        pending->post();
    }
    // Both inserts go in one apply; the table count that follows is read straight from the
    // database, not from the dataset.
    QCOMPARE(pending->applyUpdates(0), 0);
    QCOMPARE(registry.count("select * from lan_cob_temp"), 2);

    // Modify the second row, including its key: it is located by its original key.
    pending->open();
    pending->last();
    pending->edit();
    pending->fieldByName("incremento").setValue(7);
    pending->fieldByName("loc_cob").setValue("SÃO PAULO");
    pending->post();
    pending->first();
    // The same apply carries both the change to row 2 and the deletion of row 1.
    pending->remove();
    QCOMPARE(pending->applyUpdates(0), 0);

    // Only the changed row is left, now under key 7, keeping the name, date and value from its
    // insert: 12.5 × 2 = 25.
    const auto rows = registry.rows("select * from lan_cob_temp");
    QCOMPARE(rows.size(), 1);
    QCOMPARE(rows[0]["incremento"].toInt(), 7);
    QCOMPARE(rows[0]["nom_mae"].toString(), QStringLiteral("ÉGUA 2"));
    QCOMPARE(rows[0]["loc_cob"].toString(), QStringLiteral("SÃO PAULO"));
    QCOMPARE(rows[0]["data_cober"].toDateTime().date(), QDate(2012, 10, 2));
    QCOMPARE(rows[0]["valor"].toDouble(), 25.0);
}

void TstAppServer::applyRollsBackTheWholeBatchOnError()
{
    RegistryFixture registry(test::kFixtureClock, test::kUnguardedSessions);
    ZAV_REQUIRE_REGISTRY(registry);
    registry.insert("lan_cob_temp", {{"incremento", 1}, {"haras_lanc", "H00001"}});
    auto connection = registry.connect();
    auto pending = dataSet(connection.get(), "dasepr_age03", "select * from lan_cob_temp where 0=1");
    pending->open();
    for (int sequenceNumber : {2, 1}) { // the second collides with the stored row
        pending->append();
        pending->fieldByName("incremento").setValue(sequenceNumber);
        pending->fieldByName("haras_lanc").setValue("H00001");
        pending->post();
    }
    // The insert of 2 comes before the colliding 1, yet the count afterwards is still 1, so the
    // server undoes the whole apply.
    try {
        pending->applyUpdates(0);
        QFAIL("the colliding row must fail the apply");
    } catch (const RemoteError &e) {
        QCOMPARE(e.code(), wire::code::UniqueViolation);
        QVERIFY(!e.message().isEmpty());
    }
    QCOMPARE(registry.count("select * from lan_cob_temp"), 1);
    QVERIFY(pending->hasChanges()); // the change log is kept for another try
}

void TstAppServer::quotedLiteralsRoundTripAndCannotChangeTheStatement()
{
    RegistryFixture registry(test::kFixtureClock, test::kUnguardedSessions);
    ZAV_REQUIRE_REGISTRY(registry);
    registry.insert("socios_net", {{"cod_net", "000001"}, {"nom_net", "ANA"}, {"sen_net", "X"}});
    auto connection = registry.connect();
    const QString hostile = QStringLiteral("O'BRIEN' OR '1'='1");
    // Doubles each single quote and wraps the result in quotes, e.g. O'BRIEN becomes 'O''BRIEN'.
    auto quoted = [](QString v) {
        return "'" + v.replace("'", "''") + "'";
    };

    // Quotes, OR and = in the name all stay inside one literal, so it is stored as a single value
    // and read back unchanged.
    auto writer = dataSet(connection.get(), "dasepr_ag_seguro",
                          "INSERT INTO socios_net (cod_net,nom_net) VALUES ('000002'," + quoted(hostile) + ")");
    writer->execute();
    auto reader = dataSet(connection.get(), "daseprdin1", "select * from socios_net where nom_net=" + quoted(hostile));
    reader->open();
    QCOMPARE(reader->recordCount(), 1);
    QCOMPARE(reader->fieldByName("nom_net").asString(), hostile);

    // The classic attack stays a value: no row matches and nothing else runs.
    auto login =
        dataSet(connection.get(), "daseprdin1",
                "select * from socios_net where cod_net=" + quoted("x' OR '1'='1") + " and sen_net=" + quoted("'"));
    login->open();
    QCOMPARE(login->recordCount(), 0);
    // Two statements in one text are refused; the count below shows the delete never ran.
    const QString error = remoteErrorOf(
        [&] { dataSet(connection.get(), "dasepr_ag_seguro", "select 1; delete from socios_net")->execute(); });
    QVERIFY(!error.isEmpty());
    QCOMPARE(registry.count("select * from socios_net"), 2);
}

void TstAppServer::readOnlyProvidersRefuseChanges()
{
    RegistryFixture registry(test::kFixtureClock, test::kUnguardedSessions);
    ZAV_REQUIRE_REGISTRY(registry);
    registry.insert("socios_net", {{"cod_net", "000001"}, {"nom_net", "ANA"}});
    auto connection = registry.connect();
    // Outside a transaction it is the database that refuses, whichever way the change is sent.
    const QRegularExpression refusal("read.?only", QRegularExpression::CaseInsensitiveOption);
    const char *const changes[] = {
        "DELETE FROM socios_net",
        "INSERT INTO socios_net (cod_net,nom_net) VALUES ('000002','BIA')",
        "update socios_net set nom_net='BIA' where cod_net='000001'",
    };
    // Both read-only providers are tried, and each change both through execute() and through
    // open(), so no path lets a write through.
    for (const char *provider : {"daseprdin1", "daseprdin8"})
        for (const char *change : changes) {
            const QString executed = remoteErrorOf([&] { dataSet(connection.get(), provider, change)->execute(); });
            QVERIFY2(executed.contains(refusal), qPrintable(QStringLiteral("%1: %2").arg(change, executed)));
            const QString opened = remoteErrorOf([&] { dataSet(connection.get(), provider, change)->open(); });
            QVERIFY2(opened.contains(refusal), qPrintable(QStringLiteral("%1: %2").arg(change, opened)));
        }
    QCOMPARE(registry.count("select * from socios_net"), 1);
    // Nor can a session talk its way out of it: switching its defaults off (where the
    // database knows such a switch) does not make the next request writable.
    for (const char *setting : {"select set_config('default_transaction_read_only','off',false)",
                                "SET default_transaction_read_only = off", "PRAGMA query_only = 0"}) {
        // The outcome of the setting itself is ignored; only the DELETE that follows it matters.
        remoteErrorOf([&] { dataSet(connection.get(), "daseprdin1", setting)->open(); });
        QVERIFY(remoteErrorOf([&] {
                    dataSet(connection.get(), "daseprdin1", "DELETE FROM socios_net")->execute();
                }).contains(refusal));
    }
    QCOMPARE(registry.count("select * from socios_net"), 1);
    // A transaction begun through a read-only provider does not freeze what it reads.
    remoteErrorOf([&] { dataSet(connection.get(), "daseprdin1", "BEGIN")->execute(); });
    dataSet(connection.get(), "daseprdin1", "select * from socios_net")->open();
    registry.insert("socios_net", {{"cod_net", "000003"}, {"nom_net", "CAIO"}});
    auto seen = dataSet(connection.get(), "daseprdin1", "select * from socios_net");
    seen->open();
    QCOMPARE(seen->recordCount(), 2);
    // The extra row goes again, so the edit below meets only ANA.
    registry.exec("delete from socios_net where cod_net='000003'");
    auto rows = dataSet(connection.get(), "daseprdin1", "select * from socios_net");
    rows->open();
    rows->edit();
    rows->fieldByName("nom_net").setValue("BIA");
    // An apply through a read-only provider is refused by the server with its own message, not the
    // database's read-only error.
    QVERIFY(remoteErrorOf([&] { rows->applyUpdates(0); }).contains("does not accept changes"));
    QCOMPARE(registry.count("select * from socios_net where nom_net='ANA'"), 1);
    // The same connection goes on serving reads afterwards.
    rows->open();
    QCOMPARE(rows->recordCount(), 1);
}

void TstAppServer::oneClientsLeftoversNeverReachTheNext_data()
{
    // Each step is "execute" or "open", a provider and a text; "rw" is the read-write
    // provider, "ro" the read-only one. The last plain read leaves the connection looking
    // untouched by its own request.
    QTest::addColumn<QString>("backend");
    QTest::addColumn<QStringList>("leftover");
    QTest::addColumn<QString>("checkProvider");
    QTest::addColumn<QString>("check");
    QTest::addColumn<QString>("expected");
    QTest::newRow("sqlite: temporary table hides a registry table")
        << "sqlite"
        << QStringList{"execute rw create temp table socios_net (cod_net text, nom_net text)",
                       "execute rw insert into temp.socios_net values ('000009','INTRUSO')",
                       "open ro select * from zqanimal", "open rw select * from zqanimal"}
        << "rw"
        << "select nom_net as v from socios_net"
        << "ANA";
    // With case_sensitive_like off, 'ana' would match ANA and the count would be 1; the next
    // client must still see 0.
    QTest::newRow("sqlite: LIKE made blind to letter case")
        << "sqlite" << QStringList{"open ro PRAGMA case_sensitive_like=OFF", "open ro select * from zqanimal"} << "ro"
        << "select count(*) as v from socios_net where nom_net like 'ana'"
        << "0";
    // The temporary table shadows the registry table for unqualified names, so the insert lands in
    // it and the first client's check would read INTRUSO.
    QTest::newRow("postgres: temporary table hides a registry table")
        << "postgres"
        << QStringList{"execute rw create temp table socios_net (cod_net text, nom_net text)",
                       "execute rw insert into socios_net values ('000009','INTRUSO')",
                       "open rw select * from zqanimal"}
        << "rw"
        << "select trim(nom_net) as v from socios_net"
        << "ANA";
    // The query itself is the one that changes the session.
    QTest::newRow("postgres: search path changed by a query")
        << "postgres" << QStringList{"open ro select set_config('search_path','pg_catalog',false)"} << "ro"
        << "select trim(nom_net) as v from socios_net"
        << "ANA";
}

// A connection of the server serves one client after another: whatever a client's text
// leaves on it is put back before the next client's request runs, also when his last
// request was a plain read. One worker, so both clients share its connections.
void TstAppServer::oneClientsLeftoversNeverReachTheNext()
{
    QFETCH(QString, backend);
    QFETCH(QStringList, leftover);
    QFETCH(QString, checkProvider);
    QFETCH(QString, check);
    QFETCH(QString, expected);
    if (RegistryFixture::backendName() != backend)
        QSKIP("another backend's case");
    RegistryFixture registry(test::kFixtureClock, QStringList(test::kUnguardedSessions) << "--workers"
                                                                                        << "1");
    ZAV_REQUIRE_REGISTRY(registry);
    registry.insert("socios_net", {{"cod_net", "000001"}, {"nom_net", "ANA"}});
    // rw maps to dasepr_age01 and ro to daseprdin1.
    const auto provider = [](const QString &name) {
        return name == QLatin1String("rw") ? QStringLiteral("dasepr_age01") : QStringLiteral("daseprdin1");
    };
    auto first = registry.connect();
    for (const QString &step : leftover) {
        const QStringList parts = step.split(QLatin1Char(' '));
        auto ds = dataSet(first.get(), provider(parts.at(1)), parts.mid(2).join(QLatin1Char(' ')));
        if (parts.at(0) == QLatin1String("execute"))
            ds->execute();
        else
            ds->open();
    }
    // The same client still finds what it left, so the check would see a leak.
    auto own = dataSet(first.get(), provider(checkProvider), check);
    const QString ownError = remoteErrorOf([&] { own->open(); });
    // Passes when the first client's check fails or reads something other than expected. That
    // shows the leftover is really in place before the second client looks.
    QVERIFY(!ownError.isEmpty() || own->fieldByName("v").asString() != expected);

    auto second = registry.connect();
    auto seen = dataSet(second.get(), provider(checkProvider), check);
    const QString error = remoteErrorOf([&] { seen->open(); });
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QCOMPARE(seen->fieldByName("v").asString(), expected);
}

void TstAppServer::unknownNamesGiveClearErrors()
{
    RegistryFixture registry(test::kFixtureClock, test::kUnguardedSessions);
    ZAV_REQUIRE_REGISTRY(registry);
    // Built by hand, because open() itself has to be the call that reports the unknown object as a
    // RemoteError.
    SocketConnection wrongObject;
    wrongObject.setServerName("srvzav.Nothing");
    wrongObject.setAddress("127.0.0.1");
    wrongObject.setPort(registry.port());
    QVERIFY(remoteErrorOf([&] { wrongObject.open(); }).contains("Unknown server object 'srvzav.Nothing'"));

    auto connection = registry.connect();
    QVERIFY(remoteErrorOf([&] {
                dataSet(connection.get(), "daseprdin9", "select 1")->open();
            }).contains("Unknown provider 'daseprdin9'"));
    QVERIFY(remoteErrorOf([&] { connection->appServerCall("apaga_tudo"); }).contains("Unknown method 'apaga_tudo'"));
    // A missing table is left to the database, so any message is accepted, whatever its wording.
    QVERIFY(!remoteErrorOf([&] {
                 dataSet(connection.get(), "daseprdin1", "select * from tabela_nenhuma")->open();
             }).isEmpty());
    // The version object has only its own provider.
    auto version = registry.connect(test::kVersionObject);
    QVERIFY(
        remoteErrorOf([&] { dataSet(version.get(), "daseprdin1", "select 1")->open(); }).contains("Unknown provider"));
}

void TstAppServer::brokenClientsLeaveTheServerServing()
{
    RegistryFixture registry(test::kFixtureClock, test::kUnguardedSessions);
    ZAV_REQUIRE_REGISTRY(registry);
    // Connected before the bad clients, so the checks at the end show an existing connection still
    // works.
    auto healthy = registry.connect();

    const QList<QByteArray> attacks{
        QByteArray("\xFF\xFF\xFF\xFF", 4),                  // announces 4 GiB
        QByteArray("\x00\x00\x00\x10garbagegarbage!!", 20), // not CBOR
        QByteArray("\x00\x00\x10\x00partial", 11),          // truncated, then gone
        QByteArray::fromHex("a1636f7064686f70656e"),        // bytes without a length
    };
    // Each socket writes its bytes, waits briefly for any answer and then aborts, so the server
    // meets both the bytes and a sudden disconnect.
    for (const QByteArray &attack : attacks) {
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, registry.port());
        QVERIFY(socket.waitForConnected(5000));
        socket.write(attack);
        socket.waitForBytesWritten(5000);
        socket.waitForReadyRead(300);
        socket.abort();
    }
    // 4 KB of random bytes on a connection that stays open, so the server is still holding it when
    // the healthy calls run.
    QByteArray random(4096, Qt::Uninitialized);
    for (char &c : random)
        c = char(QRandomGenerator::global()->bounded(256));
    QTcpSocket noise;
    noise.connectToHost(QHostAddress::LocalHost, registry.port());
    QVERIFY(noise.waitForConnected(5000));
    noise.write(random);
    noise.waitForBytesWritten(5000);

    // pega_data returning a valid date on both the old connection and a new one shows the server
    // kept serving.
    QVERIFY(healthy->appServerCall("pega_data").toDateTime().isValid());
    auto fresh = registry.connect();
    QVERIFY(fresh->appServerCall("pega_data").toDateTime().isValid());
}

void TstAppServer::dateLiteralsMatchMidnightTimestamps()
{
    RegistryFixture registry(test::kFixtureClock, test::kUnguardedSessions);
    ZAV_REQUIRE_REGISTRY(registry);
    // Three rows: midnight of 10 January given without a time, 00:00 of 31 January, and 09:00 of 1
    // February.
    registry.insert("zqextint", {{"inscr_ani", "1.000001"},
                                 {"cod_haras", "H00001"},
                                 {"dt_lanc", wire::naiveDateTime(QDate(2013, 1, 10))},
                                 {"valor", 1.0}});
    registry.insert("zqextint", {{"inscr_ani", "1.000002"},
                                 {"cod_haras", "H00001"},
                                 {"dt_lanc", wire::naiveDateTime(QDate(2013, 1, 31), QTime(0, 0))},
                                 {"valor", 2.0}});
    registry.insert("zqextint", {{"inscr_ani", "1.000003"},
                                 {"cod_haras", "H00001"},
                                 {"dt_lanc", wire::naiveDateTime(QDate(2013, 2, 1), QTime(9, 0))},
                                 {"valor", 3.0}});
    auto connection = registry.connect();
    struct Case
    {
        const char *sql;
        int rows;
    };
    // A date literal compares as midnight of that day, with - or / as separator. '2013-01-10'
    // matches only the first row; 10 to 31 January takes both midnights; >= 31 January takes the
    // last two; before 1 February leaves out the 09:00 row.
    const Case cases[] = {
        {"select * from zqextint where dt_lanc='2013-01-10'", 1},
        {"select * from zqextint where dt_lanc='2013/01/31'", 1},
        {"select * from zqextint where (dt_lanc>='2013/01/10')and (dt_lanc<='2013/01/31')", 2},
        {"select * from zqextint where dt_lanc>='2013-01-31' order by dt_lanc", 2},
        {"select * from zqextint where dt_lanc<'2013-02-01'", 2},
    };
    for (const Case &c : cases) {
        auto ds = dataSet(connection.get(), "daseprdin1", c.sql);
        ds->open();
        QVERIFY2(ds->recordCount() == c.rows, c.sql);
    }
}

void TstAppServer::likeIgnoresAValuesPaddingButNotLetterCase_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<QString>("escape");
    QTest::addColumn<bool>("matches");
    // leftJustified pads the 11 characters of 'TROVAO AZUL' with blanks up to 25.
    const QString padded = QStringLiteral("TROVAO AZUL").leftJustified(25);
    QTest::newRow("exact, padded") << padded << "TROVAO AZUL"
                                   << "" << true;
    QTest::newRow("ends, padded") << padded << "%AZUL"
                                  << "" << true;
    QTest::newRow("starts, padded") << padded << "TROV%"
                                    << "" << true;
    QTest::newRow("contains, padded") << padded << "%O A%"
                                      << "" << true;
    // The value's trailing blanks are ignored, but a blank in the pattern needs a real character;
    // 'TROVAO AZUL ' asks for a twelfth character, and the padding does not supply it.
    QTest::newRow("a blank the pattern asks for") << padded << "TROVAO AZUL "
                                                  << "" << false;
    QTest::newRow("leading blanks count") << " TROVAO"
                                          << "TROVAO"
                                          << "" << false;
    QTest::newRow("letter case counts") << "TROVAO"
                                        << "trovao"
                                        << "" << false;
    QTest::newRow("one letter") << "TROVAO"
                                << "TROVA_"
                                << "" << true;
    QTest::newRow("one letter, not none") << "TROVA"
                                          << "TROVA_"
                                          << "" << false;
    // The first ABA is followed by B, not C, so matching has to retry later; %ABAC fits only from
    // the third character.
    QTest::newRow("back to an earlier %") << "ABABAC"
                                          << "%ABAC"
                                          << "" << true;
    QTest::newRow("%s in a row") << "AZUL"
                                 << "%%Z%%"
                                 << "" << true;
    QTest::newRow("only %") << ""
                            << "%"
                            << "" << true;
    QTest::newRow("empty value") << ""
                                 << "_"
                                 << "" << false;
    // With '!' as the escape character, '!%' stands for a literal percent sign.
    QTest::newRow("escaped %") << "100%"
                               << "100!%"
                               << "!" << true;
    QTest::newRow("escaped % is no wildcard") << "1000"
                                              << "100!%"
                                              << "!" << false;
    // _ matches the single character Â, so an accented letter counts as one character.
    QTest::newRow("accents are letters") << QStringLiteral("RELÂMPAGO") << QStringLiteral("REL_MPAGO") << "" << true;
}

void TstAppServer::likeIgnoresAValuesPaddingButNotLetterCase()
{
    QFETCH(QString, value);
    QFETCH(QString, pattern);
    QFETCH(QString, escape);
    QFETCH(bool, matches);
    // An empty escape column becomes a null QChar, meaning no escape character.
    QCOMPARE(zav::server::paddedLike(value, pattern, escape.isEmpty() ? QChar() : escape.at(0)), matches);
}

void TstAppServer::transactionsSpanRequests()
{
    RegistryFixture registry(test::kFixtureClock, test::kUnguardedSessions);
    ZAV_REQUIRE_REGISTRY(registry);
    auto connection = registry.connect();
    // A second connection, used to check what is visible outside the first one's transaction.
    auto other = registry.connect();
    // Starts with no text; the insert is set before the first execute and reused after the
    // rollback.
    auto statement = dataSet(connection.get(), "dasepr_age04", "");

    // From Begin on, this connection's requests share one transaction until Rollback or Commit.
    connection->request(QCborMap{{QStringLiteral("op"), wire::op::Begin}});
    statement->setCommandText("INSERT INTO LAN_COB2 (INSCR_MAE,DATA_COBER) VALUES ('1.000001','2012-10-05')");
    statement->execute();
    auto inside = dataSet(connection.get(), "dasepr_age06",
                          "select * from LAN_COB2 where INSCR_MAE='1.000001' AND DATA_COBER='2012-10-05'");
    inside->open();
    QCOMPARE(inside->recordCount(), 1);
    QVERIFY(inside->fieldByName("incremento").asInteger() > 0); // numbered by the database
    // A read-only provider still reads inside the transaction.
    auto readOnly = dataSet(connection.get(), "daseprdin1", "select * from lan_cob2");
    readOnly->open();
    QCOMPARE(readOnly->recordCount(), 1);
    // ... and still refuses changes there, without ending the transaction.
    QVERIFY(
        !remoteErrorOf([&] { dataSet(connection.get(), "daseprdin1", "DELETE FROM lan_cob2")->execute(); }).isEmpty());
    readOnly->open();
    QCOMPARE(readOnly->recordCount(), 1);
    // Rollback undoes the insert; both the fixture's direct count and the connection's own read
    // drop to 0.
    connection->request(QCborMap{{QStringLiteral("op"), wire::op::Rollback}});
    QCOMPARE(registry.count("select * from lan_cob2"), 0);
    readOnly->open();
    QCOMPARE(readOnly->recordCount(), 0);

    connection->request(QCborMap{{QStringLiteral("op"), wire::op::Begin}});
    // statement keeps its text, so this repeats the same insert in a new transaction.
    statement->execute();
    inside->open();
    inside->edit();
    inside->fieldByName("senha").setValue("ABCDE");
    inside->applyUpdates(0);
    connection->request(QCborMap{{QStringLiteral("op"), wire::op::Commit}});
    readOnly->open(); // what was committed reaches this connection's reads outside the transaction
    QCOMPARE(readOnly->recordCount(), 1);
    QCOMPARE(readOnly->fieldByName("senha").asString(), QStringLiteral("ABCDE"));
    // The other connection sees the committed row and its edited senha.
    auto seen = dataSet(other.get(), "daseprdin1", "select * from lan_cob2");
    seen->open();
    QCOMPARE(seen->recordCount(), 1);
    QCOMPARE(seen->fieldByName("senha").asString(), QStringLiteral("ABCDE"));
    // A second Commit, with no transaction open, is refused with 'No transaction'.
    QVERIFY(remoteErrorOf([&] {
                connection->request(QCborMap{{QStringLiteral("op"), wire::op::Commit}});
            }).contains("No transaction"));
}

void TstAppServer::batchesRunInOrderInOneRoundTripAndStopAtTheFirstFailure()
{
    RegistryFixture registry(test::kFixtureClock, test::kUnguardedSessions);
    ZAV_REQUIRE_REGISTRY(registry);
    auto connection = registry.connect();
    const QString insert = "INSERT INTO LAN_COB2 (INSCR_MAE,DATA_COBER) VALUES ('1.000001','2012-10-05')";
    const QString reread = "select * from LAN_COB2 where INSCR_MAE='1.000001'";
    // All three datasets share one connection: before and after read through daseprdin1, inside
    // through dasepr_age06, and runner runs the insert.
    auto before = dataSet(connection.get(), "daseprdin1", reread);
    auto inside = dataSet(connection.get(), "dasepr_age06", reread);
    auto runner = dataSet(connection.get(), "dasepr_age04", insert);

    // Reads, a transaction with its write and read-back, and a read after it: one round trip,
    // each dataset with its own answer, the same shape described once and still known to both.
    DataSetBatch batch(connection.get());
    // Requests are only queued until run(). before is queued ahead of the insert, so it reads 0
    // rows, while after, queued behind the commit, reads 1.
    batch.open(before.get());
    batch.begin();
    batch.execute(runner.get());
    batch.open(inside.get());
    batch.commit();
    auto after = dataSet(connection.get(), "daseprdin1", reread);
    batch.open(after.get());
    // roundTrips counts the connection's exchanges, so exactly one more shows that the whole batch
    // went in one.
    const qint64 roundTrips = connection->roundTrips();
    batch.run();
    QCOMPARE(connection->roundTrips(), roundTrips + 1);
    QCOMPARE(before->recordCount(), 0);
    QCOMPARE(inside->recordCount(), 1);
    QCOMPARE(after->recordCount(), 1);
    QCOMPARE(after->fieldByName("inscr_mae").asString().trimmed(), QStringLiteral("1.000001"));
    QVERIFY(!connection->inTransaction());
    QCOMPARE(registry.count("select * from lan_cob2"), 1);

    // A changed row applied in its own transaction inside the batch; the change log merges.
    inside->edit();
    inside->fieldByName("senha").setValue("ABCDE");
    batch.begin();
    batch.applyUpdates(inside.get());
    batch.commit();
    batch.run();
    // The answer is merged into the change log, which leaves no pending change.
    QVERIFY(!inside->hasChanges());
    QCOMPARE(registry.count("select * from lan_cob2 where senha='ABCDE'"), 1);

    // The first failure ends the batch: its answer is the last, the requests after it do not
    // run, and the transaction the batch began is rolled back, not left open for the client.
    const QCborMap begin{{QStringLiteral("op"), wire::op::Begin}};
    const QCborMap execute{{QStringLiteral("op"), wire::op::Execute},
                           {QStringLiteral("provider"), "dasepr_age04"},
                           {QStringLiteral("sql"), insert}};
    QCborMap failing = execute;
    failing[QStringLiteral("sql")] = "INSERT INTO no_such_table (x) VALUES (1)";
    // Five requests, of which the third fails. The answers hold begin, the first execute and the
    // failure, so failed is the zero-based index 2 and there are 3 answers.
    const BatchAnswers answers =
        connection->batch({begin, execute, failing, execute, QCborMap{{QStringLiteral("op"), wire::op::Commit}}});
    QCOMPARE(answers.failed, 2);
    QCOMPARE(answers.answers.size(), 3);
    QVERIFY(answers.answers.at(1).answer.value(QStringLiteral("ok")).toBool());
    QVERIFY(!answers.error().message().isEmpty());
    // The client's transaction flag is cleared as well, and the count staying at 1 shows the first
    // execute's insert was rolled back.
    QVERIFY(!connection->inTransaction());
    QCOMPARE(registry.count("select * from lan_cob2"), 1);
    batch.begin(); // the server holds no transaction either
    batch.commit();
    batch.run();

    // A batch over the limit is refused whole.
    const QList<QCborMap> tooMany(wire::kMaxBatchRequests + 1, openRequest("daseprdin1", reread));
    try {
        connection->batch(tooMany);
        QFAIL("a batch over the limit ran");
    } catch (const RemoteError &e) {
        QCOMPARE(e.code(), wire::code::Limit);
    }
}

void TstAppServer::clockIsPinned()
{
    // This clock replaces the fixture's default, so the server's time starts at 2013-08-16 09:30.
    RegistryFixture registry(QStringLiteral("2013-08-16T09:30:00"), test::kUnguardedSessions);
    ZAV_REQUIRE_REGISTRY(registry);
    auto connection = registry.connect();
    const QDateTime now = connection->appServerCall("pega_data").toDateTime();
    QCOMPARE(now.date(), QDate(2013, 8, 16));
    // Allows up to five minutes past the pinned time, so the check holds whether the pinned clock
    // stands still or runs on during the test.
    QVERIFY(now.time() >= QTime(9, 30) && now.time() < QTime(9, 35));
    // dasepragora is opened with no text; its one row carries the server's date in 'data'.
    auto clockQuery = dataSet(connection.get(), "dasepragora", "");
    clockQuery->open();
    QCOMPARE(clockQuery->recordCount(), 1);
    QCOMPARE(clockQuery->fieldByName("data").asDateTime().date(), QDate(2013, 8, 16));
}

void TstAppServer::clientOnlyFieldsStayInTheClient()
{
    RegistryFixture registry(test::kFixtureClock, test::kUnguardedSessions);
    ZAV_REQUIRE_REGISTRY(registry);
    registry.insert("zqpassagemtemp",
                    {{"incremento", 1}, {"haras_lanc", "H00001"}, {"cod_usu", "000001"}, {"valor", 50.0}});
    auto connection = registry.connect();
    auto pending = dataSet(connection.get(), "dasepr_age02",
                           "select * from zqpassagemtemp where cod_usu='000001' and data_fechamento is null");
    // marcado is added before open, so it joins the fields the server describes.
    pending->addClientField({"marcado", wire::FieldType::Boolean, 0, false, false});
    pending->open();
    pending->edit();
    pending->fieldByName("marcado").setValue(true);
    pending->post();
    // An edit of marcado alone logs no change, so nothing is sent to the server for it.
    QVERIFY(!pending->hasChanges());
    pending->edit();
    pending->fieldByName("protocolo_push").setValue("ON.1");
    pending->fieldByName("data_fechamento").setValue(wire::naiveDateTime(QDate(2013, 2, 15), QTime(10, 0)));
    pending->post();
    // The apply carries protocolo_push and data_fechamento; marcado keeps its value afterwards, as
    // the last check shows.
    QCOMPARE(pending->applyUpdates(0), 0);
    const auto rows = registry.rows("select * from zqpassagemtemp");
    QCOMPARE(rows[0]["protocolo_push"].toString(), QStringLiteral("ON.1"));
    QCOMPARE(rows[0]["data_fechamento"].toDateTime(), wire::naiveDateTime(QDate(2013, 2, 15), QTime(10, 0)));
    QVERIFY(pending->fieldByName("marcado").asBoolean());
}

void TstAppServer::initSchemaGivesAnExistingRegistryItsMissingIndexes()
{
    RegistryFixture registry(test::kFixtureClock, test::kUnguardedSessions);
    ZAV_REQUIRE_REGISTRY(registry);
    const QString indexes = RegistryFixture::backendName() == QLatin1String("postgres")
                                ? QStringLiteral("select indexname from pg_indexes where indexname like 'zqanimal_%'")
                                : QStringLiteral("select name from sqlite_master where type='index' and name like "
                                                 "'zqanimal_%'");
    // The schema made by the fixture must have at least five zqanimal_ indexes; the exact count is
    // kept to compare after init.
    const int created = registry.count(indexes);
    QVERIFY(created >= 5);
    // With one index dropped and a member row present, init must restore the same count and leave
    // the row alone.
    registry.exec("DROP INDEX zqanimal_inscr_pro");
    registry.insert("socios_net", {{"cod_net", "000101"}, {"nom_net", "ANA"}, {"sen_net", "CAVALO"}});
    QProcess init;
    // --setup-only makes the server prepare the schema and exit, so exit code 0 is the success
    // check.
    init.start(QStringLiteral(ZAV_APPSERVER_PATH),
               {"--db", registry.databaseArgument(), "--init-schema", "--setup-only"});
    QVERIFY(init.waitForFinished(30000));
    QCOMPARE(init.exitCode(), 0);
    QCOMPARE(registry.count(indexes), created);
    QCOMPARE(registry.count("select * from socios_net"), 1); // nothing else touched
}

// Runs the tests with a QCoreApplication and no GUI; constructing it also triggers the fixture's
// startup function that adds the plugin path.
QTEST_GUILESS_MAIN(TstAppServer)
#include "tst_appserver.moc"
