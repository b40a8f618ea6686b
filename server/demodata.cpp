// The demo registry that `zav_appserver --demo-data [--size N]` loads into an empty schema.
// Deterministic: a fixed-seed generator, so the same size always gives the same rows on
// SQLite and PostgreSQL. The registry's "today" is mid-February 2013 (the tests pin the clock
// at 2013-02-15): coverings are of the 2012 season, statements run to 2013-02-14.
//
// Demo logins (member code / password / signature word):
//   000101 / CAVALO / FERRADURA  ANTONIO CARLOS DE OLIVEIRA, the main demo member, with three farms:
//                                000501 HARAS SANTA MARIA, 000502 STUD BOA VISTA,
//                                000503 HARAS TRES CORACOES (all at member prices)
//   000102 / POTRO  / CABRESTO   MARIA HELENA FERREIRA, a member without any farm
//   000103 / EGUA   / ESTRIBO    JOSE ROBERTO MACHADO   the two members sharing one farm,
//   000104 / GALOPE / SELA       LUCIA MARTINS MACHADO  000504 HARAS SAO JORGE
//   000105 / TROTE  / ESPORA     PAULO CESAR RIBEIRO, farm 000505 HARAS RIO CLARO, whose only
//                                association member is in default: it pays non-member prices
//   001001, 001002, ... / HARAS / PLANTEL   the other breeders, one farm each (006001, 006002, ...)
// Twin coverings (gemeo "1"/"2"): one CHEIA mare of 000501 and one PRODUTO mare of 000504.

#include "demodata.h"

#include <QDate>
#include <QHash>
#include <QSet>
#include <QSqlQuery>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <stdexcept>
#include <vector>

namespace zav::server {

using wire::FieldType;

namespace {

// ---------------------------------------------------------------------------------------------
// Deterministic generator (splitmix64).

class Rng
{
public:
    // The generator's whole output follows from the seed alone. It uses only unsigned 64-bit
    // arithmetic, which wraps the same way everywhere, so SQLite and PostgreSQL loads of one size
    // see identical draws.
    explicit Rng(quint64 seed) : m_state(seed) {}

    // Each call advances the state by a fixed odd increment and scrambles a copy with two
    // xor-shift-multiply rounds and a final xor-shift. Consecutive states therefore give unrelated
    // outputs, while the state itself only counts upward.
    quint64 next()
    {
        quint64 z = (m_state += 0x9E3779B97F4A7C15ULL);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        return z ^ (z >> 31);
    }
    // Reduces a 64-bit draw modulo n, giving 0 to n-1; below(3) yields 0, 1 or 2. For n of 0 or 1
    // it returns 0 without drawing. How many draws a step uses can therefore depend on a list's
    // size, and resizing any table shifts every later value.
    int below(int n) { return n <= 1 ? 0 : int(next() % quint64(n)); }
    // Inclusive on both ends: range(7, 11) is 7 + below(5), so one of 7 to 11. When hi is below
    // lo, below() sees n <= 0 and the result is lo.
    int range(int lo, int hi) { return lo + below(hi - lo + 1); } // inclusive
    // Shifting right by 11 keeps the top 53 bits, which a double holds exactly. Scaling them gives
    // a value in [0, 1), so chance(0.3) is true for about three draws in ten. chance(0) is never
    // true and chance(1) always is.
    bool chance(double p) { return double(next() >> 11) * (1.0 / 9007199254740992.0) < p; }
    // The list must not be empty: below(0) yields 0, and at(0) on an empty list is out of range.
    template <typename T> const T &pick(const QList<T> &list) { return list.at(below(int(list.size()))); }
    // Both bounds are included, so a span of 10 days gives one of 11 dates. A hi not after lo
    // returns lo without drawing. An invalid bound makes daysTo return 0, which also returns lo.
    QDate dateBetween(const QDate &lo, const QDate &hi)
    {
        const qint64 span = lo.daysTo(hi);
        return span <= 0 ? lo : lo.addDays(below(int(span) + 1));
    }

private:
    quint64 m_state;
};

double cents(double v)
{
    return std::round(v * 100.0) / 100.0;
}
// Pads with zeros on the left: pad(7, 4) gives "0007". A value with more digits than the width is
// kept whole, so pad(12345, 4) gives "12345".
QString pad(int value, int width)
{
    return QStringLiteral("%1").arg(value, width, 10, QLatin1Char('0'));
}
// An invalid date becomes a null QVariant, so the column is stored as NULL rather than as an
// invalid date.
QVariant dateValue(const QDate &d)
{
    return d.isValid() ? QVariant(d) : QVariant();
}
// An invalid date counts as absent, and only two valid dates are compared. QDate::addDays on an
// invalid date stays invalid, so callers can pass something like h.reprod.addDays(30) for a horse
// that never reproduced and have it ignored.
QDate minDate(const QDate &a, const QDate &b)
{
    return !a.isValid() ? b : (!b.isValid() ? a : std::min(a, b));
}
// Same rule as minDate, returning the later of two valid dates.
QDate maxDate(const QDate &a, const QDate &b)
{
    return !a.isValid() ? b : (!b.isValid() ? a : std::max(a, b));
}

const QDate kLastEvent(2012, 12, 31); // deaths, removals and passages happen up to here
const QDate kLastEntry(2013, 2, 14);  // statements are booked up to here
// Written as the sire, dam or maternal grand-sire of a horse that has none. Registration numbers
// start above 100000, so the smallest real one is "0.100001" and none can equal this value.
const QString kNoParent = QStringLiteral("0.000000");

// ---------------------------------------------------------------------------------------------
// One prepared INSERT reused for every row of a table; values bound through the driver.

class Inserter
{
public:
    // Builds the column list once from the schema's table definition. Identity columns are left
    // out so the database numbers them. Every other column gets a positional placeholder, and
    // m_index maps its name to that position. Unknown tables and views are refused because rows
    // can only go into real tables.
    Inserter(QSqlDatabase &db, const DbDriver &driver, const QString &table) : m_driver(driver), m_query(db)
    {
        m_table = findTable(table);
        if (!m_table || m_table->isView())
            throw std::runtime_error("demo data: unknown table " + table.toStdString());
        QStringList names, marks;
        for (const ColumnDef &c : m_table->columns) {
            if (c.identity)
                continue;
            // The index is recorded before the append, so it equals the column's placeholder
            // position and its slot in m_values.
            m_index.insert(c.name, int(m_columns.size()));
            m_columns.append(&c);
            names << c.name;
            marks << QStringLiteral("?");
        }
        m_values.resize(m_columns.size());
        m_query.setForwardOnly(true);
        const QString sql = QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                                .arg(m_table->name, names.join(QLatin1Char(',')), marks.join(QLatin1Char(',')));
        // Preparing in the constructor means a mismatch between this code and the schema fails on
        // the first get() for the table, before any of its rows is sent.
        if (!m_query.prepare(sql))
            throw std::runtime_error(("demo data: " + sql + ": " + m_query.lastError().text()).toStdString());
    }

    // Stores the value for the named column of the next row and returns the inserter, so calls
    // chain. A name the table lacks, or an identity column, throws at once, so a misspelt column
    // cannot be silently dropped.
    Inserter &set(const char *column, const QVariant &value)
    {
        const int i = m_index.value(QLatin1String(column), -1);
        if (i < 0)
            throw std::runtime_error(
                QStringLiteral("demo data: no column %1.%2").arg(m_table->name, QLatin1String(column)).toStdString());
        m_values[i] = value;
        return *this;
    }

    // Checks the whole row before running it. A NOT NULL column left unset or set to null throws.
    // So does a string longer than its column's declared size, rather than relying on how each
    // backend would treat it. Values go through DbDriver::bindValue so each backend binds its own
    // representation.
    void exec()
    {
        for (int i = 0; i < m_columns.size(); ++i) {
            const ColumnDef &c = *m_columns.at(i);
            const QVariant &v = m_values.at(i);
            // Both an unset QVariant and a null one count as empty.
            const bool isNull = !v.isValid() || v.isNull();
            if (isNull && c.notNull)
                throw std::runtime_error(
                    QStringLiteral("demo data: %1.%2 left empty").arg(m_table->name, c.name).toStdString());
            // A size of 0 means no length limit is checked; only String columns are measured.
            if (!isNull && c.type == FieldType::String && c.size > 0 && v.toString().size() > c.size)
                throw std::runtime_error(QStringLiteral("demo data: '%1' too long for %2.%3")
                                             .arg(v.toString(), m_table->name, c.name)
                                             .toStdString());
            m_query.bindValue(i, m_driver.bindValue(v, c.type));
        }
        if (!m_query.exec())
            throw std::runtime_error(QStringLiteral("demo data: insert into %1: %2")
                                         .arg(m_table->name, m_query.lastError().text())
                                         .toStdString());
        // finish() releases the executed statement's result so the same prepared query can run
        // again for the next row.
        m_query.finish();
        // Resetting after each row makes any column not set for the next row go in as NULL instead
        // of repeating this row's value. Callers must therefore set every NOT NULL column on every
        // row.
        for (QVariant &v : m_values)
            v = QVariant();
    }

private:
    const DbDriver &m_driver;
    QSqlQuery m_query;
    const TableDef *m_table = nullptr;
    QList<const ColumnDef *> m_columns;
    QHash<QString, int> m_index;
    QList<QVariant> m_values;
};

// The inserters of one load. They outlive the transaction, so that after a failure their
// statements are released only once the ROLLBACK has run.
class Inserters
{
public:
    Inserters(QSqlDatabase &db, const DbDriver &driver) : m_db(db), m_driver(driver) {}

    // Finds the table's inserter by a linear scan, creating and preparing it on first use. Each
    // Inserter lives behind a unique_ptr, so its address survives vector growth, and references
    // returned earlier stay valid after later tables are added.
    Inserter &get(const char *table)
    {
        const QString name = QLatin1String(table);
        for (const auto &[tableName, inserter] : m_inserters)
            if (tableName == name)
                return *inserter;
        m_inserters.emplace_back(name, std::make_unique<Inserter>(m_db, m_driver, name));
        return *m_inserters.back().second;
    }
    // Destroys every inserter and with it its prepared query.
    void clear() { m_inserters.clear(); }

private:
    QSqlDatabase &m_db;
    const DbDriver &m_driver;
    std::vector<std::pair<QString, std::unique_ptr<Inserter>>> m_inserters;
};

// ---------------------------------------------------------------------------------------------
// Word tables.

// Plain syllables; the clusters only open a word, the last ones only follow another syllable.
const QStringList kSyllables = {
    QStringLiteral("BA"), QStringLiteral("BE"), QStringLiteral("BI"), QStringLiteral("BO"), QStringLiteral("CA"),
    QStringLiteral("CE"), QStringLiteral("CO"), QStringLiteral("DA"), QStringLiteral("DE"), QStringLiteral("DI"),
    QStringLiteral("DO"), QStringLiteral("FA"), QStringLiteral("FE"), QStringLiteral("GA"), QStringLiteral("GO"),
    QStringLiteral("JA"), QStringLiteral("JO"), QStringLiteral("LA"), QStringLiteral("LE"), QStringLiteral("LI"),
    QStringLiteral("LO"), QStringLiteral("LU"), QStringLiteral("MA"), QStringLiteral("ME"), QStringLiteral("MI"),
    QStringLiteral("MO"), QStringLiteral("NA"), QStringLiteral("NE"), QStringLiteral("NI"), QStringLiteral("NO"),
    QStringLiteral("PA"), QStringLiteral("PE"), QStringLiteral("PI"), QStringLiteral("RA"), QStringLiteral("RE"),
    QStringLiteral("RI"), QStringLiteral("RO"), QStringLiteral("RU"), QStringLiteral("SA"), QStringLiteral("SE"),
    QStringLiteral("SI"), QStringLiteral("SO"), QStringLiteral("TA"), QStringLiteral("TE"), QStringLiteral("TI"),
    QStringLiteral("TO"), QStringLiteral("VA"), QStringLiteral("VE"), QStringLiteral("VI"), QStringLiteral("ZA"),
    QStringLiteral("ZE")};
// Drawn, one time in five, only for a word's first syllable in word().
const QStringList kOpeningSyllables = {QStringLiteral("TRI"), QStringLiteral("BRA"), QStringLiteral("CRI"),
                                       QStringLiteral("GRA"), QStringLiteral("PRI"), QStringLiteral("FLO"),
                                       QStringLiteral("CLA"), QStringLiteral("AL"),  QStringLiteral("EL"),
                                       QStringLiteral("IS"),  QStringLiteral("AR"),  QStringLiteral("OR")};
// Drawn, about one time in eight, only for a word's second and later syllables.
const QStringList kInnerSyllables = {QStringLiteral("QUE"), QStringLiteral("NHO"), QStringLiteral("NHA"),
                                     QStringLiteral("LHA"), QStringLiteral("XA"),  QStringLiteral("RAN"),
                                     QStringLiteral("LIN"), QStringLiteral("TON")};
// Four of the ten entries are empty, so picking from this list leaves about 40% of words without a
// final consonant.
const QStringList kEndings = {QString(),           QString(),           QString(),           QString(),
                              QStringLiteral("R"), QStringLiteral("S"), QStringLiteral("N"), QStringLiteral("L"),
                              QStringLiteral("X"), QStringLiteral("Z")};
const QStringList kNeutralPrefixes = {QStringLiteral("BIG"),    QStringLiteral("GOLDEN"), QStringLiteral("SUPER"),
                                      QStringLiteral("GRAN"),   QStringLiteral("MY"),     QStringLiteral("SAINT"),
                                      QStringLiteral("LITTLE"), QStringLiteral("HIGH")};
const QStringList kMalePrefixes = {QStringLiteral("KING"),   QStringLiteral("SIR"),    QStringLiteral("DOM"),
                                   QStringLiteral("REI"),    QStringLiteral("PRINCE"), QStringLiteral("MISTER"),
                                   QStringLiteral("SENHOR"), QStringLiteral("CAPITAO")};
const QStringList kFemalePrefixes = {QStringLiteral("MISS"),   QStringLiteral("LADY"),  QStringLiteral("DONA"),
                                     QStringLiteral("BELA"),   QStringLiteral("QUEEN"), QStringLiteral("PRINCESA"),
                                     QStringLiteral("MADAME"), QStringLiteral("RAINHA")};
const QStringList kNameWords = {
    QStringLiteral("TROVAO"),  QStringLiteral("VENTO"),   QStringLiteral("FOGO"),     QStringLiteral("ESTRELA"),
    QStringLiteral("OURO"),    QStringLiteral("LUAR"),    QStringLiteral("SOL"),      QStringLiteral("RAIO"),
    QStringLiteral("CORISCO"), QStringLiteral("TUFAO"),   QStringLiteral("DIAMANTE"), QStringLiteral("ESPERANCA"),
    QStringLiteral("VITORIA"), QStringLiteral("GLORIA"),  QStringLiteral("MAGIA"),    QStringLiteral("DESTINO"),
    QStringLiteral("STORM"),   QStringLiteral("THUNDER"), QStringLiteral("SPIRIT"),   QStringLiteral("DREAM"),
    QStringLiteral("GOLD"),    QStringLiteral("FIRE"),    QStringLiteral("WIND"),     QStringLiteral("RIVER"),
    QStringLiteral("NIGHT"),   QStringLiteral("LUCK"),    QStringLiteral("SHADOW"),   QStringLiteral("DANCER"),
    QStringLiteral("FLASH"),   QStringLiteral("ROCKET"),  QStringLiteral("SAMBA"),    QStringLiteral("TANGO")};
// kNameWords.at(below(16)) therefore picks only from TROVAO to DESTINO, the Portuguese words that
// read naturally before DO, DA or DE.
const int kPortugueseNameWords = 16; // the first ones of kNameWords, for "ESTRELA DO ..." names
const QStringList kLinkWords = {QStringLiteral("DO"), QStringLiteral("DA"), QStringLiteral("DE")};
const QStringList kAdjectives = {
    QStringLiteral("WILD"),  QStringLiteral("SWEET"), QStringLiteral("BLUE"),  QStringLiteral("SILVER"),
    QStringLiteral("BLACK"), QStringLiteral("BRAVE"), QStringLiteral("HAPPY"), QStringLiteral("LUCKY"),
    QStringLiteral("ROYAL"), QStringLiteral("RED"),   QStringLiteral("SMART"), QStringLiteral("GRAND"),
    QStringLiteral("FAST"),  QStringLiteral("NOBLE"), QStringLiteral("PURE"),  QStringLiteral("DARK")};

// Unique horse names (max 25 characters) built from the tables above.
class NameMaker
{
public:
    enum class Sex { Female, Male, Unknown };

    explicit NameMaker(Rng &rng) : m_rng(rng) {}

    // Draws a pattern and builds a candidate until one is at most 25 characters long and was never
    // returned before. Every accepted name goes into m_used. Horse names and approved foal names
    // from one Registry share this maker, so none of them repeat. Rejected candidates still
    // consume draws.
    QString make(Sex sex)
    {
        for (;;) {
            QString name;
            const int pattern = m_rng.below(100);
            // Pattern shares out of 100: 0-29 a bare word with an ending, 30-47 prefix plus word,
            // 48-65 word plus name word, 66-81 a name word with a link word, 82-91 adjective plus
            // name word, and 92-99 two words.
            if (pattern < 30)
                name = word(2, 3) + m_rng.pick(kEndings);
            else if (pattern < 48)
                name = prefix(sex) + QLatin1Char(' ') + word(2, 3);
            else if (pattern < 66)
                name = word(2, 3) + QLatin1Char(' ') + m_rng.pick(kNameWords);
            else if (pattern < 82)
                name = kNameWords.at(m_rng.below(kPortugueseNameWords)) + QLatin1Char(' ') + m_rng.pick(kLinkWords) +
                       QLatin1Char(' ') + word(2, 3);
            else if (pattern < 92)
                name = m_rng.pick(kAdjectives) + QLatin1Char(' ') + m_rng.pick(kNameWords);
            else
                name = word(2, 3) + QLatin1Char(' ') + word(2, 2) + m_rng.pick(kEndings);
            if (name.size() <= 25 && !m_used.contains(name)) {
                m_used.insert(name);
                return name;
            }
        }
    }

private:
    // An unknown sex always gets a neutral prefix. Otherwise about 30% of names get a neutral
    // prefix and the rest one matching the sex.
    QString prefix(Sex sex)
    {
        if (sex == Sex::Unknown || m_rng.chance(0.3))
            return m_rng.pick(kNeutralPrefixes);
        return m_rng.pick(sex == Sex::Male ? kMalePrefixes : kFemalePrefixes);
    }

    // The syllable count comes from range(), so word(2, 2) always has two syllables. Two syllables
    // such as "TRI" and "NHA" make "TRINHA".
    QString word(int minSyllables, int maxSyllables)
    {
        const int n = m_rng.range(minSyllables, maxSyllables);
        QString w = m_rng.chance(0.2) ? m_rng.pick(kOpeningSyllables) : m_rng.pick(kSyllables);
        for (int i = 1; i < n; ++i)
            w += m_rng.chance(0.12) ? m_rng.pick(kInnerSyllables) : m_rng.pick(kSyllables);
        return w;
    }

    Rng &m_rng;
    QSet<QString> m_used;
};

const QStringList kPlaces = {
    QStringLiteral("SAO JOSE"),      QStringLiteral("BELA VISTA"),     QStringLiteral("SANTA RITA"),
    QStringLiteral("OURO FINO"),     QStringLiteral("PALMEIRAS"),      QStringLiteral("AGUA BRANCA"),
    QStringLiteral("CAMPO ALEGRE"),  QStringLiteral("SANTA ANA"),      QStringLiteral("SAO FRANCISCO"),
    QStringLiteral("TRES IRMAOS"),   QStringLiteral("PEDRA BRANCA"),   QStringLiteral("LAGOA DOURADA"),
    QStringLiteral("SERRA AZUL"),    QStringLiteral("BOM RETIRO"),     QStringLiteral("VALE VERDE"),
    QStringLiteral("SANTA HELENA"),  QStringLiteral("RIO PARDO"),      QStringLiteral("SAO LUIZ"),
    QStringLiteral("MONTE ALEGRE"),  QStringLiteral("ESTRELA DO SUL"), QStringLiteral("PAINEIRAS"),
    QStringLiteral("SANTA CECILIA"), QStringLiteral("BOA ESPERANCA"),  QStringLiteral("SAO BENTO"),
    QStringLiteral("CAPAO BONITO"),  QStringLiteral("VILA NOVA"),      QStringLiteral("SANTA LUZIA"),
    QStringLiteral("ITAPOA"),        QStringLiteral("MARAJOARA"),      QStringLiteral("JEQUITIBA"),
    QStringLiteral("IPANEMA"),       QStringLiteral("SANTO ANTONIO"),  QStringLiteral("SAO PEDRO"),
    QStringLiteral("CARAMURU"),      QStringLiteral("FIGUEIRA"),       QStringLiteral("ARAUCARIA"),
    QStringLiteral("COQUEIROS"),     QStringLiteral("SAO MIGUEL"),     QStringLiteral("PORTO SEGURO"),
    QStringLiteral("CAMPO VERDE")};
const QStringList kFarmKinds = {QStringLiteral("HARAS"), QStringLiteral("STUD"), QStringLiteral("HARAS"),
                                QStringLiteral("CRIATORIO")};
const QStringList kCities = {QStringLiteral("BAGE - RS"),         QStringLiteral("SAO JOSE DOS PINHAIS - PR"),
                             QStringLiteral("CAMPINAS - SP"),     QStringLiteral("PETROPOLIS - RJ"),
                             QStringLiteral("ARAUCARIA - PR"),    QStringLiteral("ITU - SP"),
                             QStringLiteral("DOM PEDRITO - RS"),  QStringLiteral("TERESOPOLIS - RJ"),
                             QStringLiteral("SOROCABA - SP"),     QStringLiteral("ACEGUA - RS"),
                             QStringLiteral("PONTA GROSSA - PR"), QStringLiteral("BOITUVA - SP"),
                             QStringLiteral("VASSOURAS - RJ"),    QStringLiteral("SANTANA DO LIVRAMENTO - RS"),
                             QStringLiteral("TATUI - SP")};
const QStringList kFirstNames = {
    QStringLiteral("CARLOS"),  QStringLiteral("ROBERTO"),  QStringLiteral("FERNANDO"), QStringLiteral("RICARDO"),
    QStringLiteral("EDUARDO"), QStringLiteral("LUIZ"),     QStringLiteral("MARCELO"),  QStringLiteral("RODRIGO"),
    QStringLiteral("ANA"),     QStringLiteral("BEATRIZ"),  QStringLiteral("CRISTINA"), QStringLiteral("HELENA"),
    QStringLiteral("JULIANA"), QStringLiteral("PATRICIA"), QStringLiteral("SERGIO"),   QStringLiteral("GUSTAVO"),
    QStringLiteral("RENATO"),  QStringLiteral("LUCIANA"),  QStringLiteral("ALBERTO"),  QStringLiteral("MARIANA")};
const QStringList kSurnames = {
    QStringLiteral("SILVA"),   QStringLiteral("SANTOS"),   QStringLiteral("OLIVEIRA"), QStringLiteral("SOUZA"),
    QStringLiteral("PEREIRA"), QStringLiteral("COSTA"),    QStringLiteral("ALMEIDA"),  QStringLiteral("CARVALHO"),
    QStringLiteral("GOMES"),   QStringLiteral("MARTINS"),  QStringLiteral("ARAUJO"),   QStringLiteral("BARBOSA"),
    QStringLiteral("ROCHA"),   QStringLiteral("MONTEIRO"), QStringLiteral("CARDOSO"),  QStringLiteral("TEIXEIRA"),
    QStringLiteral("PEIXOTO"), QStringLiteral("FONSECA"),  QStringLiteral("AZEVEDO"),  QStringLiteral("MENDES")};
const QStringList kForeignCountries = {QStringLiteral("USA"), QStringLiteral("ARG"), QStringLiteral("GB"),
                                       QStringLiteral("IRE"), QStringLiteral("FR")};

// ---------------------------------------------------------------------------------------------
// The registry being built, in memory.

struct Farm
{
    QString code;
    QString name; // empty: no haras_net row (a farm of no member of the online service)
    QString city;
    // Draw weight in randomFarm. A weight of 0 keeps the farm out of m_weightedFarms, so foreign
    // farms receive horses only as the breeders of imported founders.
    int weight = 0; // share of the herd
    // Set only for the five farms of the demo logins. Coverings, statements and slips are built
    // for these, and guaranteeDemoFarms never takes animals from them.
    bool demo = false;
    // Recomputed in buildPeople from the association members. addStatement uses it to choose
    // between a fee's member and non-member amount.
    bool memberPrice = true;
    QStringList users; // nom_net of the members who log in for it
};

struct Member
{
    QString code, name, password, signature;
    // Indices into m_farms. Each member-farm pair becomes one haras_net row, so a member with no
    // farm gets none.
    QList<int> farms;
};

struct AssocMember
{
    QString code, name;
    // A null status counts as not in default for prices, because toBool() on a null QVariant gives
    // false.
    QVariant inadimplente; // bool or null
    QList<int> farms;
};

struct Horse
{
    // Generation index 0 to 6 from buildHerd; settleLives uses it to index deathChance.
    int gen = 0;
    bool male = false;
    QDate birth;
    // Indices into m_horses; -1 for the founders of generation 0, which are written with
    // kNoParent.
    int sire = -1, dam = -1;
    QString pelagem, nome, inscr;
    // The breeder farm (cri) is where the horse was bred; the owner farm (pro) holds it now.
    int cri = -1, pro = -1; // farm indices
    // Imported founders get one of kForeignCountries instead.
    QString country = QStringLiteral("BRA");
    QDate imported;
    // An invalid date means the event never happened: no reproduction, death, removal, acquisition
    // or covering.
    QDate reprod, morte, afast, aquis, cobert;
    // Earliest and latest birth of any foal, kept for sires as well as dams. settleLives uses them
    // to keep reproduction and death dates consistent with the offspring.
    QDate firstChild, lastChild;
    bool castrado = false;
    bool ocorrencia = false;
    // Chosen in settleLives; only runners are entered in buildRaces.
    bool runner = false;
    QString ativ;
    QString livZav, pagZav, livReprod, pagReprod;
    QDate regZav;
};

struct Covering
{
    int mare = -1, stallion = -1;
    QDate date;
    // resultado is PRODUTO, CHEIA or VAZIA. gemeo is "N", or "1" and "2" for the two rows of
    // twins. An empty nomAprov is stored as NULL.
    QString resultado, nomAprov, gemeo;
};

struct Race
{
    QString hip, ano, seq, reuniao, nr, tipo, listed, chamada, nome, distancia, raia, sexo, idade, qtInscr, qtCorr,
        tempo, classico;
    QDate date;
    // Prize for each of the first five places, value-initialised to zero.
    std::array<double, 5> premio{};
};

struct Entry
{
    int race = -1, horse = -1;
    QString colocacao, pesJockey, pesCavalo, jockey, trainer, baliza, diferenca, medicament, equipament, colAnt;
    // Left null for places without a prize (valCla) and for every horse but the winner (rateio),
    // so those columns are stored as NULL.
    QVariant valCla, rateio;
};

struct Statement
{
    int farm = -1, horse = -1;
    QString user, tipo;
    QDate lanc;
    double valor = 0;
};

struct Slip
{
    int boleto = 0, farm = -1;
    QDate vencimento, pagamento;
    double valor = 0;
};

struct Fee
{
    const char *code;
    const char *description;
    double member;
    double nonMember;
};

// Every non-member amount is exactly twice the member amount.
const Fee kFees[] = {
    {"00012", "COMUNICACAO DE COBERTURA", 30.00, 60.00},
    {"00025", "COMUNICACAO DE NASCIMENTO", 45.00, 90.00},
    {"00026", "COMUNICACAO DE NASCIMENTO FORA DO PRAZO", 90.00, 180.00},
    {"00038", "PASSAGEM PARA REPRODUCAO", 40.00, 80.00},
    {"00039", "PASSAGEM PARA REPRODUCAO FORA DO PRAZO", 80.00, 160.00},
    {"00040", "COMUNICACAO DE COBERTURA FORA DO PRAZO", 60.00, 120.00},
    {"00041", "COMUNICACAO DE MORTE", 15.00, 30.00},
    {"00042", "COMUNICACAO DE AFASTAMENTO DA REPRODUCAO", 15.00, 30.00},
    {"00043", "REGISTRO DE NOME", 35.00, 70.00},
    {"00044", "TROCA DE NOME", 120.00, 240.00},
    {"00045", "TRANSFERENCIA DE PROPRIEDADE", 50.00, 100.00},
    {"00046", "EXAME DE DNA", 180.00, 360.00},
    {"00047", "SEGUNDA VIA DE CERTIFICADO", 60.00, 120.00},
    {"00051", "COMUNICACAO DE EXPORTACAO", 100.00, 200.00},
};

// Linear search by code. An unknown code throws logic_error rather than charging nothing.
const Fee &fee(const char *code)
{
    for (const Fee &f : kFees)
        if (qstrcmp(f.code, code) == 0)
            return f;
    throw std::logic_error("demo data: unknown fee");
}

class Registry
{
public:
    // The seed mixes a fixed constant with the size, so each size has its own repeatable stream.
    // m_names is declared after m_rng and therefore constructed after it, so NameMaker's reference
    // points to a generator that already exists and draws from the same stream.
    explicit Registry(int size) : m_size(size), m_rng(0x5A4F4E4C494E4555ULL ^ quint64(size)), m_names(m_rng) {}

    // The order matters. Each step reads what earlier ones built: farms before the herd, lives
    // before the demo guarantee, numbers before coverings and statements. All steps share one
    // generator, so reordering a step or adding a draw changes every later row.
    void build()
    {
        buildPeople();
        buildHerd();
        settleLives();
        guaranteeDemoFarms();
        numberAndLabel();
        buildCoverings();
        buildRaces();
        buildStatements();
        buildSlips();
    }

    void write(Inserters &inserters) const;

private:
    // Returns the new farm's index in m_farms, the value every other structure stores.
    int addFarm(const QString &code, const QString &name, const QString &city, int weight, bool demo)
    {
        Farm f;
        f.code = code;
        f.name = name;
        f.city = city;
        f.weight = weight;
        f.demo = demo;
        m_farms.append(f);
        return int(m_farms.size()) - 1;
    }

    // Builds a name from k alone: the first name is entry k mod 20, the surnames come from two
    // arithmetic mixes of k. The same k always gives the same name, but different k may repeat a
    // name.
    QString personName(int k) const
    {
        return kFirstNames.at(k % kFirstNames.size()) + QLatin1Char(' ') +
               kSurnames.at((k / kFirstNames.size() + k * 7) % kSurnames.size()) + QLatin1Char(' ') +
               kSurnames.at((k * 3 + 5) % kSurnames.size());
    }

    void buildPeople()
    {
        // The demo farms.
        const int santaMaria =
            addFarm(QStringLiteral("000501"), QStringLiteral("HARAS SANTA MARIA"), kCities.at(0), 8, true);
        const int boaVista =
            addFarm(QStringLiteral("000502"), QStringLiteral("STUD BOA VISTA"), kCities.at(2), 5, true);
        const int tresCoracoes =
            addFarm(QStringLiteral("000503"), QStringLiteral("HARAS TRES CORACOES"), kCities.at(4), 4, true);
        const int saoJorge =
            addFarm(QStringLiteral("000504"), QStringLiteral("HARAS SAO JORGE"), kCities.at(3), 4, true);
        const int rioClaro =
            addFarm(QStringLiteral("000505"), QStringLiteral("HARAS RIO CLARO"), kCities.at(5), 4, true);
        // The order is used later: buildCoverings makes twins on position 0 and position 3 of this
        // list.
        m_demoFarms = {santaMaria, boaVista, tresCoracoes, saoJorge, rioClaro};

        m_members.append({QStringLiteral("000101"),
                          QStringLiteral("ANTONIO CARLOS DE OLIVEIRA"),
                          QStringLiteral("CAVALO"),
                          QStringLiteral("FERRADURA"),
                          {santaMaria, boaVista, tresCoracoes}});
        m_members.append({QStringLiteral("000102"),
                          QStringLiteral("MARIA HELENA FERREIRA"),
                          QStringLiteral("POTRO"),
                          QStringLiteral("CABRESTO"),
                          {}});
        m_members.append({QStringLiteral("000103"),
                          QStringLiteral("JOSE ROBERTO MACHADO"),
                          QStringLiteral("EGUA"),
                          QStringLiteral("ESTRIBO"),
                          {saoJorge}});
        m_members.append({QStringLiteral("000104"),
                          QStringLiteral("LUCIA MARTINS MACHADO"),
                          QStringLiteral("GALOPE"),
                          QStringLiteral("SELA"),
                          {saoJorge}});
        m_members.append({QStringLiteral("000105"),
                          QStringLiteral("PAULO CESAR RIBEIRO"),
                          QStringLiteral("TROTE"),
                          QStringLiteral("ESPORA"),
                          {rioClaro}});

        m_assoc.append({QStringLiteral("800101"),
                        QStringLiteral("ANTONIO CARLOS DE OLIVEIRA"),
                        false,
                        {santaMaria, tresCoracoes}});
        // The null status here sits beside 800103, who is not in default, so this farm keeps
        // member prices.
        m_assoc.append(
            {QStringLiteral("800102"), QStringLiteral("AGROPECUARIA BOA VISTA LTDA"), QVariant(), {boaVista}});
        m_assoc.append({QStringLiteral("800103"), QStringLiteral("MARCOS ANTONIO DE OLIVEIRA"), false, {boaVista}});
        m_assoc.append({QStringLiteral("800104"), QStringLiteral("JOSE ROBERTO MACHADO"), false, {saoJorge}});
        m_assoc.append({QStringLiteral("800105"), QStringLiteral("LUCIA MARTINS MACHADO"), QVariant(), {saoJorge}});
        // The only association member of its farm, and in default, so among the demo farms only
        // this one has memberPrice false and pays non-member prices. buildSlips treats it as the
        // defaulting farm.
        m_assoc.append({QStringLiteral("800106"), QStringLiteral("PAULO CESAR RIBEIRO"), true, {rioClaro}});

        // The other breeders: more of them as the herd grows, so the demo farms keep their size.
        const int others = 15 * m_size;
        for (int k = 0; k < others; ++k) {
            // The farm kind cycles every four k. The place index is (7k + k/40) mod 40. From k =
            // 160, all kind-place pairs are used, so a number is appended: k = 160 gets " 2" and k
            // = 320 gets " 3".
            QString name = kFarmKinds.at(k % kFarmKinds.size()) + QLatin1Char(' ') +
                           kPlaces.at((k * 7 + k / kPlaces.size()) % kPlaces.size());
            if (k >= kFarmKinds.size() * kPlaces.size())
                name += QLatin1Char(' ') + QString::number(k / (kFarmKinds.size() * kPlaces.size()) + 1);
            // Farm k has code 006001 + k and weight 2. Its one member gets code 001001 + k, and
            // its association member gets 801001 + k.
            const int farm = addFarm(pad(6001 + k, 6), name, kCities.at((k * 5 + 1) % kCities.size()), 2, false);
            m_members.append(
                {pad(1001 + k, 6), personName(k), QStringLiteral("HARAS"), QStringLiteral("PLANTEL"), {farm}});
            // Association members: mostly up to date; every ninth farm has only a member in
            // default, and the first one has one in default beside one who is not.
            const QVariant status = (k % 9 == 4) ? QVariant(true) : (k % 5 == 2 ? QVariant() : QVariant(false));
            m_assoc.append({pad(801001 + k, 6), personName(k + 3), status, {farm}});
            // The first other farm gets a second association member in default. Its first one is
            // not in default, so the farm keeps member prices.
            if (k == 0)
                m_assoc.append({pad(800901, 6), personName(k + 11), true, {farm}});
        }
        // Farms outside the online service (no haras_net row) and foreign breeders.
        for (int k = 0; k < 3; ++k)
            addFarm(pad(90101 + k, 6), QString(), kCities.at((k * 4 + 2) % kCities.size()), 1, false);
        // Foreign farms are added in the order of kForeignCountries, so m_foreign.at(country) is
        // the breeder for that country. They have weight 0 and no city, which makes loc_nasc NULL.
        for (int k = 0; k < kForeignCountries.size(); ++k)
            m_foreign.append(addFarm(pad(99001 + k, 6), QString(), QString(), 0, false));

        // Every farm starts without users, so farms outside the online service and foreign farms
        // keep an empty list. addStatement picks from this list and is only called for demo farms,
        // each of which has at least one member.
        for (const Member &m : m_members)
            for (int f : m.farms)
                m_farms[f].users.append(m.name);
        // A farm pays member prices when at least one of its association members is not in default.
        for (Farm &f : m_farms)
            f.memberPrice = false;
        for (const AssocMember &a : m_assoc)
            if (!a.inadimplente.toBool())
                for (int f : a.farms)
                    m_farms[f].memberPrice = true;

        // Stores running totals. With the demo weights 8, 5, 4, 4, 4, the entries start (8, 0),
        // (13, 1), (17, 2), (21, 3), (25, 4), and so on. Farms of weight 0 are skipped.
        int total = 0;
        for (int i = 0; i < m_farms.size(); ++i) {
            if (m_farms.at(i).weight <= 0)
                continue;
            total += m_farms.at(i).weight;
            m_weightedFarms.append({total, i});
        }
        m_totalWeight = total;
    }

    // Draws r below the total weight and takes the first entry whose running total exceeds r. With
    // totals 8, 13, 17, r = 7 picks farm 0 and r = 8 picks farm 1, so each farm wins in proportion
    // to its weight.
    int randomFarm()
    {
        const int r = m_rng.below(m_totalWeight);
        const auto it = std::upper_bound(m_weightedFarms.cbegin(), m_weightedFarms.cend(), r,
                                         [](int value, const std::pair<int, int> &w) { return value < w.first; });
        return it == m_weightedFarms.cend() ? m_weightedFarms.last().second : it->second;
    }

    // The day is limited to 1 to 28, so the date is valid in every month.
    QDate birthDate(int year)
    {
        // Most foals are born in the southern spring.
        const int month = m_rng.chance(0.85) ? m_rng.range(7, 11) : (m_rng.chance(0.5) ? m_rng.range(1, 6) : 12);
        return QDate(year, month, m_rng.range(1, 28));
    }

    // Foals with a dam inherit her coat 40% of the time. Otherwise a coat is drawn from a list
    // where repeats act as weights: CASTANHO 3 in 7, ALAZAO 2 in 7.
    QString pelagem(int dam)
    {
        static const QStringList coats = {QStringLiteral("CASTANHO"), QStringLiteral("CASTANHO"),
                                          QStringLiteral("CASTANHO"), QStringLiteral("ALAZAO"),
                                          QStringLiteral("ALAZAO"),   QStringLiteral("TORDILHO"),
                                          QStringLiteral("PRETO")};
        if (dam >= 0 && m_rng.chance(0.4))
            return m_horses.at(dam).pelagem;
        return m_rng.pick(coats);
    }

    // A parent from the pool (sorted by birth) born at least four years before the foal.
    int pickParent(const QList<int> &pool, int foalYear)
    {
        const auto end = std::upper_bound(pool.cbegin(), pool.cend(), foalYear - 4, [this](int year, int horse) {
            return year < m_horses.at(horse).birth.year();
        });
        const int eligible = int(end - pool.cbegin());
        if (eligible == 0)
            return pool.first();
        return pool.at(m_rng.below(eligible));
    }

    void buildHerd()
    {
        // Per-generation counts are multiplied by the size; at size 1 the herd has 3030 horses.
        // Each generation's birth years come from the matching row of years.
        static const int baseCounts[] = {80, 150, 250, 350, 450, 650, 1100};
        static const int years[][2] = {{1968, 1974}, {1975, 1981}, {1982, 1988}, {1989, 1995},
                                       {1996, 2001}, {2002, 2006}, {2007, 2012}};
        constexpr int generations = 7;
        QList<int> stallions, mares; // reproducers of the previous generation, by birth
        // The key is dam * 10000 + year, which is unique per pair because years stay below 10000.
        QSet<qint64> foalYears;      // (dam, year): one foal a year
        for (int g = 0; g < generations; ++g) {
            const int count = baseCounts[g] * m_size;
            const int first = int(m_horses.size());
            for (int i = 0; i < count; ++i) {
                Horse h;
                h.gen = g;
                h.male = m_rng.chance(0.5);
                const int year = m_rng.range(years[g][0], years[g][1]);
                h.birth = birthDate(year);
                if (g > 0) {
                    h.sire = pickParent(stallions, year);
                    // Draws up to 12 dams for a year that is still free. If all 12 are taken, the
                    // last draw is kept, and the key is inserted either way.
                    for (int attempt = 0; attempt < 12; ++attempt) {
                        h.dam = pickParent(mares, year);
                        if (!foalYears.contains(qint64(h.dam) * 10000 + year))
                            break;
                    }
                    foalYears.insert(qint64(h.dam) * 10000 + year);
                    // Sire and dam both record the foal's birth in firstChild and lastChild.
                    for (int parent : {h.sire, h.dam}) {
                        Horse &p = m_horses[parent];
                        p.firstChild = minDate(p.firstChild, h.birth);
                        p.lastChild = maxDate(p.lastChild, h.birth);
                    }
                    // A foal is bred by the farm that owns its dam. Foals of 2011 and later stay
                    // there nine times in ten, older ones six in ten. A foal that moved is
                    // acquired between about six months of age and its third birthday, capped in
                    // late 2012.
                    h.cri = m_horses.at(h.dam).pro;
                    const bool keep = m_rng.chance(year >= 2011 ? 0.9 : 0.6);
                    h.pro = keep ? h.cri : randomFarm();
                    if (h.pro != h.cri)
                        h.aquis =
                            m_rng.dateBetween(h.birth.addDays(180), minDate(h.birth.addYears(3), QDate(2012, 11, 30)));
                } else if (m_rng.chance(0.15)) {
                    const int country = m_rng.below(int(kForeignCountries.size()));
                    h.country = kForeignCountries.at(country);
                    h.cri = m_foreign.at(country);
                    h.pro = randomFarm();
                    h.imported = h.birth.addYears(2).addDays(m_rng.below(300));
                    h.aquis = h.imported;
                } else {
                    // Domestic founders get a breeder by weight, and 30% of them move to another
                    // drawn farm after their first birthday. That draw may return the same farm,
                    // in which case no acquisition date is set.
                    h.cri = randomFarm();
                    h.pro = m_rng.chance(0.7) ? h.cri : randomFarm();
                    if (h.pro != h.cri)
                        h.aquis = h.birth.addYears(1).addDays(m_rng.below(600));
                }
                h.pelagem = pelagem(h.dam);
                h.nome = m_names.make(h.male ? NameMaker::Sex::Male : NameMaker::Sex::Female);
                h.ocorrencia = m_rng.chance(0.02);
                m_horses.append(h);
            }

            // Reproducers of this generation: the parents of the next one.
            QList<int> nextStallions, nextMares;
            // Only horses born up to 2009 can become reproducers. The last generation has lower
            // chances, so fewer recent animals enter reproduction. Males that do not reproduce may
            // be gelded only if born from 2002 on.
            for (int i = first; i < m_horses.size(); ++i) {
                Horse &h = m_horses[i];
                const int year = h.birth.year();
                if (year > 2009)
                    continue;
                const bool recent = g == generations - 1;
                if (h.male ? m_rng.chance(recent ? 0.08 : 0.15) : m_rng.chance(recent ? 0.5 : 0.6)) {
                    // Reproduction starts in the season of the third birthday, up to 169 days
                    // after its first day of July.
                    h.reprod = QDate(year + 3, 7, 1).addDays(m_rng.below(170));
                    (h.male ? nextStallions : nextMares).append(i);
                } else if (h.male && year >= 2002 && m_rng.chance(0.2)) {
                    h.castrado = true;
                }
            }
            // Sorting by birth, with the index breaking ties, gives a total order that is the same
            // on every run. pickParent's upper_bound needs this order.
            const auto byBirth = [this](int a, int b) {
                const QDate &da = m_horses.at(a).birth, &db = m_horses.at(b).birth;
                return da != db ? da < db : a < b;
            };
            std::sort(nextStallions.begin(), nextStallions.end(), byBirth);
            std::sort(nextMares.begin(), nextMares.end(), byBirth);
            // The next generation needs at least one sire and one dam to draw from.
            if (nextStallions.isEmpty() || nextMares.isEmpty())
                throw std::logic_error("demo data: a generation without reproducers");
            stallions = nextStallions;
            mares = nextMares;
        }
    }

    // Reproduction dates, deaths, removals and activities, as of the end of 2012.
    void settleLives()
    {
        // Indexed by generation: every founder dies, and the chance falls to 3% for the youngest
        // generation.
        static const double deathChance[] = {1.0, 0.97, 0.8, 0.4, 0.15, 0.07, 0.03};
        for (Horse &h : m_horses) {
            // Moves the start of reproduction back so it falls 345 to 369 days before the first
            // foal's birth when the drawn date would be later.
            if (h.reprod.isValid() && h.firstChild.isValid())
                h.reprod = minDate(h.reprod, h.firstChild.addDays(-345 - m_rng.below(25)));
            if (m_rng.chance(deathChance[h.gen])) {
                // A death falls at least 120 days after birth, 30 days after reproduction began
                // and one day after acquisition. Invalid dates drop out of maxDate.
                QDate lo = h.birth.addDays(120);
                lo = maxDate(lo, h.reprod.addDays(30));
                lo = maxDate(lo, h.aquis.addDays(1));
                if (h.lastChild.isValid())
                    lo = maxDate(lo, h.male ? h.lastChild.addDays(-300) : h.lastChild.addDays(1));
                const QDate hi = minDate(kLastEvent, h.birth.addYears(30));
                if (lo <= hi)
                    h.morte = m_rng.dateBetween(lo, hi);
                else if (deathChance[h.gen] >= 1.0)
                    h.morte = lo;
            }
            // Removal from reproduction applies only to living horses born up to 2010, about 4% of
            // them. It falls at least two years after birth and after the last foal and the
            // acquisition.
            if (!h.morte.isValid() && h.birth.year() <= 2010 && m_rng.chance(0.04)) {
                QDate lo = maxDate(h.birth.addYears(2), h.lastChild.addDays(1));
                lo = maxDate(lo, h.aquis.addDays(1));
                if (lo <= kLastEvent)
                    h.afast = m_rng.dateBetween(lo, kLastEvent);
            }
            // Runners are born from 2005 to 2010, the years buildRaces groups into six buckets.
            h.runner = h.birth.year() >= 2005 && h.birth.year() <= 2010 && m_rng.chance(0.75);
        }
    }

    // A mare counts as living in reproduction when she began before the 2012 season's middle, is
    // neither dead nor removed, and was born from 1991 to 2009.
    bool livingMare(const Horse &h) const
    {
        return !h.male && h.reprod.isValid() && h.reprod < QDate(2012, 7, 1) && !h.morte.isValid() &&
               !h.afast.isValid() && h.birth.year() >= 1991 && h.birth.year() <= 2009;
    }
    // A youngster was born in 2010 or later, has not entered reproduction, and is neither dead nor
    // removed.
    bool youngster(const Horse &h) const
    {
        return !h.reprod.isValid() && !h.morte.isValid() && !h.afast.isValid() && h.birth.year() >= 2010;
    }

    // Every demo farm owns several mares in reproduction and young animals of both sexes.
    void guaranteeDemoFarms()
    {
        // First counts what each demo farm owns, then moves animals from non-demo farms until it
        // has six living mares and three young animals of each sex. If the herd cannot supply
        // them, it throws.
        const int minMares = 6, minYoung = 3;
        for (int farm : m_demoFarms) {
            int mares = 0, colts = 0, fillies = 0;
            for (const Horse &h : m_horses) {
                if (h.pro != farm)
                    continue;
                if (livingMare(h))
                    ++mares;
                if (youngster(h))
                    ++(h.male ? colts : fillies);
            }
            for (int i = 0; i < m_horses.size(); ++i) {
                Horse &h = m_horses[i];
                // Horses already on any demo farm are never moved, so one demo farm cannot take
                // another's animals.
                if (m_farms.at(h.pro).demo)
                    continue;
                if (mares < minMares && livingMare(h)) {
                    h.pro = farm;
                    h.aquis = QDate(2011, m_rng.range(3, 10), m_rng.range(1, 28));
                    ++mares;
                } else if (youngster(h) && h.birth.year() <= 2011 && (h.male ? colts : fillies) < minYoung) {
                    h.pro = farm;
                    h.aquis = m_rng.dateBetween(maxDate(h.birth.addDays(150), QDate(2012, 2, 1)), QDate(2012, 11, 30));
                    ++(h.male ? colts : fillies);
                }
            }
            if (mares < minMares || colts < minYoung || fillies < minYoung)
                throw std::logic_error("demo data: not enough animals for a demo farm");
        }
    }

    // Registration numbers in order of birth ("N.NNNNNN"), books and pages, activities.
    void numberAndLabel()
    {
        // Numbers follow birth order, with the index breaking ties, so older horses always get
        // lower numbers.
        QList<int> order(m_horses.size());
        for (int i = 0; i < order.size(); ++i)
            order[i] = i;
        std::sort(order.begin(), order.end(), [this](int a, int b) {
            const QDate &da = m_horses.at(a).birth, &db = m_horses.at(b).birth;
            return da != db ? da < db : a < b;
        });
        // At size 1, with 3030 horses, the step is 2000000 / 3030 = 660. Each number then grows by
        // 1 to 660, about 330 on average, so the last one lands near 1.1 million. Larger herds get
        // proportionally smaller steps.
        const int step = std::max(2, int(2000000 / std::max<qsizetype>(1, m_horses.size())));
        int number = 100000;
        QHash<int, int> pages; // per book
        for (int i : order) {
            // Numbers strictly increase, which keeps them unique.
            number += 1 + m_rng.below(step);
            if (number > 9999999)
                throw std::logic_error("demo data: herd too large for the registration numbers");
            Horse &h = m_horses[i];
            // Splits the number into millions and a six-digit remainder: 1234567 becomes
            // "1.234567" and 345678 becomes "0.345678".
            h.inscr = QStringLiteral("%1.%2").arg(number / 1000000).arg(number % 1000000, 6, 10, QLatin1Char('0'));
            // Registration follows birth by 90 to 240 days. Foals whose registration would fall
            // after kLastEntry have no registration date, book or page.
            const QDate reg = h.birth.addDays(m_rng.range(90, 240));
            if (reg <= kLastEntry) {
                h.regZav = reg;
                // Birth books are numbered from the registration year minus 1960, so a
                // registration in 1995 goes in book "0035". Reproduction books add 100, giving
                // "0135" for 1995. Both share the pages hash without clashing.
                const int book = reg.year() - 1960;
                h.livZav = pad(book, 4);
                // Pages count up per book and wrap to 0000 after 9999.
                h.pagZav = pad(++pages[book] % 10000, 4);
            }
            if (h.reprod.isValid()) {
                const int book = 100 + h.reprod.year() - 1960;
                h.livReprod = pad(book, 4);
                h.pagReprod = pad(++pages[book] % 10000, 4);
            }
            // The first matching rule wins. Foals of 2012 are at foot, those of 2011 are young,
            // reproducers follow, and then living horses born from 2008 are athletes on the track.
            const int year = h.birth.year();
            if (year >= 2012)
                h.ativ = QStringLiteral("POTRO AO PE");
            else if (year == 2011)
                h.ativ = QStringLiteral("POTRO");
            else if (h.reprod.isValid())
                h.ativ = QStringLiteral("REPRODUCAO");
            else if (year >= 2008 && !h.morte.isValid() && !h.afast.isValid())
                h.ativ = QStringLiteral("ATLETA EM PISTA");
            else
                h.ativ = QStringLiteral("ATLETA");
        }
    }

    // The 2012 season's coverings of the demo farms' mares.
    void buildCoverings()
    {
        // Coverings use only living, unremoved stallions that began reproducing before 2012 and
        // were born from 1990 on.
        QList<int> stallions;
        for (int i = 0; i < m_horses.size(); ++i) {
            const Horse &h = m_horses.at(i);
            if (h.male && h.reprod.isValid() && h.reprod < QDate(2012, 1, 1) && !h.morte.isValid() &&
                !h.afast.isValid() && h.birth.year() >= 1990)
                stallions.append(i);
        }
        if (stallions.isEmpty())
            throw std::logic_error("demo data: no living stallion");
        // Draws a stallion. If it is the mare's own sire, it draws once more; the second draw is
        // kept whatever it is.
        const auto stallionFor = [&](int mare) {
            int s = stallions.at(m_rng.below(int(stallions.size())));
            if (s == m_horses.at(mare).sire)
                s = stallions.at(m_rng.below(int(stallions.size())));
            return s;
        };
        // The early window gives coverings that have already produced a foal (PRODUTO). The late
        // window covers the 2012 breeding season.
        const QDate earlyFrom(2012, 1, 5), earlyTo(2012, 3, 25), lateFrom(2012, 7, 1), lateTo(2012, 12, 15);

        for (int f = 0; f < m_demoFarms.size(); ++f) {
            const int farm = m_demoFarms.at(f);
            int n = 0;
            bool producedTwins = false; // twins already born on this farm
            for (int i = 0; i < m_horses.size(); ++i) {
                if (m_horses.at(i).pro != farm || !livingMare(m_horses.at(i)))
                    continue;
                // k counts the farm's living mares in index order, so the first three always get
                // fixed outcomes. Mare 0 is covered early and produced a foal when her
                // reproduction began before the early window.
                const int k = n++;
                const int r = m_rng.below(100);
                // From the fourth mare on, about 12% are skipped and have no covering.
                if (k >= 3 && r < 12)
                    continue; // not covered (yet)
                const int stallion = stallionFor(i);
                // From the fourth mare on, draws 12 to 29 are early coverings. An early covering
                // also needs the mare to have begun reproducing before the window opens.
                const bool early = (k == 0 || (k >= 3 && r < 30)) && m_horses.at(i).reprod < earlyFrom;
                Covering c{
                    i,         stallion,  m_rng.dateBetween(early ? earlyFrom : lateFrom, early ? earlyTo : lateTo),
                    QString(), QString(), QStringLiteral("N")};
                if (early) {
                    c.resultado = QStringLiteral("PRODUTO");
                } else if (k == 1) {
                    c.resultado = QStringLiteral("CHEIA");
                } else if (k == 2) {
                    c.resultado = QStringLiteral("VAZIA");
                } else {
                    c.resultado = m_rng.chance(0.6) ? QStringLiteral("CHEIA") : QStringLiteral("VAZIA");
                }
                // Twins are made for the second mare of the first demo farm (a CHEIA covering) and
                // the first early covering of the fourth demo farm. producedTwins stops the latter
                // from repeating.
                const bool twins = (f == 0 && k == 1) || (f == 3 && early && !producedTwins);
                producedTwins = producedTwins || (twins && early);
                if (twins) {
                    // Each twin gets its own row with the same mare, stallion and date. When the
                    // result is PRODUTO, each twin gets its own approved name.
                    for (const char *gemeo : {"1", "2"}) {
                        Covering t = c;
                        t.gemeo = QLatin1String(gemeo);
                        if (t.resultado == QLatin1String("PRODUTO"))
                            t.nomAprov = m_names.make(NameMaker::Sex::Unknown);
                        m_coverings.append(t);
                    }
                } else {
                    if (c.resultado == QLatin1String("PRODUTO") && m_rng.chance(0.6))
                        c.nomAprov = m_names.make(NameMaker::Sex::Unknown);
                    m_coverings.append(c);
                }
                // The mare's covering date is her last covering, so a repeat covering below
                // overwrites it.
                m_horses[i].cobert = c.date;
                // An empty mare is covered again at her next heat.
                if (c.resultado == QLatin1String("VAZIA") && c.date < QDate(2012, 11, 20)) {
                    Covering again{i,
                                   m_rng.chance(0.7) ? stallion : stallionFor(i),
                                   c.date.addDays(m_rng.range(18, 24)),
                                   k == 2 ? QStringLiteral("CHEIA")
                                          : (m_rng.chance(0.7) ? QStringLiteral("CHEIA") : QStringLiteral("VAZIA")),
                                   QString(),
                                   QStringLiteral("N")};
                    m_coverings.append(again);
                    m_horses[i].cobert = again.date;
                }
            }
        }
    }

    // Races from 2008 to 2012 and their placings.
    void buildRaces()
    {
        // These three arrays are parallel and indexed by plan.hip: the course code, races per year
        // at size 1, and the purse factor.
        static const char *hipodromos[] = {"01", "02", "03", "04", "07"};
        static const int racesPerYear[] = {16, 16, 12, 10, 6};
        static const double purse[] = {1.0, 1.0, 0.6, 0.6, 0.4};
        static const QStringList bigRaces = {
            QStringLiteral("GRANDE PREMIO SAO PAULO"),
            QStringLiteral("GRANDE PREMIO BRASIL"),
            QStringLiteral("GRANDE PREMIO JOCKEY CLUB BRASILEIRO"),
            QStringLiteral("GRANDE PREMIO CRUZEIRO DO SUL"),
            QStringLiteral("GRANDE PREMIO DERBY PAULISTA"),
            QStringLiteral("GRANDE PREMIO BENTO GONCALVES"),
            QStringLiteral("GRANDE PREMIO ESTADO DO RIO DE JANEIRO"),
            QStringLiteral("GRANDE PREMIO OSWALDO ARANHA"),
            QStringLiteral("GRANDE PREMIO DIANA"),
            QStringLiteral("GRANDE PREMIO PARANA"),
            QStringLiteral("GRANDE PREMIO IPIRANGA"),
            QStringLiteral("GRANDE PREMIO PRESIDENTE DA REPUBLICA"),
            QStringLiteral("GRANDE PREMIO LINNEO DE PAULA MACHADO"),
            QStringLiteral("GRANDE PREMIO ORGANIZACAO SUL AMERICANA DE FOMENTO AO PURO SANGUE DE CORRIDA")};
        static const QStringList honours = {QStringLiteral("ALMIRANTE TAMANDARE"),
                                            QStringLiteral("BARAO DE PIRACICABA"),
                                            QStringLiteral("DUQUE DE CAXIAS"),
                                            QStringLiteral("MARECHAL DEODORO"),
                                            QStringLiteral("PRESIDENTE VARGAS"),
                                            QStringLiteral("CIDADE DE CAMPINAS"),
                                            QStringLiteral("ESTADO DE MINAS GERAIS"),
                                            QStringLiteral("PROCLAMACAO DA REPUBLICA"),
                                            QStringLiteral("INDEPENDENCIA"),
                                            QStringLiteral("TIRADENTES"),
                                            QStringLiteral("SANTOS DUMONT"),
                                            QStringLiteral("CONSELHEIRO ANTONIO PRADO"),
                                            QStringLiteral("DR. FRONTIN"),
                                            QStringLiteral("ROBERTO ALVES DE ALMEIDA"),
                                            QStringLiteral("ESCOCIA"),
                                            QStringLiteral("INGLATERRA"),
                                            QStringLiteral("FRANCA"),
                                            QStringLiteral("ITALIA"),
                                            QStringLiteral("ESTADOS UNIDOS"),
                                            QStringLiteral("ARGENTINA"),
                                            QStringLiteral("URUGUAI"),
                                            QStringLiteral("CHILE"),
                                            QStringLiteral("JAPAO"),
                                            QStringLiteral("PORTUGAL"),
                                            QStringLiteral("IRLANDA"),
                                            QStringLiteral("CRIADORES"),
                                            QStringLiteral("PROPRIETARIOS"),
                                            QStringLiteral("IMPRENSA"),
                                            QStringLiteral("TURFE"),
                                            QStringLiteral("CRONISTAS")};
        static const QStringList margins = {QStringLiteral("FOCINHO"),  QStringLiteral("CABECA"),
                                            QStringLiteral("PESCOCO"),  QStringLiteral("1/2 CORPO"),
                                            QStringLiteral("1 CORPO"),  QStringLiteral("1 1/2 CP"),
                                            QStringLiteral("2 CORPOS"), QStringLiteral("3 CORPOS"),
                                            QStringLiteral("5 CORPOS"), QStringLiteral("LONGE")};

        // Runners by year of birth.
        QList<int> byYear[6];
        // The bucket is birth year minus 2005. Runners are born 2005 to 2010, so the index is
        // always 0 to 5.
        for (int i = 0; i < m_horses.size(); ++i) {
            const Horse &h = m_horses.at(i);
            if (h.runner)
                byYear[h.birth.year() - 2005].append(i);
        }

        struct RacePlan
        {
            QDate date;
            int hip;
        };
        QList<RacePlan> plans;
        // Each course gets count races a year spread over count / 3 drawn days, at least one.
        // Several races can share a day, and the same day may be drawn twice.
        for (int year = 2008; year <= 2012; ++year) {
            for (int hip = 0; hip < 5; ++hip) {
                const int count = racesPerYear[hip] * m_size;
                QList<QDate> days;
                for (int d = 0; d < std::max(1, count / 3); ++d)
                    days.append(m_rng.dateBetween(QDate(year, 1, 10), QDate(year, 12, 20)));
                for (int r = 0; r < count; ++r)
                    plans.append({days.at(m_rng.below(int(days.size()))), hip});
            }
        }
        // Sorting by date, then course, with a stable sort, processes races in time order. The
        // meeting numbers and each horse's previous placing depend on that order.
        std::stable_sort(plans.begin(), plans.end(), [](const RacePlan &a, const RacePlan &b) {
            return a.date != b.date ? a.date < b.date : a.hip < b.hip;
        });

        // seqs counts kept races per course and racing year. meetings counts distinct dates for
        // the same key, with lastMeeting holding the last date seen.
        QHash<QString, int> seqs, meetings; // per hipodromo and racing year
        QHash<QString, QDate> lastMeeting;
        QHash<QString, int> racesOfDay; // per hipodromo and day
        QHash<int, QString> lastPlace;  // per horse
        for (const RacePlan &plan : plans) {
            Race race;
            race.date = plan.date;
            race.hip = QLatin1String(hipodromos[plan.hip]);
            const int y = plan.date.year();
            // The racing year runs from July to June: a race in March 2010 is in "2009/2010", one
            // in August 2010 in "2010/2011".
            race.ano = plan.date.month() >= 7 ? QStringLiteral("%1/%2").arg(y).arg(y + 1)
                                              : QStringLiteral("%1/%2").arg(y - 1).arg(y);
            // Draws 0-21 give stakes races and 22-61 handicaps; the rest are special races. Stakes
            // draws below 15 are G1 with the fixed top purse.
            const int kind = m_rng.below(100);
            double first;
            if (kind < 22) {
                race.tipo = QStringLiteral("CLASSICO");
                race.classico = QStringLiteral("S");
                const int grade = m_rng.below(100);
                if (grade < 15) {
                    race.listed = QStringLiteral("G1");
                    race.nome = m_rng.pick(bigRaces);
                    first = 150000;
                } else {
                    race.listed =
                        grade < 40 ? QStringLiteral("G 2") : (grade < 70 ? QStringLiteral("G3") : QStringLiteral("L"));
                    race.nome = QStringLiteral("GRANDE PREMIO ") + m_rng.pick(honours);
                    first = grade < 40 ? 75000 : (grade < 70 ? 50000 : 35000);
                }
            } else {
                race.tipo = kind < 62 ? QStringLiteral("HANDICAP") : QStringLiteral("PROVA ESPECIAL");
                race.classico = QStringLiteral("N");
                race.listed = QStringLiteral("ZZZ");
                race.nome = QStringLiteral("PREMIO ") + m_rng.pick(honours);
                first = kind < 62 ? 12000 + 1000 * m_rng.below(8) : 18000 + 1000 * m_rng.below(10);
            }
            // Scales the winner's prize by the course factor and rounds it to hundreds. A 15000
            // handicap at the third course (0.6) becomes 9000, and the shares below then give
            // 9000, 2700, 1350, 720 and 360.
            first = std::round(first * purse[plan.hip] / 100.0) * 100.0;
            static const double shares[] = {1.0, 0.30, 0.15, 0.08, 0.04};
            for (int p = 0; p < 5; ++p)
                race.premio[p] = cents(first * shares[p]);

            // Who may run: age and sex conditions.
            const int ageRule = m_rng.below(100);
            int minAge, maxAge;
            // The age condition sets both the displayed idade and the range of ages used to pick
            // runners. Open-ended conditions stop at age 7.
            if (ageRule < 15) {
                race.idade = QStringLiteral("2");
                minAge = maxAge = 2;
            } else if (ageRule < 40) {
                race.idade = QStringLiteral("3");
                minAge = maxAge = 3;
            } else if (ageRule < 75) {
                race.idade = QStringLiteral("3+");
                minAge = 3;
                maxAge = 7;
            } else {
                race.idade = QStringLiteral("4+");
                minAge = 4;
                maxAge = 7;
            }
            const bool fillies = m_rng.chance(0.25);
            race.sexo = fillies ? QStringLiteral("F") : QStringLiteral("M/F");
            race.chamada =
                QStringLiteral("PARA %1 DE %2 ANOS%3")
                    .arg(fillies ? QStringLiteral("EGUAS") : QStringLiteral("CAVALOS"), QString::number(minAge),
                         maxAge > minAge ? QStringLiteral(" E MAIS IDADE") : QString());
            // Races for two-year-olds run 1000 to 1400 metres, all others 1000 to 3000, always in
            // steps of 100.
            const int distance = (race.idade == QLatin1String("2") ? m_rng.range(10, 14) : m_rng.range(10, 30)) * 100;
            race.distancia = QString::number(distance);
            race.raia = m_rng.chance(0.6) ? QStringLiteral("GRA") : QStringLiteral("ARE");

            // Keeps only the ages whose birth year has a runner bucket. A 2008 race for "3+"
            // allows ages 3 to 7, but only the 2005 bucket exists, so the pool is {0}.
            QList<int> pool; // years of birth allowed
            for (int age = minAge; age <= maxAge; ++age)
                if (y - age >= 2005 && y - age <= 2010)
                    pool.append(y - age - 2005);
            int poolSize = 0;
            for (int b : pool)
                poolSize += int(byYear[b].size());
            if (poolSize == 0)
                continue;
            // Ordinary races draw 5 to 14 runners and graded or listed ones 8 to 16.
            const int field = race.listed == QLatin1String("ZZZ") ? m_rng.range(5, 14) : m_rng.range(8, 16);
            QList<int> runners;
            // Each attempt draws a position across the allowed buckets and walks them to find the
            // horse. The attempts are capped at 25 per wanted runner, so a small pool ends the
            // loop with fewer runners instead of spinning.
            for (int attempt = 0; attempt < field * 25 && runners.size() < field; ++attempt) {
                int at = m_rng.below(poolSize);
                int horse = -1;
                for (int b : pool) {
                    if (at < byYear[b].size()) {
                        horse = byYear[b].at(at);
                        break;
                    }
                    at -= int(byYear[b].size());
                }
                const Horse &h = m_horses.at(horse);
                // A horse is rejected if it is a male in a fillies' race, already entered, dead,
                // removed or in reproduction by the race date, or not yet two years old.
                if ((fillies && h.male) || runners.contains(horse) || (h.morte.isValid() && h.morte <= plan.date) ||
                    (h.afast.isValid() && h.afast <= plan.date) || (h.reprod.isValid() && h.reprod <= plan.date) ||
                    h.birth.addYears(2) > plan.date)
                    continue;
                runners.append(horse);
            }
            // A race with fewer than three runners is dropped, together with its draws. It then
            // takes no sequence, meeting or race number.
            if (runners.size() < 3)
                continue;

            const QString yearKey = race.hip + race.ano;
            const QString dayKey = race.hip + plan.date.toString(Qt::ISODate);
            // Sequence numbers count only kept races, so they run without gaps per course and
            // racing year.
            race.seq = pad(++seqs[yearKey], 4);
            // Plans arrive in date order, so a date different from the last one seen opens the
            // next meeting.
            if (lastMeeting.value(yearKey) != plan.date) {
                lastMeeting.insert(yearKey, plan.date);
                ++meetings[yearKey];
            }
            race.reuniao = pad(meetings.value(yearKey), 4);
            // Race numbers restart at 01 on each course and day.
            race.nr = pad(++racesOfDay[dayKey], 2);
            // Entries exceed starters by 0 to 2, as for scratched horses.
            race.qtInscr = pad(int(runners.size()) + m_rng.below(3), 2);
            race.qtCorr = pad(int(runners.size()), 2);
            // Time is distance / 16.4 seconds plus 0 to 3.9. For 1000 metres with no addition that
            // is 60.97 seconds, written as "1:01.0": the seconds are zero-padded to four
            // characters.
            const double seconds = distance / 16.4 + m_rng.below(40) / 10.0;
            race.tempo = QStringLiteral("%1:%2")
                             .arg(int(seconds) / 60)
                             .arg(seconds - 60 * (int(seconds) / 60), 4, 'f', 1, QLatin1Char('0'));
            const int raceIndex = int(m_races.size());
            m_races.append(race);

            QList<int> gates;
            for (int g = 1; g <= runners.size(); ++g)
                gates.append(g);
            // Fisher-Yates shuffle of the gate numbers 1 to n, so every runner gets a distinct
            // gate.
            for (int g = int(gates.size()) - 1; g > 0; --g)
                std::swap(gates[g], gates[m_rng.below(g + 1)]);
            // In about 8% of races the last runner does not finish. It is placed "99" and gets no
            // margin or prize.
            const bool lastDidNotFinish = m_rng.chance(0.08);
            // Runners are placed in the order they were drawn: position p finishes p + 1.
            for (int p = 0; p < runners.size(); ++p) {
                const int horse = runners.at(p);
                Entry e;
                e.race = raceIndex;
                e.horse = horse;
                const bool dnf = lastDidNotFinish && p == runners.size() - 1;
                e.colocacao = dnf ? QStringLiteral("99") : pad(p + 1, 2);
                e.pesJockey = QString::number(m_rng.range(52, 58));
                e.pesCavalo = QString::number(m_rng.range(420, 520));
                e.jockey = pad(100 + m_rng.below(60), 5);
                e.trainer = pad(500 + m_rng.below(30), 5);
                e.baliza = pad(gates.at(p), 2);
                if (p > 0 && !dnf)
                    e.diferenca = m_rng.pick(margins);
                if (m_rng.chance(0.3))
                    e.medicament = QStringLiteral("LASIX");
                if (m_rng.chance(0.2))
                    e.equipament = QStringLiteral("A");
                // Races are handled in date order, so this is the horse's placing in its previous
                // race, or empty for its first.
                e.colAnt = lastPlace.value(horse);
                // Only the first five finishers get a prize, equal to the race's prize for that
                // place.
                if (p < 5 && !dnf)
                    e.valCla = race.premio[p];
                // Only the winner gets a dividend, from 1.10 to 25.09.
                if (p == 0)
                    e.rateio = cents(1.1 + m_rng.below(2400) / 100.0);
                lastPlace.insert(horse, e.colocacao);
                m_entries.append(e);
            }
        }
    }

    // Charges outside 2012 and early 2013, up to kLastEntry, are dropped silently, so callers may
    // pass any date. The amount depends on the farm's memberPrice, and the user is drawn from the
    // farm's members.
    void addStatement(int farm, int horse, const char *feeCode, const char *tipo, const QDate &lanc)
    {
        if (!lanc.isValid() || lanc < QDate(2012, 1, 1) || lanc > kLastEntry)
            return;
        const Farm &f = m_farms.at(farm);
        const Fee &price = fee(feeCode);
        m_statements.append({farm, horse, m_rng.pick(f.users), QLatin1String(tipo), lanc,
                             f.memberPrice ? price.member : price.nonMember});
    }

    // What each demo farm was charged for in 2012 and early 2013.
    void buildStatements()
    {
        // Second twin rows are skipped, so a twin covering is charged once. The charge is booked 3
        // to 30 days after the covering.
        for (const Covering &c : m_coverings)
            if (c.gemeo != QLatin1String("2"))
                addStatement(m_horses.at(c.mare).pro, c.mare, "00012", "COMUNICACAO DE COBERTURA",
                             c.date.addDays(m_rng.range(3, 30)));
        for (int i = 0; i < m_horses.size(); ++i) {
            const Horse &h = m_horses.at(i);
            // Births are charged to the breeder farm and the other events to the owner farm, each
            // only when that farm is a demo farm.
            if (m_farms.at(h.cri).demo && h.birth.year() == 2012)
                addStatement(h.cri, i, "00025", "COMUNICACAO DE NASCIMENTO", h.birth.addDays(m_rng.range(5, 25)));
            if (!m_farms.at(h.pro).demo)
                continue;
            if (h.reprod.isValid() && h.reprod.year() == 2012)
                addStatement(h.pro, i, "00038", "PASSAGEM PARA REPRODUCAO", h.reprod.addDays(m_rng.range(3, 20)));
            if (h.morte.isValid() && h.morte.year() == 2012)
                addStatement(h.pro, i, "00041", "COMUNICACAO DE MORTE", h.morte.addDays(m_rng.range(2, 15)));
            if (h.aquis.isValid() && h.aquis.year() == 2012)
                addStatement(h.pro, i, "00045", "TRANSFERENCIA DE PROPRIEDADE", h.aquis.addDays(m_rng.range(5, 30)));
            // Half of the 2010 foals on demo farms have their name registration charged on a drawn
            // day in 2012.
            if (h.birth.year() == 2010 && m_rng.chance(0.5))
                addStatement(h.pro, i, "00043", "REGISTRO DE NOME",
                             QDate(2012, m_rng.range(2, 11), m_rng.range(1, 28)));
        }
        // The stable sort by farm and booking date keeps the generation order for equal dates, so
        // the output stays repeatable.
        std::stable_sort(m_statements.begin(), m_statements.end(), [](const Statement &a, const Statement &b) {
            return a.farm != b.farm ? a.farm < b.farm : a.lanc < b.lanc;
        });
    }

    // Monthly bank slips: paid up to January 2013, open from February (the defaulting farm
    // also left December and January open).
    void buildSlips()
    {
        // Slip numbers start above 120000 and grow by 1 to 7 per slip, so they are unique and
        // increasing.
        int boleto = 120000;
        for (int farm : m_demoFarms) {
            const bool defaulting = !m_farms.at(farm).memberPrice;
            for (QDate due(2012, 7, 10); due <= QDate(2013, 3, 10); due = due.addMonths(1)) {
                // A slip due on the 10th covers the whole previous calendar month. Going back a
                // month and nine days gives its 1st, and going back ten days gives its last day.
                const QDate from = due.addMonths(-1).addDays(-9), to = due.addDays(-10);
                double valor = 0;
                for (const Statement &s : m_statements)
                    if (s.farm == farm && s.lanc >= from && s.lanc <= to)
                        valor += s.valor;
                // A month without charges still gets a slip, for one member covering fee.
                if (valor <= 0)
                    valor = fee("00012").member;
                Slip slip{boleto += m_rng.range(1, 7), farm, due, QDate(), cents(valor)};
                // Paid slips are paid up to five days before they are due. Open ones keep a null
                // payment date.
                const bool open = due >= QDate(2013, 2, 1) || (defaulting && due >= QDate(2012, 12, 1));
                if (!open)
                    slip.pagamento = due.addDays(-m_rng.below(6));
                m_slips.append(slip);
            }
        }
        // The farm indices right after the five demo farms are the first ten other breeders. Each
        // gets three paid slips for late 2012. Farms without a name are skipped.
        for (int farm = 0; farm < m_farms.size() && farm < m_demoFarms.size() + 10; ++farm) {
            if (m_farms.at(farm).demo || m_farms.at(farm).name.isEmpty())
                continue;
            for (int month = 10; month <= 12; ++month) {
                const QDate due(2012, month, 15);
                m_slips.append({boleto += m_rng.range(1, 7), farm, due, due.addDays(-m_rng.below(4)),
                                cents(40 + m_rng.below(40000) / 100.0)});
            }
        }
    }

    int m_size;
    Rng m_rng;
    NameMaker m_names;
    QList<Farm> m_farms;
    QList<int> m_demoFarms, m_foreign;
    QList<std::pair<int, int>> m_weightedFarms; // (cumulative weight, farm)
    int m_totalWeight = 0;
    QList<Member> m_members;
    QList<AssocMember> m_assoc;
    QList<Horse> m_horses;
    QList<Covering> m_coverings;
    QList<Race> m_races;
    QList<Entry> m_entries;
    QList<Statement> m_statements;
    QList<Slip> m_slips;
};

// Tables are written in dependency order: members, farms, association and fees before the animals,
// then coverings, races and entries, and finally statements, slips and the version row. Each table
// reuses one prepared Inserter for all its rows.
void Registry::write(Inserters &inserters) const
{
    {
        Inserter &members = inserters.get("socios_net");
        for (const Member &m : m_members)
            members.set("cod_net", m.code)
                .set("nom_net", m.name)
                .set("sen_net", m.password)
                .set("asin_net", m.signature)
                .exec();
        Inserter &farms = inserters.get("haras_net");
        // One row per member-farm pair, so a farm shared by two members gets two rows.
        for (const Member &m : m_members)
            for (int f : m.farms)
                farms.set("cod_net", m.code)
                    .set("cod_haras", m_farms.at(f).code)
                    .set("nom_haras", m_farms.at(f).name)
                    .exec();
        Inserter &assoc = inserters.get("sociostrevux");
        Inserter &links = inserters.get("socios_haras");
        // Each association member's row is followed by its farm links.
        for (const AssocMember &a : m_assoc) {
            assoc.set("cod_soc", a.code).set("nome", a.name).set("inadimplente", a.inadimplente).exec();
            for (int f : a.farms)
                links.set("cod_haras", m_farms.at(f).code).set("cod_soc", a.code).exec();
        }
        Inserter &fees = inserters.get("zqtabemol2");
        for (const Fee &f : kFees)
            fees.set("codemo", QLatin1String(f.code))
                .set("descricao", QLatin1String(f.description))
                .set("vsocint", f.member)
                .set("vnsocint", f.nonMember)
                .exec();
    }
    {
        Inserter &animals = inserters.get("zqanimal");
        for (const Horse &h : m_horses) {
            const Horse *sire = h.sire >= 0 ? &m_horses.at(h.sire) : nullptr;
            const Horse *dam = h.dam >= 0 ? &m_horses.at(h.dam) : nullptr;
            const Farm &breeder = m_farms.at(h.cri);
            // The maternal grand-sire is the dam's sire. Founders and horses whose dam is a
            // founder get kNoParent.
            animals.set("inscr_ani", h.inscr)
                .set("inscr_pai", sire ? sire->inscr : kNoParent)
                .set("inscr_mae", dam ? dam->inscr : kNoParent)
                .set("inscr_avo", dam && dam->sire >= 0 ? m_horses.at(dam->sire).inscr : kNoParent)
                .set("inscr_cri", breeder.code)
                .set("inscr_pro", m_farms.at(h.pro).code)
                .set("sexo", h.male ? QStringLiteral("MACHO") : QStringLiteral("FEMEA"))
                .set("pelagem", h.pelagem)
                .set("nome", h.nome)
                .set("dt_nasc", h.birth)
                .set("ano_nasc", QString::number(h.birth.year()))
                .set("paest_nasc", h.country)
                .set("loc_nasc", breeder.city.isEmpty() ? QVariant() : QVariant(breeder.city))
                .set("dt_import", dateValue(h.imported))
                .set("dt_aquis", dateValue(h.aquis))
                .set("dt_reg_zav", dateValue(h.regZav))
                .set("liv_zav", h.livZav.isEmpty() ? QVariant() : QVariant(h.livZav))
                .set("pag_zav", h.pagZav.isEmpty() ? QVariant() : QVariant(h.pagZav))
                .set("dt_reprod", dateValue(h.reprod))
                .set("liv_reprod", h.livReprod.isEmpty() ? QVariant() : QVariant(h.livReprod))
                .set("pag_reprod", h.pagReprod.isEmpty() ? QVariant() : QVariant(h.pagReprod))
                .set("dt_cobert", dateValue(h.cobert))
                .set("dt_morte", dateValue(h.morte))
                .set("dt_afast", dateValue(h.afast))
                .set("ativ_atual", h.ativ)
                .set("castrado", h.castrado ? QVariant(QStringLiteral("SIM")) : QVariant())
                .set("ocorrencia", h.ocorrencia)
                .exec();
        }
    }
    {
        Inserter &coverings = inserters.get("zqpadrea");
        for (const Covering &c : m_coverings)
            coverings.set("inscr_mae", m_horses.at(c.mare).inscr)
                .set("inscr_pai", m_horses.at(c.stallion).inscr)
                .set("data_cober", c.date)
                .set("resultado", c.resultado)
                .set("nom_aprov", c.nomAprov.isEmpty() ? QVariant() : QVariant(c.nomAprov))
                .set("gemeo", c.gemeo)
                .exec();
    }
    {
        Inserter &races = inserters.get("zqpareos");
        for (const Race &r : m_races) {
            // Sets the five prize columns and adds them up, so premio_tot always equals their
            // rounded sum.
            static const char *prizes[] = {"premio_1", "premio_2", "premio_3", "premio_4", "premio_5"};
            double total = 0;
            for (int p = 0; p < 5; ++p) {
                races.set(prizes[p], r.premio[p]);
                total += r.premio[p];
            }
            races.set("hipodromo", r.hip)
                .set("ano_hipico", r.ano)
                .set("pareo_seq", r.seq)
                .set("reuniao", r.reuniao)
                .set("dt_reuniao", r.date)
                .set("nr_pareo", r.nr)
                .set("tipo", r.tipo)
                .set("listed", r.listed)
                .set("chamada", r.chamada)
                .set("nome_prova", r.nome)
                .set("distancia", r.distancia)
                .set("raia", r.raia)
                .set("sexo", r.sexo)
                .set("idade", r.idade)
                .set("qt_inscr", r.qtInscr)
                .set("qt_corr", r.qtCorr)
                .set("temp_pareo", r.tempo)
                .set("premio_tot", cents(total))
                .set("classico", r.classico)
                .exec();
        }
        Inserter &entries = inserters.get("zqparani");
        // Empty optional strings are stored as NULL rather than as empty text.
        const auto text = [](const QString &s) {
            return s.isEmpty() ? QVariant() : QVariant(s);
        };
        for (const Entry &e : m_entries) {
            const Race &r = m_races.at(e.race);
            const Horse &h = m_horses.at(e.horse);
            entries.set("hipodromo", r.hip)
                .set("ano_hipico", r.ano)
                .set("pareo_seq", r.seq)
                .set("colocacao", e.colocacao)
                .set("inscr_ani", h.inscr)
                .set("nom_ani", h.nome)
                .set("inscr_pai", h.sire >= 0 ? m_horses.at(h.sire).inscr : kNoParent)
                .set("inscr_cri", m_farms.at(h.cri).code)
                .set("inscr_pro", m_farms.at(h.pro).code)
                .set("pes_jockey", e.pesJockey)
                .set("pes_cavalo", e.pesCavalo)
                .set("cod_jockey", e.jockey)
                .set("cod_treina", e.trainer)
                .set("baliza", e.baliza)
                .set("diferenca", text(e.diferenca))
                .set("medicament", text(e.medicament))
                .set("val_cla", e.valCla)
                .set("rateio", e.rateio)
                .set("equipament", text(e.equipament))
                .set("col_ant", text(e.colAnt))
                .exec();
        }
    }
    {
        Inserter &statements = inserters.get("zqextint");
        for (const Statement &s : m_statements)
            statements.set("inscr_ani", m_horses.at(s.horse).inscr)
                .set("nom_usu", s.user)
                .set("dt_lanc", s.lanc)
                .set("valor", s.valor)
                .set("tipo", s.tipo)
                .set("cod_haras", m_farms.at(s.farm).code)
                .exec();
        Inserter &slips = inserters.get("zqbolint2");
        for (const Slip &s : m_slips)
            slips.set("boleto", s.boleto)
                .set("cod_haras", m_farms.at(s.farm).code)
                .set("datavencimento", s.vencimento)
                .set("valor", s.valor)
                .set("datapagamento", dateValue(s.pagamento))
                .exec();
        // One version row. comentario is bound as bytes, as the schema's column type expects.
        Inserter &version = inserters.get("versao");
        version.set("software", QStringLiteral("ZAV_ONLINE_SOC"))
            .set("versao", 20)
            .set("comentario", QByteArrayLiteral("Release 20"))
            .exec();
    }
}

} // namespace

// The whole registry is generated in memory before any SQL runs. A generation failure
// (logic_error) therefore throws before the transaction begins.
void loadDemoData(QSqlDatabase &db, const DbDriver &driver, int size)
{
    // Sizes below 1 are treated as 1, so the registry is never empty.
    Registry registry(std::max(1, size));
    registry.build();

    Inserters inserters(db, driver);
    // Every row, the identity reset and the change-log cleanup run in one transaction, so a
    // failure leaves the schema as it was.
    execOrThrow(db, driver.beginStatement());
    try {
        registry.write(inserters);
        // Releases all prepared inserts before the remaining statements and COMMIT run on the same
        // connection.
        inserters.clear();
        // Rows were inserted with their identity columns left to the database. The reset keeps
        // later inserts past every number already used.
        driver.resetIdentities(db);
        // The demo's rows are the registry as it starts, not a member's changes.
        execOrThrow(db, QStringLiteral("DELETE FROM zav_change_log"));
        execOrThrow(db, QStringLiteral("COMMIT"));
    } catch (...) {
        QSqlQuery rollback(db);
        rollback.exec(QStringLiteral("ROLLBACK"));
        throw;
    }
}

} // namespace zav::server
