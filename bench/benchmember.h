#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include "platform/remote/socketconnection.h"

namespace zav::bench {

// A member's login as he types it.
struct MemberLogin
{
    QString code;
    QString password;
};

// A registry member as the program acts for him, on a connection of his own: the program's
// login, then only statements of the registry's list, written as the forms write them. Made
// and used on one thread. Every step throws zav::RemoteError (or std::runtime_error when an
// answer is not what the program expects).
class BenchMember
{
public:
    BenchMember(quint16 port, MemberLogin login, int timeoutMs = 60000);

    // Connects, logs in with the login form's statement (one row must come back), reads his
    // farms as the login does, then what the entry forms read when he chooses his first farm:
    // whether it pays the member price, its mares and a covering of one of them. Logged in
    // again the same way whenever the connection is opened again.
    void logIn();

    QString farm() const { return m_farms.value(0); }
    QStringList farmAnimals() const { return m_farmAnimals; }

    // The pedigree's lookup of an animal by its registration.
    void readAnimal(const QString &registration);
    // The death notice's list of the farm's animals.
    void readFarmAnimals();

    // A birth of the farm's mare with its markings picture, priced and numbered as the birth
    // form does; returns the number it was saved under.
    qint64 saveBirth(const QByteArray &picture);
    // A covering of the farm's mare, priced and numbered as the covering form does; returns
    // the number it was saved under.
    qint64 saveCovering(const QDate &coveringDate);
    // A death notice of one of the farm's animals, in one transaction as the notice form
    // writes it.
    void fileDeathNotice(const QString &animal, const QDate &effectiveFrom);

private:
    QList<QVariantMap> open(const QString &provider, const QString &sql);
    QDateTime serverTime();
    double fee(const QString &feeCode);
    qint64 saveNumbered(const QString &provider, const QString &applySql, const QString &numberSql, QCborMap values);
    void chooseFarm();

    SocketConnection m_connection;
    MemberLogin m_login;
    QString m_loginStatement;
    QString m_name;
    QStringList m_farms;
    bool m_paysMemberPrice = false;
    QStringList m_farmAnimals;
    // The mare, sire and covering the bench's births are of.
    QString m_mare, m_mareName, m_sire, m_sireName, m_twin;
    QDateTime m_coveringDate;
};

// A picture of `bytes` bytes (a JPEG header, then filler), as a markings drawing is sent.
QByteArray markingsPicture(int bytes);

} // namespace zav::bench
