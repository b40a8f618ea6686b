#include "session.h"

#include <QCborArray>
#include <QSqlField>
#include <QSqlIndex>
#include <QSqlQuery>
#include <QSqlRecord>

#include <optional>
#include <stdexcept>

#include "platform/remote/wire.h"
#include "serverlog.h"
#include "serverobjects.h"
#include "sqltext.h"

namespace zav::server {

namespace {

const QLatin1String kOp("op"), kObject("object"), kProvider("provider"), kSql("sql"), kOk("ok"), kError("error"),
    kCode("code"), kFields("fields"), kRows("rows"), kChanges("changes"), kMaxErrors("maxErrors"), kMethod("method"),
    kResult("result"), kValues("values"), kOriginal("original"), kKind("kind"), kShape("shape"), kVersion("version");

// What one connection may make the server remember: past these, descriptions are made afresh
// and sent in full with every answer.
constexpr qsizetype kMaxRememberedTexts = 256;
constexpr qsizetype kMaxShapes = 1024;

// Answers that ran into one of the server's limits carry this code.
const QString kLimitCode = QStringLiteral("limit");

// A failure whose message goes back to the client as it stands.
struct RequestError : std::runtime_error
{
    RequestError(const QString &message, const QString &c = wire::code::Failed)
        : std::runtime_error(message.toStdString()), code(c)
    {}
    QString code;
};

// Messages of the server's own limits; the member reads them.
QString timeLimitMessage(int seconds)
{
    return QStringLiteral("A operação passou do tempo máximo de %1 segundos no servidor e foi interrompida. "
                          "Restrinja a consulta (por exemplo, com mais filtros) e tente de novo.")
        .arg(seconds);
}

// A database failure, or the interruption that caused it.
RequestError dbError(const WorkerDatabase &database, const QSqlError &error)
{
    const bool cancelled = error.nativeErrorCode() == QLatin1String("57014") || // PostgreSQL: query_canceled
                           error.nativeErrorCode() == QLatin1String("9");       // SQLite: SQLITE_INTERRUPT
    if (database.interruption() == Interruption::ClientGone)
        return RequestError(QStringLiteral("O cliente desconectou-se; a operação foi interrompida."));
    if (database.interruption() == Interruption::TimeLimit || (cancelled && database.pastDeadline()) ||
        (cancelled && error.text().contains(QLatin1String("statement timeout"))))
        return RequestError(timeLimitMessage(database.settings().statementTimeoutSeconds), kLimitCode);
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
    for (qsizetype at = text.indexOf(word, 0, Qt::CaseInsensitive); at >= 0;
         at = text.indexOf(word, at + 1, Qt::CaseInsensitive)) {
        const qsizetype end = at + word.size();
        if ((at == 0 || !isWordChar(text.at(at - 1))) && (end == text.size() || !isWordChar(text.at(end))))
            return true;
    }
    return false;
}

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
    QString sent;
    collectTexts(request.value(kSql), sent);
    collectTexts(request.value(kChanges), sent);
    QString out;
    qsizetype i = 0;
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
void checkSqlText(const QString &sql)
{
    if (!isSingleStatement(sql))
        throw RequestError(QStringLiteral("Only one statement may be sent at a time"));
    if (longestOperatorRun(sql) > kMaxOperatorRun)
        throw RequestError(QStringLiteral("O texto SQL tem mais de %1 operadores seguidos, o que o servidor não "
                                          "aceita. Revise o texto da consulta.")
                               .arg(kMaxOperatorRun));
}

// What a value adds to an answer's size, near enough to bound it.
qint64 answerBytes(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::QString:
        return 9 + value.toString().size() * 2;
    case QMetaType::QByteArray:
        return 9 + value.toByteArray().size();
    default:
        return 9;
    }
}

wire::FieldType typeFromMeta(QMetaType type)
{
    switch (type.id()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
        return wire::FieldType::Integer;
    case QMetaType::Double:
        return wire::FieldType::Float;
    case QMetaType::Bool:
        return wire::FieldType::Boolean;
    case QMetaType::QByteArray:
        return wire::FieldType::Blob;
    case QMetaType::QDate:
    case QMetaType::QDateTime:
        return wire::FieldType::DateTime;
    default:
        return wire::FieldType::String;
    }
}

// Describes a result column: from the registry's catalogue when the column belongs to a
// table the query reads, otherwise from what the database reports.
wire::FieldDef describeColumn(const QSqlField &field, const QStringList &tables)
{
    for (const QString &t : tables)
        if (const TableDef *table = findTable(t))
            if (const ColumnDef *column = table->column(field.name())) {
                wire::FieldDef def = column->fieldDef();
                def.name = field.name();
                return def;
            }
    wire::FieldDef def;
    def.name = field.name();
    def.type = typeFromMeta(field.metaType());
    def.size = def.type == wire::FieldType::String ? qMax(0, field.length()) : 0;
    return def;
}

// Two results have one shape when their columns' descriptions are equal.
QByteArray shapeSignature(const QList<wire::FieldDef> &defs)
{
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

bool describesRecord(const QList<wire::FieldDef> &defs, const QSqlRecord &record)
{
    if (defs.size() != record.count())
        return false;
    for (int i = 0; i < defs.size(); ++i)
        if (defs.at(i).name != record.fieldName(i))
            return false;
    return true;
}

QVariant valueOf(const QCborMap &row, const QString &column)
{
    for (auto it = row.begin(); it != row.end(); ++it)
        if (it.key().toString().compare(column, Qt::CaseInsensitive) == 0)
            return wire::fromCbor(it.value());
    return {};
}

} // namespace

void Session::runFor(const Provider &provider, const std::function<void(QSqlDatabase &)> &body)
{
    const DbDriver &driver = m_database->driver();
    if (provider.kind != Provider::Kind::ReadOnly) {
        body(m_database->readWrite());
    } else if (!m_inTransaction) {
        QSqlDatabase &database = m_database->readOnly();
        if (driver.backend() == Backend::SQLite) {
            try {
                body(database); // the file itself is open read-only
            } catch (...) {
                driver.endStrayTransaction(database);
                throw;
            }
            driver.endStrayTransaction(database);
        } else
            // A PostgreSQL session can switch its own read-only default off with set_config;
            // a transaction begun read-only cannot be made writable.
            driver.runInReadOnlyTransaction(database, [&] { body(database); });
    } else {
        // Inside the client's transaction a read must see the transaction's own uncommitted
        // rows, which only its own connection can.
        QSqlDatabase &database = m_database->readWrite();
        driver.runReadOnlyInTransaction(database, [&] { body(database); });
    }
}

QCborMap Session::handle(const QCborMap &request, WorkerDatabase &database)
{
    m_failure = {};
    m_database = &database;
    const QString op = request.value(kOp).toString();
    // Only names the server knows reach the log.
    const ServerObject *known = findServerObject(request.value(kObject).toString());
    m_failure.operation = wire::op::isKnown(op) ? op : QString();
    m_failure.object = known ? known->name : QString();
    if (known)
        if (const Provider *p = known->provider(request.value(kProvider).toString()))
            m_failure.provider = p->name;
    QCborMap answer;
    try {
        if (m_transactionExpired) {
            m_transactionExpired = false;
            throw RequestError(
                QStringLiteral("A transação ficou parada por mais de %1 segundos e o servidor a desfez; nada do "
                               "que foi feito nela foi gravado. Repita a operação.")
                    .arg(database.settings().idleTransactionSeconds),
                kLimitCode);
        }
        answer = dispatch(request, op);
    } catch (const AccessDenied &e) {
        const QString message = QString::fromStdString(e.what());
        m_failure.error = withoutClientWords(errorExcerpt(message), request);
        m_failure.statementTemplate = e.statementTemplate;
        answer = QCborMap{{kOk, false}, {kError, message}, {kCode, wire::code::Failed}};
    } catch (const RequestError &e) {
        const QString message = QString::fromStdString(e.what());
        m_failure.error = withoutClientWords(errorExcerpt(message), request);
        answer = QCborMap{{kOk, false}, {kError, message}, {kCode, e.code}};
    } catch (const std::exception &e) {
        const QString message = QString::fromStdString(e.what());
        m_failure.error = withoutClientWords(errorExcerpt(message), request);
        answer = QCborMap{{kOk, false}, {kError, message}, {kCode, wire::code::Failed}};
    }
    m_database = nullptr;
    return answer;
}

bool Session::unguarded() const
{
    return m_database && m_database->settings().unguardedSessions;
}

void Session::expireTransaction(WorkerDatabase &database)
{
    if (!m_inTransaction)
        return;
    m_access.transactionEnded();
    m_inTransaction = false;
    m_transactionExpired = true;
    QSqlQuery(database.readWrite()).exec(QStringLiteral("ROLLBACK"));
}

void Session::end(WorkerDatabase &database)
{
    if (!m_inTransaction)
        return;
    m_access.transactionEnded();
    m_inTransaction = false;
    QSqlQuery(database.readWrite()).exec(QStringLiteral("ROLLBACK"));
}

QCborMap Session::dispatch(const QCborMap &request, const QString &op)
{
    const QString objectName = request.value(kObject).toString();
    const QString providerName = request.value(kProvider).toString();
    {
        const ServerObject *object = findServerObject(objectName);
        if (!object)
            throw RequestError(QStringLiteral("Unknown server object '%1'").arg(objectName));
        if (op == wire::op::Hello) {
            if (request.value(kVersion).toInteger(0) != wire::kProtocolVersion)
                throw RequestError(
                    QStringLiteral("Esta versão do programa não é mais aceita pelo servidor do registro. "
                                   "Instale a versão atual do programa e entre de novo."),
                    wire::code::Version);
            return QCborMap{{kOk, true}};
        }
        if ((op == wire::op::Begin || op == wire::op::Commit || op == wire::op::Rollback) && !unguarded())
            m_access.admitTransaction();
        if (op == wire::op::Begin) {
            begin();
            return QCborMap{{kOk, true}};
        }
        if (op == wire::op::Commit) {
            commit();
            return QCborMap{{kOk, true}};
        }
        if (op == wire::op::Rollback) {
            rollback();
            return QCborMap{{kOk, true}};
        }
        if (op == wire::op::Call) {
            const QString method = request.value(kMethod).toString();
            if (!object->hasMethod(method))
                throw RequestError(
                    QStringLiteral("Unknown method '%1' on server object '%2'").arg(method, object->name));
            return QCborMap{{kOk, true}, {kResult, wire::toCbor(m_clock.now())}};
        }
        const Provider *provider = object->provider(providerName);
        if (!provider)
            throw RequestError(
                QStringLiteral("Unknown provider '%1' on server object '%2'").arg(providerName, object->name));
        const QString sql = request.value(kSql).toString();
        if (op == wire::op::Open) {
            const bool login = !unguarded() && m_access.admitOpen(*object, *provider, sql, m_inTransaction);
            if (!login)
                return open(*provider, sql);
            m_access.admitLoginAttempt();
            const QCborMap answer = open(*provider, sql);
            const QCborArray rows = answer.value(kRows).toArray();
            m_access.loginAnswered(int(rows.size()), m_database->readOnly(),
                                   rows.isEmpty() ? QString() : rows.first().toArray().first().toString());
            return answer;
        }
        if (op == wire::op::Execute) {
            if (unguarded())
                return execute(*provider, sql);
            m_access.admitExecute(sql, m_inTransaction, m_database->readWrite());
            const QCborMap answer = execute(*provider, sql);
            m_access.executed(m_database->readWrite());
            return answer;
        }
        if (op == wire::op::Apply)
            return apply(*provider, sql, request.value(kChanges).toArray(),
                         int(request.value(kMaxErrors).toInteger(0)));
        throw RequestError(QStringLiteral("Unknown operation '%1'").arg(op));
    }
}

QCborMap Session::clockAnswer() const
{
    wire::FieldDef data{QStringLiteral("data"), wire::FieldType::DateTime, 0, false, true};
    return QCborMap{{kOk, true},
                    {kFields, QCborArray{data.toCbor()}},
                    {kRows, QCborArray{QCborArray{wire::toCbor(m_clock.now())}}}};
}

QSqlQuery *Session::sqliteStatement(QSqlDatabase &database, const QString &sql, QString &statementText)
{
    // Point queries differ in their keys only: with the compared literals bound as
    // parameters they share one prepared statement. A literal is bound as the same text
    // value it stands for. Where a parameter would show in a column's name, or cannot stand
    // in the literal's place, the text runs as it stands.
    QStringList literals;
    const QString parameterized = withComparedLiteralsAsParameters(sql, literals);
    QSqlError error;
    if (!literals.isEmpty()) {
        if (QSqlQuery *q = m_database->cachedStatement(database, parameterized, error)) {
            for (int i = 0; i < literals.size(); ++i)
                q->bindValue(i, literals.at(i));
            if (q->exec()) {
                const QSqlRecord record = q->record();
                bool namesHoldParameters = false;
                for (int i = 0; i < record.count() && !namesHoldParameters; ++i)
                    namesHoldParameters = record.fieldName(i).contains(u'?');
                if (!namesHoldParameters) {
                    statementText = parameterized;
                    return q;
                }
            }
            q->finish();
        }
    }
    QSqlQuery *q = m_database->cachedStatement(database, sql, error);
    if (!q)
        throw dbError(*m_database, error);
    if (!q->exec()) {
        const QSqlError failure = q->lastError();
        q->finish();
        throw dbError(*m_database, failure);
    }
    statementText = sql;
    return q;
}

const Session::ResultDescription &Session::describe(const QString &sql, const QSqlRecord &record)
{
    auto known = m_descriptions.find(sql);
    if (known != m_descriptions.end() && describesRecord(known->fields, record))
        return *known;
    QStringList tables;
    const QString single = singleTableOf(sql);
    if (!single.isEmpty())
        tables << single;
    tables += tablesMentioned(sql);
    QList<wire::FieldDef> defs;
    defs.reserve(record.count());
    for (int i = 0; i < record.count(); ++i)
        defs << describeColumn(record.field(i), tables);
    ResultDescription description{defs, shapeSignature(defs)};
    if (known != m_descriptions.end()) {
        *known = std::move(description);
        return *known;
    }
    if (m_descriptions.size() >= kMaxRememberedTexts)
        m_descriptions.clear();
    return *m_descriptions.insert(sql, std::move(description));
}

void Session::describeInto(QCborMap &answer, const ResultDescription &description)
{
    const QByteArray &signature = description.signature;
    if (const auto known = m_shapeIds.constFind(signature); known != m_shapeIds.constEnd()) {
        answer.insert(kShape, *known);
        return;
    }
    QCborArray fields;
    for (const wire::FieldDef &def : description.fields)
        fields.append(def.toCbor());
    answer.insert(kFields, fields);
    if (m_shapeIds.size() < kMaxShapes) {
        const qint64 id = m_shapeIds.size() + 1;
        m_shapeIds.insert(signature, id);
        answer.insert(kShape, id);
    }
}

QCborMap Session::open(const Provider &provider, const QString &sql)
{
    if (provider.kind == Provider::Kind::Clock)
        return clockAnswer();
    checkSqlText(sql);

    ResultDescription description;
    QCborArray rows;
    runFor(provider, [&](QSqlDatabase &database) {
        // On SQLite the statement is prepared once per connection and text. On PostgreSQL the
        // text is sent as it stands, one round trip; prepared, it would cost a PREPARE and an
        // EXECUTE, and the statement would not outlive the next client's DISCARD ALL.
        std::optional<QSqlQuery> unprepared;
        QSqlQuery *q = nullptr;
        QString statementText = sql;
        if (m_database->driver().backend() == Backend::SQLite) {
            q = sqliteStatement(database, sql, statementText);
        } else {
            unprepared.emplace(database);
            unprepared->setForwardOnly(true);
            unprepared->setNumericalPrecisionPolicy(QSql::LowPrecisionDouble);
            if (!unprepared->exec(sql))
                throw dbError(*m_database, unprepared->lastError());
            q = &*unprepared;
        }
        // A kept statement is reset however the reading ends, so that it holds no snapshot.
        const struct Finish
        {
            QSqlQuery *query;
            ~Finish() { query->finish(); }
        } finish{q};
        description = describe(statementText, q->record());
        const QList<wire::FieldDef> &defs = description.fields;
        const ServerSettings &limits = m_database->settings();
        const DbDriver &driver = m_database->driver();
        qint64 bytes = 0;
        while (q->next()) {
            QCborArray row;
            for (int i = 0; i < defs.size(); ++i) {
                const QVariant value = driver.readValue(q->value(i), defs[i].type, defs[i].fixed);
                bytes += answerBytes(value);
                row.append(wire::toCbor(value));
            }
            rows.append(row);
            if (rows.size() > limits.maxRows || bytes > limits.maxAnswerBytes()) {
                const bool tooManyRows = rows.size() > limits.maxRows;
                rows = QCborArray();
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
                    kLimitCode);
            }
        }
        // A result that breaks off part way (a time limit, a lost database) is a failure,
        // never a shorter answer.
        if (q->lastError().isValid())
            throw dbError(*m_database, q->lastError());
    });
    // Only an answer that goes out makes its shape known to the client.
    QCborMap answer{{kOk, true}, {kRows, rows}};
    describeInto(answer, description);
    return answer;
}

QCborMap Session::execute(const Provider &provider, const QString &sql)
{
    if (provider.kind == Provider::Kind::Clock)
        throw RequestError(QStringLiteral("Provider '%1' runs its own query only").arg(provider.name));
    checkSqlText(sql);
    qint64 affected = 0;
    runFor(provider, [&](QSqlDatabase &database) {
        QSqlQuery q(database);
        if (!q.exec(sql)) // one statement, one round trip, as in open()
            throw dbError(*m_database, q.lastError());
        affected = q.numRowsAffected();
    });
    return QCborMap{{kOk, true}, {QLatin1String("rowsAffected"), affected}};
}

QCborMap Session::apply(const Provider &provider, const QString &sql, const QCborArray &changes, int maxErrors)
{
    if (provider.kind != Provider::Kind::ReadWrite)
        throw RequestError(QStringLiteral("Provider '%1' does not accept changes").arg(provider.name));
    checkSqlText(sql);
    const QString tableName = singleTableOf(sql);
    if (tableName.isEmpty())
        throw RequestError(QStringLiteral("Changes can be applied only to a query of one table"));
    const bool guarded = !unguarded();
    if (guarded)
        m_access.admitApply(tableName, sql, m_inTransaction);

    QSqlDatabase &database = m_database->readWrite();
    const DbDriver &driver = m_database->driver();
    // The table and its columns come from the database's own catalogue, never from the request.
    QString table;
    for (const QString &t : database.tables(QSql::Tables))
        if (t.compare(tableName, Qt::CaseInsensitive) == 0)
            table = t;
    if (table.isEmpty())
        throw RequestError(QStringLiteral("Table '%1' cannot be updated").arg(tableName));
    const QSqlRecord columns = database.record(table);
    const QSqlIndex key = database.primaryIndex(table);
    const TableDef *catalogue = findTable(table);

    auto columnName = [&](const QString &requested) -> QString {
        for (int i = 0; i < columns.count(); ++i)
            if (columns.fieldName(i).compare(requested, Qt::CaseInsensitive) == 0)
                return columns.fieldName(i);
        throw RequestError(QStringLiteral("Column '%1' does not exist in table '%2'").arg(requested, table));
    };
    auto columnType = [&](const QString &column) {
        if (catalogue)
            if (const ColumnDef *c = catalogue->column(column))
                return c->type;
        return typeFromMeta(columns.field(column).metaType());
    };
    // Locates a row by its key, or by all of its original values when the table has none.
    auto whereClause = [&](const QCborMap &original, QVariantList &binds) {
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
            if (v.isNull()) {
                conditions << column + QStringLiteral(" IS NULL");
            } else {
                conditions << column + QStringLiteral(" = ?");
                binds << driver.bindValue(v, columnType(column));
            }
        }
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
            if (!q.next())
                throw RequestError(QStringLiteral("Record not found or changed by another user"));
            current = q.record();
        }
        m_access.checkChange(table, kind, newValues, current);
    };

    const bool ownTransaction = !m_inTransaction;
    execOrThrow(database, ownTransaction ? driver.beginStatement() : QStringLiteral("SAVEPOINT zav_apply"));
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
            if (guarded)
                checkChange(kind, values, original);
            QSqlQuery q(database);
            if (!q.prepare(statement))
                throw dbError(*m_database, q.lastError());
            for (const QVariant &b : binds)
                q.addBindValue(b);
            if (!q.exec())
                throw dbError(*m_database, q.lastError());
            if (kind != QLatin1String("insert") && q.numRowsAffected() != 1)
                throw RequestError(QStringLiteral("Record not found or changed by another user"));
            ++applied;
        } catch (const AccessDenied &e) {
            ++errors;
            if (firstError.isEmpty()) {
                firstError = QString::fromStdString(e.what());
                firstCode = wire::code::Failed;
            }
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
    if (maxErrors >= 0 && errors > maxErrors) {
        execOrThrow(database,
                    ownTransaction ? QStringLiteral("ROLLBACK") : QStringLiteral("ROLLBACK TO SAVEPOINT zav_apply"));
        if (!ownTransaction)
            execOrThrow(database, QStringLiteral("RELEASE SAVEPOINT zav_apply"));
        throw RequestError(firstError, firstCode);
    }
    execOrThrow(database, ownTransaction ? QStringLiteral("COMMIT") : QStringLiteral("RELEASE SAVEPOINT zav_apply"));
    return QCborMap{
        {kOk, true}, {QLatin1String("applied"), applied}, {QLatin1String("errorCount"), errors}, {kError, firstError}};
}

void Session::begin()
{
    if (m_inTransaction)
        throw RequestError(QStringLiteral("A transaction is already open on this connection"));
    execOrThrow(m_database->readWrite(), m_database->driver().beginStatement());
    m_inTransaction = true;
}

void Session::commit()
{
    if (!m_inTransaction)
        throw RequestError(QStringLiteral("No transaction is open on this connection"));
    if (!unguarded()) {
        try {
            m_access.checkBeforeCommit(m_database->readWrite());
        } catch (...) {
            m_inTransaction = false;
            m_access.transactionEnded();
            QSqlQuery(m_database->readWrite()).exec(QStringLiteral("ROLLBACK"));
            throw;
        }
    }
    m_access.transactionEnded();
    m_inTransaction = false;
    execOrThrow(m_database->readWrite(), QStringLiteral("COMMIT"));
}

void Session::rollback()
{
    if (!m_inTransaction)
        throw RequestError(QStringLiteral("No transaction is open on this connection"));
    m_access.transactionEnded();
    m_inTransaction = false;
    execOrThrow(m_database->readWrite(), QStringLiteral("ROLLBACK"));
}

} // namespace zav::server
