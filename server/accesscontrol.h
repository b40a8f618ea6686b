#pragma once

#include <QHash>
#include <QMutex>
#include <QSqlDatabase>
#include <QSqlRecord>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <chrono>
#include <functional>
#include <stdexcept>

#include "platform/remote/wire.h"
#include "sqlstatement.h"
#include "statementlist.h"

namespace zav::server {

class DbDriver;
struct Provider;
struct ServerObject;

// A request the member's session may not make; its message goes back to the client. A
// statement refused by the registry's list carries its template for the server's log.
struct AccessDenied : std::runtime_error
{
    explicit AccessDenied(const QString &message, QString statementTemplate = {})
        : std::runtime_error(message.toStdString()), statementTemplate(std::move(statementTemplate))
    {}
    QString statementTemplate;
    QString code = wire::code::Failed; // wire::code::Limit: a wait the member is told of
};

// The registry could not be read to check an entry: nothing was written, and trying again may
// succeed. `why`, when given, is the database's own words.
inline AccessDenied entryNotChecked(const QString &why = {})
{
    return AccessDenied(QStringLiteral("O lançamento não pôde ser conferido; nada foi gravado. Repita a operação.") +
                        (why.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(why)));
}

// Below the checks of each statement, the SQLite connection that serves members refuses by
// itself what no member's request may do: ATTACH and DETACH, creating, altering or dropping
// anything, changing the database's settings, loading code, and writing any table but those
// of the members' entries. Installed on serving connections only: creating the registry and
// loading data go through connections of their own.
void installSqliteAuthorizer(void *sqliteHandle);

// Failed logins, counted apart per client address and per account, shared by every
// connection; any thread. So that passwords cannot be tried at network speed:
//   - an account that failed 5 times, from anywhere, waits before its next try, twice as long
//     after each further failure (1 s, 2 s, ... up to 15 minutes);
//   - an address that failed 3 times waits likewise (up to 512 s) before it may try again an
//     account that has failures; an account with none still gets its answer, so members
//     behind one address do not lock each other out;
//   - a success clears its account's failures, and takes that account's own failures off
//     its address's count, never another account's; a count is forgotten an hour after its
//     last failure.
class LoginThrottle
{
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    explicit LoginThrottle(Clock now = &std::chrono::steady_clock::now) : m_now(std::move(now)) {}

    // Seconds this try must still wait; 0 when it may go.
    int secondsToWait(const QString &address, const QString &account);
    void failed(const QString &address, const QString &account);
    void succeeded(const QString &address, const QString &account);

private:
    struct Entry
    {
        int failures = 0;
        std::chrono::steady_clock::time_point lastFailure;
        std::chrono::steady_clock::time_point blockedUntil;
    };
    // The entry of `key`, or none once it is forgotten.
    const Entry *current(QHash<QString, Entry> &entries, const QString &key, std::chrono::steady_clock::time_point now);
    void count(QHash<QString, Entry> &entries, const QString &key, int freeFailures, int maxShift,
               std::chrono::steady_clock::time_point now);

    Clock m_now;
    QMutex m_mutex;
    QHash<QString, Entry> m_addresses;
    QHash<QString, Entry> m_accounts;
    QHash<QString, int> m_failuresByAddressAndAccount;
};

// Who a connection is and what he may ask. A fresh connection may only log in, read the
// server's clock and the program's version; a successful login binds it to the member and
// his farms. From then on he may send the statements of the registry's list, each by the
// paths the list gives it and with its literals as the list's guards say (his own user, his
// farms, or the registry's public data); anything else is refused as "comando não
// permitido". Apply-updates change only the tables of his entries, only rows of his farms and
// his user, and a final row only for an open pending entry of his.
//
// In capture mode a statement the list does not hold is still run when it passes the checks
// that stood before the list (reads only, no function or name that reaches beyond the
// registry's tables, no other member's login), and its template is recorded.
class AccessControl
{
public:
    AccessControl(LoginThrottle *throttle, StatementCapture *capture, QString address,
                  const StatementList *list = nullptr)
        : m_throttle(throttle), m_capture(capture), m_address(std::move(address)),
          m_list(list ? list : &StatementList::registry())
    {}

    bool loggedIn() const { return !m_member.isEmpty(); }
    const QString &member() const { return m_member; }
    const QStringList &farms() const { return m_farms; }

    // Whether the statement on the provider is the login query; throws AccessDenied when the
    // text may not be run by this session at all. Statements are read with their tokens kept.
    bool admitOpen(const ServerObject &object, const Provider &provider, const SqlStatement &statement,
                   bool inTransaction);
    // `db` is the connection the statement will run on, where a final row's pending entry is
    // looked up.
    void admitExecute(const SqlStatement &statement, bool inTransaction, QSqlDatabase &db);
    // After an admitted statement ran: a final row it created is remembered by its number.
    void executed(QSqlDatabase &db);
    // The table the changes of an apply-update go to and the query they were read with;
    // throws when he may not write the table or the query is not listed for the path.
    void admitApply(const QString &table, const SqlStatement &statement, bool inTransaction);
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

    // Before the member's transaction commits: what it did to the record is what a payment or
    // a notice of his does, and what he saved is priced as the registry prices it on the
    // server's date `today` (recordeffect.h); throws otherwise.
    void checkBeforeCommit(QSqlDatabase &db, const DbDriver &driver, const QDate &today) const;
    void transactionEnded() { m_keyInserts.clear(); }

private:
    struct KeyInsert
    {
        QString table;
        QStringList columns;
        QStringList values;
        qint64 number = -1; // the row's incremento
        // The open pending entry it is made for: its table, farm and number.
        QString pendingTable;
        QString pendingFarm;
        qint64 pendingNumber = -1;
    };
    bool capturing() const { return m_capture && m_capture->isOn(); }
    Asker asker() const { return {m_member, m_farms}; }
    // The account the login being run tries.
    QString m_loginAccount;
    // Lets the matched statement through or throws; in capture mode an unlisted one goes to
    // the checks that stood before the list, and what passes is recorded.
    void admitMatched(const StatementList::Match &match, const StatementShape &shape, StatementPath path,
                      const SqlStatement &statement) const;
    // The checks that stood before the list, for capture mode: a read only, calling no
    // function and naming nothing that reaches beyond the registry's tables, and no login
    // but his own.
    void checkReadTokens(const QList<SqlToken> &tokens) const;
    // The open pending entry of his for which a final row with these key values may be made;
    // throws when there is none.
    void claimPendingEntry(KeyInsert &insert, QSqlDatabase &db) const;

    LoginThrottle *m_throttle;
    StatementCapture *m_capture;
    QString m_address;
    const StatementList *m_list;
    QString m_member;
    QStringList m_farms;
    QList<KeyInsert> m_keyInserts;
    bool m_keyInsertRunning = false;
};

} // namespace zav::server
