/*
 * Keeps the connections not yet logged in as a list in arrival order and a count per address, and
 * add and remove keep both in step. Remove drops an address from the count once it reaches zero,
 * so each counted address has at least one listed connection.
 */
#include "connectionsbeforelogin.h"

namespace zav::server {

void ConnectionsBeforeLogin::add(ClientConnection *connection, const QString &address)
{
    m_inOrder.append({connection, address});
    ++m_perAddress[address];
}

void ConnectionsBeforeLogin::remove(ClientConnection *connection)
{
    for (qsizetype i = 0; i < m_inOrder.size(); ++i) {
        if (m_inOrder.at(i).connection != connection)
            continue;
        const QString address = m_inOrder.at(i).address;
        m_inOrder.removeAt(i);
        if (--m_perAddress[address] <= 0)
            m_perAddress.remove(address);
        return;
    }
}

ClientConnection *ConnectionsBeforeLogin::oldestFrom(const QString &address) const
{
    for (const Entry &entry : m_inOrder)
        if (entry.address == address)
            return entry.connection;
    return nullptr;
}

ClientConnection *ConnectionsBeforeLogin::oldestFromBusiestAddress() const
{
    QString busiest;
    int most = 0;
    // On a tie, the hash's iteration order picks the busiest address, not the age of its
    // connections.
    for (auto it = m_perAddress.constBegin(); it != m_perAddress.constEnd(); ++it)
        if (it.value() > most) {
            most = it.value();
            busiest = it.key();
        }
    return most > 0 ? oldestFrom(busiest) : nullptr;
}

} // namespace zav::server
