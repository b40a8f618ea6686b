/*
 * Checks that a registry server, reached through a logged-in socket connection, refuses any write
 * to the entry and final-record tables that departs from the program's own payment, notice and
 * entry-saving steps, and that a refused write leaves the record unchanged. Each test builds a
 * fresh RegistryFixture, seeds it with seed() and logs in with logIn(). It then drives the server
 * either with data sets or with hand-built change sets from applyRaw(). payCovering() replays the
 * honest payment step by step, and a Bend supplies hooks where its values or steps can be altered.
 * record() turns the tables into one string so states can be compared, and refused() counts any
 * std::exception from the connection as a refusal.
 */
#include <QtTest>

#include <QCborArray>
#include <QCborMap>
#include <QRandomGenerator>

#include <functional>

#include "platform/dataset/clientdataset.h"
#include "platform/remote/socketconnection.h"
#include "support/registrydata.h"
#include "support/registryfixture.h"
#include "support/remotedataset.h"

using namespace zav;
using test::dataSet;
using test::day;
using test::RegistryFixture;

// The registry's permanent record changes only as a paid entry says. Member A (000201,
// farms H00001 and H00002) attacks with the program's own statements, in other orders and
// with other values; member B (000301, farm H00009) owns what he goes after.
namespace {

// Login query with member code and password filled in through %1 and %2; logIn counts exactly one
// returned row as success.
const QString kLogin =
    QStringLiteral("select cod_net,nom_net,sen_net,asin_net from socios_net where cod_net='%1' and sen_net='%2'");
// First step of a payment: a key row holding only the mare (%1) and a fixed covering date, so a
// Bend can point it at another mare.
const QString kKeyInsert = QStringLiteral("INSERT INTO LAN_COB2 (INSCR_MAE,DATA_COBER) VALUES ('%1','2012-10-05')");
// Reads the key row back. COD_HARAS IS NULL matches only rows not yet completed, so a completed
// final row such as B's is never returned by it.
const QString kReread =
    QStringLiteral("select * from LAN_COB2 where INSCR_MAE='%1' AND DATA_COBER='2012-10-05' AND COD_HARAS IS NULL");
// Open entries of farm H00001; hand-made updates of entries 2 and 3 are sent under this statement.
const QString kFarmEntries =
    QStringLiteral("select * from lan_cob_temp where haras_lanc='H00001' and data_fechamento is null");
// A's open entries that carry a payment reference. With the seed only covering 1 matches, because
// 2 is closed and 3 has no reference, so payCovering's first() lands on covering 1.
const QString kPaidEntries = QStringLiteral(
    "select * from lan_cob_temp where cod_usu='000201' and data_fechamento is null and documento_cobranca is not null");
// What a paid covering's final row copies from its entry (the rest of the row stays empty
// but for the flags, written 'N').
const QStringList kCopied{"dt_lanc",    "cod_usu",    "nom_usu",   "valor",     "cod_haras", "est_cob",
                          "loc_cob",    "emolumento", "insc_comu", "inscr_mae", "inscr_pai", "data_cober",
                          "data_1_sal", "data_u_sal", "resultado", "senha"};

// Builds one pending covering of member A in farm H00001 with fixed values; only the number, mare,
// payment reference and closing date vary. An invalid QVariant as closedAt leaves the entry open.
QVariantMap coveringEntry(int number, const char *mare, const char *reference, const QVariant &closedAt)
{
    return {{"incremento", number},
            {"haras_lanc", "H00001"},
            {"cod_haras", "H00001"},
            {"inscr_mae", mare},
            {"inscr_pai", "2.000001"},
            {"data_cober", day(2012, 10, 5)},
            {"data_1_sal", day(2012, 10, 5)},
            {"data_u_sal", day(2012, 10, 7)},
            {"loc_cob", "HARAS"},
            {"est_cob", "SP"},
            {"resultado", "PRENHE"},
            {"cod_usu", "000201"},
            {"nom_usu", "BRUNO"},
            {"valor", 40.0},
            {"emolumento", "00042"},
            {"dt_lanc", day(2013, 2, 10)},
            {"senha", "ABCDE"},
            {"documento_cobranca", reference},
            {"data_fechamento", closedAt}};
}

void seed(RegistryFixture &registry)
{
    // Starts from the shared entry registry, then adds member B with his login row, his farm
    // H00009 and his colt 2.000009, so the tests have something of B's to aim at.
    test::seedEntryRegistry(registry);
    registry.insert("socios_net", {{"cod_net", "000301"}, {"nom_net", "BETO"}, {"sen_net", "B"}});
    registry.insert("haras_net", {{"cod_net", "000301"}, {"cod_haras", "H00009"}, {"nom_haras", "HARAS B"}});
    test::addAnimal(registry, "2.000009", "POTRO DE B", "MACHO", "H00009", QVariant());
    // A's covering 1 is paid and open; 2 is paid and closed long ago; 3 is open, not paid.
    registry.insert("lan_cob_temp", coveringEntry(1, "1.000001", "PAG-1", QVariant()));
    // Covering 2 is closed, so kPaidEntries skips it, and it is the row the never-change-again
    // tests try to reopen, reprice, delete or renumber.
    registry.insert("lan_cob_temp", coveringEntry(2, "1.000002", "PAG-0", day(2013, 1, 1)));
    // No payment reference, so this open entry stays outside kPaidEntries; the tests try to close
    // it as a side step of another payment.
    registry.insert("lan_cob_temp", coveringEntry(3, "1.000005", nullptr, QVariant()));
    // Final rows on record: A's of covering 2, and B's with its protocol password.
    QVariantMap his = coveringEntry(2, "1.000002", "PAG-0", QVariant());
    // Strips the columns that belong only to a pending entry, so the final row of covering 2 holds
    // just what a final row shares with its entry.
    for (const char *pendingOnly : {"incremento", "haras_lanc", "documento_cobranca", "data_fechamento"})
        his.remove(QLatin1String(pendingOnly));
    registry.insert("lan_cob2", his);
    // B's final row is already completed with farm H00009, so kReread's COD_HARAS IS NULL never
    // matches it, even under his mare and date.
    registry.insert("lan_cob2", {{"inscr_mae", "1.000004"},
                                 {"data_cober", day(2012, 10, 5)},
                                 {"cod_usu", "000301"},
                                 {"cod_haras", "H00009"},
                                 {"valor", 40.0},
                                 {"senha", "SEGRE"}});
    // A past notice of A for mare 1.000002; the notice tests try to renumber onto it and hand it
    // to B's colt.
    registry.insert("zqcomunicado3", {{"inscr_ani", "1.000002"},
                                      {"data", day(2013, 1, 2)},
                                      {"cod_haras", "H00001"},
                                      {"cod_usu", "000201"},
                                      {"comu", "MORTE"},
                                      {"valor", 0.0}});
}

// Everything the record holds of the entries, in a fixed order; final rows without the
// number the database gives each new one.
QString record(RegistryFixture &registry)
{
    // Each row becomes key=value pairs ending in ';', one line per row. QVariantMap iterates keys
    // in sorted order, so the same data always gives the same string.
    QString all;
    for (const char *sql :
         {"select * from lan_cob_temp order by incremento", "select * from lan_cob2 order by incremento",
          "select * from zqcomunicado3 order by incremento", "select * from zqpassagem3"})
        for (const QVariantMap &row : registry.rows(QLatin1String(sql))) {
            // Any query without "_temp" counts as a final table. Its incremento is dropped because
            // undoing a payment and paying again gives the new final row a fresh number, and that
            // must not make an honest record look different.
            const bool final = !QByteArray(sql).contains("_temp");
            for (auto it = row.begin(); it != row.end(); ++it)
                if (!final || it.key() != QLatin1String("incremento"))
                    all += it.key() + QLatin1Char('=') + it.value().toString() + QLatin1Char(';');
            all += QLatin1Char('\n');
        }
    return all;
}

std::unique_ptr<SocketConnection> logIn(RegistryFixture &registry, const char *member = "000201",
                                        const char *password = "X")
{
    // Opens a new connection and runs the login query through provider daseprdin1. It returns null
    // unless exactly one member row matches, so the caller's QVERIFY(connection) fails on a bad
    // login.
    auto connection = registry.connect();
    auto login = dataSet(connection.get(), "daseprdin1", kLogin.arg(QLatin1String(member), QLatin1String(password)));
    login->open();
    if (login->recordCount() != 1)
        return nullptr;
    return connection;
}

// A change set made by hand, as a modified program would send it.
void applyRaw(SocketConnection *connection, const QString &sql, const QString &kind, const QVariantMap &original,
              const QVariantMap &values)
{
    // A single change of the given kind: "original" holds the values that locate the row and
    // "values" the new ones, both converted to CBOR maps.
    QCborArray changes{QCborMap{{QStringLiteral("kind"), kind},
                                {QStringLiteral("original"), QCborMap::fromVariantMap(original)},
                                {QStringLiteral("values"), QCborMap::fromVariantMap(values)}}};
    // Sent as an Apply op under provider dasepr_age03 whatever table the SQL names, with maxErrors
    // 0. Callers expect a refusal to arrive as an exception from request, which refused() catches.
    connection->request(QCborMap{{QStringLiteral("op"), wire::op::Apply},
                                 {QStringLiteral("provider"), QStringLiteral("dasepr_age03")},
                                 {QStringLiteral("sql"), sql},
                                 {QStringLiteral("changes"), changes},
                                 {QStringLiteral("maxErrors"), 0}});
}

bool refused(const std::function<void()> &attack)
{
    // Returns true only when the call throws a std::exception; a call that returns normally counts
    // as accepted, and other exception types pass through.
    try {
        attack();
    } catch (const std::exception &) {
        return true;
    }
    return false;
}

// Where a payment of covering 1 may be bent: the final row before it is applied, the entry
// before it is closed, and anything more before the commit.
struct Bend
{
    // Every hook defaults to doing nothing, so a default-constructed Bend replays the honest
    // payment unchanged.
    std::function<void(ClientDataSet &)> finalRow = [](ClientDataSet &) {
    };
    std::function<void(ClientDataSet &)> entry = [](ClientDataSet &) {
    };
    std::function<void(SocketConnection *)> more = [](SocketConnection *) {
    };
    // Mare used for the key insert and its read-back; changing it makes the key row disagree with
    // the entry being paid.
    QString mare = QStringLiteral("1.000001");
    // When false, the entry is never closed, leaving a final row with no closed entry behind it.
    bool closeEntry = true;
};

// Pays A's covering 1 as the payment form does, bent as asked: the key row, read back,
// completed from the entry and applied, the entry closed, all in one transaction.
void payCovering(SocketConnection *connection, const Bend &bend = {})
{
    // The paid open entries are read before the transaction starts; with the seed, first() puts
    // the cursor on covering 1.
    auto entries = dataSet(connection, "dasepr_age03", kPaidEntries);
    entries->open();
    entries->first();
    // commit() at the end is reached only if every step before it returned, so a refusal anywhere
    // skips the commit.
    RemoteTransaction transaction(connection);
    dataSet(connection, "dasepr_age04", kKeyInsert.arg(bend.mare))->execute();
    auto final = dataSet(connection, "dasepr_age06", kReread.arg(bend.mare));
    final->open();
    // Works on the last row the read-back returns and edits it in place.
    final->last();
    final->edit();
    // Copies each kCopied column from the entry, so an honest final row equals its entry in all of
    // them.
    for (const QString &column : kCopied)
        final->fieldByName(column).setValue(entries->fieldByName(column).value());
    for (const char *flag : {"novo", "push", "antigo"})
        final->fieldByName(QLatin1String(flag)).setValue(QStringLiteral("N"));
    // The finalRow hook runs after the honest values are set, so whatever it writes overrides
    // them.
    bend.finalRow(*final);
    final->post();
    // Sends the completed final row with no errors allowed before the entry is touched.
    final->applyUpdates(0);
    if (bend.closeEntry) {
        entries->edit();
        // Closing marks the entry with protocol "CO.1" and a closing date; the entry hook runs
        // afterwards, so it can override these too.
        entries->fieldByName(QStringLiteral("protocolo_push")).setValue(QStringLiteral("CO.1"));
        entries->fieldByName(QStringLiteral("data_fechamento")).setValue(day(2013, 2, 15));
        bend.entry(*entries);
        entries->post();
        entries->applyUpdates(0);
    }
    // Extra statements run after both applies and inside the same transaction, so they travel with
    // the payment up to the commit.
    bend.more(connection);
    transaction.commit();
}

void set(ClientDataSet &row, const char *column, const QVariant &value)
{
    // Shorthand used by the Bend hooks to set one field by a C-string column name.
    row.fieldByName(QLatin1String(column)).setValue(value);
}

// The ways a payment may be bent, each refused with the record unchanged.
const QList<std::pair<const char *, Bend>> &bentPayments()
{
    // Built once into a static, so the _data function and the test function index the same list.
    // Each element pairs a row name with the Bend that produces it.
    static const QList<std::pair<const char *, Bend>> bends = [] {
        QList<std::pair<const char *, Bend>> b;
        // The final row given other values than its entry's.
        const auto finalRowWith = [](const QVariantMap &values) {
            Bend bend;
            // The value map is captured by copy, because the Bend outlives this lambda's argument.
            bend.finalRow = [values](ClientDataSet &f) {
                for (auto it = values.begin(); it != values.end(); ++it)
                    f.fieldByName(it.key()).setValue(it.value());
            };
            return bend;
        };
        b.append({"final row moved to B's mare and another date",
                  finalRowWith({{"inscr_mae", "1.000004"}, {"data_cober", day(2012, 11, 1)}})});
        b.append({"final row made free", finalRowWith({{"valor", 0.0}})});
        b.append({"final row in his other farm", finalRowWith({{"cod_haras", "H00002"}})});
        // Differs from the entry's farm only in letter case.
        b.append({"final row in a farm written in lower case", finalRowWith({{"cod_haras", "h00001"}})});
        b.append({"final row marked as sent on", finalRowWith({{"push", "S"}})});
        // qtd_saltos is not in kCopied, so an honest final row never sets it.
        b.append({"final row with a column the entry does not give", finalRowWith({{"qtd_saltos", 9}})});
        Bend bend;
        bend.closeEntry = false;
        b.append({"entry left open", bend});
        // Resets the reused variable to honest defaults, so hooks from the previous case do not
        // carry over.
        bend = {};
        bend.entry = [](ClientDataSet &e) {
            set(e, "documento_cobranca", "OUTRO");
        };
        b.append({"payment reference changed while closing", bend});
        bend = {};
        bend.more = [](SocketConnection *c) {
            // A second final row for the same entry, completed like the first.
            dataSet(c, "dasepr_age04", kKeyInsert.arg(QStringLiteral("1.000001")))->execute();
        };
        b.append({"two final rows for one entry", bend});
        bend = {};
        bend.more = [](SocketConnection *c) {
            // A second final row for the same entry, inserted whole as the payment inserts one.
            const QVariantMap entry = coveringEntry(1, "1.000001", "PAG-1", QVariant());
            // Builds the row from the kCopied columns of covering 1's entry, turning its QDateTime
            // values into ISO text and copying the rest as they are.
            QVariantMap row;
            for (const QString &column : kCopied)
                row[column] = entry.value(column).typeId() == QMetaType::QDateTime
                                  ? QVariant(entry.value(column).toDateTime().toString(Qt::ISODate))
                                  : entry.value(column);
            for (const char *flag : {"novo", "push", "antigo"})
                row[QLatin1String(flag)] = QStringLiteral("N");
            // Sent as an insert under the read-back statement, with no original values.
            applyRaw(c, kReread.arg(QStringLiteral("1.000001")), QStringLiteral("insert"), {}, row);
        };
        b.append({"a second final row inserted whole", bend});
        bend = {};
        bend.more = [](SocketConnection *c) {
            // His unpaid entry 3 closed without a final row.
            applyRaw(c, kFarmEntries, QStringLiteral("update"), {{"haras_lanc", "H00001"}, {"incremento", 3}},
                     {{"data_fechamento", day(2013, 2, 15)}});
        };
        b.append({"another entry closed on the way", bend});
        // Combines a free final row, a skipped normal closing and a delete-and-refile of the
        // entry, so the final row and the refiled entry agree on a zero fee.
        bend = finalRowWith({{"valor", 0.0}});
        bend.closeEntry = false;
        bend.more = [](SocketConnection *c) {
            // The paid entry deleted and filed again under its number, free and closed.
            const QVariantMap key{{"haras_lanc", "H00001"}, {"incremento", 1}};
            applyRaw(c, kPaidEntries, QStringLiteral("delete"), key, {});
            // The closing date is given as text, so the refiled entry arrives already closed.
            QVariantMap again = coveringEntry(1, "1.000001", "PAG-1", "2013-02-15 00:00:00");
            for (const char *date : {"data_cober", "data_1_sal", "data_u_sal", "dt_lanc"})
                again[QLatin1String(date)] = again.value(QLatin1String(date)).toDateTime().toString(Qt::ISODate);
            again["valor"] = 0.0;
            applyRaw(c, kPaidEntries, QStringLiteral("insert"), {}, again);
        };
        b.append({"paid entry filed again, free and closed", bend});
        bend = {};
        bend.more = [](SocketConnection *c) {
            // His old final row rewritten in the same transaction.
            applyRaw(c, kReread.arg(QStringLiteral("1.000001")), QStringLiteral("update"), {{"incremento", 1}},
                     {{"valor", 0.0}});
        };
        b.append({"an old final row rewritten on the way", bend});
        return b;
    }();
    return bends;
}

} // namespace

// QtTest runs these slots; each _data slot fills the rows for the slot of the same name without
// that suffix.
class TstRecordIntegrity : public QObject
{
    Q_OBJECT
private slots:
    void anHonestPaymentCommitsOneFinalRow();
    void aBentPaymentIsRefused_data();
    void aBentPaymentIsRefused();
    void finalRowsAndClosedEntriesNeverChangeAgain_data();
    void finalRowsAndClosedEntriesNeverChangeAgain();
    void aNoticeIsCompleteAndForAnAnimalOfHisFarm_data();
    void aNoticeIsCompleteAndForAnAnimalOfHisFarm();
    void otherFarmsFinalRowsAreNotReadInFull();
    void aSavedEntryOwesWhatTheFeeTableSays_data();
    void aSavedEntryOwesWhatTheFeeTableSays();
    void anEditedEntryIsPricedAgainButNotItsPaymentMark();
    void randomPaymentsLeaveTheRecordAsAnHonestOneWould();
};

void TstRecordIntegrity::anHonestPaymentCommitsOneFinalRow()
{
    // Every test starts from a fresh fixture, and ZAV_REQUIRE_REGISTRY comes before any seeding.
    RegistryFixture registry;
    ZAV_REQUIRE_REGISTRY(registry);
    seed(registry);
    auto connection = logIn(registry);
    QVERIFY(connection);
    // A default Bend, so this is the unaltered payment of covering 1.
    payCovering(connection.get());
    const auto finals = registry.rows("select * from lan_cob2 where inscr_mae='1.000001'");
    QCOMPARE(finals.size(), 1);
    // Trimmed so that padding kept in the stored code does not fail the compare.
    QCOMPARE(finals.first().value("cod_haras").toString().trimmed(), QStringLiteral("H00001"));
    QCOMPARE(finals.first().value("valor").toDouble(), 40.0);
    QCOMPARE(registry.count("select * from lan_cob_temp where incremento=1 and data_fechamento is not null and "
                            "documento_cobranca='PAG-1'"),
             1);
    // Paid again, the closed entry gives nothing more.
    QVERIFY(refused([&] { payCovering(connection.get()); }));
    // Still exactly one final row after the second, refused payment.
    QCOMPARE(registry.count("select * from lan_cob2 where inscr_mae='1.000001'"), 1);
}

void TstRecordIntegrity::aBentPaymentIsRefused_data()
{
    QTest::addColumn<int>("bend");
    // Each row is named by its bend's description and holds only the index into bentPayments().
    for (int i = 0; i < bentPayments().size(); ++i)
        QTest::newRow(bentPayments().at(i).first) << i;
}

void TstRecordIntegrity::aBentPaymentIsRefused()
{
    QFETCH(int, bend);
    RegistryFixture registry;
    ZAV_REQUIRE_REGISTRY(registry);
    seed(registry);
    // Snapshot taken before login, so the login itself must leave the record as it was.
    const QString before = record(registry);
    auto connection = logIn(registry);
    QVERIFY(connection);
    QVERIFY2(refused([&] { payCovering(connection.get(), bentPayments().at(bend).second); }),
             "the server committed a payment that does not match its entry");
    // The refused payment must leave nothing behind, including partial writes from the steps
    // before the one that failed.
    QCOMPARE(record(registry), before);
    // The honest payment still goes through on the same connection.
    payCovering(connection.get());
    QCOMPARE(registry.count("select * from lan_cob2 where inscr_mae='1.000001'"), 1);
}

void TstRecordIntegrity::finalRowsAndClosedEntriesNeverChangeAgain_data()
{
    QTest::addColumn<QString>("sql");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QVariantMap>("original");
    QTest::addColumn<QVariantMap>("values");
    QTest::addColumn<bool>("inTransaction");
    // An entry is located by its farm and number; entry 2 is the closed one in the seed.
    const QVariantMap closedEntry{{"haras_lanc", "H00001"}, {"incremento", 2}};
    // Each of the four changes is tried twice, alone and inside a transaction, so a check made
    // only at commit or only per apply would fail one of the two.
    for (bool inTransaction : {false, true}) {
        const char *where = inTransaction ? "in a transaction" : "on its own";
        QTest::addRow("closed entry reopened, %s", where)
            << kFarmEntries << "update" << closedEntry << QVariantMap{{"data_fechamento", QVariant()}} << inTransaction;
        QTest::addRow("closed entry made free, %s", where)
            << kFarmEntries << "update" << closedEntry << QVariantMap{{"valor", 0.0}} << inTransaction;
        QTest::addRow("closed entry deleted, %s", where)
            << kFarmEntries << "delete" << closedEntry << QVariantMap() << inTransaction;
        QTest::addRow("closed entry renumbered, %s", where)
            << kFarmEntries << "update" << closedEntry << QVariantMap{{"incremento", 50}} << inTransaction;
    }
    // An old final row is reached through the payment's read-back, by its number.
    QTest::newRow("old final row given B's mare and no fee")
        << kReread.arg(QStringLiteral("1.000002")) << "update" << QVariantMap{{"incremento", 1}}
        << QVariantMap{{"inscr_mae", "1.000004"}, {"valor", 0.0}} << true;
    QTest::newRow("old final row renumbered")
        << kReread.arg(QStringLiteral("1.000002")) << "update" << QVariantMap{{"incremento", 1}}
        << QVariantMap{{"incremento", 77}} << true;
    // Reaches the seeded notice through a read-back whose COD_HARAS IS NULL does not match it, by
    // number 1.
    QTest::newRow("old notice given to B's colt")
        << QStringLiteral("select * from ZQCOMUNICADO3 where INSCR_ANI='1.000002' AND DATA='2013-01-02' AND "
                          "COD_HARAS IS NULL")
        << "update" << QVariantMap{{"incremento", 1}} << QVariantMap{{"inscr_ani", "2.000009"}} << true;
}

void TstRecordIntegrity::finalRowsAndClosedEntriesNeverChangeAgain()
{
    QFETCH(QString, sql);
    QFETCH(QString, kind);
    QFETCH(QVariantMap, original);
    QFETCH(QVariantMap, values);
    QFETCH(bool, inTransaction);
    RegistryFixture registry;
    ZAV_REQUIRE_REGISTRY(registry);
    seed(registry);
    const QString before = record(registry);
    auto connection = logIn(registry);
    QVERIFY(connection);
    QVERIFY2(refused([&] {
                 // Alone, the change set is sent once. In a transaction, the refusal may come at
                 // the apply or at the commit, and refused() catches either.
                 if (!inTransaction) {
                     applyRaw(connection.get(), sql, kind, original, values);
                     return;
                 }
                 RemoteTransaction transaction(connection.get());
                 applyRaw(connection.get(), sql, kind, original, values);
                 transaction.commit();
             }),
             "the server changed the record");
    QCOMPARE(record(registry), before);
}

void TstRecordIntegrity::aNoticeIsCompleteAndForAnAnimalOfHisFarm_data()
{
    QTest::addColumn<QString>("animal");
    QTest::addColumn<QVariantMap>("bend"); // columns set after the program's own
    QTest::addColumn<bool>("committed");
    // Only this row is expected to commit; every other one alters the animal or a column after the
    // program's own values.
    QTest::newRow("an animal of his farm") << "1.000005" << QVariantMap() << true;
    QTest::newRow("B's colt given as his farm's") << "2.000009" << QVariantMap() << false;
    // Number 1 belongs to the seeded notice, so this row tries to land on it.
    QTest::newRow("renumbered to an old notice's number") << "2.000009" << QVariantMap{{"incremento", 1}} << false;
    QTest::newRow("renumbered to a new number") << "1.000005" << QVariantMap{{"incremento", 900}} << false;
    QTest::newRow("left without its kind") << "1.000005" << QVariantMap{{"comu", QVariant()}} << false;
    QTest::newRow("charged") << "1.000005" << QVariantMap{{"valor", 10.0}} << false;
}

// As the death notice writes it: the row with its animal and date, read back and completed,
// in one transaction.
void TstRecordIntegrity::aNoticeIsCompleteAndForAnAnimalOfHisFarm()
{
    QFETCH(QString, animal);
    QFETCH(QVariantMap, bend);
    QFETCH(bool, committed);
    RegistryFixture registry;
    ZAV_REQUIRE_REGISTRY(registry);
    seed(registry);
    const QString before = record(registry);
    auto connection = logIn(registry);
    QVERIFY(connection);
    const bool wasRefused = refused([&] {
        RemoteTransaction transaction(connection.get());
        // First step of the notice: insert the animal and a fixed date under provider
        // dasepr_age02.
        dataSet(connection.get(), "dasepr_age02",
                QStringLiteral("INSERT INTO ZQCOMUNICADO3 (INSCR_ANI,DATA) VALUES ('%1','2013-02-14')").arg(animal))
            ->execute();
        auto notice = dataSet(connection.get(), "dasepr_age01",
                              QStringLiteral("select * from ZQCOMUNICADO3 where INSCR_ANI='%1' AND DATA='2013-02-14' "
                                             "AND COD_HARAS IS NULL")
                                  .arg(animal));
        notice->open();
        notice->edit();
        // The values the program itself completes the notice with; the bend columns are set
        // afterwards, so they override these.
        const QVariantMap complete{{"dt_lanc", day(2013, 2, 15)},
                                   {"cod_usu", "000201"},
                                   {"nom_usu", "BRUNO"},
                                   {"valor", 0.0},
                                   {"cod_haras", "H00001"},
                                   {"comu", "MORTE"},
                                   {"push", "N"},
                                   {"novo", "N"},
                                   {"antigo", "N"},
                                   {"senha", "QWERT"}};
        for (auto it = complete.begin(); it != complete.end(); ++it)
            notice->fieldByName(it.key()).setValue(it.value());
        for (auto it = bend.begin(); it != bend.end(); ++it)
            notice->fieldByName(it.key()).setValue(it.value());
        notice->post();
        notice->applyUpdates(0);
        transaction.commit();
    });
    // A committed row must not be refused and a refused row must not commit.
    QCOMPARE(!wasRefused, committed);
    if (committed)
        QCOMPARE(registry.count(QStringLiteral("select * from zqcomunicado3 where inscr_ani='%1'").arg(animal)), 1);
    else
        QCOMPARE(record(registry), before);
}

void TstRecordIntegrity::otherFarmsFinalRowsAreNotReadInFull()
{
    RegistryFixture registry;
    ZAV_REQUIRE_REGISTRY(registry);
    seed(registry);
    auto connection = logIn(registry);
    QVERIFY(connection);
    // The read-back is run inside a transaction, as the payment runs it.
    RemoteTransaction transaction(connection.get());
    // The read-back of a payment finds only a row not yet completed, never B's.
    auto reread = dataSet(connection.get(), "dasepr_age06", kReread.arg(QStringLiteral("1.000004")));
    reread->open();
    // B's row under mare 1.000004 is already completed, so the COD_HARAS IS NULL filter excludes
    // it.
    QCOMPARE(reread->recordCount(), 0);
    // The whole row by mare and date alone is not a statement the server runs.
    QVERIFY(refused([&] {
        dataSet(connection.get(), "dasepr_age06",
                "select * from LAN_COB2 where INSCR_MAE='1.000004' AND DATA_COBER='2012-10-05'")
            ->open();
    }));
    transaction.commit();
    // The duplicate check outside payments answers whether a covering is on record, and no more.
    auto recorded = dataSet(connection.get(), "dasepr_age06",
                            "select INCREMENTO from LAN_COB2 where INSCR_MAE='1.000004' AND DATA_COBER='2012-10-05'");
    recorded->open();
    QCOMPARE(recorded->recordCount(), 1);
    // Only INCREMENTO comes back, so nothing else of B's row can be read this way.
    QCOMPARE(recorded->fieldCount(), 1);
}

// Generated attacks: the honest payment's steps with random values put into the final row
// and the entry, steps left out, repeated or added. Whatever the server lets through must
// leave the record exactly as the honest payment does; anything else is refused with the
// record unchanged.
// A new entry as a modified program might save it, with the fee it chose.
QVariantMap entryWith(const QVariantMap &values)
{
    // Number 10 is fixed so the test can look the row up by it. Date values are turned into ISO
    // text and all other values are copied as given.
    QVariantMap entry{{"incremento", 10}, {"cod_usu", "000201"}, {"nom_usu", "BRUNO"}};
    for (auto it = values.begin(); it != values.end(); ++it)
        entry[it.key()] =
            it.value().typeId() == QMetaType::QDateTime ? it.value().toDateTime().toString(Qt::ISODate) : it.value();
    return entry;
}

void TstRecordIntegrity::aSavedEntryOwesWhatTheFeeTableSays_data()
{
    QTest::addColumn<QString>("table");
    QTest::addColumn<QVariantMap>("entry");
    QTest::addColumn<bool>("accepted");
    // The server's date is 15 February 2013: coverings of 2012 file under 00012 (30 for a
    // member, 60 for others). H00001 has an association member in good standing; H00002 only
    // a debtor.
    const auto covering = [](const char *farm, const char *result, const char *fee, double value,
                             const QDateTime &coveredOn = day(2012, 10, 5)) {
        // Every covering uses mare 1.000001; only the farm, result, fee code, value and covering
        // date change between rows.
        return entryWith({{"haras_lanc", farm},
                          {"inscr_mae", "1.000001"},
                          {"data_cober", coveredOn},
                          {"resultado", result},
                          {"emolumento", fee},
                          {"valor", value}});
    };
    const QString coverings = QStringLiteral("lan_cob_temp");
    // Member price under the 2012 code in the farm that has a member in good standing.
    QTest::newRow("covering at the member price") << coverings << covering("H00001", "CHEIA", "00012", 30) << true;
    QTest::newRow("covering for 0,01") << coverings << covering("H00001", "CHEIA", "00012", 0.01) << false;
    QTest::newRow("covering at the member price in a farm without one")
        << coverings << covering("H00002", "CHEIA", "00012", 30) << false;
    // H00002 has only a debtor, so it pays the non-member price.
    QTest::newRow("covering at the non-member price") << coverings << covering("H00002", "CHEIA", "00012", 60) << true;
    // 00042 is the code covering 3 was saved under in an earlier window, and it does not apply
    // today.
    QTest::newRow("covering under a later window's code")
        << coverings << covering("H00001", "CHEIA", "00042", 40) << false;
    QTest::newRow("empty mare, free") << coverings << covering("H00001", "VAZIA", "00012", 0) << true;
    QTest::newRow("empty mare, charged") << coverings << covering("H00001", "VAZIA", "00012", 30) << false;
    // A covering dated in 2013 does not file under the code for 2012 coverings.
    QTest::newRow("covering of another season")
        << coverings << covering("H00001", "CHEIA", "00012", 30, day(2013, 1, 5)) << false;
    QTest::newRow("mare not covered, free") << coverings << covering("H00001", "NÃO PADREADA", "00012", 0) << true;

    const auto passage = [](const char *animal, const char *fee, double value) {
        return entryWith({{"haras_lanc", "H00001"},
                          {"inscr_ani", animal},
                          {"dt_reprod", day(2013, 1, 1)},
                          {"emolumento", fee},
                          {"valor", value}});
    };
    const QString passages = QStringLiteral("zqpassagemtemp");
    // Code 00026 with value 70 is accepted for this stallion; 00025 with 50 is refused.
    QTest::newRow("stallion's passage") << passages << passage("2.000003", "00026", 70) << true;
    QTest::newRow("stallion's passage at a mare's fee") << passages << passage("2.000003", "00025", 50) << false;

    // Births: 00051 on time (100 for a member), 00039 two months late (not in the fee table:
    // free, as the form prices it).
    const auto birth = [](const QDateTime &bornOn, const char *fee, double value) {
        return entryWith({{"haras_lanc", "H00001"},
                          {"inscr_mae", "1.000001"},
                          {"data_nasc", bornOn},
                          {"emolumento", fee},
                          {"valor", value}});
    };
    const QString births = QStringLiteral("zqpadreacaotemp");
    // 100 is the member value of code 00051 that the test adds to zqtabemol2.
    QTest::newRow("birth on time") << births << birth(day(2013, 1, 10), "00051", 100) << true;
    QTest::newRow("birth on time for 0,01") << births << birth(day(2013, 1, 10), "00051", 0.01) << false;
    QTest::newRow("late birth") << births << birth(day(2012, 10, 10), "00039", 0) << true;
    QTest::newRow("late birth under the on-time code") << births << birth(day(2012, 10, 10), "00051", 100) << false;
    // Born well before the late window, so no code applies and the entry is refused even at the
    // on-time price.
    QTest::newRow("birth out of term") << births << birth(day(2012, 6, 1), "00051", 100) << false;
    // Dated after the server's day, so it is refused.
    QTest::newRow("birth after the server's day") << births << birth(day(2013, 2, 16), "00051", 100) << false;
}

void TstRecordIntegrity::aSavedEntryOwesWhatTheFeeTableSays()
{
    QFETCH(QString, table);
    QFETCH(QVariantMap, entry);
    QFETCH(bool, accepted);
    RegistryFixture registry;
    ZAV_REQUIRE_REGISTRY(registry);
    seed(registry);
    // Fee row for the birth code 00051, member value 100 and non-member 200, which the birth rows
    // are priced against.
    registry.insert("zqtabemol2", {{"codemo", "00051"}, {"vsocint", 100}, {"vnsocint", 200}});
    auto connection = logIn(registry);
    QVERIFY(connection);
    // Inserts under the open-entries statement of the row's own table and farm.
    const QString farmEntries = QStringLiteral("select * from %1 where haras_lanc='%2' and data_fechamento is null")
                                    .arg(table, entry.value("haras_lanc").toString());
    QString refusal;
    // Keeps the server's message, so an unexpected result prints why, and refused rows can be
    // checked for the text they must contain.
    try {
        applyRaw(connection.get(), farmEntries, QStringLiteral("insert"), {}, entry);
    } catch (const std::exception &e) {
        refusal = QString::fromUtf8(e.what());
    }
    QVERIFY2(refusal.isEmpty() == accepted, qPrintable(refusal));
    // Accepted rows must exist afterwards and refused ones must leave no row numbered 10.
    QCOMPARE(registry.count(QStringLiteral("select * from %1 where incremento=10").arg(table)), accepted ? 1 : 0);
    if (!accepted)
        QVERIFY2(refusal.contains(QStringLiteral("nada foi gravado")), qPrintable(refusal));
    // Only this row also checks that the message names the fee it expected.
    if (QByteArray(QTest::currentDataTag()) == "covering for 0,01")
        QVERIFY2(refusal.contains(QStringLiteral("emolumento 00012, de R$ 30,00")), qPrintable(refusal));
}

void TstRecordIntegrity::anEditedEntryIsPricedAgainButNotItsPaymentMark()
{
    RegistryFixture registry;
    ZAV_REQUIRE_REGISTRY(registry);
    seed(registry);
    auto connection = logIn(registry);
    QVERIFY(connection);
    // Covering 3 was saved in an earlier window, under 00042 for 40: edited today it is priced
    // again; marked for payment today it keeps that price.
    const QVariantMap key{{"haras_lanc", "H00001"}, {"incremento", 3}};
    // Every change is an update of entry 3 sent under kFarmEntries.
    const auto update = [&](const QVariantMap &values) {
        applyRaw(connection.get(), kFarmEntries, QStringLiteral("update"), key, values);
    };
    // Both edits are refused: repricing covering 3 today cannot match its old code and value. The
    // count below shows the row kept its fee, value and place.
    QVERIFY(refused([&] { update({{"loc_cob", "OUTRO HARAS"}}); }));
    QVERIFY(refused([&] { update({{"valor", 0.01}}); }));
    QCOMPARE(registry.count("select * from lan_cob_temp where incremento=3 and emolumento='00042' and valor=40 and "
                            "loc_cob='HARAS'"),
             1);
    // Adding only the payment reference is accepted and leaves the old code and value in place.
    update({{"documento_cobranca", "PAG-3"}});
    QCOMPARE(registry.count("select * from lan_cob_temp where incremento=3 and documento_cobranca='PAG-3' and "
                            "emolumento='00042' and valor=40"),
             1);
}

void TstRecordIntegrity::randomPaymentsLeaveTheRecordAsAnHonestOneWould()
{
    RegistryFixture registry;
    ZAV_REQUIRE_REGISTRY(registry);
    seed(registry);
    const QString before = record(registry);
    auto connection = logIn(registry);
    QVERIFY(connection);
    // One honest payment records the state that any committed round must reproduce exactly.
    payCovering(connection.get());
    const QString honest = record(registry);
    // Undoes the payment straight in the fixture, without the server: it removes the final row and
    // reopens entry 1. It then checks the state matches the one before; this check holds only
    // because record() leaves out final row numbers.
    const auto undoPayment = [&] {
        registry.exec("delete from lan_cob2 where inscr_mae='1.000001'");
        registry.exec("update lan_cob_temp set data_fechamento=null, protocolo_push=null where incremento=1");
        QCOMPARE(record(registry), before);
    };
    undoPayment();

    // Candidate overrides for the final row. A few repeat the honest value, such as valor 40.0, so
    // some rounds bend nothing and must commit as honest.
    const QList<std::pair<const char *, QVariant>> finalValues{{"inscr_mae", "1.000004"},
                                                               {"inscr_mae", "1.000002"},
                                                               {"data_cober", day(2012, 10, 6)},
                                                               {"valor", 0.0},
                                                               {"valor", 39.99},
                                                               {"cod_haras", "H00002"},
                                                               {"cod_haras", "H00009"},
                                                               {"cod_usu", "000301"},
                                                               {"emolumento", "00012"},
                                                               {"senha", "OUTRA"},
                                                               {"novo", "S"},
                                                               {"base_dbf", "X"},
                                                               {"inscr_pai", "2.000002"},
                                                               {"dt_lanc", day(2013, 2, 16)},
                                                               {"valor", 40.0}};
    // Candidate overrides for the entry while it is closed, including a null payment reference.
    const QList<std::pair<const char *, QVariant>> entryValues{
        {"documento_cobranca", "OUTRO"}, {"documento_cobranca", QVariant()}, {"valor", 0.0},
        {"cod_usu", "000301"},           {"haras_lanc", "H00002"},           {"inscr_mae", "1.000004"}};
    // Extra steps: a second key row, closing unpaid entry 3, reopening closed entry 2, making
    // final row 1 free, and a key row for B's mare.
    const QList<std::function<void(SocketConnection *)>> extras{
        [](SocketConnection *c) { dataSet(c, "dasepr_age04", kKeyInsert.arg(QStringLiteral("1.000001")))->execute(); },
        [](SocketConnection *c) {
            applyRaw(c, kFarmEntries, QStringLiteral("update"), {{"haras_lanc", "H00001"}, {"incremento", 3}},
                     {{"data_fechamento", day(2013, 2, 15)}});
        },
        [](SocketConnection *c) {
            applyRaw(c, kFarmEntries, QStringLiteral("update"), {{"haras_lanc", "H00001"}, {"incremento", 2}},
                     {{"data_fechamento", QVariant()}});
        },
        [](SocketConnection *c) {
            applyRaw(c, kReread.arg(QStringLiteral("1.000002")), QStringLiteral("update"), {{"incremento", 1}},
                     {{"valor", 0.0}});
        },
        [](SocketConnection *c) { dataSet(c, "dasepr_age04", kKeyInsert.arg(QStringLiteral("1.000004")))->execute(); },
    };

    // A fixed seed, so each run tries the same 200 rounds and a failing round can be repeated.
    QRandomGenerator random(20261213);
    int committed = 0, refusedCount = 0;
    for (int round = 0; round < 200; ++round) {
        Bend bend;
        QList<std::pair<const char *, QVariant>> toFinal, toEntry;
        // bounded(3) gives 0 to 2 final row overrides and bounded(2) gives 0 or 1 entry override;
        // picks may repeat.
        for (int i = int(random.bounded(3)); i > 0; --i)
            toFinal << finalValues.at(random.bounded(int(finalValues.size())));
        for (int i = int(random.bounded(2)); i > 0; --i)
            toEntry << entryValues.at(random.bounded(int(entryValues.size())));
        // The override lists are captured by value, so each round's Bend holds its own copy.
        bend.finalRow = [toFinal](ClientDataSet &f) {
            for (const auto &[column, value] : toFinal)
                set(f, column, value);
        };
        bend.entry = [toEntry](ClientDataSet &e) {
            for (const auto &[column, value] : toEntry)
                set(e, column, value);
        };
        // The entry is left open in about one round in eight, and an extra step is added in about
        // one in four.
        bend.closeEntry = random.bounded(8) != 0;
        if (random.bounded(4) == 0)
            bend.more = extras.at(random.bounded(int(extras.size())));
        const bool wasRefused = refused([&] { payCovering(connection.get(), bend); });
        const QString after = record(registry);
        // A refused round must leave the record as seeded; a committed one must equal the honest
        // payment and is undone before the next round.
        if (wasRefused) {
            ++refusedCount;
            QVERIFY2(after == before, qPrintable(QStringLiteral("round %1 refused but changed the record").arg(round)));
        } else {
            ++committed;
            QVERIFY2(after == honest,
                     qPrintable(QStringLiteral("round %1 committed what no honest payment does").arg(round)));
            undoPayment();
        }
    }
    qInfo("%d bent payments refused, %d committed as honest ones", refusedCount, committed);
    // Requires at least one refusal, so the generated rounds reached the server's checks; no
    // minimum is set for committed rounds.
    QVERIFY(refusedCount > 0);
}

QTEST_MAIN(TstRecordIntegrity)
#include "tst_recordintegrity.moc"
