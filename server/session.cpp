/*
 * Serves one client's requests against a worker's database. handle chooses between a batch and a
 * single request. handleOne turns every failure into an error answer plus a RequestFailure for the
 * log, with the client's words masked, and dispatch routes each operation to open, execute, apply
 * or the transaction calls. Some state outlives single requests: whether a client transaction is
 * open and whether it has begun on the database, the result descriptions and shape ids the client
 * has been given, and the access checks in m_access. m_database is set only while handleOne runs,
 * so every method that uses it must be reached from there.
 */
#include "session.h"

#include <QCborArray>
#include <QSqlField>
#include <QSqlIndex>
#include <QSqlQuery>
#include <QSqlRecord>

#include <sqlite3.h>

#include <cstring>
#include <optional>
#include <stdexcept>
#include <string_view>

#include "changelog.h"
#include "platform/remote/framewriter.h"
#include "platform/remote/wire.h"
#include "resultcolumn.h"
#include "serverlog.h"
#include "serverobjects.h"
#include "sqlstatement.h"

namespace zav::server {

namespace {

// The keys of the request and answer maps exchanged with the client.
const QLatin1String kOp("op"), kObject("object"), kProvider("provider"), kSql("sql"), kOk("ok"), kError("error"),
    kCode("code"), kFields("fields"), kRows("rows"), kChanges("changes"), kMaxErrors("maxErrors"), kMethod("method"),
    kResult("result"), kValues("values"), kOriginal("original"), kKind("kind"), kShape("shape"), kVersion("version"),
    kRequests("requests"), kAnswers("answers"), kFailed("failed");

// What one connection may make the server remember: past these, descriptions are made afresh
// and sent in full with every answer.
constexpr qsizetype kMaxRememberedTexts = 256;
// Past this many shape ids, a new result shape is sent in full with every answer and gets no id
// (see describeInto).
constexpr qsizetype kMaxShapes = 1024;

// A failure whose message goes back to the client as it stands.
struct RequestError : std::runtime_error
{
    // The code defaults to Failed; limits and unique violations pass codes of their own.
    RequestError(const QString &message, const QString &c = wire::code::Failed)
        : std::runtime_error(message.toStdString()), code(c)
    {}
    QString code;
};

// Messages of the server's own limits; the member reads them.
QString timeLimitMessage(int seconds)
{
    // The seconds shown are those of the limit that stopped the request, statementTimeoutSeconds
    // when called from dbError.
    return QStringLiteral("A operação passou do tempo máximo de %1 segundos no servidor e foi interrompida. "
                          "Restrinja a consulta (por exemplo, com mais filtros) e tente de novo.")
        .arg(seconds);
}

// A database failure, or the interruption that caused it.
RequestError dbError(const WorkerDatabase &database, const QSqlError &error)
{
    // Whether the database reports the statement as interrupted rather than failed on its own.
    const bool cancelled = error.nativeErrorCode() == QLatin1String("57014") || // PostgreSQL: query_canceled
                           error.nativeErrorCode() == QLatin1String("9");       // SQLite: SQLITE_INTERRUPT
    // An interruption the worker recorded decides first, so a client that has gone wins over any
    // other reading of the error.
    if (database.interruption() == Interruption::ClientGone)
        return RequestError(QStringLiteral("O cliente desconectou-se; a operação foi interrompida."));
    // A time limit is either recorded as such, or inferred from a cancellation after the deadline,
    // or from a cancellation whose text names the statement timeout.
    if (database.interruption() == Interruption::TimeLimit || (cancelled && database.pastDeadline()) ||
        (cancelled && error.text().contains(QLatin1String("statement timeout"))))
        return RequestError(timeLimitMessage(database.settings().statementTimeoutSeconds), wire::code::Limit);
    // Otherwise the database's own text goes back, with UniqueViolation when the driver recognises
    // one.
    return RequestError(error.text(),
                        database.driver().isUniqueViolation(error) ? wire::code::UniqueViolation : wire::code::Failed);
}

bool isWordChar(QChar c)
{
    return c.isLetterOrNumber() || c == QLatin1Char('_');
}

// True when `word` stands in `text` as a whole word, in any letter case.
bool containsWord(const QString &text, QStringView word)
{
    // The search starts again one past each hit, so an embedded match does not hide a later whole
    // word. For example, "id" in "valid id" fails at 3 (preceded by 'l') and succeeds at 6.
    for (qsizetype at = text.indexOf(word, 0, Qt::CaseInsensitive); at >= 0;
         at = text.indexOf(word, at + 1, Qt::CaseInsensitive)) {
        const qsizetype end = at + word.size();
        if ((at == 0 || !isWordChar(text.at(at - 1))) && (end == text.size() || !isWordChar(text.at(end))))
            return true;
    }
    return false;
}

// Gathers every string anywhere in a CBOR value, following map values (not keys) and array items.
// A space follows each string, so words from different strings never run together.
void collectTexts(const QCborValue &value, QString &into)
{
    if (value.isString()) {
        into += value.toString();
        into += QLatin1Char(' ');
    } else if (value.isMap()) {
        const QCborMap map = value.toMap();
        for (auto it = map.constBegin(); it != map.constEnd(); ++it)
            collectTexts(it.value(), into);
    } else if (value.isArray()) {
        const QCborArray array = value.toArray();
        for (const QCborValue &item : array)
            collectTexts(item, into);
    }
}

// The database quotes the client's names and values back in its messages, not always inside
// quotes ("no such table: x"). For the log, every word of the excerpt that the request
// itself holds is masked.
QString withoutClientWords(const QString &excerpt, const QCborMap &request)
{
    // Only the SQL text and the changes are searched; other request fields, such as the object or
    // provider name, stay visible.
    QString sent;
    collectTexts(request.value(kSql), sent);
    collectTexts(request.value(kChanges), sent);
    QString out;
    qsizetype i = 0;
    // Copies characters that are not word characters, and replaces each maximal run of word
    // characters with "..." when the request holds it as a whole word. For example, with sql
    // "select * from foo", "no such table: foo" becomes "no such table: ...".
    while (i < excerpt.size()) {
        if (!isWordChar(excerpt.at(i))) {
            out += excerpt.at(i++);
            continue;
        }
        const qsizetype start = i;
        while (i < excerpt.size() && isWordChar(excerpt.at(i)))
            ++i;
        const QStringView word = QStringView(excerpt).mid(start, i - start);
        out += containsWord(sent, word) ? QStringView(u"...") : word;
    }
    return out;
}

// Refuses a text the database must not be handed.
void checkSqlText(const SqlStatement &statement)
{
    // A text holding more than one statement is refused before it reaches the database.
    if (!statement.isSingle())
        throw RequestError(QStringLiteral("Only one statement may be sent at a time"));
    // A long run of operators is refused before it reaches the database.
    if (statement.longestOperatorRun() > kMaxOperatorRun)
        throw RequestError(QStringLiteral("O texto SQL tem mais de %1 operadores seguidos, o que o servidor não "
                                          "aceita. Revise o texto da consulta.")
                               .arg(kMaxOperatorRun));
}

// Describes a result column: from the registry's catalogue when the column belongs to a
// table the query reads, otherwise from what the database reports.
wire::FieldDef describeColumn(const ResultColumn &result, const QStringList &tables)
{
    // The first table in the query's list whose catalogue has a column of that name wins. The name
    // stays as the result reports it.
    for (const QString &t : tables)
        if (const TableDef *table = findTable(t))
            if (const ColumnDef *column = table->column(result.name)) {
                wire::FieldDef def = column->fieldDef();
                def.name = result.name;
                return def;
            }
    wire::FieldDef def;
    def.name = result.name;
    def.type = result.type;
    // The result's size is kept only for string columns; every other type reports 0.
    def.size = def.type == wire::FieldType::String ? result.size : 0;
    return def;
}

// Two results have one shape when their columns' descriptions are equal.
QByteArray shapeSignature(const QList<wire::FieldDef> &defs)
{
    // Per column: the name, a NUL, a type character, the size, the fixed and required flags, and a
    // NUL. Equal signatures mean the client can reuse one shape id.
    QByteArray signature;
    for (const wire::FieldDef &def : defs) {
        signature += def.name.toUtf8();
        signature += '\0';
        signature += char('0' + int(def.type));
        signature += QByteArray::number(def.size);
        signature += def.fixed ? 'f' : '-';
        signature += def.required ? 'r' : '-';
        signature += '\0';
    }
    return signature;
}

// A remembered description still fits when the result has the same column names in the same order.
// Types are not compared here.
bool describesColumns(const QList<wire::FieldDef> &defs, const QList<ResultColumn> &columns)
{
    if (defs.size() != columns.size())
        return false;
    for (int i = 0; i < defs.size(); ++i)
        if (defs.at(i).name != columns.at(i).name)
            return false;
    return true;
}

// Skips blanks, comments and opening parentheses before a statement's first word.
qsizetype firstWordAt(const QString &sql)
{
    qsizetype i = 0;
    const qsizetype n = sql.size();
    while (i < n) {
        const QChar c = sql.at(i);
        if (c.isSpace() || c == u'(') {
            ++i;
        } else if (c == u'-' && i + 1 < n && sql.at(i + 1) == u'-') {
            const qsizetype end = sql.indexOf(u'\n', i);
            i = end < 0 ? n : end + 1;
        } else if (c == u'/' && i + 1 < n && sql.at(i + 1) == u'*') {
            const qsizetype end = sql.indexOf(QLatin1String("*/"), i + 2);
            i = end < 0 ? n : end + 2;
        } else {
            break;
        }
    }
    return i;
}

bool startsAsQuery(const QString &sql)
{
    // The word must end the text or be followed by a character that is not a word character, so
    // "selected" does not count as "select".
    const QStringView rest = QStringView(sql).mid(firstWordAt(sql));
    for (const char *word : {"select", "with", "values"})
        if (rest.startsWith(QLatin1String(word), Qt::CaseInsensitive) &&
            (rest.size() == qsizetype(strlen(word)) || !isWordChar(rest.at(qsizetype(strlen(word))))))
            return true;
    return false;
}

// Whether a query leaves the connection's session as it found it, so that the next client
// need not have it put back. SQLite: a SELECT that writes nothing (its functions change no
// setting). PostgreSQL: functions called from a SELECT can change settings, take session
// locks, or make temporary tables and cursors, so a text that names any such function or
// clause counts as a change; a few plain reads counted so cost one reset, never a leak.
bool leavesSessionAsItWas(const QString &sql, Backend backend)
{
    // Any text that does not start as a query counts as changing the session.
    if (!startsAsQuery(sql))
        return false;
    if (backend == Backend::SQLite)
        return true;
    // The lowered text is searched for substrings anywhere, in names and literals too. A column
    // named "attempts" contains "temp", so such a query marks the connection as changed.
    const QByteArray lower = sql.toUtf8().toLower();
    const std::string_view text(lower.constData(), size_t(lower.size()));
    for (const std::string_view part : {"set_config", "pg_", "setseed", "into", "lo_", "dblink", "prepare", "declare",
                                        "listen", "temp", "nextval", "setval", "currval", "lastval", "lock", "cursor"})
        if (text.find(part) != std::string_view::npos)
            return false;
    return true;
}

// Finds the column's key in any letter case. A column missing from the row gives a null QVariant,
// which whereClause treats as IS NULL.
QVariant valueOf(const QCborMap &row, const QString &column)
{
    for (auto it = row.begin(); it != row.end(); ++it)
        if (it.key().toString().compare(column, Qt::CaseInsensitive) == 0)
            return wire::fromCbor(it.value());
    return {};
}

} // namespace

// There are three paths. A provider that is not read-only uses the read-write connection. A
// read-only provider outside a client transaction uses the read-only connection. Inside a
// transaction, a read-only provider uses the read-write connection within a read-only scope.
void Session::runFor(const Provider &provider, WorkerDatabase::Use use, const std::function<void(QSqlDatabase &)> &body)
{
    const DbDriver &driver = m_database->driver();
    if (provider.kind != Provider::Kind::ReadOnly) {
        body(m_database->readWrite(use));
    } else if (!m_inTransaction) {
        QSqlDatabase &database = m_database->readOnly(use);
        if (driver.backend() == Backend::SQLite) {
            try {
                body(database); // the file itself is open read-only
            } catch (...) {
                // The stray transaction is ended on failure as on success, so the next request
                // never finds a transaction that the client's text left open on this connection.
                driver.endStrayTransaction(database);
                throw;
            }
            driver.endStrayTransaction(database);
        } else if (driver.readsAsReader() && use == WorkerDatabase::Use::PlainRead) {
            // A query: the connection's role may only read, whatever the text sets, so it
            // goes alone, one round trip. A statement run for its effect keeps the
            // transaction, whose refusal says why.
            body(database);
        } else {
            // A PostgreSQL session can switch its own read-only default off with set_config;
            // a transaction begun read-only cannot be made writable.
            driver.runInReadOnlyTransaction(database, [&] { body(database); });
        }
    } else {
        // Inside the client's transaction a read must see the transaction's own uncommitted
        // rows, which only its own connection can.
        QSqlDatabase &database = m_database->readWrite(use);
        driver.runReadOnlyInTransaction(database, [&] { body(database); });
    }
}

QByteArray Session::handle(const QCborMap &request, WorkerDatabase &database)
{
    if (request.value(kOp).toString() == wire::op::Batch)
        return handleBatch(request, database);
    return handleOne(request, database);
}

// Runs a list of requests as one frame. The failure lambda both builds an error answer and sets
// m_failure, which is also how the loop learns that an item failed.
QByteArray Session::handleBatch(const QCborMap &batch, WorkerDatabase &database)
{
    m_failure = {};
    const QCborValue listed = batch.value(kRequests);
    const QCborArray requests = listed.toArray();
    auto failure = [this](const QString &message, const QString &code) {
        m_failure = {wire::op::Batch, {}, {}, message};
        return wire::encodeFrame(QCborMap{{kOk, false}, {kError, message}, {kCode, code}});
    };
    if (!listed.isArray())
        return failure(QStringLiteral("O pedido em lote não traz a lista das suas operações. Instale a versão atual "
                                      "do programa."),
                       wire::code::Failed);
    // The count is checked before any item runs, so an oversized batch does nothing.
    if (requests.size() > wire::kMaxBatchRequests)
        return failure(QStringLiteral("O pedido reúne mais de %1 operações, o máximo que o servidor aceita de uma "
                                      "vez. Instale a versão atual do programa.")
                           .arg(wire::kMaxBatchRequests),
                       wire::code::Limit);

    // Each request runs as if sent alone, in order; the first failure ends the batch.
    const bool inTransactionBefore = m_inTransaction;
    // The size is checked before each item from the sum of the answers so far. The answer that
    // pushes past the limit is kept, and the next item is refused. For example, with 32 MB and 33
    // MB after item 3, item 4 gets Limit and the batch fails at index 4.
    const qint64 maxBytes = database.settings().maxAnswerBytes();
    QList<QByteArray> answers;
    qint64 bytes = 0;
    qsizetype failed = -1;
    // The loop stops after the first failed item; the items after it are not run and have no
    // answer.
    for (qsizetype i = 0; i < requests.size() && failed < 0; ++i) {
        const QCborMap request = requests.at(i).toMap();
        const QString op = request.value(kOp).toString();
        // Refuses nested batches, hello, and items that are not maps. A non-map item gives an
        // empty map, so its op shows as empty in the message.
        if (op == wire::op::Batch || op == wire::op::Hello || !requests.at(i).isMap())
            answers << failure(QStringLiteral("A operação '%1' não pode ir num pedido em lote. Instale a versão atual "
                                              "do programa.")
                                   .arg(op),
                               wire::code::Failed);
        else if (bytes > maxBytes)
            answers << failure(QStringLiteral("A resposta passa de %1 MB, o máximo que o servidor envia de uma vez. "
                                              "Tente de novo com menos lançamentos de cada vez.")
                                   .arg(database.settings().maxAnswerMegabytes),
                               wire::code::Limit);
        else
            answers << handleOne(request, database);
        // Counts each whole frame, including its 4-byte length prefix.
        bytes += answers.last().size();
        // handleOne clears m_failure at its start, so a non-empty failure here belongs to this
        // item.
        if (!m_failure.isEmpty())
            failed = i;
    }
    // A transaction the batch began is not left waiting for a client that did not mean it
    // to outlive the batch.
    if (failed >= 0 && m_inTransaction && !inTransactionBefore)
        end(database);

    // Reserves the size of all the answers plus room for the outer map's header.
    wire::FrameWriter answer(bytes + 64);
    // The map holds two entries (ok and answers), or three when the index of the failed item is
    // added.
    answer.beginMap(failed < 0 ? 2 : 3);
    answer.key(kOk);
    answer.boolean(failed < 0);
    if (failed >= 0) {
        answer.key(kFailed);
        answer.integer(failed);
    }
    answer.key(kAnswers);
    answer.beginArray(quint64(answers.size()));
    for (const QByteArray &one : std::as_const(answers))
        answer.encoded(QByteArrayView(one).sliced(4)); // the frame's body, without its length
    return answer.take();
}

// Runs one request and always returns an answer frame. Failures become an error answer, and
// m_failure holds what the log may show: only names the server knows, and an excerpt of the error.
QByteArray Session::handleOne(const QCborMap &request, WorkerDatabase &database)
{
    m_failure = {};
    m_database = &database;
    const QString op = request.value(kOp).toString();
    // Only names the server knows reach the log.
    const ServerObject *known = findServerObject(request.value(kObject).toString());
    // An unknown operation is left empty, so the log shows "?".
    m_failure.operation = wire::op::isKnown(op) ? op : QString();
    m_failure.object = known ? known->name : QString();
    if (known)
        if (const Provider *p = known->provider(request.value(kProvider).toString()))
            m_failure.provider = p->name;
    QByteArray answer;
    try {
        // A transaction expired between requests is reported once, on whichever request comes
        // next. That request is not run.
        if (m_transactionExpired) {
            const Expiry why = *m_transactionExpired;
            m_transactionExpired.reset();
            throw RequestError(
                why == Expiry::Idle
                    ? QStringLiteral("A transação ficou parada por mais de %1 segundos e o servidor a desfez; nada "
                                     "do que foi feito nela foi gravado. Repita a operação.")
                          .arg(database.settings().idleTransactionSeconds)
                    : QStringLiteral("A transação durou mais de %1 segundos e o servidor a desfez, para que os "
                                     "outros sócios não esperassem por ela; nada do que foi feito nela foi "
                                     "gravado. Repita a operação.")
                          .arg(database.settings().maxTransactionSeconds),
                wire::code::Limit);
        }
        answer = dispatch(request, op);
    } catch (const AccessDenied &e) {
        const QString message = QString::fromStdString(e.what());
        m_failure.error = withoutClientWords(errorExcerpt(message), request);
        m_failure.statementTemplate = e.statementTemplate;
        answer = wire::encodeFrame(QCborMap{{kOk, false}, {kError, message}, {kCode, e.code}});
    } catch (const RequestError &e) {
        const QString message = QString::fromStdString(e.what());
        m_failure.error = withoutClientWords(errorExcerpt(message), request);
        answer = wire::encodeFrame(QCborMap{{kOk, false}, {kError, message}, {kCode, e.code}});
    } catch (const std::exception &e) {
        const QString message = QString::fromStdString(e.what());
        m_failure.error = withoutClientWords(errorExcerpt(message), request);
        answer = wire::encodeFrame(QCborMap{{kOk, false}, {kError, message}, {kCode, wire::code::Failed}});
    }
    // Recorded after every request, whatever its outcome. The relaxed atomic store lets another
    // thread read the flag.
    m_mayAskLarge.store(unguarded() || m_access.loggedIn(), std::memory_order_relaxed);
    // Cleared so that nothing reaches the worker's database after the request returns.
    m_database = nullptr;
    return answer;
}

bool Session::unguarded() const
{
    return m_database && m_database->settings().unguardedSessions;
}

// Takes the database as a parameter, since m_database is set only inside handleOne. Without an
// open transaction it does nothing; otherwise the reason is kept for the next request and the
// transaction is rolled back.
void Session::expireTransaction(WorkerDatabase &database, Expiry why)
{
    if (!m_inTransaction)
        return;
    m_transactionExpired = why;
    end(database);
}

void Session::end(WorkerDatabase &database)
{
    if (!m_inTransaction)
        return;
    m_access.transactionEnded();
    m_inTransaction = false;
    // ROLLBACK goes to the database only when the transaction had begun there, and its result is
    // not checked. The session's flags are cleared in every case.
    if (std::exchange(m_transactionBegun, false))
        QSqlQuery(database.readWrite()).exec(QStringLiteral("ROLLBACK"));
}

// The object is looked up first, so even hello needs a known object name.
QByteArray Session::dispatch(const QCborMap &request, const QString &op)
{
    const QString objectName = request.value(kObject).toString();
    const QString providerName = request.value(kProvider).toString();
    {
        const ServerObject *object = findServerObject(objectName);
        if (!object)
            throw RequestError(QStringLiteral("Unknown server object '%1'").arg(objectName));
        if (op == wire::op::Hello) {
            // A request without a version reads as 0 and is refused like any other mismatch.
            if (request.value(kVersion).toInteger(0) != wire::kProtocolVersion)
                throw RequestError(
                    QStringLiteral("Esta versão do programa não é mais aceita pelo servidor do registro. "
                                   "Instale a versão atual do programa e entre de novo."),
                    wire::code::Version);
            return wire::encodeFrame(QCborMap{{kOk, true}});
        }
        // begin, commit and rollback all pass admitTransaction first, unless the session is
        // unguarded.
        if ((op == wire::op::Begin || op == wire::op::Commit || op == wire::op::Rollback) && !unguarded())
            m_access.admitTransaction();
        if (op == wire::op::Begin) {
            begin();
            return wire::encodeFrame(QCborMap{{kOk, true}});
        }
        if (op == wire::op::Commit) {
            commit();
            return wire::encodeFrame(QCborMap{{kOk, true}});
        }
        if (op == wire::op::Rollback) {
            rollback();
            return wire::encodeFrame(QCborMap{{kOk, true}});
        }
        if (op == wire::op::Call) {
            const QString method = request.value(kMethod).toString();
            if (!object->hasMethod(method))
                throw RequestError(
                    QStringLiteral("Unknown method '%1' on server object '%2'").arg(method, object->name));
            // Every method the object lists answers with the server clock's current time.
            return wire::encodeFrame(QCborMap{{kOk, true}, {kResult, wire::toCbor(m_clock.now())}});
        }
        const Provider *provider = object->provider(providerName);
        if (!provider)
            throw RequestError(
                QStringLiteral("Unknown provider '%1' on server object '%2'").arg(providerName, object->name));
        const QString sql = request.value(kSql).toString();
        // The length limit holds for guarded sessions only. The message gives it in KB, as the
        // limit divided by 1024.
        if (sql.size() > kMaxMemberSqlText && !unguarded())
            throw RequestError(QStringLiteral("O texto SQL passa de %1 KB, o máximo que o servidor aceita. Instale a "
                                              "versão atual do programa.")
                                   .arg(kMaxMemberSqlText / 1024),
                               wire::code::Limit);
        // The text is read once; the guards, the statement list, the binding of its literals,
        // the statement cache and the description of its result all use that one reading.
        const SqlStatement statement(sql, unguarded() ? SqlStatement::Tokens::Drop : SqlStatement::Tokens::Keep);
        // admitOpen also says whether the query is a login. Only then is the attempt admitted, and
        // the first row's first column and the row count are passed to loginAnswered.
        if (op == wire::op::Open) {
            const bool login = !unguarded() && m_access.admitOpen(*object, *provider, statement, m_inTransaction);
            if (!login)
                return open(*provider, statement);
            m_access.admitLoginAttempt();
            LoginRows answered;
            QByteArray answer = open(*provider, statement, &answered);
            m_access.loginAnswered(answered.rows, m_database->readOnly(), answered.member);
            return answer;
        }
        if (op == wire::op::Execute) {
            if (unguarded())
                return wire::encodeFrame(execute(*provider, statement));
            // admitExecute comes before the run and executed after it. When the run throws,
            // executed is not called.
            m_access.admitExecute(statement, m_inTransaction, m_database->readWrite());
            const QCborMap answer = execute(*provider, statement);
            m_access.executed(m_database->readWrite());
            return wire::encodeFrame(answer);
        }
        // A missing maxErrors reads as 0, so the first failed change ends the apply. A negative
        // value never ends it early.
        if (op == wire::op::Apply)
            return wire::encodeFrame(apply(*provider, statement, request.value(kChanges).toArray(),
                                           int(request.value(kMaxErrors).toInteger(0))));
        throw RequestError(QStringLiteral("Unknown operation '%1'").arg(op));
    }
}

QCborMap Session::clockAnswer() const
{
    // The clock provider answers one column named data and one row holding the clock's current
    // time, whatever SQL was sent.
    wire::FieldDef data{QStringLiteral("data"), wire::FieldType::DateTime, 0, false, true};
    return QCborMap{{kOk, true},
                    {kFields, QCborArray{data.toCbor()}},
                    {kRows, QCborArray{QCborArray{wire::toCbor(m_clock.now())}}}};
}

namespace {

// Whether a column's name shows a parameter where the client wrote a literal, as "x=?" for
// "x='1'"; looked at once for each prepare of the statement.
bool namesHoldParameters(sqlite3_stmt *statement, StatementColumns &columns)
{
    // SQLite counts how many times it has re-prepared a statement. The names are checked again
    // whenever that count changes, so the cached flag always matches the current prepare.
    const int prepares = sqlite3_stmt_status(statement, SQLITE_STMTSTATUS_REPREPARE, 0);
    if (columns.namesCheckedAtPrepare != prepares) {
        columns.namesHoldParameters = false;
        for (int i = 0; i < sqlite3_column_count(statement) && !columns.namesHoldParameters; ++i)
            columns.namesHoldParameters = std::strchr(sqlite3_column_name(statement, i), '?') != nullptr;
        columns.namesCheckedAtPrepare = prepares;
    }
    return columns.namesHoldParameters;
}

} // namespace

std::unique_ptr<SqliteCursor> Session::sqliteCursor(QSqlDatabase &database, const SqlStatement &statement,
                                                    QString &statementText)
{
    // Point queries differ in their keys only: with the compared literals bound as
    // parameters they share one prepared statement. A literal is bound as the same text
    // value it stands for. Where a parameter would show in a column's name, or cannot stand
    // in the literal's place, the text runs as it stands.
    const DbDriver &driver = m_database->driver();
    const QString &sql = statement.text();
    const QStringList &literals = statement.comparedLiterals();
    QSqlError error;
    // The shared, parameterized statement is tried only when the text has literals that can be
    // bound.
    if (!literals.isEmpty()) {
        const QString parameterized = statement.withParameters(SqlStatement::Marks::Question);
        StatementColumns *columns = nullptr;
        if (sqlite3_stmt *prepared = m_database->cachedStatement(database, parameterized, error, &columns)) {
            // Binding happens only when SQLite found exactly one parameter per literal. Any other
            // count, or a name holding a parameter, falls back to the text as it stands.
            if (!namesHoldParameters(prepared, *columns) && sqlite3_bind_parameter_count(prepared) == literals.size()) {
                for (int i = 0; i < literals.size(); ++i) {
                    const QByteArray value = literals.at(i).toUtf8();
                    // SQLITE_TRANSIENT makes SQLite copy the bytes, which is needed because value
                    // is destroyed at the end of each pass of the loop.
                    sqlite3_bind_text(prepared, i + 1, value.constData(), int(value.size()), SQLITE_TRANSIENT);
                }
                auto cursor = std::make_unique<SqliteCursor>(prepared, driver, columns);
                // A cursor that fails at once is dropped, and the plain text is tried below.
                if (!cursor->failed()) {
                    // The parameterized text is handed back, so describe keys its cache by it and
                    // all point queries of one form share a description.
                    statementText = parameterized;
                    return cursor;
                }
            }
        }
    }
    StatementColumns *columns = nullptr;
    sqlite3_stmt *prepared = m_database->cachedStatement(database, sql, error, &columns);
    // A text that does not prepare is reported as a database failure.
    if (!prepared)
        throw dbError(*m_database, error);
    // Parameters of the client's own are never bound: such a text is refused, not run with
    // NULLs in their place.
    if (sqlite3_bind_parameter_count(prepared) != 0)
        throw dbError(*m_database,
                      QSqlError(QStringLiteral("Parameter count mismatch"), QString(), QSqlError::StatementError));
    // The plain text has no parameters and is not checked for column names; a failing first step
    // is thrown at once.
    auto cursor = std::make_unique<SqliteCursor>(prepared, driver, columns);
    if (cursor->failed())
        throw dbError(*m_database, cursor->error());
    statementText = sql;
    return cursor;
}

std::unique_ptr<PostgresCursor> Session::postgresCursor(QSqlDatabase &database, const SqlStatement &statement,
                                                        QString &statementText)
{
    // As on SQLite: point queries share one statement, prepared on the connection once, the
    // literals sent as text values of unknown type, which PostgreSQL types from their place
    // as it types a quoted literal. A text that does not prepare so is sent as it stands.
    const DbDriver &driver = m_database->driver();
    PGconn *connection = WorkerDatabase::postgresConnection(database);
    const QString &sql = statement.text();
    const QStringList &literals = statement.comparedLiterals();
    if (!literals.isEmpty()) {
        const QString numbered = statement.withParameters(SqlStatement::Marks::Numbered);
        StatementColumns *columns = nullptr;
        // An empty name means the numbered text did not prepare, so the plain text is sent
        // instead.
        const QByteArray prepared = m_database->preparedQuery(database, numbered, &columns);
        if (!prepared.isEmpty()) {
            QList<QByteArray> values;
            values.reserve(literals.size());
            for (const QString &literal : literals)
                values << literal.toUtf8();
            auto cursor = std::make_unique<PostgresCursor>(connection, driver, QByteArray(), prepared, values, columns);
            static const QString kStatementGone = QStringLiteral("26000"); // invalid_sql_statement_name
            // Only a lost prepared statement makes the cache be forgotten and the text be sent
            // plainly. Any other failure goes back in the cursor, and open() reports it.
            if (cursor->failed() && cursor->error().nativeErrorCode() == kStatementGone) {
                // The client's own text dropped the connection's prepared statements.
                m_database->forgetPrepared(database);
            } else {
                statementText = numbered;
                return cursor;
            }
        }
    }
    statementText = sql;
    // No prepared name: the text goes as it stands, one round trip.
    return std::make_unique<PostgresCursor>(connection, driver, sql.toUtf8());
}

const Session::ResultDescription &Session::describe(const QString &statementText, const QStringList &tables,
                                                    const QList<ResultColumn> &columns)
{
    // Descriptions are keyed by the statement text that ran, which is the parameterized form for
    // shared point queries.
    auto known = m_descriptions.find(statementText);
    // A kept statement hands out the same list of columns while its columns stay the same.
    if (known != m_descriptions.end() &&
        (known->columns.constData() == columns.constData() || describesColumns(known->fields, columns)))
        return *known;
    // Builds the description afresh when there is none for this text or its columns no longer
    // match, and replaces any stale entry.
    QList<wire::FieldDef> defs;
    defs.reserve(columns.size());
    for (const ResultColumn &column : columns)
        defs << describeColumn(column, tables);
    // The columns are kept, so the next call with the same list can match by pointer without
    // comparing names.
    ResultDescription description{defs, shapeSignature(defs), columns};
    if (known != m_descriptions.end()) {
        *known = std::move(description);
        return *known;
    }
    // The cache is emptied as a whole rather than one entry at a time. The 257th distinct text
    // clears it and becomes its only entry.
    if (m_descriptions.size() >= kMaxRememberedTexts)
        m_descriptions.clear();
    return *m_descriptions.insert(statementText, std::move(description));
}

// A shape the client already knows goes as its id alone. A new shape goes in full, with the id
// size + 1 offered for it, so ids start at 1 and 0 in newShape means no new id.
void Session::describeInto(wire::FrameWriter &answer, const ResultDescription &description, qint64 &newShape) const
{
    newShape = 0;
    if (const auto known = m_shapeIds.constFind(description.signature); known != m_shapeIds.constEnd()) {
        answer.key(kShape);
        answer.integer(*known);
        return;
    }
    answer.key(kFields);
    answer.beginArray(quint64(description.fields.size()));
    for (const wire::FieldDef &def : description.fields)
        answer.value(def.toCbor());
    // Once 1024 ids are in use, new shapes are sent in full every time without an id.
    if (m_shapeIds.size() < kMaxShapes) {
        newShape = m_shapeIds.size() + 1;
        answer.key(kShape);
        answer.integer(newShape);
    }
}

QByteArray Session::open(const Provider &provider, const SqlStatement &statement, LoginRows *login)
{
    // The clock provider ignores the SQL and answers with the server's current time.
    if (provider.kind == Provider::Kind::Clock)
        return wire::encodeFrame(clockAnswer());
    checkSqlText(statement);
    const QString &sql = statement.text();

    // The answer is built inside the runFor body. A failure throws out of it, so no partial answer
    // and no new shape id survive.
    wire::FrameWriter answer;
    QByteArray signature;
    qint64 newShape = 0;
    runFor(provider, WorkerDatabase::Use::PlainRead, [&](QSqlDatabase &database) {
        // On SQLite the statement is prepared once per connection and text. On PostgreSQL the
        // text is sent as it stands, one round trip.
        const DbDriver &driver = m_database->driver();
        std::unique_ptr<ResultCursor> cursor;
        QString statementText = sql;
        // A text that may change the session marks the connection, so that its session is put back
        // before another client uses it.
        if (!leavesSessionAsItWas(sql, driver.backend()))
            m_database->markChanged(database);
        if (driver.backend() == Backend::SQLite) {
            auto sqlite = sqliteCursor(database, statement, statementText);
            // On SQLite, a statement that turns out to write also marks the connection, whatever
            // its text looked like.
            if (!sqlite->readsOnly())
                m_database->markChanged(database);
            cursor = std::move(sqlite);
        } else {
            cursor = postgresCursor(database, statement, statementText);
        }
        if (cursor->failed())
            throw dbError(*m_database, cursor->error());
        // Described from the cursor's own columns once it has been opened, before any row is read.
        const ResultDescription description = describe(statementText, statement.tables(), cursor->columns());
        signature = description.signature;
        const QList<wire::FieldDef> &defs = description.fields;
        const ServerSettings &limits = m_database->settings();

        answer.beginMap();
        answer.key(kOk);
        answer.boolean(true);
        describeInto(answer, description, newShape);
        answer.key(kRows);
        answer.beginArray();
        qint64 bytes = 0;
        int rows = 0;
        // Each row is an array with one cell per described column. writeCell returns the bytes
        // added, which count toward the answer limit.
        while (cursor->next()) {
            answer.beginArray(quint64(defs.size()));
            for (int i = 0; i < defs.size(); ++i)
                bytes += cursor->writeCell(answer, i, defs[i]);
            // For a login, the first column of the first row is taken as the member's name.
            if (login && rows == 0 && !defs.isEmpty())
                login->member = wire::toCbor(cursor->value(0, defs[0])).toString();
            ++rows;
            // Checked after each row is written. With maxRows at 200000, the error comes on row
            // 200001, and the rows written so far are discarded along with the answer.
            if (rows > limits.maxRows || bytes > limits.maxAnswerBytes()) {
                const bool tooManyRows = rows > limits.maxRows;
                // Asks the database to stop producing the rest of the result before the error is
                // thrown.
                m_database->cancelStatement(); // the rest of the result is not wanted
                throw RequestError(
                    tooManyRows
                        ? QStringLiteral("A consulta devolve mais de %1 linhas, o máximo que o servidor envia "
                                         "de uma vez. Restrinja a consulta (por exemplo, com mais filtros) e "
                                         "tente de novo.")
                              .arg(limits.maxRows)
                        : QStringLiteral("A resposta passa de %1 MB, o máximo que o servidor envia de uma vez. "
                                         "Restrinja a consulta (por exemplo, com mais filtros) e tente de novo.")
                              .arg(limits.maxAnswerMegabytes),
                    wire::code::Limit);
            }
        }
        // A result that breaks off part way (a time limit, a lost database) is a failure,
        // never a shorter answer.
        if (cursor->failed())
            throw dbError(*m_database, cursor->error());
        answer.end(); // rows
        answer.end(); // the answer
        // The row count is reported only when the result was read to its end.
        if (login)
            login->rows = rows;
    });
    // Only an answer that goes out makes its shape known to the client.
    if (newShape)
        m_shapeIds.insert(signature, newShape);
    return answer.take();
}

// Runs a statement for its effect and answers the number of rows it affected. The clock provider
// cannot run statements.
QCborMap Session::execute(const Provider &provider, const SqlStatement &statement)
{
    if (provider.kind == Provider::Kind::Clock)
        throw RequestError(QStringLiteral("Provider '%1' runs its own query only").arg(provider.name));
    checkSqlText(statement);
    const QString &sql = statement.text();
    qint64 affected = 0;
    // The whole text runs in one exec; the affected count comes from the driver.
    const auto run = [&](QSqlDatabase &database) {
        QSqlQuery q(database);
        if (!q.exec(sql)) // one statement, one round trip, as in open()
            throw dbError(*m_database, q.lastError());
        affected = q.numRowsAffected();
    };
    // A member's write outside his transaction is judged as his transaction would be.
    if (!m_inTransaction && provider.kind != Provider::Kind::ReadOnly && !unguarded()) {
        // A guarded write outside a client transaction gets a judged transaction of its own:
        // begin, run, checks, then commit. A failing text rolls it back and the error is rethrown.
        QSqlDatabase &database = m_database->readWrite();
        beginJudged(database);
        try {
            run(database);
        } catch (...) {
            QSqlQuery(database).exec(QStringLiteral("ROLLBACK"));
            throw;
        }
        // commitJudged may still refuse the change, in which case it rolls back and throws.
        commitJudged(database);
    } else {
        // Inside a client transaction, a write to a read-write provider first makes sure the
        // transaction has begun on the database. On SQLite the begin is deferred until this point.
        if (m_inTransaction && provider.kind == Provider::Kind::ReadWrite)
            writeInTransaction();
        // Read-only providers, writes inside a client transaction and unguarded sessions run
        // through runFor as client text.
        runFor(provider, WorkerDatabase::Use::ClientText, run);
    }
    return QCborMap{{kOk, true}, {QLatin1String("rowsAffected"), affected}};
}

// Applies a list of inserts, updates and deletes to the single table a query reads. It runs inside
// a judged transaction of its own, or inside a savepoint within the client's transaction. Each
// change may fail on its own: errors are counted, and past maxErrors all changes are undone.
QCborMap Session::apply(const Provider &provider, const SqlStatement &statement, const QCborArray &changes,
                        int maxErrors)
{
    // Only read-write providers take changes.
    if (provider.kind != Provider::Kind::ReadWrite)
        throw RequestError(QStringLiteral("Provider '%1' does not accept changes").arg(provider.name));
    checkSqlText(statement);
    // Empty unless the query reads exactly one table.
    const QString &tableName = statement.singleTable();
    if (tableName.isEmpty())
        throw RequestError(QStringLiteral("Changes can be applied only to a query of one table"));
    const bool guarded = !unguarded();
    if (guarded)
        m_access.admitApply(tableName, statement, m_inTransaction);

    QSqlDatabase &database = m_database->readWrite();
    const DbDriver &driver = m_database->driver();
    // The table and its columns come from the database's own catalogue, never from the request.
    QString table;
    // The request's table name is matched in any letter case against the database's list, and the
    // database's spelling is what enters the SQL.
    for (const QString &t : database.tables(QSql::Tables))
        if (t.compare(tableName, Qt::CaseInsensitive) == 0)
            table = t;
    if (table.isEmpty())
        throw RequestError(QStringLiteral("Table '%1' cannot be updated").arg(tableName));
    // Both the columns and the primary key come from the database itself.
    const QSqlRecord columns = database.record(table);
    const QSqlIndex key = database.primaryIndex(table);
    const TableDef *catalogue = findTable(table);

    // Gives the database's spelling of a column. An unknown column throws, which inside the loop
    // counts as that change's error.
    auto columnName = [&](const QString &requested) -> QString {
        for (int i = 0; i < columns.count(); ++i)
            if (columns.fieldName(i).compare(requested, Qt::CaseInsensitive) == 0)
                return columns.fieldName(i);
        throw RequestError(QStringLiteral("Column '%1' does not exist in table '%2'").arg(requested, table));
    };
    // The catalogue's type comes first; otherwise the type is read from the Qt type the database
    // reports.
    auto columnType = [&](const QString &column) {
        if (catalogue)
            if (const ColumnDef *c = catalogue->column(column))
                return c->type;
        return fieldTypeOf(columns.field(column).metaType());
    };
    // Locates a row by its key, or by all of its original values when the table has none.
    auto whereClause = [&](const QCborMap &original, QVariantList &binds) {
        // Rows are located by the primary key's columns. Without a key, every column named in the
        // original values is used, except blobs.
        QStringList conditions;
        QStringList locate;
        if (!key.isEmpty()) {
            for (int i = 0; i < key.count(); ++i)
                locate << key.fieldName(i);
        } else {
            for (auto it = original.begin(); it != original.end(); ++it) {
                const QString column = columnName(it.key().toString());
                if (columnType(column) != wire::FieldType::Blob)
                    locate << column;
            }
        }
        for (const QString &column : locate) {
            const QVariant v = valueOf(original, column);
            // A null original becomes IS NULL, because = NULL matches no row. For example, a
            // keyless original {id: 5, note: null} gives "id = ? AND note IS NULL", with 5 bound.
            if (v.isNull()) {
                conditions << column + QStringLiteral(" IS NULL");
            } else {
                conditions << column + QStringLiteral(" = ?");
                binds << driver.bindValue(v, columnType(column));
            }
        }
        // For example, a keyless table whose original values are all blobs leaves nothing to
        // locate the row by.
        if (conditions.isEmpty())
            throw RequestError(QStringLiteral("A changed row of '%1' cannot be located").arg(table));
        return conditions.join(QStringLiteral(" AND "));
    };

    // The member may make the change: the row as it stands, read by the same key, and the
    // values it gets.
    auto checkChange = [&](const QString &kind, const QCborMap &values, const QCborMap &original) {
        QVariantMap newValues;
        for (auto it = values.begin(); it != values.end(); ++it)
            newValues.insert(columnName(it.key().toString()), wire::fromCbor(it.value()));
        QSqlRecord current;
        // An insert has no current row, so the access check gets an empty record. Other kinds read
        // the row by the same conditions the change will use.
        if (kind != QLatin1String("insert")) {
            QVariantList binds;
            const QString where = whereClause(original, binds);
            QSqlQuery q(database);
            if (!q.prepare(QStringLiteral("SELECT * FROM %1 WHERE %2").arg(table, where)))
                throw dbError(*m_database, q.lastError());
            for (const QVariant &b : binds)
                q.addBindValue(b);
            if (!q.exec())
                throw dbError(*m_database, q.lastError());
            // No matching row means it was removed or its located values changed since the client
            // read it.
            if (!q.next())
                throw RequestError(QStringLiteral("Record not found or changed by another user"));
            current = q.record();
        }
        // The check sees the new values under the database's column names, along with the row as
        // it stands.
        m_access.checkChange(table, kind, newValues, current);
    };

    // Outside a client transaction, apply makes its own judged transaction. Inside one, a
    // savepoint lets a failed apply be undone without ending the client's transaction.
    const bool ownTransaction = !m_inTransaction;
    if (ownTransaction) {
        beginJudged(database);
    } else {
        writeInTransaction();
        // writeInTransaction comes first, so the client's transaction has begun before the
        // savepoint is set.
        execOrThrow(database, QStringLiteral("SAVEPOINT zav_apply"));
    }
    int errors = 0;
    QString firstError, firstCode;
    int applied = 0;
    for (const QCborValue &changeValue : changes) {
        const QCborMap change = changeValue.toMap();
        const QString kind = change.value(kKind).toString();
        const QCborMap values = change.value(kValues).toMap();
        const QCborMap original = change.value(kOriginal).toMap();
        QString statement;
        QVariantList binds;
        try {
            if (kind == QLatin1String("insert")) {
                QStringList names, marks;
                for (auto it = values.begin(); it != values.end(); ++it) {
                    // Null values are left out of an insert so their columns take their defaults.
                    // When every value is null, DEFAULT VALUES is used.
                    if (it.value().isNull())
                        continue;
                    const QString column = columnName(it.key().toString());
                    names << column;
                    marks << QStringLiteral("?");
                    binds << driver.bindValue(wire::fromCbor(it.value()), columnType(column));
                }
                statement = names.isEmpty()
                                ? QStringLiteral("INSERT INTO %1 DEFAULT VALUES").arg(table)
                                : QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                                      .arg(table, names.join(QLatin1Char(',')), marks.join(QLatin1Char(',')));
            } else if (kind == QLatin1String("update")) {
                QStringList sets;
                for (auto it = values.begin(); it != values.end(); ++it) {
                    const QString column = columnName(it.key().toString());
                    sets << column + QStringLiteral(" = ?");
                    binds << driver.bindValue(wire::fromCbor(it.value()), columnType(column));
                }
                // An update with no values is skipped, counted neither as applied nor as an error.
                if (sets.isEmpty())
                    continue;
                statement = QStringLiteral("UPDATE %1 SET %2 WHERE ").arg(table, sets.join(QStringLiteral(", ")));
                statement += whereClause(original, binds);
            } else if (kind == QLatin1String("delete")) {
                statement = QStringLiteral("DELETE FROM %1 WHERE ").arg(table);
                statement += whereClause(original, binds);
            } else {
                throw RequestError(QStringLiteral("Unknown change '%1'").arg(kind));
            }
            // The access check runs after the statement is built, so a malformed change fails
            // before any row is read, and it runs before the change itself.
            if (guarded)
                checkChange(kind, values, original);
            QSqlQuery q(database);
            if (!q.prepare(statement))
                throw dbError(*m_database, q.lastError());
            for (const QVariant &b : binds)
                q.addBindValue(b);
            if (!q.exec())
                throw dbError(*m_database, q.lastError());
            // An update or delete that touched other than exactly one row is counted as an error.
            if (kind != QLatin1String("insert") && q.numRowsAffected() != 1)
                throw RequestError(QStringLiteral("Record not found or changed by another user"));
            ++applied;
        } catch (const AccessDenied &e) {
            ++errors;
            if (firstError.isEmpty()) {
                firstError = QString::fromStdString(e.what());
                // A refusal by the access checks is reported with the Failed code.
                firstCode = wire::code::Failed;
            }
            // With maxErrors at 0, the first error ends the loop. With a negative value, it never
            // ends early.
            if (maxErrors >= 0 && errors > maxErrors)
                break;
        } catch (const RequestError &e) {
            ++errors;
            if (firstError.isEmpty()) {
                firstError = QString::fromStdString(e.what());
                firstCode = e.code;
            }
            if (maxErrors >= 0 && errors > maxErrors)
                break;
        }
    }
    // For example, with maxErrors 0 and a bad second change of three, everything is undone and the
    // first message is thrown. With maxErrors 2 and one bad change, the rest are committed and the
    // answer reports errorCount 1.
    if (maxErrors >= 0 && errors > maxErrors) {
        execOrThrow(database,
                    ownTransaction ? QStringLiteral("ROLLBACK") : QStringLiteral("ROLLBACK TO SAVEPOINT zav_apply"));
        // ROLLBACK TO keeps the savepoint, so it is then released, leaving nothing of the apply in
        // the client's transaction.
        if (!ownTransaction)
            execOrThrow(database, QStringLiteral("RELEASE SAVEPOINT zav_apply"));
        throw RequestError(firstError, firstCode);
    }
    if (ownTransaction)
        commitJudged(database);
    else
        execOrThrow(database, QStringLiteral("RELEASE SAVEPOINT zav_apply"));
    // The answer gives the count of applied changes, the error count, and the first error message,
    // which is empty when none occurred.
    return QCborMap{
        {kOk, true}, {QLatin1String("applied"), applied}, {QLatin1String("errorCount"), errors}, {kError, firstError}};
}

// Begins with the driver's own begin statement. On a guarded SQLite session, the change log is
// then cleared inside the new transaction, which is rolled back if clearing fails, so no begun
// transaction is left behind on error.
void Session::beginJudged(QSqlDatabase &database)
{
    const DbDriver &driver = m_database->driver();
    execOrThrow(database, driver.beginStatement());
    // SQLite has one writer at a time: whatever the log holds now was left by writes made
    // outside the server.
    if (!unguarded() && driver.backend() == Backend::SQLite) {
        try {
            clearChanges(database, driver.backend());
        } catch (...) {
            QSqlQuery(database).exec(QStringLiteral("ROLLBACK"));
            throw;
        }
    }
}

void Session::commitJudged(QSqlDatabase &database)
{
    if (!unguarded()) {
        try {
            // The checks get the server clock's current date.
            m_access.checkBeforeCommit(database, m_database->driver(), m_clock.now().date());
        } catch (const AccessDenied &) {
            QSqlQuery(database).exec(QStringLiteral("ROLLBACK"));
            throw;
        } catch (const std::exception &e) {
            QSqlQuery(database).exec(QStringLiteral("ROLLBACK"));
            throw entryNotChecked(QString::fromUtf8(e.what()));
        }
    }
    // COMMIT runs only after the checks have passed or been skipped.
    execOrThrow(database, QStringLiteral("COMMIT"));
}

// Opens the client's transaction. Only one may be open per session.
void Session::begin()
{
    if (m_inTransaction)
        throw RequestError(QStringLiteral("A transaction is already open on this connection"));
    m_inTransaction = true;
    // SQLite serves one writer at a time: a member's transaction takes that turn at its first
    // write (writeInTransaction), so that its reads before it hold nobody up.
    if (m_database->driver().backend() == Backend::SQLite && !unguarded())
        return;
    // PostgreSQL, and unguarded SQLite sessions, begin on the database at once. If that fails, the
    // flag is cleared, so the session does not believe a transaction is open.
    try {
        writeInTransaction();
    } catch (...) {
        m_inTransaction = false;
        throw;
    }
}

// Begins the transaction on the database on the first call and does nothing on later calls.
void Session::writeInTransaction()
{
    if (m_transactionBegun)
        return;
    beginJudged(m_database->readWrite());
    // The flag is set only once beginJudged has succeeded, so a failed begin is tried again at the
    // next write.
    m_transactionBegun = true;
}

void Session::commit()
{
    if (!m_inTransaction)
        throw RequestError(QStringLiteral("No transaction is open on this connection"));
    // The transaction ends here whatever the judgement: committed, or rolled back. One that
    // never wrote has nothing to commit.
    m_access.transactionEnded();
    m_inTransaction = false;
    // The flags are cleared before the commit, so a refused or failed commit still leaves the
    // session with no transaction open.
    if (std::exchange(m_transactionBegun, false))
        commitJudged(m_database->readWrite());
}

// Like commit, the session's transaction state is cleared first. A ROLLBACK that fails still
// throws, but leaves no transaction open on the session.
void Session::rollback()
{
    if (!m_inTransaction)
        throw RequestError(QStringLiteral("No transaction is open on this connection"));
    m_access.transactionEnded();
    m_inTransaction = false;
    if (std::exchange(m_transactionBegun, false))
        execOrThrow(m_database->readWrite(), QStringLiteral("ROLLBACK"));
}

} // namespace zav::server
