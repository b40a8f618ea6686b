#pragma once

#include <QSqlDatabase>
#include <QSqlError>
#include <QString>
#include <QVariant>

#include <functional>

#include "schema.h"

namespace zav::server {

// Everything that differs between SQLite and PostgreSQL lives here.
class DbDriver
{
public:
    // "sqlite:PATH" or "postgres:CONNINFO" (libpq key=value pairs).
    static bool parseStorage(const QString &storage, Backend &backend, QString &target, QString &error);

    DbDriver(Backend backend, QString target);

    Backend backend() const { return m_backend; }

    // Limits every connection opened afterwards starts with: how long a SQLite write waits
    // for a lock, how long a PostgreSQL statement may run, and the largest text or blob a
    // SQLite statement may make.
    void setConnectionLimits(int busyTimeoutMs, int statementTimeoutMs, qint64 maxValueBytes);
    QString target() const { return m_target; }

    // PostgreSQL: the read-only connections log in with these libpq key=value pairs in place
    // of the same keys of the target (at least user=, a login role of zav_reader). Such a
    // role may only read, so a read is sent alone instead of inside a read-only transaction.
    void setReaderLogin(const QString &pairs) { m_readerLogin = pairs; }
    bool readsAsReader() const { return m_backend == Backend::PostgreSQL && !m_readerLogin.isEmpty(); }
    // Throws, saying why, unless the read-only connections' role is no superuser and may
    // change no table of the registry.
    void checkReaderRole() const;

    enum class Access { ReadWrite, ReadOnly };

    // Opens a new connection under the given name (sessions own theirs, one per worker
    // thread); throws on failure.
    // On a ReadOnly connection the database refuses changes in every transaction it starts;
    // on SQLite it cannot write the file at all.
    QSqlDatabase openConnection(const QString &connectionName, Access access = Access::ReadWrite) const;

    // Converts a value read from the database to the registry's type for the column.
    QVariant readValue(const QVariant &raw, wire::FieldType type, bool fixed) const;
    // Converts a value to what the backend binds for a column of the given type.
    QVariant bindValue(const QVariant &value, wire::FieldType type) const;

    // Puts back the settings the server gives each SQLite connection, which a client's text
    // may have changed (PostgreSQL's come back with DISCARD ALL).
    void applySessionSettings(QSqlDatabase &db, Access access) const;

    QString beginStatement() const;
    bool isUniqueViolation(const QSqlError &error) const;

    // Runs body inside the transaction open on db so that the database itself refuses any
    // change it would make, while the transaction's own uncommitted rows stay visible.
    void runReadOnlyInTransaction(QSqlDatabase &db, const std::function<void()> &body) const;
    // Ends a transaction a client's text left open on a SQLite connection, so that it does
    // not keep reading an old snapshot.
    void endStrayTransaction(QSqlDatabase &db) const;
    // Runs body in a transaction of its own begun read-only (PostgreSQL).
    void runInReadOnlyTransaction(QSqlDatabase &db, const std::function<void()> &body) const;

    // After rows were loaded with explicit numbers, moves identity counters past them.
    void resetIdentities(QSqlDatabase &db) const;

    // Creates the registry, or gives an existing one the indexes it lacks; on PostgreSQL also
    // the roles the server may log in through, when the connecting role may create roles.
    void createSchema(QSqlDatabase &db) const;
    // PostgreSQL: the connection's role bypasses every privilege.
    bool isSuperuser(QSqlDatabase &db) const;

private:
    bool mayCreateRoles(QSqlDatabase &db) const;

    Backend m_backend;
    QString m_target;
    QString m_readerLogin;
    int m_busyTimeoutMs = 10000;
    int m_statementTimeoutMs = 0;
    qint64 m_maxValueBytes = 0;
};

// Executes sql on db, throwing std::runtime_error with the database's message on failure.
void execOrThrow(QSqlDatabase &db, const QString &sql);

} // namespace zav::server
