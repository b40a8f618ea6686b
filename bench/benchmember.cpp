/*
 * Acts as one member against the application server over its own SocketConnection, sending the
 * queries and saves the member forms send. logIn opens the connection, runs the login query and
 * keeps it for replay, then loads the farms. It then calls chooseFarm, which sets the price flag,
 * the farm's animals, and the mare, sire and covering date that saveBirth and saveCovering use, so
 * those saves need a prior logIn. Reads go through open, which turns the wire's rows into maps
 * keyed by lowercase field name. Numbered saves go through saveNumbered, which takes the farm's
 * next number and retries when a concurrent save got it first. fileDeathNotice inserts a notice
 * and completes it inside one remote transaction.
 */
#include "benchmember.h"

#include <QCborArray>
#include <QCborMap>
#include <QRandomGenerator>
#include <QThread>

#include <stdexcept>

#include "platform/remote/wire.h"
#include "session/birthterm.h"
#include "session/coveringseason.h"

namespace zav::bench {

namespace {

// The server object that every request of this connection is addressed to.
const QString kRegistryObject = QStringLiteral("srvzav_pagseguro.ReDaMoPagSeguro");
// The farm's next number is read again when another save of the farm took it.
constexpr int kNumberAttempts = 10;

// Wraps a value in single quotes and doubles any quote inside, so O'BRIEN becomes 'O''BRIEN'.
QString quoted(QString value)
{
    return QLatin1Char('\'') + value.replace(QLatin1Char('\''), QStringLiteral("''")) + QLatin1Char('\'');
}

// ISO date text, the form in which the statements compare DATA and DATA_COBER.
QString sqlDate(const QDate &date)
{
    return date.toString(QStringLiteral("yyyy-MM-dd"));
}

// A protocol code of capital letters and the digits 1 to 9.
QString protocolCode(int length)
{
    // 35 characters: 26 letters and 9 digits, with no zero. Each is drawn uniformly, so a
    // 5-character code has 35^5 = 52,521,875 possible values.
    static const QString characters = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZ123456789");
    QString code;
    for (int i = 0; i < length; ++i)
        code += characters.at(int(QRandomGenerator::global()->bounded(quint32(characters.size()))));
    return code;
}

QString text(const QVariantMap &row, const char *column)
{
    // A missing column reads as an empty string, and the padding of fixed-width columns is
    // trimmed.
    return row.value(QLatin1String(column)).toString().trimmed();
}

} // namespace

BenchMember::BenchMember(quint16 port, MemberLogin login, int timeoutMs) : m_login(std::move(login))
{
    // The connection is only configured here; nothing is sent until logIn opens it.
    m_connection.setServerName(kRegistryObject);
    m_connection.setAddress(QStringLiteral("127.0.0.1"));
    m_connection.setPort(port);
    m_connection.setTimeoutMs(timeoutMs);
    // The server's fresh session of a connection opened again knows no one: log in again.
    m_connection.setReopenedHook([this] {
        // Before the first successful logIn the statement is empty, so a reopened connection sends
        // nothing.
        if (!m_loginStatement.isEmpty())
            m_connection.query(wire::op::Open, QStringLiteral("daseprdin1"), m_loginStatement);
    });
}

QList<QVariantMap> BenchMember::open(const QString &provider, const QString &sql)
{
    wire::Rows rows;
    QList<wire::FieldDef> fields;
    // Rows and field definitions come back in parallel: column i of every row belongs to field i.
    m_connection.query(wire::op::Open, provider, sql, &rows, &fields);
    QList<QVariantMap> maps;
    maps.reserve(rows.size());
    for (const QList<QVariant> &row : rows) {
        QVariantMap map;
        // Keys are lowercased so lookups work whatever case the server reports. A row whose length
        // differs from the field list keeps only the columns both have.
        for (qsizetype i = 0; i < fields.size() && i < row.size(); ++i)
            map.insert(fields.at(i).name.toLower(), row.at(i));
        maps << map;
    }
    return maps;
}

void BenchMember::logIn()
{
    m_connection.open();
    // The statement is kept only after it has returned exactly one row, so a failed login leaves
    // nothing for the reopen hook to replay.
    const QString statement = QStringLiteral("select cod_net,nom_net,sen_net,asin_net from socios_net where cod_net=") +
                              quoted(m_login.code) + QStringLiteral(" and sen_net=") + quoted(m_login.password);
    const QList<QVariantMap> member = open(QStringLiteral("daseprdin1"), statement);
    // Zero rows (wrong code or password) and several rows both throw.
    if (member.size() != 1)
        throw std::runtime_error(QStringLiteral("Usuário ou Senha Invalida (%1)").arg(m_login.code).toStdString());
    m_loginStatement = statement;
    m_name = text(member.first(), "nom_net");
    m_farms.clear();
    for (const QVariantMap &farm :
         open(QStringLiteral("daseprdin1"),
              QStringLiteral("select * from haras_net where cod_net=") + quoted(m_login.code)))
        m_farms << text(farm, "cod_haras");
    // farm() returns the first of these, so every later step works on the member's first farm. A
    // member with no farm stops here.
    if (m_farms.isEmpty())
        throw std::runtime_error(QStringLiteral("member %1 has no farm").arg(m_login.code).toStdString());
    chooseFarm();
}

void BenchMember::chooseFarm()
{
    // Whether the farm pays the member price: one of its association members in good standing.
    m_paysMemberPrice = false;
    // A single associate who is not in default is enough. With no associates at all, the farm pays
    // the non-member price.
    for (const QVariantMap &associate : open(
             QStringLiteral("daseprdin3"), QStringLiteral("select s.inadimplente from socios_haras h join sociostrevux "
                                                          "s on s.cod_soc = h.cod_soc where h.cod_haras=") +
                                               quoted(farm())))
        if (!associate.value(QStringLiteral("inadimplente")).toBool())
            m_paysMemberPrice = true;

    m_farmAnimals.clear();
    for (const QVariantMap &animal :
         open(QStringLiteral("daseprdin1"), QStringLiteral("select nome,inscr_ani,sexo,dt_nasc from zqanimal where "
                                                           "inscr_pro=") +
                                                quoted(farm()) + QStringLiteral(" order by nome")))
        m_farmAnimals << text(animal, "inscr_ani");
    // The list is returned by farmAnimals and is also the last fallback for the mare below.
    if (m_farmAnimals.isEmpty())
        throw std::runtime_error(QStringLiteral("farm %1 has no animals").arg(farm()).toStdString());

    // The birth form's mares, and the first of them with a covering whose foal is not on record.
    const QList<QVariantMap> mares =
        open(QStringLiteral("daseprdin1"),
             QStringLiteral("select nome,inscr_ani,sexo,dt_nasc from zqanimal where inscr_pro=") + quoted(farm()) +
                 QStringLiteral(" and substring(sexo,1,1)='F' and (dt_morte is null) and (dt_reprod is not null) and "
                                "(dt_afast is null) order by nome"));
    m_mare.clear();
    // Mares are tried in name order. The first that has a covering not yet turned into a foal
    // becomes the mare, and its earliest such covering gives the sire, the twin flag and the date.
    for (const QVariantMap &mare : mares) {
        const QList<QVariantMap> coverings = open(
            QStringLiteral("daseprdin2"),
            QStringLiteral("select a.inscr_mae,a.inscr_pai,a.data_cober,a.resultado,a.nom_aprov,a.gemeo,b.nome "
                           "from zqpadrea a, zqanimal b where (a.inscr_pai = b.inscr_ani) and (a.inscr_mae = ") +
                quoted(text(mare, "inscr_ani")) + QStringLiteral(" and a.resultado<>'PRODUTO') order by a.data_cober"));
        if (coverings.isEmpty())
            continue;
        const QVariantMap &covering = coverings.first();
        m_mare = text(mare, "inscr_ani");
        m_mareName = text(mare, "nome");
        m_sire = text(covering, "inscr_pai");
        m_sireName = text(covering, "nome");
        m_twin = text(covering, "gemeo");
        m_coveringDate = covering.value(QStringLiteral("data_cober")).toDateTime();
        break;
    }
    if (!m_mare.isEmpty())
        return;
    // No covering on record for the farm's mares (the demo's small farms): a birth of its first
    // mare, or of its first animal, by a stallion of the registry, as a member files one whose
    // covering was never communicated.
    const QString mare = mares.isEmpty() ? m_farmAnimals.first() : text(mares.first(), "inscr_ani");
    // Without a suitable covering, the sire is the animal's recorded sire, left without a name,
    // and the covering date is a fixed one.
    const QList<QVariantMap> animal =
        open(QStringLiteral("daseprdin1"), QStringLiteral("select * from zqanimal where inscr_ani=") + quoted(mare));
    if (animal.isEmpty())
        throw std::runtime_error(QStringLiteral("no animal %1").arg(mare).toStdString());
    m_mare = mare;
    m_mareName = text(animal.first(), "nome");
    m_sire = text(animal.first(), "inscr_pai");
    m_sireName.clear();
    m_twin.clear();
    m_coveringDate = QDateTime(QDate(2011, 11, 1), QTime(0, 0));
}

void BenchMember::readAnimal(const QString &registration)
{
    // Exactly one row is expected; none or several throw.
    if (open(QStringLiteral("daseprdin1"),
             QStringLiteral("select * from zqanimal where inscr_ani=") + quoted(registration))
            .size() != 1)
        throw std::runtime_error(QStringLiteral("no animal %1").arg(registration).toStdString());
}

void BenchMember::readFarmAnimals()
{
    // Only living animals still on the farm, ordered by name, as the notice's list shows them.
    open(QStringLiteral("daseprdin1"), QStringLiteral("select nome,inscr_ani,sexo,dt_nasc from zqanimal where "
                                                      "inscr_pro=") +
                                           quoted(farm()) +
                                           QStringLiteral(" and (dt_morte is null) and (dt_afast is null) order by "
                                                          "nome"));
}

QDateTime BenchMember::serverTime()
{
    // The date comes from the server by a named call, so filing dates and prices do not depend on
    // the bench machine's clock.
    return m_connection.appServerCall(QStringLiteral("pega_data")).toDateTime();
}

double BenchMember::fee(const QString &feeCode)
{
    // The whole fee table, as the forms read it.
    for (const QVariantMap &row : open(QStringLiteral("daseprdin3"), QStringLiteral("select * from zqtabemol2")))
        if (text(row, "codemo") == feeCode)
            return row.value(m_paysMemberPrice ? QStringLiteral("vsocint") : QStringLiteral("vnsocint")).toDouble();
    return 0;
}

qint64 BenchMember::saveNumbered(const QString &provider, const QString &applySql, const QString &numberSql,
                                 QCborMap values)
{
    // The next number is the farm's current maximum plus 1: a maximum of 41 gives 42, and an empty
    // result gives 1. A unique violation means another save took that number between the read and
    // the apply, so the number is read again after a pause. Any other error, and the tenth
    // violation, propagates.
    for (int attempt = 1;; ++attempt) {
        const QList<QVariantMap> highest = open(QStringLiteral("dasepr_age02"), numberSql + quoted(farm()));
        const qint64 next = (highest.isEmpty() ? 0 : highest.first().value(QStringLiteral("codigo")).toLongLong()) + 1;
        // values is a by-value parameter, so each attempt overwrites incremento in this copy only.
        values[QLatin1String("incremento")] = next;
        try {
            // A single insert is applied with no errors allowed. The reply's error count is also
            // checked, because a nonzero count is a failure even without an exception.
            const QCborMap answer = m_connection.request(QCborMap{
                {QLatin1String("op"), wire::op::Apply},
                {QLatin1String("provider"), provider},
                {QLatin1String("sql"), applySql},
                {QLatin1String("changes"), QCborArray{QCborMap{{QLatin1String("kind"), QStringLiteral("insert")},
                                                               {QLatin1String("values"), values}}}},
                {QLatin1String("maxErrors"), 0}});
            if (answer.value(QLatin1String("errorCount")).toInteger() != 0)
                throw std::runtime_error("the apply reported errors");
            return next;
        } catch (const RemoteError &e) {
            if (e.code() != wire::code::UniqueViolation || attempt == kNumberAttempts)
                throw;
            // bounded(5, 25) gives 5 to 24 ms, times the attempt number; on attempt 3 the pause is
            // 15 to 72 ms.
            QThread::msleep(QRandomGenerator::global()->bounded(5u, 25u) * unsigned(attempt));
        }
    }
}

qint64 BenchMember::saveBirth(const QByteArray &picture)
{
    // Dated and priced by the server's clock, as the form saves it; born last month.
    const QDateTime filedAt = serverTime();
    const QDate born = filedAt.date().addMonths(-1);
    // The fee code is worked out by birthTerm from the foal's birth date and the filing date.
    const QString feeCode = birthTerm::feeCode(born, filedAt.date());
    // The farm fills all three farm columns, the mare's registration fills both inscr_ani and
    // inscr_mae, and nome1 gets a random 8-character suffix so repeated runs save distinct names.
    QCborMap values{{QLatin1String("haras_lanc"), farm()},
                    {QLatin1String("cod_haras"), farm()},
                    {QLatin1String("inscr_c_na"), farm()},
                    {QLatin1String("inscr_ani"), m_mare},
                    {QLatin1String("inscr_mae"), m_mare},
                    {QLatin1String("nom_mae"), m_mareName},
                    {QLatin1String("inscr_pai"), m_sire},
                    {QLatin1String("nom_pai"), m_sireName},
                    {QLatin1String("data_cober"), wire::toCbor(m_coveringDate)},
                    {QLatin1String("gemeo"), m_twin},
                    {QLatin1String("data_nasc"), wire::toCbor(born)},
                    {QLatin1String("sexo"), QStringLiteral("MACHO")},
                    {QLatin1String("pelagem"), QStringLiteral("CASTANHA")},
                    {QLatin1String("loc_nasc"), QStringLiteral("HARAS")},
                    {QLatin1String("mun_nasc"), QStringLiteral("BAGE")},
                    {QLatin1String("est_nasc"), QStringLiteral("RS")},
                    {QLatin1String("nome1"), QStringLiteral("BENCH %1").arg(protocolCode(8))},
                    {QLatin1String("dt_lanc"), wire::toCbor(filedAt)},
                    {QLatin1String("dt_protcnp"), wire::toCbor(filedAt)},
                    {QLatin1String("cod_usu"), m_login.code},
                    {QLatin1String("nom_usu"), m_name},
                    {QLatin1String("valor"), fee(feeCode)},
                    {QLatin1String("emolumento"), feeCode},
                    {QLatin1String("senha"), protocolCode(5)},
                    {QLatin1String("novo"), QStringLiteral("N")},
                    {QLatin1String("push"), QStringLiteral("N")},
                    {QLatin1String("antigo"), QStringLiteral("N")},
                    {QLatin1String("resenha2"), picture}};
    // The apply statement selects the farm's still-open temporary births; the number is the farm's
    // highest INCREMENTO in the same table.
    return saveNumbered(QStringLiteral("dasepr_age03"),
                        QStringLiteral("select * from ZQPADREACAOtemp where haras_lanc=") + quoted(farm()) +
                            QStringLiteral(" and data_fechamento is null"),
                        QStringLiteral("SELECT MAX(INCREMENTO) AS CODIGO FROM zqpadreacaotemp WHERE HARAS_LANC="),
                        values);
}

qint64 BenchMember::saveCovering(const QDate &coveringDate)
{
    // A covering already on record is not filed twice; then the season's fee, as the form does.
    open(QStringLiteral("dasepr_age01"), QStringLiteral("select INCREMENTO from LAN_COB2 where INSCR_MAE=") +
                                             quoted(m_mare) + QStringLiteral(" AND DATA_COBER=") +
                                             quoted(sqlDate(coveringDate)));
    const QDateTime filedAt = serverTime();
    // The covering's fee code depends only on the filing date.
    const QString feeCode = coveringSeason::feeCodeFiledOn(filedAt.date());
    QCborMap values{{QLatin1String("haras_lanc"), farm()},
                    {QLatin1String("cod_haras"), farm()},
                    {QLatin1String("inscr_mae"), m_mare},
                    {QLatin1String("nom_mae"), m_mareName},
                    {QLatin1String("inscr_pai"), m_sire},
                    {QLatin1String("nom_pai"), m_sireName},
                    {QLatin1String("data_cober"), wire::toCbor(coveringDate)},
                    {QLatin1String("resultado"), QStringLiteral("CHEIA")},
                    {QLatin1String("loc_cob"), QStringLiteral("HARAS")},
                    {QLatin1String("est_cob"), QStringLiteral("RS")},
                    {QLatin1String("dt_lanc"), wire::toCbor(filedAt)},
                    {QLatin1String("dt_protmap"), wire::toCbor(filedAt)},
                    {QLatin1String("cod_usu"), m_login.code},
                    {QLatin1String("nom_usu"), m_name},
                    {QLatin1String("valor"), fee(feeCode)},
                    {QLatin1String("emolumento"), feeCode},
                    {QLatin1String("senha"), protocolCode(5)},
                    {QLatin1String("novo"), QStringLiteral("N")},
                    {QLatin1String("push"), QStringLiteral("N")},
                    {QLatin1String("antigo"), QStringLiteral("N")}};
    // The apply statement "where 0=1" selects no rows: the insert needs the table's columns, not
    // its current contents.
    return saveNumbered(QStringLiteral("dasepr_age03"), QStringLiteral("select * from lan_cob_temp where 0=1"),
                        QStringLiteral("SELECT MAX(INCREMENTO) AS CODIGO FROM lan_cob_temp WHERE HARAS_LANC="), values);
}

void BenchMember::fileDeathNotice(const QString &animal, const QDate &effectiveFrom)
{
    const QDateTime filedAt = serverTime();
    const QString date = quoted(sqlDate(effectiveFrom));
    // The insert, the read-back and the completion share this transaction; commit is reached only
    // when all three have succeeded.
    RemoteTransaction transaction(&m_connection);
    m_connection.query(wire::op::Execute, QStringLiteral("dasepr_age02"),
                       QStringLiteral("INSERT INTO ZQCOMUNICADO3 (INSCR_ANI,DATA) VALUES (") + quoted(animal) +
                           QLatin1Char(',') + date + QLatin1Char(')'));
    // The statement matches the animal, the date and a farm not yet set. The completion below sets
    // the farm, so a completed notice no longer matches.
    const QString readBack = QStringLiteral("select * from ZQCOMUNICADO3 where INSCR_ANI=") + quoted(animal) +
                             QStringLiteral(" AND DATA=") + date + QStringLiteral(" AND COD_HARAS IS NULL");
    const QList<QVariantMap> rows = open(QStringLiteral("dasepr_age01"), readBack);
    if (rows.isEmpty())
        throw std::runtime_error("the notice just inserted is not read back");
    // Every notice is completed in the transaction that inserts it: the one not yet complete
    // is this one.
    const QVariantMap &inserted = rows.last();
    // The row's current values, converted field by field to CBOR, are sent as the update's
    // original.
    QCborMap original;
    for (auto it = inserted.begin(); it != inserted.end(); ++it)
        original[it.key()] = wire::toCbor(it.value());
    const QCborMap values{{QLatin1String("dt_lanc"), wire::toCbor(filedAt)},
                          {QLatin1String("cod_usu"), m_login.code},
                          {QLatin1String("nom_usu"), m_name},
                          {QLatin1String("valor"), 0.0},
                          {QLatin1String("cod_haras"), farm()},
                          {QLatin1String("comu"), QStringLiteral("morto")},
                          {QLatin1String("push"), QStringLiteral("N")},
                          {QLatin1String("novo"), QStringLiteral("N")},
                          {QLatin1String("antigo"), QStringLiteral("N")},
                          {QLatin1String("senha"), protocolCode(5)}};
    // The update goes through the same read-back statement and sets the filer, the farm, a zero
    // value and the kind "morto".
    const QCborMap answer = m_connection.request(
        QCborMap{{QLatin1String("op"), wire::op::Apply},
                 {QLatin1String("provider"), QStringLiteral("dasepr_age01")},
                 {QLatin1String("sql"), readBack},
                 {QLatin1String("changes"), QCborArray{QCborMap{{QLatin1String("kind"), QStringLiteral("update")},
                                                                {QLatin1String("original"), original},
                                                                {QLatin1String("values"), values}}}},
                 {QLatin1String("maxErrors"), 0}});
    if (answer.value(QLatin1String("errorCount")).toInteger() != 0)
        throw std::runtime_error("the notice's completion reported errors");
    transaction.commit();
}

QByteArray markingsPicture(int bytes)
{
    // A JPEG's start-of-image and JFIF marker, then filler that does not compress away.
    QByteArray picture = QByteArray::fromHex("ffd8ffe000104a46494600010100000100010000");
    QRandomGenerator random(20130215);
    while (picture.size() < bytes - 2)
        picture.append(char(random.bounded(256)));
    picture.append(QByteArray::fromHex("ffd9"));
    return picture;
}

} // namespace zav::bench
