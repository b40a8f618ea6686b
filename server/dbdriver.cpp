/*
 * Opens and sets up database connections for SQLite or PostgreSQL, chosen by a "sqlite:" or
 * "postgres:" storage string, and converts values between the wire field types and what each
 * backend stores. openConnection builds the connection: connect options on SQLite, libpq pairs
 * plus "-c" server settings on PostgreSQL. On SQLite it then registers the timestamp collation,
 * switches writers to WAL and applies the per-session settings. Other methods run reads in
 * read-only transactions or savepoints, roll back a stray SQLite transaction, create or extend the
 * schema in one transaction, and check the reader role's rights. Failures are thrown as
 * std::runtime_error.
 */
#include "dbdriver.h"

#include "changelog.h"
#include "paddedlike.h"

#include <QRegularExpression>
#include <QSqlDriver>
#include <QSqlQuery>

#include <sqlite3.h>

#include <stdexcept>

namespace zav::server {

namespace {

// Brings '2013/02/15', '2013-02-15' and '2013-02-15T00:00:00' to one form so they compare
// equal; anything that is not a date compares as it stands.
std::string normalizedTimestamp(const void *data, int length)
{
    std::string s(static_cast<const char *>(data), size_t(length));
    // A text is taken as a date only when its fifth and eighth characters are '-' or '/'. For
    // example, '2013/02/15' becomes '2013-02-15 00:00:00' and '2013-02-15T10:30' becomes
    // '2013-02-15 10:30:00'.
    if (s.size() >= 10 && (s[4] == '-' || s[4] == '/') && (s[7] == '-' || s[7] == '/')) {
        s[4] = '-';
        s[7] = '-';
        if (s.size() > 10 && s[10] == 'T')
            s[10] = ' ';
        // A bare date gets midnight and a 16-character time to the minute gets ':00'; other
        // lengths keep their tail as it is, so seconds or fractions compare as written.
        if (s.size() == 10)
            s += " 00:00:00";
        else if (s.size() == 16)
            s += ":00";
    }
    return s;
}

int compareTimestamps(void *, int length1, const void *data1, int length2, const void *data2)
{
    const std::string a = normalizedTimestamp(data1, length1);
    const std::string b = normalizedTimestamp(data2, length2);
    // Compares the normalized forms byte by byte and maps the result to -1, 0 or 1 for SQLite's
    // collation callback.
    return a.compare(b) < 0 ? -1 : (a == b ? 0 : 1);
}

QString sqliteText(sqlite3_value *value)
{
    // Reads the text together with its byte length, so the QString is built from exactly the
    // value's bytes.
    return QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_value_text(value)), sqlite3_value_bytes(value));
}

// LIKE, and the like() function, on SQLite: see paddedLike(). NULL on either side is NULL.
void sqliteLike(sqlite3_context *context, int argc, sqlite3_value **argv)
{
    // NULL in any argument gives NULL, as SQL's LIKE does, before any text is read.
    for (int i = 0; i < argc; ++i)
        if (sqlite3_value_type(argv[i]) == SQLITE_NULL)
            return sqlite3_result_null(context);
    // With no ESCAPE clause (two arguments), a default-constructed QChar goes to paddedLike.
    QChar escape;
    if (argc == 3) {
        const QString escapeText = sqliteText(argv[2]);
        // The escape must be exactly one character; an empty or longer one ends the statement with
        // an error, and -1 lets SQLite read the message up to its terminator.
        if (escapeText.size() != 1)
            return sqlite3_result_error(context, "ESCAPE expression must be a single character", -1);
        escape = escapeText.at(0);
    }
    // like(X, Y) is "Y LIKE X".
    sqlite3_result_int(context, paddedLike(sqliteText(argv[1]), sqliteText(argv[0]), escape) ? 1 : 0);
}

sqlite3 *sqliteHandleOf(const QSqlDatabase &db)
{
    const QVariant handle = db.driver()->handle();
    // For QSQLITE the driver's handle is a QVariant holding a sqlite3*; any other type name means
    // this is not a SQLite connection, which is reported by throwing.
    if (!handle.isValid() || qstrcmp(handle.typeName(), "sqlite3*") != 0)
        throw std::runtime_error("SQLite handle not available");
    return *static_cast<sqlite3 *const *>(handle.data());
}

void registerSqliteExtras(QSqlDatabase &db)
{
    sqlite3 *sqlite = sqliteHandleOf(db);
    // Registered on the connection itself, so each connection opened needs it again;
    // openConnection does this right after opening.
    if (sqlite3_create_collation(sqlite, kTimestampCollation, SQLITE_UTF8, nullptr, compareTimestamps) != SQLITE_OK)
        throw std::runtime_error("cannot register the timestamp collation");
}

QMap<QString, QString> parseConnInfo(const QString &conninfo)
{
    QMap<QString, QString> values;
    // Matches key=value pairs whose value is either single-quoted (group 3, blanks allowed) or a
    // run of non-blanks (group 4). For example, "host=db user='a b'" gives host=db and user=a b.
    static const QRegularExpression pair(QStringLiteral("(\\w+)\\s*=\\s*('([^']*)'|(\\S+))"));
    auto it = pair.globalMatch(conninfo);
    while (it.hasNext()) {
        const auto m = it.next();
        // QMap::insert replaces, so a key given twice keeps its last value.
        values.insert(m.captured(1), m.captured(3).isEmpty() ? m.captured(4) : m.captured(3));
    }
    return values;
}

// A value for a libpq connection string: quoted, so that spaces and quotes survive.
QString conninfoValue(QString value)
{
    // Backslashes are doubled before the quotes are escaped, so the backslash added before a quote
    // is not doubled again: O'Brien becomes 'O\'Brien'.
    value.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    value.replace(QLatin1Char('\''), QLatin1String("\\'"));
    return QLatin1Char('\'') + value + QLatin1Char('\'');
}

} // namespace

void execOrThrow(QSqlDatabase &db, const QString &sql)
{
    QSqlQuery q(db);
    if (!q.exec(sql))
        throw std::runtime_error(q.lastError().text().toStdString());
}

// Strips the scheme prefix into target. A SQLite target must name a file, while an empty
// PostgreSQL target is accepted and leaves every connection value to openConnection's own options
// and the driver's defaults.
bool DbDriver::parseStorage(const QString &storage, Backend &backend, QString &target, QString &error)
{
    if (storage.startsWith(QLatin1String("sqlite:"))) {
        backend = Backend::SQLite;
        target = storage.mid(7);
    } else if (storage.startsWith(QLatin1String("postgres:"))) {
        backend = Backend::PostgreSQL;
        target = storage.mid(9);
    } else {
        error = QStringLiteral("--db must be sqlite:PATH or postgres:CONNINFO");
        return false;
    }
    if (target.isEmpty() && backend == Backend::SQLite) {
        error = QStringLiteral("--db sqlite: needs a file path");
        return false;
    }
    return true;
}

DbDriver::DbDriver(Backend backend, QString target) : m_backend(backend), m_target(std::move(target)) {}

// Only stored here; they take effect in openConnection and applySessionSettings for connections
// set up afterwards, and a statement timeout or value cap of 0 or less is not applied.
void DbDriver::setConnectionLimits(int busyTimeoutMs, int statementTimeoutMs, qint64 maxValueBytes)
{
    m_busyTimeoutMs = busyTimeoutMs;
    m_statementTimeoutMs = statementTimeoutMs;
    m_maxValueBytes = maxValueBytes;
}

// Does nothing on PostgreSQL, whose settings travel in the connection options. On SQLite a
// ReadWrite connection has query_only turned off; a read-only one keeps the state it has.
void DbDriver::applySessionSettings(QSqlDatabase &db, Access access) const
{
    if (m_backend != Backend::SQLite)
        return;
    if (access == Access::ReadWrite)
        execOrThrow(db, QStringLiteral("PRAGMA query_only=0"));
    execOrThrow(db, QStringLiteral("PRAGMA busy_timeout=%1").arg(m_busyTimeoutMs));
    sqlite3 *sqlite = sqliteHandleOf(db);
    // SQLite's own LIKE would compare a padded name's trailing blanks, and ignore letter case;
    // put back each time, as "PRAGMA case_sensitive_like" brings SQLite's own back.
    for (int arguments : {2, 3})
        if (sqlite3_create_function_v2(sqlite, "like", arguments, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr,
                                       sqliteLike, nullptr, nullptr, nullptr) != SQLITE_OK)
            throw std::runtime_error("cannot register the LIKE of fixed-width text");
    // A client's text names no other file: ATTACH would open or create any path the
    // server may write.
    sqlite3_limit(sqlite, SQLITE_LIMIT_ATTACHED, 0);
    // Caps the bytes of any string or blob SQLite will build, clamped to 1,000,000,000 so the
    // value fits in an int.
    if (m_maxValueBytes > 0)
        sqlite3_limit(sqlite, SQLITE_LIMIT_LENGTH, int(qMin<qint64>(m_maxValueBytes, 1000000000)));
}

// On any failure the connection is closed and removed from Qt's list before the exception leaves,
// so connectionName can be used again.
QSqlDatabase DbDriver::openConnection(const QString &connectionName, Access access) const
{
    const bool readOnly = access == Access::ReadOnly;
    QSqlDatabase db;
    if (m_backend == Backend::SQLite) {
        db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connectionName);
        db.setDatabaseName(m_target);
        const QString busy = QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(m_busyTimeoutMs);
        // Connect options are joined by ';'; a read-only connection opens the file without write
        // access.
        db.setConnectOptions(readOnly ? busy + QStringLiteral(";QSQLITE_OPEN_READONLY") : busy);
    } else {
        db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), connectionName);
        auto info = parseConnInfo(m_target);
        // Only for read-only connections when readsAsReader(): the reader login's pairs replace
        // the same keys of the target, such as user and password, and the target's other keys
        // stay.
        if (readOnly && readsAsReader()) {
            const auto reader = parseConnInfo(m_readerLogin);
            for (auto it = reader.begin(); it != reader.end(); ++it)
                info.insert(it.key(), it.value());
        }
        QStringList options;
        QStringList serverOptions;
        // Keys that QSqlDatabase has setters for go there, 'options' joins the server settings
        // below, and every other key is passed on quoted as key='value'.
        for (auto it = info.begin(); it != info.end(); ++it) {
            if (it.key() == QLatin1String("host"))
                db.setHostName(it.value());
            else if (it.key() == QLatin1String("port"))
                db.setPort(it.value().toInt());
            else if (it.key() == QLatin1String("dbname"))
                db.setDatabaseName(it.value());
            else if (it.key() == QLatin1String("user"))
                db.setUserName(it.value());
            else if (it.key() == QLatin1String("password"))
                db.setPassword(it.value());
            else if (it.key() == QLatin1String("options"))
                serverOptions << it.value();
            else
                options << it.key() + QLatin1Char('=') + conninfoValue(it.value());
        }
        // Set at connection start, so they cost no statement of their own and are what
        // DISCARD ALL returns to.
        serverOptions << QStringLiteral("-c client_min_messages=warning") << QStringLiteral("-c datestyle=ISO,YMD");
        // How PostgreSQL reads a text is what the server's own reading of it assumes (a
        // backslash is no escape inside '...'), whatever the database or role is set to.
        serverOptions << QStringLiteral("-c standard_conforming_strings=on") << QStringLiteral("-c backslash_quote=off")
                      << QStringLiteral("-c escape_string_warning=on") << QStringLiteral("-c client_encoding=UTF8");
        // The statement timeout is given in milliseconds and only when positive; otherwise the
        // server's own setting stays.
        if (m_statementTimeoutMs > 0)
            serverOptions << QStringLiteral("-c statement_timeout=%1").arg(m_statementTimeoutMs);
        serverOptions << QStringLiteral("-c search_path=") + QLatin1String(kPostgresSearchPath);
        if (readOnly)
            serverOptions << QStringLiteral("-c default_transaction_read_only=on");
        if (!serverOptions.isEmpty())
            options << QStringLiteral("options=") + conninfoValue(serverOptions.join(QLatin1Char(' ')));
        db.setConnectOptions(options.join(QLatin1Char(';')));
    }
    // db is reset before removeDatabase because Qt's removal of a connection that a QSqlDatabase
    // still refers to is reported as still in use.
    auto discard = [&] {
        db.close();
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(connectionName);
    };
    // The error text is taken before discard, which replaces db with an empty one.
    if (!db.open()) {
        const QString why = db.lastError().text();
        discard();
        throw std::runtime_error(QStringLiteral("cannot open the database: %1").arg(why).toStdString());
    }
    try {
        if (m_backend == Backend::SQLite) {
            registerSqliteExtras(db);
            // The journal mode belongs to the file; a read-only connection follows the writer's.
            if (!readOnly)
                execOrThrow(db, QStringLiteral("PRAGMA journal_mode=WAL"));
            applySessionSettings(db, access);
        }
    } catch (...) {
        discard();
        throw;
    }
    return db;
}

QVariant DbDriver::readValue(const QVariant &raw, wire::FieldType type, bool fixed) const
{
    // A NULL or invalid raw value gives an invalid QVariant, that is NULL, for every field type.
    if (raw.isNull() || !raw.isValid())
        return QVariant();
    switch (type) {
    case wire::FieldType::String:
    case wire::FieldType::Memo: {
        QString s = raw.toString();
        // Example: a fixed-width 'AB  ' comes out as 'AB'; a non-fixed column keeps its blanks.
        if (fixed) {
            // Trailing blanks of a fixed-width column carry no meaning in SQL; both backends
            // hand the value out without them.
            qsizetype end = s.size();
            while (end > 0 && s.at(end - 1) == QLatin1Char(' '))
                --end;
            s.truncate(end);
        }
        return s;
    }
    case wire::FieldType::Integer:
        return raw.toLongLong();
    case wire::FieldType::Float:
        return raw.toDouble();
    case wire::FieldType::Boolean:
        // A Boolean read as text is true only for 't', 'true' or '1' in any letter case; any other
        // text is false.
        if (raw.typeId() == QMetaType::QString) {
            const QString s = raw.toString().toLower();
            return s == QLatin1String("t") || s == QLatin1String("true") || s == QLatin1String("1");
        }
        return raw.toBool();
    case wire::FieldType::Blob:
        return raw.toByteArray();
    case wire::FieldType::DateTime:
        // A QDateTime or QDate is rebuilt as a naive date-time; anything else is parsed as SQL
        // text, and text that does not parse is read as NULL.
        if (raw.typeId() == QMetaType::QDateTime) {
            const QDateTime dt = raw.toDateTime();
            return wire::naiveDateTime(dt.date(), dt.time());
        }
        if (raw.typeId() == QMetaType::QDate)
            return wire::naiveDateTime(raw.toDate());
        {
            const QDateTime dt = wire::parseSqlDateTime(raw.toString());
            return dt.isValid() ? QVariant(dt) : QVariant();
        }
    }
    // Reached only for a type the switch does not list; the raw value is passed on as it is.
    return raw;
}

QVariant DbDriver::bindValue(const QVariant &value, wire::FieldType type) const
{
    // NULL is bound as a null QVariant typed as QString, so the driver still binds a typed NULL.
    if (value.isNull() || !value.isValid())
        return QVariant(QMetaType::fromType<QString>());
    switch (type) {
    case wire::FieldType::DateTime: {
        // A QDateTime is taken as is, a QDate becomes midnight and text is parsed. A valid result
        // is bound as sqlDateTimeText, otherwise the value's own text goes through unchanged.
        QDateTime dt =
            value.typeId() == QMetaType::QDateTime ? value.toDateTime() : wire::parseSqlDateTime(value.toString());
        if (value.typeId() == QMetaType::QDate)
            dt = wire::naiveDateTime(value.toDate());
        return dt.isValid() ? QVariant(wire::sqlDateTimeText(dt)) : QVariant(value.toString());
    }
    case wire::FieldType::Boolean:
        // PostgreSQL gets the text 'true' or 'false', SQLite the integer 1 or 0.
        if (m_backend == Backend::PostgreSQL)
            return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
        return value.toBool() ? 1 : 0;
    case wire::FieldType::Integer:
        return value.toLongLong();
    case wire::FieldType::Float:
        return value.toDouble();
    case wire::FieldType::Blob:
        return value.toByteArray();
    // String, Memo and any other type are bound as text.
    default:
        return value.toString();
    }
}

QString DbDriver::beginStatement() const
{
    // BEGIN IMMEDIATE takes SQLite's write lock at the start, so a writer waits there within the
    // busy timeout rather than failing later when a read lock must become a write lock.
    return m_backend == Backend::SQLite ? QStringLiteral("BEGIN IMMEDIATE") : QStringLiteral("BEGIN");
}

bool DbDriver::isUniqueViolation(const QSqlError &error) const
{
    // 23505 is PostgreSQL's SQLSTATE for unique_violation; SQLite's error is recognized by its
    // message text.
    if (m_backend == Backend::PostgreSQL)
        return error.nativeErrorCode() == QLatin1String("23505");
    return error.text().contains(QLatin1String("UNIQUE constraint failed"));
}

void DbDriver::runReadOnlyInTransaction(QSqlDatabase &db, const std::function<void()> &body) const
{
    if (m_backend == Backend::SQLite) {
        // query_only is turned back off whether body returns or throws, so the connection leaves
        // this method able to write again.
        execOrThrow(db, QStringLiteral("PRAGMA query_only=1"));
        try {
            body();
        } catch (...) {
            execOrThrow(db, QStringLiteral("PRAGMA query_only=0"));
            throw;
        }
        execOrThrow(db, QStringLiteral("PRAGMA query_only=0"));
        return;
    }
    // The read runs in a savepoint made read-only; rolling back to the savepoint restores the
    // transaction's own mode.
    execOrThrow(db, QStringLiteral("SAVEPOINT zav_read_only"));
    try {
        execOrThrow(db, QStringLiteral("SET LOCAL transaction_read_only = on"));
        body();
    } catch (...) {
        execOrThrow(db, QStringLiteral("ROLLBACK TO SAVEPOINT zav_read_only"));
        execOrThrow(db, QStringLiteral("RELEASE SAVEPOINT zav_read_only"));
        throw;
    }
    execOrThrow(db, QStringLiteral("ROLLBACK TO SAVEPOINT zav_read_only"));
    execOrThrow(db, QStringLiteral("RELEASE SAVEPOINT zav_read_only"));
}

// Only on SQLite: when the handle is not in autocommit mode a transaction is still open, and it is
// rolled back without checking the result.
void DbDriver::endStrayTransaction(QSqlDatabase &db) const
{
    if (m_backend != Backend::SQLite)
        return;
    const QVariant handle = db.driver()->handle();
    if (qstrcmp(handle.typeName(), "sqlite3*") != 0)
        return;
    sqlite3 *sqlite = *static_cast<sqlite3 *const *>(handle.data());
    if (sqlite && !sqlite3_get_autocommit(sqlite))
        QSqlQuery(db).exec(QStringLiteral("ROLLBACK"));
}

// A failing body rolls back (result ignored) and the exception is rethrown; otherwise COMMIT's
// result is ignored as well.
void DbDriver::runInReadOnlyTransaction(QSqlDatabase &db, const std::function<void()> &body) const
{
    execOrThrow(db, QStringLiteral("START TRANSACTION READ ONLY"));
    try {
        body();
    } catch (...) {
        QSqlQuery(db).exec(QStringLiteral("ROLLBACK"));
        throw;
    }
    // The client's own statement may have ended the transaction already; that is harmless.
    QSqlQuery(db).exec(QStringLiteral("COMMIT"));
}

// Sets each identity column's sequence from the rows present. For a maximum of 41 it calls
// setval(seq, 41, true), so the next value is 42; for an empty table it calls setval(seq, 1,
// false), so the next value is 1.
void DbDriver::resetIdentities(QSqlDatabase &db) const
{
    if (m_backend != Backend::PostgreSQL)
        return;
    for (const TableDef &t : registryTables())
        for (const ColumnDef &c : t.columns)
            if (c.identity)
                execOrThrow(db, QStringLiteral("SELECT setval(pg_get_serial_sequence('%1','%2'), "
                                               "GREATEST((SELECT COALESCE(MAX(%2),0) FROM %1), 1), "
                                               "(SELECT COUNT(*) > 0 FROM %1))")
                                    .arg(t.name, c.name));
}

void DbDriver::createSchema(QSqlDatabase &db) const
{
    // A registry that exists already keeps its tables and gains the indexes it lacks.
    const bool exists = db.tables().contains(QStringLiteral("zqanimal"), Qt::CaseInsensitive);
    // The registry counts as existing when its zqanimal table does, in any letter case; a new
    // registry gets the full schema instead of the index and change-log statements.
    QStringList statements = exists ? indexStatements() : schemaStatements(m_backend);
    if (exists && m_backend == Backend::PostgreSQL) {
        QSqlQuery probe(db);
        // The pattern operators are added only when the probe runs and finds no zav_char_like
        // function; a failed probe adds nothing.
        if (probe.exec(QStringLiteral("SELECT 1 FROM pg_proc WHERE proname = 'zav_char_like'")) && !probe.next())
            statements << fixedWidthPatternOperators();
    }
    if (exists)
        statements << changeLogStatements(m_backend);
    // All statements run in one transaction, so a failure in any of them leaves the database as it
    // was.
    execOrThrow(db, beginStatement());
    try {
        for (const QString &statement : statements)
            execOrThrow(db, statement);
    } catch (...) {
        execOrThrow(db, QStringLiteral("ROLLBACK"));
        throw;
    }
    execOrThrow(db, QStringLiteral("COMMIT"));
    // Roles are created after the commit, outside the transaction, and only when the current user
    // is a superuser or may create roles.
    if (m_backend == Backend::PostgreSQL && mayCreateRoles(db))
        for (const QString &statement : roleStatements())
            execOrThrow(db, statement);
}

void DbDriver::checkReaderRole() const
{
    const QString name = QStringLiteral("zav-reader-check");
    QString problem;
    {
        // Opened read-only, so when readsAsReader() the checks run under the reader login.
        QSqlDatabase db = openConnection(name, Access::ReadOnly);
        QSqlQuery q(db);
        if (!q.exec(QStringLiteral("select current_user, rolsuper from pg_roles where rolname = current_user")) ||
            !q.next())
            problem = QStringLiteral("cannot read the role of --read-login: %1").arg(q.lastError().text());
        else if (q.value(1).toBool())
            problem = QStringLiteral("the role of --read-login (%1) is a superuser").arg(q.value(0).toString());
        else if (!q.exec(
                     QStringLiteral("select string_agg(c.relname, ', ') from pg_class c join pg_namespace n on "
                                    "n.oid = c.relnamespace where n.nspname = 'public' and c.relkind in "
                                    "('r', 'p') and has_table_privilege(c.oid, 'INSERT,UPDATE,DELETE,TRUNCATE')")) ||
                 !q.next())
            problem = QStringLiteral("cannot read the rights of --read-login: %1").arg(q.lastError().text());
        else if (!q.value(0).isNull())
            problem = QStringLiteral("the role of --read-login may change tables of the registry (%1): give it a "
                                     "login role of %2 alone")
                          .arg(q.value(0).toString(), QLatin1String(kReaderRole));
        // The query and the database are let go inside the block, so nothing refers to the
        // connection when removeDatabase runs.
        q = QSqlQuery();
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    // Thrown only after the connection is removed, so its name is free either way.
    if (!problem.isEmpty())
        throw std::runtime_error(problem.toStdString());
}

bool DbDriver::mayCreateRoles(QSqlDatabase &db) const
{
    QSqlQuery q(db);
    // True for a superuser or a role with CREATEROLE; a failed query counts as false.
    return q.exec(QStringLiteral("select rolsuper or rolcreaterole from pg_roles where rolname = current_user")) &&
           q.next() && q.value(0).toBool();
}

bool DbDriver::isSuperuser(QSqlDatabase &db) const
{
    // Always false on SQLite; on PostgreSQL a failed query also gives false.
    if (m_backend != Backend::PostgreSQL)
        return false;
    QSqlQuery q(db);
    return q.exec(QStringLiteral("select rolsuper from pg_roles where rolname = current_user")) && q.next() &&
           q.value(0).toBool();
}

} // namespace zav::server
