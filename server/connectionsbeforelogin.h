#pragma once

#include <QHash>
#include <QList>
#include <QString>

namespace zav::server {

class ClientConnection;

// The connections that have not logged in yet, in the order they came, by address. When their
// slots run out, a new connection takes the slot of the oldest one from the address that holds
// the most: a flood from some addresses never pushes out a member who has just connected from
// another. Main thread only.
class ConnectionsBeforeLogin
{
public:
    void add(ClientConnection *connection, const QString &address);
    // Gone, or logged in; nothing when it was not here.
    void remove(ClientConnection *connection);

    qsizetype count() const { return m_inOrder.size(); }
    int countFrom(const QString &address) const { return m_perAddress.value(address); }
    // The oldest from this address, or from the address with the most; null when none.
    ClientConnection *oldestFrom(const QString &address) const;
    ClientConnection *oldestFromBusiestAddress() const;

private:
    struct Entry
    {
        ClientConnection *connection;
        QString address;
    };
    QList<Entry> m_inOrder;
    QHash<QString, int> m_perAddress;
};

} // namespace zav::server
