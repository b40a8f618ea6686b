#pragma once

#include <QDateTime>
#include <QObject>
#include <QStringList>
#include <QThread>

#include <exception>
#include <memory>

#include "clientconfiguration.h"
#include "platform/ui/dialogs.h"

namespace zav {
class DataSetBatch;
class ClientDataSet;
class SocketConnection;
} // namespace zav

// The member logged in: his code, name and signature word as the member table holds them
// (trimmed), and his farms, codes and names in the same order.
struct Member
{
    QString code;
    QString name;
    QString signatureWord;
    QStringList farmCodes;
    QStringList farmNames;
};

// The client's session with the registry: the connections to the application server and to
// the version server, the configuration they were opened with, the member logged in, the
// server's clock as last read, and the dialogs service every form speaks through. The program
// makes one and hands it to each window it opens.
class RegistrySession : public QObject
{
    Q_OBJECT
public:
    static constexpr int release = 20;
    static inline const QString registryObject = QStringLiteral("srvzav_pagseguro.ReDaMoPagSeguro");
    static inline const QString versionObject = QStringLiteral("srv_zavfire.redamoprincipal");

    explicit RegistrySession(QObject *parent = nullptr);
    ~RegistrySession() override;

    // Start-up: reads the configuration file and opens the registry connection. On any
    // failure it shows "Problemas ao Conectar o Servidor" and returns false.
    bool connectToServer(const QString &configurationFile);
    // The same in two steps, so that the login window is built while the connection is being
    // made: startConnecting() reads the configuration and opens the connection on a thread
    // of its own; finishConnecting() waits for it, then answers as connectToServer() does.
    // Nothing may use the registry connection in between.
    void startConnecting(const QString &configurationFile);
    bool finishConnecting();

    zav::SocketConnection *registryConnection() const { return m_registry; }
    zav::SocketConnection *versionConnection() const { return m_version; }
    const ClientConfiguration &configuration() const { return m_configuration; }

    // A dataset of `owner` on the registry connection, through the named provider.
    zav::ClientDataSet *createDataSet(QObject *owner, const QString &objectName, const QString &provider,
                                      const QString &commandText = QString()) const;

    // The server's clock: readServerClock() asks the server's fixed "now" query and keeps the
    // answer in serverClock(); askServerTime() asks the registry object's time method in a
    // batch with other requests, `into` getting it when the batch runs, and a form keeps it as
    // the clock with setServerClock().
    void readServerClock();
    QDateTime serverClock() const { return m_serverClock; }
    void setServerClock(const QDateTime &now) { m_serverClock = now; }
    void askServerTime(zav::DataSetBatch &batch, QDateTime &into) const;
    // The server's date for what the member picks (a calendar's first page): as last read,
    // read now if it never was; the machine's date when the server cannot say.
    QDate serverDate();

    // Statements and counts through the registry's general-purpose provider.
    void executeSql(const QString &sql);
    // The rows of each query, asked together: one round trip.
    QList<int> countRows(const QStringList &queries);

    // The version table's query, on the version connection.
    zav::ClientDataSet *versionQuery() const { return m_versionQuery; }
    // The login's query on the registry connection.
    zav::ClientDataSet *loginQuery() const { return m_loginQuery; }
    // The member's farms, read together with the login.
    zav::ClientDataSet *farmsQuery() const { return m_farmsQuery; }

    const Member &member() const { return m_member; }
    // The login statement that succeeded: sent again, and only kept in memory, whenever the
    // registry connection has to be opened again, since the server binds each connection to
    // the member who logged in on it.
    void rememberLogin(const QString &loginStatement) { m_loginStatement = loginStatement; }
    void setMember(const Member &member) { m_member = member; }

    zav::Dialogs *dialogs() const { return m_dialogs; }
    // Tells the member that `whatFailed` ("Não foi possível gravar o lançamento") and why, in
    // Portuguese; the server's or the system's own words go into the box's details.
    void showError(const QString &whatFailed, const std::exception &error) const;
    void setDialogs(zav::Dialogs *dialogs) { m_dialogs = dialogs ? dialogs : &m_widgetDialogs; }

    // The folder of the executable, with its trailing separator.
    QString programFolder() const;

    // Entries a payment committed, or may have, while the registry could not say which: their
    // protocol is offered once it can. Kept for the program's run.
    struct PaidEntry
    {
        QString table;
        QString farm;
        qint64 number = 0;
        QString reference;
    };
    QList<PaidEntry> &unconfirmedPaidEntries() { return m_unconfirmedPaidEntries; }

    // Ends the program: the running event loop stops and no further window is offered.
    void quitProgram();
    bool isQuitting() const { return m_quitting; }

private:
    // The registry's certificate authorities as PEM (empty: the system's store).
    QByteArray trustedAuthorities() const;
    void readConfiguration(const QString &configurationFile);

    zav::SocketConnection *m_registry;
    // Opening the registry connection at start-up, and why that failed.
    std::unique_ptr<QThread> m_connecting;
    std::exception_ptr m_connectFailure;
    zav::SocketConnection *m_version;
    zav::ClientDataSet *m_loginQuery;
    zav::ClientDataSet *m_farmsQuery;
    zav::ClientDataSet *m_serverClockQuery;
    zav::ClientDataSet *m_statementRunner;
    zav::ClientDataSet *m_versionQuery;

    ClientConfiguration m_configuration;
    Member m_member;
    QDateTime m_serverClock;
    QString m_loginStatement;
    QList<PaidEntry> m_unconfirmedPaidEntries;
    zav::WidgetDialogs m_widgetDialogs{QStringLiteral("Zav Ro Zuzi Socios")};
    zav::Dialogs *m_dialogs = &m_widgetDialogs;
    bool m_quitting = false;
};
