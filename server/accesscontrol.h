#pragma once

#include <QHash>
#include <QMutex>
#include <QSqlDatabase>
#include <QSqlRecord>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <chrono>
#include <stdexcept>

#include "sqltext.h"

namespace zav::server {

struct Provider;
struct ServerObject;

// A request the member's session may not make; its message goes back to the client.
struct AccessDenied : std::runtime_error
{
    explicit AccessDenied(const QString &message) : std::runtime_error(message.toStdString()) {}
};

// Below the checks of each statement, the SQLite connection that serves members refuses by
// itself what no member's request may do: ATTACH and DETACH, creating, altering or dropping
// anything, changing the database's settings, loading code, and writing any table but those
// of the members' entries. Installed on serving connections only: creating the registry and
// loading data go through connections of their own.
void installSqliteAuthorizer(void *sqliteHandle);

// Failed logins per client address, shared by every connection; any thread. After three
// failures in a row an address waits before its next try, twice as long after each further
// failure, so that passwords cannot be tried at network speed.
class LoginThrottle
{
public:
    // Seconds the address must still wait before it may try again; 0 when it may.
    int secondsToWait(const QString &address);
    void failed(const QString &address);
    void succeeded(const QString &address);

private:
    struct Entry
    {
        int failures = 0;
        std::chrono::steady_clock::time_point blockedUntil;
    };
    QMutex m_mutex;
    QHash<QString, Entry> m_entries;
};

// Who a connection is and what he may ask. A fresh connection may only log in, read the
// server's clock and the program's version; a successful login binds it to the member and
// his farms. From then on reads of the registry are open to him, except other members'
// logins, and writes reach only the tables of his entries, only rows of his farms and his
// user. Anything that reaches the database's files, settings or host is refused.
class AccessControl
{
public:
    AccessControl(LoginThrottle *throttle, QString address) : m_throttle(throttle), m_address(std::move(address)) {}

    bool loggedIn() const { return !m_member.isEmpty(); }
    const QString &member() const { return m_member; }
    const QStringList &farms() const { return m_farms; }

    // Whether `sql` on the provider is the login query; throws AccessDenied when the text
    // may not be run by this session at all.
    bool admitOpen(const ServerObject &object, const Provider &provider, const QString &sql);
    void admitExecute(const QString &sql, bool inTransaction);
    // After an admitted statement ran: a final row it created is remembered by its number.
    void executed(QSqlDatabase &db);
    // The table the changes of an apply-update go to; throws when he may not write it.
    void admitApply(const QString &table, const QString &sql);
    // One change of an apply-update: kind is insert, update or delete; current is the row as
    // it stands (empty for an insert).
    void checkChange(const QString &table, const QString &kind, const QVariantMap &values,
                     const QSqlRecord &current) const;
    void admitTransaction() const;
    void admitCall() const;

    // The login query answered `rows` rows; with one, the session is his.
    void loginAnswered(int rows, QSqlDatabase &db, const QString &memberCode);
    // Throws when the login's address must still wait.
    void admitLoginAttempt();

    // Before the member's transaction commits: every final row it created holds his farm and
    // user.
    void checkBeforeCommit(QSqlDatabase &db) const;
    void transactionEnded() { m_keyInserts.clear(); }

private:
    struct KeyInsert
    {
        QString table;
        QStringList columns;
        QStringList values;
        qint64 number = -1; // the row's incremento
    };
    void checkReadTokens(const QList<SqlToken> &tokens) const;
    const QString &loginCode(const QList<SqlToken> &tokens) const;

    LoginThrottle *m_throttle;
    QString m_address;
    QString m_member;
    QStringList m_farms;
    QList<KeyInsert> m_keyInserts;
    bool m_keyInsertRunning = false;
};

} // namespace zav::server
