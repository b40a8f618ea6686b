#pragma once

#include <QSslCertificate>
#include <QSslKey>
#include <QTcpServer>

#include "dbdriver.h"
#include "serverclock.h"

namespace zav::server {

// Accepts client connections; each one is served by a thread of its own with its own
// database connection, so a slow or broken client never holds up the others.
class Listener : public QTcpServer
{
    Q_OBJECT
public:
    Listener(const DbDriver &driver, const ServerClock &clock, QObject *parent = nullptr);
    void setTls(const QSslCertificate &certificate, const QSslKey &key);

protected:
    void incomingConnection(qintptr socketDescriptor) override;

private:
    const DbDriver &m_driver;
    const ServerClock &m_clock;
    QSslCertificate m_certificate;
    QSslKey m_key;
};

} // namespace zav::server
