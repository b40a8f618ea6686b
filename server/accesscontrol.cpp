#include "accesscontrol.h"

#include <QSqlQuery>

#include <sqlite3.h>

#include "changelog.h"
#include "entrytables.h"
#include "recordeffect.h"
#include "serverobjects.h"

namespace zav::server {

namespace {

using Kind = SqlToken::Kind;

// Prefix of every refusal built here; notAllowed and admitMatched put ": " and the reason after
// it.
const QString kNotAllowed = QStringLiteral("comando não permitido");

AccessDenied notAllowed(const QString &why)
{
    return AccessDenied(kNotAllowed + QStringLiteral(": ") + why);
}

// The message names what was tried, e.g. loginFirst("gravar no registro") asks for a login before
// writing.
AccessDenied loginFirst(const QString &what)
{
    return AccessDenied(QStringLiteral("Faça o login antes de %1.").arg(what));
}

// The columns with which the payment and the death notice create a final row before they
// complete it with an apply-update.
const QHash<QString, QStringList> &finalKeyColumns()
{
    // Built once, on the first call. Each list is in the order admitExecute writes into the key
    // insert it expects, so the i-th literal of that insert belongs to the i-th column here.
    static const QHash<QString, QStringList> columns{
        {QStringLiteral("zqpadreacao4"),
         {QStringLiteral("inscr_ani"), QStringLiteral("data_cober"), QStringLiteral("gemeo")}},
        {QStringLiteral("lan_cob2"), {QStringLiteral("inscr_mae"), QStringLiteral("data_cober")}},
        {QStringLiteral("zqpassagem3"), {QStringLiteral("inscr_ani"), QStringLiteral("dt_reprod")}},
        {QStringLiteral("zqcomunicado3"), {QStringLiteral("inscr_ani"), QStringLiteral("data")}}};
    return columns;
}

// The pending entry a final row is made for: its table, and for each key column of the final
// row the pending column that holds the same value (empty: not compared). A death notice has
// no pending entry.
struct PendingSource
{
    QString table;
    QStringList columns;
};
const QHash<QString, PendingSource> &pendingSources()
{
    // Positional with finalKeyColumns: for zqpadreacao4 the final row's inscr_ani is compared with
    // the pending inscr_mae, data_cober with data_cober, and gemeo is not compared.
    static const QHash<QString, PendingSource> sources{
        {QStringLiteral("zqpadreacao4"),
         {QStringLiteral("zqpadreacaotemp"), {QStringLiteral("inscr_mae"), QStringLiteral("data_cober"), QString()}}},
        {QStringLiteral("lan_cob2"),
         {QStringLiteral("lan_cob_temp"), {QStringLiteral("inscr_mae"), QStringLiteral("data_cober")}}},
        {QStringLiteral("zqpassagem3"),
         {QStringLiteral("zqpassagemtemp"), {QStringLiteral("inscr_ani"), QStringLiteral("dt_reprod")}}}};
    return sources;
}

// The column that names the farm of a row.
QString farmColumn(const QString &table)
{
    // checkChange uses this column both for the incoming values and for the row as it stands.
    return pendingEntryTables().contains(table) ? QStringLiteral("haras_lanc") : QStringLiteral("cod_haras");
}
const QString kUserColumn = QStringLiteral("cod_usu");

// Functions a read may call: those of the registry's own queries and their plain kin. Any
// other function, above all those that reach files, large objects, other databases,
// settings or the host, is refused.
bool isAllowedFunction(const QString &name)
{
    // An exact lookup; checkReadTokens asks it only about a word followed directly by a '(' token.
    static const QStringList functions{
        QStringLiteral("upper"),    QStringLiteral("lower"),     QStringLiteral("trim"),   QStringLiteral("ltrim"),
        QStringLiteral("rtrim"),    QStringLiteral("substring"), QStringLiteral("substr"), QStringLiteral("max"),
        QStringLiteral("min"),      QStringLiteral("count"),     QStringLiteral("sum"),    QStringLiteral("avg"),
        QStringLiteral("coalesce"), QStringLiteral("length"),    QStringLiteral("round"),  QStringLiteral("abs"),
        QStringLiteral("cast"),     QStringLiteral("nullif"),    QStringLiteral("extract")};
    return functions.contains(name);
}

// Keywords that a '(' may follow.
bool isKeywordBeforeParenthesis(const QString &word)
{
    // Lets subqueries, IN lists and grouping such as "where (" or "in (" pass the call check
    // without being taken for function calls.
    static const QStringList keywords{
        QStringLiteral("in"),     QStringLiteral("and"),    QStringLiteral("or"),       QStringLiteral("not"),
        QStringLiteral("exists"), QStringLiteral("from"),   QStringLiteral("join"),     QStringLiteral("on"),
        QStringLiteral("where"),  QStringLiteral("select"), QStringLiteral("union"),    QStringLiteral("when"),
        QStringLiteral("then"),   QStringLiteral("else"),   QStringLiteral("by"),       QStringLiteral("as"),
        QStringLiteral("is"),     QStringLiteral("like"),   QStringLiteral("between"),  QStringLiteral("all"),
        QStringLiteral("any"),    QStringLiteral("case"),   QStringLiteral("distinct"), QStringLiteral("having")};
    return keywords.contains(word);
}

// Words no statement of the client holds, each of which reaches beyond the registry's
// tables: a new table from a select, the database's catalogue and settings, other files.
bool isForbiddenWord(const QString &word)
{
    // Tested on every word of a read before the call check; the prefixes shut out whole families
    // of names at once, e.g. any word beginning with pg_ or sqlite_.
    static const QStringList words{QStringLiteral("into"),    QStringLiteral("copy"),
                                   QStringLiteral("attach"),  QStringLiteral("detach"),
                                   QStringLiteral("vacuum"),  QStringLiteral("pragma"),
                                   QStringLiteral("program"), QStringLiteral("information_schema"),
                                   QStringLiteral("for"),     QStringLiteral("lateral")};
    return words.contains(word) || word.startsWith(QLatin1String("pg_")) || word.startsWith(QLatin1String("sqlite_")) ||
           word.startsWith(QLatin1String("lo_")) || word.startsWith(QLatin1String("dblink"));
}

// The statement's tokens but its comments and a last ';'; false when there are none.
bool tokensOf(const SqlStatement &statement, QList<SqlToken> &tokens)
{
    // Returns false with the list left as it was; callers pass a fresh list and report this as
    // incomplete SQL.
    if (!statement.isComplete())
        return false;
    tokens.clear();
    for (const SqlToken &token : statement.tokens())
        if (token.kind != Kind::Comment)
            tokens << token;
    // Only one trailing ';' is dropped; any other ';' stays, and checkReadTokens refuses it as a
    // second command.
    if (!tokens.isEmpty() && tokens.last().kind == Kind::Symbol && tokens.last().text == QLatin1String(";"))
        tokens.removeLast();
    // A statement of nothing but comments and a ';' also gives false.
    return !tokens.isEmpty();
}

// SQLite authorizer callback: SQLITE_OK lets an action be prepared, SQLITE_DENY makes preparing
// the whole statement fail. Its user-data argument is ignored, and the last argument names the
// trigger or view behind the action, if any.
int authorize(void *, int action, const char *first, const char *second, const char *, const char *trigger)
{
    const auto name = [](const char *text) {
        return QString::fromUtf8(text ? text : "").toLower();
    };
    switch (action) {
    // Writes are judged by table name alone here; which rows are his is judged by checkChange.
    case SQLITE_INSERT:
    case SQLITE_UPDATE:
    case SQLITE_DELETE: {
        const QString table = name(first);
        if (isEntryTable(table))
            return SQLITE_OK;
        // The change log is written by its triggers alone (the server clears it with the
        // authorizer set aside).
        return table == QLatin1String(kChangeLogTable) && trigger && qstrncmp(trigger, "zav_log_", 8) == 0
                   ? SQLITE_OK
                   : SQLITE_DENY;
    }
    case SQLITE_PRAGMA: {
        // What the driver reads of a table's shape, and the settings the server itself puts
        // back on each connection.
        static const QStringList allowed{
            QStringLiteral("table_info"), QStringLiteral("table_xinfo"),         QStringLiteral("index_list"),
            QStringLiteral("index_info"), QStringLiteral("index_xinfo"),         QStringLiteral("foreign_key_list"),
            QStringLiteral("query_only"), QStringLiteral("case_sensitive_like"), QStringLiteral("busy_timeout")};
        return allowed.contains(name(first)) ? SQLITE_OK : SQLITE_DENY;
    }
    case SQLITE_FUNCTION: {
        static const QStringList denied{QStringLiteral("load_extension"), QStringLiteral("readfile"),
                                        QStringLiteral("writefile"), QStringLiteral("edit"),
                                        QStringLiteral("fts3_tokenizer")};
        // Functions pass unless listed here, the reverse of the allow list that isAllowedFunction
        // applies to a read's text.
        return denied.contains(name(second)) ? SQLITE_DENY : SQLITE_OK;
    }
    case SQLITE_SELECT:
    case SQLITE_READ:
    case SQLITE_TRANSACTION:
    case SQLITE_SAVEPOINT:
    case SQLITE_RECURSIVE:
        // Reads and transaction control pass; which tables a read reaches is judged by the
        // statement checks instead.
        return SQLITE_OK;
    default:
        // ATTACH, DETACH, every CREATE, DROP and ALTER, REINDEX, ANALYZE, virtual tables.
        return SQLITE_DENY;
    }
}

} // namespace

void installSqliteAuthorizer(void *sqliteHandle)
{
    // Replaces any earlier authorizer on that connection, so it must be installed on each one; the
    // handle must be a sqlite3 pointer.
    sqlite3_set_authorizer(static_cast<sqlite3 *>(sqliteHandle), authorize, nullptr);
}

namespace {

// An entry with no failure for this long and no block still running is dropped by current.
constexpr auto kForgetAfter = std::chrono::hours(1);

int secondsUntil(std::chrono::steady_clock::time_point until, std::chrono::steady_clock::time_point now)
{
    if (until <= now)
        return 0;
    // Rounded up by one: 2.3 s left gives 2 + 1 = 3, and exactly 2 s also gives 3, so a client
    // that waits the reported time is past the block.
    return int(std::chrono::duration_cast<std::chrono::seconds>(until - now).count()) + 1;
}

} // namespace

// Returns null for no entry or a stale one, erasing the stale one; the pointer holds only until
// entries next changes. Callers hold m_mutex.
const LoginThrottle::Entry *LoginThrottle::current(QHash<QString, Entry> &entries, const QString &key,
                                                   std::chrono::steady_clock::time_point now)
{
    const auto it = entries.find(key);
    if (it == entries.end())
        return nullptr;
    if (now - it->lastFailure > kForgetAfter && it->blockedUntil <= now) {
        entries.erase(it);
        return nullptr;
    }
    return &*it;
}

int LoginThrottle::secondsToWait(const QString &address, const QString &account)
{
    QMutexLocker lock(&m_mutex);
    const auto now = m_now();
    const Entry *forAccount = current(m_accounts, account, now);
    if (!forAccount)
        return 0; // an account without failures is answered from any address
    const Entry *fromAddress = current(m_addresses, address, now);
    // The wait is the longer of the account's and the address's blocks, 0 for a block already
    // over.
    return qMax(secondsUntil(forAccount->blockedUntil, now),
                fromAddress ? secondsUntil(fromAddress->blockedUntil, now) : 0);
}

// Example with freeFailures 5 and maxShift 10: the fifth failure blocks for 1 << 0 = 1 s, the
// sixth for 2 s, and the fifteenth and every later one for 1 << 10 = 1024 s.
void LoginThrottle::count(QHash<QString, Entry> &entries, const QString &key, int freeFailures, int maxShift,
                          std::chrono::steady_clock::time_point now)
{
    // A flood of addresses or names does not grow the table for ever, nor wipe the counts that
    // hold someone back: what holds no one back goes first.
    if (entries.size() > 100000)
        entries.removeIf([&](const auto &it) { return it.value().blockedUntil <= now; });
    // When more than 100000 entries are still blocking after the pruning above, all of them go,
    // running blocks included.
    if (entries.size() > 100000)
        entries.clear();
    // Erasing a stale entry here makes entries[key] below start again from zero failures.
    current(entries, key, now); // an old count is forgotten first
    Entry &entry = entries[key];
    ++entry.failures;
    entry.lastFailure = now;
    // Below freeFailures no block is set, and a blockedUntil from before is left as it was.
    if (entry.failures >= freeFailures)
        entry.blockedUntil = now + std::chrono::seconds(1 << qMin(entry.failures - freeFailures, maxShift));
}

void LoginThrottle::failed(const QString &address, const QString &account)
{
    QMutexLocker lock(&m_mutex);
    const auto now = m_now();
    // For an address the third failure blocks for 1 s, doubling up to 512 s from the twelfth on.
    count(m_addresses, address, 3, 9, now); // 1 s ... 512 s
    count(m_accounts, account, 5, 10, now); // 1 s ... 1024 s, about a quarter of an hour
    if (m_failuresByAddressAndAccount.size() > 100000)
        m_failuresByAddressAndAccount.clear();
    // The pair's own count, kept so that succeeded can take this account's share back off the
    // address; a newline joins the two parts of the key.
    ++m_failuresByAddressAndAccount[address + QLatin1Char('\n') + account];
}

void LoginThrottle::succeeded(const QString &address, const QString &account)
{
    QMutexLocker lock(&m_mutex);
    // A good login wipes the account's whole record.
    m_accounts.remove(account);
    // The member's own mistakes from here no longer count against the address.
    const int own = m_failuresByAddressAndAccount.take(address + QLatin1Char('\n') + account);
    // Example: an address with 4 failures, 3 of them this pair's, keeps 1; being under the
    // address's 3 free failures, its block is lifted. take gives 0 for a pair never counted.
    const auto it = m_addresses.find(address);
    if (own > 0 && it != m_addresses.end()) {
        it->failures = qMax(0, it->failures - own);
        if (it->failures < 3)
            it->blockedUntil = {};
    }
}

// Expects a non-empty list, which tokensOf ensures. Reads are kept to one select with no quoted
// names, no forbidden word and no call but the allowed functions. A read that mentions socios_net
// at all must have the exact form of reading one's own login.
void AccessControl::checkReadTokens(const QList<SqlToken> &tokens) const
{
    if (tokens.first().kind != Kind::Word || tokens.first().text != QLatin1String("select"))
        throw notAllowed(QStringLiteral("só consultas (select) podem ser enviadas por este caminho"));
    bool mentionsLogins = false;
    for (qsizetype i = 0; i < tokens.size(); ++i) {
        const SqlToken &t = tokens.at(i);
        // The checks below look only at Word tokens, so a quoted name would pass them unseen.
        if (t.kind == Kind::QuotedName)
            throw notAllowed(QStringLiteral("nomes entre aspas duplas não são aceitos"));
        if (t.kind == Kind::Symbol && t.text == QLatin1String(";"))
            throw notAllowed(QStringLiteral("um comando por vez"));
        if (t.kind != Kind::Word)
            continue;
        if (isForbiddenWord(t.text))
            throw notAllowed(QStringLiteral("'%1' não é aceito").arg(t.text));
        // A call is a word whose next token is '('.
        const bool call = i + 1 < tokens.size() && tokens.at(i + 1).kind == Kind::Symbol &&
                          tokens.at(i + 1).text == QLatin1String("(");
        if (call && !isAllowedFunction(t.text) && !isKeywordBeforeParenthesis(t.text))
            throw notAllowed(QStringLiteral("a função '%1' não é aceita").arg(t.text));
        // Any mention counts, in a subquery too, and sends the whole read through the strict form
        // below.
        if (t.text == QLatin1String("socios_net"))
            mentionsLogins = true;
    }
    if (!mentionsLogins)
        return;
    // Logins are read one at a time, only his own: "select ... from socios_net where
    // cod_net = 'him'", with at most the password's condition after it.
    qsizetype from = -1;
    // The first "from" after the select; when there is none, from stays -1 and own below is false.
    for (qsizetype i = 1; i < tokens.size(); ++i)
        if (tokens.at(i).kind == Kind::Word && tokens.at(i).text == QLatin1String("from")) {
            from = i;
            break;
        }
    const auto word = [&](qsizetype i, const char *w) {
        return i < tokens.size() && tokens.at(i).kind == Kind::Word && tokens.at(i).text == QLatin1String(w);
    };
    const auto symbol = [&](qsizetype i, const char *s) {
        return i < tokens.size() && tokens.at(i).kind == Kind::Symbol && tokens.at(i).text == QLatin1String(s);
    };
    // Example: select nome from socios_net where cod_net = 'X' gives from = 2, and the string at
    // from + 5 = 7 must be the member's own code.
    bool own = from > 0 && word(from + 1, "socios_net") && word(from + 2, "where") && word(from + 3, "cod_net") &&
               symbol(from + 4, "=") && from + 5 < tokens.size() && tokens.at(from + 5).kind == Kind::String &&
               sameCode(tokens.at(from + 5).text, m_member);
    // Anything after the code must be exactly "and sen_net = 'literal'", four tokens, for a total
    // of from + 10.
    if (own && from + 6 < tokens.size())
        own = tokens.size() == from + 10 && word(from + 6, "and") && word(from + 7, "sen_net") &&
              symbol(from + 8, "=") && tokens.at(from + 9).kind == Kind::String;
    // Between select and from only words, commas and '*' may stand, which keeps subqueries and
    // calls out of the column list.
    for (qsizetype i = 1; own && i < from; ++i)
        own = tokens.at(i).kind == Kind::Word || symbol(i, ",") || symbol(i, "*");
    if (!own)
        throw notAllowed(QStringLiteral("só o próprio cadastro de sócio pode ser lido"));
}

// Admitted passes, Refused and WrongPath throw with the statement's text. Unlisted passes only
// while capturing, and then only as a read that checkReadTokens accepts. Every statement let
// through is recorded while capturing.
void AccessControl::admitMatched(const StatementList::Match &match, const StatementShape &shape, StatementPath path,
                                 const SqlStatement &statement) const
{
    switch (match.verdict) {
    case StatementList::Verdict::Admitted:
        break;
    case StatementList::Verdict::Refused:
        throw AccessDenied(kNotAllowed + QStringLiteral(": ") + match.reason, shape.text);
    case StatementList::Verdict::WrongPath:
        throw AccessDenied(kNotAllowed +
                               QStringLiteral(": este comando não é aceito por este caminho (%1)").arg(pathName(path)),
                           shape.text);
    case StatementList::Verdict::Unlisted: {
        if (!capturing())
            throw AccessDenied(kNotAllowed + QStringLiteral(": o servidor do registro não conhece este comando. "
                                                            "Instale a versão atual do programa."),
                               shape.text);
        QList<SqlToken> tokens;
        if (!tokensOf(statement, tokens))
            throw notAllowed(QStringLiteral("texto SQL incompleto"));
        checkReadTokens(tokens);
        break;
    }
    }
    if (capturing())
        m_capture->record(shape, path);
}

bool AccessControl::admitOpen(const ServerObject &object, const Provider &provider, const SqlStatement &statement,
                              bool inTransaction)
{
    // A clock provider is answered without any check, and it is never a login.
    if (provider.kind == Provider::Kind::Clock)
        return false;
    StatementShape shape;
    if (!shapeOf(statement, shape))
        throw notAllowed(QStringLiteral("texto SQL incompleto"));
    const bool versionObject = object.name == QLatin1String("srv_zavfire.redamoprincipal");
    // The version object takes the Version path whether or not a transaction is open.
    const StatementPath path = versionObject   ? StatementPath::Version
                               : inTransaction ? StatementPath::OpenInTransaction
                                               : StatementPath::Open;
    const StatementList::Match match = m_list->match(shape, path, asker());
    const bool admitted = match.verdict == StatementList::Verdict::Admitted;
    const bool login = admitted && match.entry->isLogin();
    // Compared without regard to case; a listed login that reaches any other provider is refused.
    if (login && provider.name.compare(QLatin1String("daseprdin1"), Qt::CaseInsensitive) != 0)
        throw notAllowed(QStringLiteral("o login passa só pelo seu provedor"));
    // Kept for admitLoginAttempt and loginAnswered, which count throttle failures under it; empty
    // when the login has no literals.
    if (login) // the account is the login's first value, as the list's entry has it
        m_loginAccount = shape.literals.isEmpty() ? QString() : withoutPadding(shape.literals.first().text);
    // Before a login only the login itself and the version query get through; any other verdict
    // ends in the login message.
    if (!loggedIn() && !login) {
        // The program's version is checked before and without a login.
        const bool versionQuery =
            versionObject &&
            (admitted || (capturing() && match.verdict == StatementList::Verdict::Unlisted &&
                          statement.singleTable().compare(QLatin1String("versao"), Qt::CaseInsensitive) == 0));
        if (!versionQuery) {
            if (match.verdict == StatementList::Verdict::Unlisted && !capturing())
                admitMatched(match, shape, path, statement); // refused, with its template logged
            throw loginFirst(QStringLiteral("consultar o registro"));
        }
    }
    admitMatched(match, shape, path, statement);
    return login;
}

// Acts once per key insert: the flag is cleared first, so a second call does nothing. When the
// query fails or finds no row, number is left unchanged.
void AccessControl::executed(QSqlDatabase &db)
{
    if (!m_keyInsertRunning)
        return;
    m_keyInsertRunning = false;
    KeyInsert &insert = m_keyInserts.last();
    QStringList conditions;
    // Columns and values are paired up to the shorter list, so the binds below line up with the
    // conditions.
    for (qsizetype i = 0; i < insert.columns.size() && i < insert.values.size(); ++i)
        conditions << insert.columns.at(i) + QStringLiteral(" = ?");
    // Writes to the registry are serialised on SQLite; on PostgreSQL the newest number with
    // these keys is this transaction's own row.
    QSqlQuery q(db);
    q.prepare(QStringLiteral("select max(incremento) from %1 where %2")
                  .arg(insert.table, conditions.join(QStringLiteral(" and "))));
    for (qsizetype i = 0; i < conditions.size(); ++i)
        q.addBindValue(insert.values.at(i));
    if (q.exec() && q.next() && !q.value(0).isNull())
        insert.number = q.value(0).toLongLong();
}

// The flag is cleared first so that executed never picks up an earlier key insert that never ran.
// Then come the login, the shape and the list match, and after them the test for a key insert.
void AccessControl::admitExecute(const SqlStatement &statement, bool inTransaction, QSqlDatabase &db)
{
    m_keyInsertRunning = false;
    if (!loggedIn())
        throw loginFirst(QStringLiteral("gravar no registro"));
    StatementShape shape;
    if (!shapeOf(statement, shape))
        throw notAllowed(QStringLiteral("texto SQL incompleto"));
    const StatementPath path = inTransaction ? StatementPath::ExecuteInTransaction : StatementPath::Execute;
    admitMatched(m_list->match(shape, path, asker()), shape, path, statement);

    // A final row is created with its key columns and completed, in the same transaction, by
    // an apply-update that gives it his farm and user.
    const auto &keys = finalKeyColumns();
    for (auto it = keys.constBegin(); it != keys.constEnd(); ++it) {
        QStringList slotMarks;
        for (qsizetype i = 1; i <= it.value().size(); ++i)
            slotMarks << QStringLiteral("?%1").arg(i);
        // Example for lan_cob2: "insert into lan_cob2 ( inscr_mae , data_cober ) values ( ?1 , ?2
        // )". It must equal the shape's text exactly, or the statement is not followed as a key
        // insert.
        const QString keyInsert =
            QStringLiteral("insert into %1 ( %2 ) values ( %3 )")
                .arg(it.key(), it.value().join(QStringLiteral(" , ")), slotMarks.join(QStringLiteral(" , ")));
        if (shape.text != keyInsert)
            continue;
        KeyInsert insert;
        insert.table = it.key();
        insert.columns = it.value();
        for (const SqlToken &literal : shape.literals)
            insert.values << literal.text;
        // When this throws, nothing is recorded and the flag stays false.
        claimPendingEntry(insert, db);
        m_keyInserts << insert;
        m_keyInsertRunning = true;
        return;
    }
}

// A table with no pending source, the death notice, returns without a claim. The others need his
// farms and an open entry (data_fechamento null) of his, on one of his farms, with the same keys.
// The oldest such entry that no key insert since the last login has taken is recorded in insert.
void AccessControl::claimPendingEntry(KeyInsert &insert, QSqlDatabase &db) const
{
    const auto source = pendingSources().constFind(insert.table);
    if (source == pendingSources().constEnd())
        return;
    const AccessDenied noEntry =
        notAllowed(QStringLiteral("um lançamento definitivo só é feito para um lançamento seu que está em aberto"));
    if (m_farms.isEmpty())
        throw noEntry;
    // One '?' per farm, e.g. two farms give "haras_lanc in (?,?)".
    const QStringList farmMarks(m_farms.size(), QStringLiteral("?"));
    QStringList conditions{QStringLiteral("cod_usu = ?"), QStringLiteral("data_fechamento is null"),
                           QStringLiteral("haras_lanc in (%1)").arg(farmMarks.join(QLatin1Char(',')))};
    QVariantList values{m_member};
    for (const QString &farm : m_farms)
        values << farm;
    // Example zqpadreacao4: the literals (inscr_ani, data_cober, gemeo) become inscr_mae = ? and
    // data_cober = ?, and gemeo is skipped.
    for (qsizetype i = 0; i < source->columns.size() && i < insert.values.size(); ++i)
        if (!source->columns.at(i).isEmpty()) {
            conditions << source->columns.at(i) + QStringLiteral(" = ?");
            values << insert.values.at(i);
        }
    QSqlQuery q(db);
    q.prepare(QStringLiteral("select haras_lanc, incremento from %1 where %2 order by incremento")
                  .arg(source->table, conditions.join(QStringLiteral(" and "))));
    for (const QVariant &value : values)
        q.addBindValue(value);
    if (!q.exec())
        throw entryNotChecked();
    while (q.next()) {
        const QString farm = q.value(0).toString().trimmed();
        const qint64 number = q.value(1).toLongLong();
        // Each pending entry gets one final row.
        bool claimed = false;
        // An entry counts as taken when table, farm and number all match a key insert made before.
        for (const KeyInsert &earlier : m_keyInserts)
            claimed = claimed || (earlier.pendingTable == source->table && earlier.pendingFarm == farm &&
                                  earlier.pendingNumber == number);
        if (claimed)
            continue;
        insert.pendingTable = source->table;
        insert.pendingFarm = farm;
        insert.pendingNumber = number;
        return;
    }
    throw noEntry;
}

void AccessControl::admitApply(const QString &table, const SqlStatement &statement, bool inTransaction)
{
    if (!loggedIn())
        throw loginFirst(QStringLiteral("gravar no registro"));
    const QString name = table.toLower();
    // Compared in lower case; only entry tables may take an apply at all.
    if (!isEntryTable(name))
        throw notAllowed(QStringLiteral("a tabela '%1' não pode ser alterada").arg(table));
    StatementShape shape;
    if (!shapeOf(statement, shape))
        throw notAllowed(QStringLiteral("texto SQL incompleto"));
    const StatementPath path = inTransaction ? StatementPath::ApplyInTransaction : StatementPath::Apply;
    admitMatched(m_list->match(shape, path, asker()), shape, path, statement);
}

// kind is "insert", "delete" or anything else, which is taken as an update; values holds the new
// column values, current the row as it stands.
void AccessControl::checkChange(const QString &table, const QString &kind, const QVariantMap &values,
                                const QSqlRecord &current) const
{
    const QString name = table.toLower();
    const bool pending = pendingEntryTables().contains(name);
    const QString farm = farmColumn(name);
    // Column names are matched without regard to case; present tells a column that is absent from
    // one given as null.
    const auto valueIn = [](const QVariantMap &map, const QString &column, bool *present) {
        for (auto it = map.constBegin(); it != map.constEnd(); ++it)
            if (it.key().compare(column, Qt::CaseInsensitive) == 0) {
                *present = true;
                return it.value();
            }
        *present = false;
        return QVariant();
    };
    const auto isHisFarm = [&](const QVariant &v) {
        // A null is never his farm; each of his farms is compared through sameCode.
        if (v.isNull())
            return false;
        for (const QString &f : m_farms)
            if (sameCode(f, v.toString()))
                return true;
        return false;
    };
    const auto isHim = [&](const QVariant &v) {
        return !v.isNull() && sameCode(v.toString(), m_member);
    };
    const AccessDenied notHis =
        notAllowed(QStringLiteral("só lançamentos das suas fazendas e do seu usuário podem ser gravados"));

    // A new row is his farm's and his. A final row stands only if the transaction that made it
    // also closed the paid entry it is for, as the judgement at the transaction's end sees.
    if (kind == QLatin1String("insert")) {
        bool hasFarm = false, hasUser = false;
        // An insert must name both the farm and the user; a missing column reads as null and is
        // refused.
        if (!isHisFarm(valueIn(values, farm, &hasFarm)) || !isHim(valueIn(values, kUserColumn, &hasUser)))
            throw notHis;
        return;
    }

    // The row as it stands must be his, or a final row this transaction created and has not
    // yet completed.
    const QVariant currentFarm = current.value(farm);
    // Only a final row whose farm is still null, and whose incremento equals a number that
    // executed found for a key insert into this table, counts as just created; a number below 0
    // matches nothing.
    bool justCreated = false;
    if (!pending && currentFarm.isNull())
        for (const KeyInsert &insert : m_keyInserts)
            if (insert.table == name && insert.number >= 0 &&
                current.value(QStringLiteral("incremento")).toLongLong() == insert.number)
                justCreated = true;
    if (!justCreated && !isHisFarm(currentFarm))
        throw notHis;
    // A row whose user is null passes here; only a user of someone else is refused.
    if (!justCreated && !current.value(kUserColumn).isNull() && !isHim(current.value(kUserColumn)))
        throw notHis;

    if (kind == QLatin1String("delete")) {
        // Final rows are never deleted; pending entries may be, once the ownership checks above
        // pass.
        if (!pending)
            throw notAllowed(QStringLiteral("lançamentos definitivos não podem ser apagados"));
        return;
    }
    // After the change it still holds his farm and his user.
    bool present = false;
    // A column the update leaves out keeps its current value, so a just-created row with a null
    // farm must get his farm and user in this same update.
    QVariant newFarm = valueIn(values, farm, &present);
    if (!present)
        newFarm = currentFarm;
    QVariant newUser = valueIn(values, kUserColumn, &present);
    if (!present)
        newUser = current.value(kUserColumn);
    if (!isHisFarm(newFarm) || !isHim(newUser))
        throw notHis;
}

void AccessControl::admitTransaction() const
{
    // A transaction needs only a login.
    if (!loggedIn())
        throw loginFirst(QStringLiteral("abrir uma transação"));
}

void AccessControl::admitCall() const {}

void AccessControl::admitLoginAttempt()
{
    // Without a throttle there is never a wait; the account is the one admitOpen took from the
    // login.
    const int wait = m_throttle ? m_throttle->secondsToWait(m_address, m_loginAccount) : 0;
    if (wait > 0) {
        AccessDenied mustWait(
            QStringLiteral("Muitas tentativas de login com senha errada. Aguarde %1 e tente de novo.")
                .arg(wait == 1 ? QStringLiteral("1 segundo") : QStringLiteral("%1 segundos").arg(wait)));
        mustWait.code = wire::code::Limit;
        throw mustWait;
    }
}

// Session state is cleared first, so a failed login leaves no member, farms or key inserts behind.
// Any count of rows but one, zero or several, counts as a failure.
void AccessControl::loginAnswered(int rows, QSqlDatabase &db, const QString &memberCode)
{
    m_member.clear();
    m_farms.clear();
    m_keyInserts.clear();
    if (rows != 1) {
        if (m_throttle)
            m_throttle->failed(m_address, m_loginAccount);
        return;
    }
    if (m_throttle)
        m_throttle->succeeded(m_address, m_loginAccount);
    QSqlQuery q(db);
    q.prepare(QStringLiteral("select cod_haras from haras_net where cod_net = ?"));
    q.addBindValue(memberCode);
    // When the farms cannot be read, the member stays empty, because m_member is only set after
    // the loop.
    if (!q.exec())
        throw AccessDenied(QStringLiteral("As fazendas do sócio não puderam ser lidas. Tente o login de novo."));
    while (q.next())
        m_farms << q.value(0).toString().trimmed();
    m_member = memberCode.trimmed();
}

void AccessControl::checkBeforeCommit(QSqlDatabase &db, const DbDriver &driver, const QDate &today) const
{
    // The member, farms and date are handed on as they stand; all the last judgement of the
    // transaction happens there.
    checkRecordEffect(db, driver, m_member, m_farms, today);
}

} // namespace zav::server
