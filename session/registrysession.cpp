/*
 * Sets up and drives the client's link to the registry: one socket connection to the application
 * server and one to the version server, each with the datasets that speak through it.
 * connectToServer is startConnecting then finishConnecting: the configuration is read on the
 * calling thread, the registry connection opens on a separate thread, and any exception from
 * either step is parked in m_connectFailure until finishConnecting waits for that thread and turns
 * it into a dialog. Other methods run statements, count rows in one batch, read the server's clock
 * and word errors for the member.
 */
#include "registrysession.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include "platform/dataset/clientdataset.h"
#include "platform/dataset/datapacket.h"
#include "platform/dataset/datasetbatch.h"
#include "platform/remote/socketconnection.h"
#include "platform/remote/wire.h"

using zav::ClientDataSet;
using zav::SocketConnection;

namespace {

SocketConnection *connection(QObject *owner, const char *objectName, const QString &serverObject, int timeoutMs)
{
    auto *c = new SocketConnection(owner);
    c->setObjectName(QLatin1String(objectName));
    c->setServerName(serverObject);
    c->setTimeoutMs(timeoutMs);
    return c;
}

ClientDataSet *dataSet(QObject *owner, const char *objectName, SocketConnection *connection, const char *provider)
{
    auto *ds = new ClientDataSet(owner);
    ds->setObjectName(QLatin1String(objectName));
    ds->setRemoteServer(connection);
    ds->setProviderName(QLatin1String(provider));
    return ds;
}

} // namespace

RegistrySession::RegistrySession(QObject *parent) : QObject(parent)
{
    setObjectName(QStringLiteral("registrySession"));
    // The application server gets 60 seconds per request, the version server 10.
    m_registry = connection(this, "registryConnection", registryObject, 60000);
    m_version = connection(this, "versionConnection", versionObject, 10000);
    m_loginQuery = dataSet(this, "loginQuery", m_registry, "daseprdin1");
    m_farmsQuery = dataSet(this, "farmsQuery", m_registry, "daseprdin1");
    m_serverClockQuery = dataSet(this, "serverClockQuery", m_registry, "dasepragora");
    m_statementRunner = dataSet(this, "statementRunner", m_registry, "dasepr_ag_seguro");
    m_versionQuery = dataSet(this, "versionQuery", m_version, "DASEPRVERSAO");
    m_versionQuery->setCommandText(QStringLiteral("select * FROM VERSAO"));
    // When the registry connection reopens, the last login statement is sent again on it; before
    // any login, nothing is sent.
    m_registry->setReopenedHook([this] {
        if (m_loginStatement.isEmpty())
            return;
        // A separate dataset: the login query may be the very request that reopened.
        ClientDataSet login;
        login.setRemoteServer(m_registry);
        login.setProviderName(m_loginQuery->providerName());
        login.setCommandText(m_loginStatement);
        login.open();
    });
}

QString RegistrySession::programFolder() const
{
    // Absolute and ending in a separator, so a file name can be appended directly.
    return QDir(QCoreApplication::applicationDirPath()).absolutePath() + QDir::separator();
}

RegistrySession::~RegistrySession()
{
    // A connect still running would use this object after it is gone, so the destructor waits for
    // it.
    if (m_connecting)
        m_connecting->wait();
}

bool RegistrySession::connectToServer(const QString &configurationFile)
{
    startConnecting(configurationFile);
    return finishConnecting();
}

void RegistrySession::readConfiguration(const QString &configurationFile)
{
    // The configuration file alone decides where the application server is.
    m_registry->setAddress(QString());
    m_registry->setHost(QString());
    ClientDataSet packet;
    zav::loadDataPacket(packet, configurationFile);
    m_configuration = ClientConfiguration::fromPacket(packet);
    packet.first();
    // Upper-cased, so "ip" or "Nome" also select their field.
    const QString kind = packet.fieldByName(QStringLiteral("tipo_conexao")).asString().toUpper();
    if (kind == QLatin1String("IP"))
        m_registry->setAddress(packet.fieldByName(QStringLiteral("ip")).asString());
    if (kind == QLatin1String("NOME"))
        m_registry->setHost(packet.fieldByName(QStringLiteral("nome")).asString());
    m_registry->setPort(m_configuration.serverPort);
    m_version->setHost(m_configuration.versionHost);
    m_version->setPort(m_configuration.versionPort);
    if (m_configuration.useTls) {
        // Read once and handed to both connections; an unreadable CA file throws here, before any
        // connection opens.
        const QByteArray authorities = trustedAuthorities();
        m_registry->setTls(true, authorities);
        m_version->setTls(true, authorities);
    }
}

void RegistrySession::startConnecting(const QString &configurationFile)
{
    // Cleared so a failure from an earlier attempt does not surface now.
    m_connectFailure = nullptr;
    try {
        readConfiguration(configurationFile);
    } catch (...) {
        // A configuration that fails to load is kept for finishConnecting to report, and no thread
        // starts.
        m_connectFailure = std::current_exception();
        return;
    }
    // Connecting, and TLS's and the server's greeting, is mostly waiting for the server.
    m_connecting.reset(QThread::create([this] {
        try {
            m_registry->open();
        } catch (...) {
            m_connectFailure = std::current_exception();
        }
    }));
    m_connecting->start();
}

bool RegistrySession::finishConnecting()
{
    if (m_connecting) {
        m_connecting->wait();
        m_connecting.reset();
    }
    try {
        // std::exchange empties the stored failure as it is rethrown, so the same failure is never
        // reported twice.
        if (m_connectFailure)
            std::rethrow_exception(std::exchange(m_connectFailure, nullptr));
        return true;
    } catch (const zav::RemoteError &e) {
        // A certificate that does not match is said as such: it is not a network hiccup.
        if (e.isConnectionError() && e.message().contains(QLatin1String("certificad")))
            m_dialogs->error(QStringLiteral("Problemas ao Conectar o Servidor\n") + e.message(), e.detail());
        else
            m_dialogs->message(QStringLiteral("Problemas ao Conectar o Servidor"));
        return false;
    } catch (const std::exception &) {
        m_dialogs->message(QStringLiteral("Problemas ao Conectar o Servidor"));
        return false;
    }
}

QByteArray RegistrySession::trustedAuthorities() const
{
    // With no CA file configured, nothing is read and empty authorities are returned.
    if (m_configuration.tlsCaFile.isEmpty())
        return {};
    // Read here; whether it holds certificates is seen as the connection opens.
    QFile file(m_configuration.tlsCaFile);
    const QByteArray authorities = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    // A file that cannot be opened, or holds only whitespace, throws a connection error naming the
    // file as its detail.
    if (authorities.trimmed().isEmpty())
        throw zav::RemoteError(QStringLiteral("O arquivo de certificados do registro não pôde ser lido; a conexão "
                                              "foi recusada por segurança. Avise o registro."),
                               zav::wire::code::ConnectionLost, m_configuration.tlsCaFile);
    return authorities;
}

ClientDataSet *RegistrySession::createDataSet(QObject *owner, const QString &objectName, const QString &provider,
                                              const QString &commandText) const
{
    auto *ds = new ClientDataSet(owner);
    ds->setObjectName(objectName);
    ds->setRemoteServer(m_registry);
    ds->setProviderName(provider);
    ds->setCommandText(commandText);
    return ds;
}

void RegistrySession::readServerClock()
{
    // Closed and reopened so every call fetches a fresh reading.
    m_serverClockQuery->close();
    m_serverClockQuery->open();
    m_serverClock = m_serverClockQuery->fieldByName(QStringLiteral("data")).asDateTime();
}

void RegistrySession::askServerTime(zav::DataSetBatch &batch, QDateTime &into) const
{
    // Only queues the call; `into` is written when the batch runs, so it must outlive that run.
    batch.add(
        QCborMap{{QLatin1String("op"), zav::wire::op::Call}, {QLatin1String("method"), QStringLiteral("pega_data")}},
        [&into](zav::DataSetBatch::Answer &answer) {
            into = zav::wire::fromCbor(answer.answer.value(QLatin1String("result"))).toDateTime();
        });
}

QDate RegistrySession::serverDate()
{
    // The server's clock is read once and reused; if the read throws or gives no valid time,
    // today's local date is returned and the next call tries again.
    if (!m_serverClock.isValid()) {
        try {
            readServerClock();
        } catch (const std::exception &) {
            return QDate::currentDate();
        }
    }
    return m_serverClock.isValid() ? m_serverClock.date() : QDate::currentDate();
}

void RegistrySession::executeSql(const QString &sql)
{
    // Closed before and after, so the runner never holds a result between statements.
    m_statementRunner->close();
    m_statementRunner->setCommandText(sql);
    m_statementRunner->execute();
    m_statementRunner->close();
}

QList<int> RegistrySession::countRows(const QStringList &queries)
{
    // Counts start at 0, so a query whose callback does not run keeps 0. All queries share one
    // batch and the statement runner's provider; each callback stores its row count at its own
    // index.
    QList<int> counts(queries.size(), 0);
    zav::DataSetBatch batch(m_registry);
    for (qsizetype i = 0; i < queries.size(); ++i)
        batch.add(QCborMap{{QLatin1String("op"), zav::wire::op::Open},
                           {QLatin1String("provider"), m_statementRunner->providerName()},
                           {QLatin1String("sql"), queries.at(i)}},
                  [&counts, i](zav::DataSetBatch::Answer &answer) { counts[i] = int(answer.rows.size()); });
    batch.run();
    return counts;
}

void RegistrySession::showError(const QString &whatFailed, const std::exception &error) const
{
    // Connection errors and the server's limits show the server's message; other remote errors,
    // dataset errors aside, show a generic refusal with that message as detail; anything else is
    // an internal error with what() as detail.
    const auto *remote = dynamic_cast<const zav::RemoteError *>(&error);
    if (remote && remote->isConnectionError()) {
        m_dialogs->error(whatFailed + QStringLiteral(": ") + remote->message(), remote->detail());
        return;
    }
    // The server's own words on one of its limits say what to do.
    if (remote && remote->code() == zav::wire::code::Limit) {
        m_dialogs->error(whatFailed + QStringLiteral(": ") + remote->message(), QString());
        return;
    }
    if (remote && !dynamic_cast<const zav::DataSetError *>(&error)) {
        m_dialogs->error(whatFailed + QStringLiteral(": o servidor do registro recusou o pedido. Tente novamente; se "
                                                     "o problema continuar, avise o registro."),
                         remote->message());
        return;
    }
    m_dialogs->error(whatFailed + QStringLiteral(": erro interno do programa. Se o problema continuar, avise o "
                                                 "registro."),
                     QString::fromUtf8(error.what()));
}

void RegistrySession::quitProgram()
{
    // The flag is set before the event loop is asked to exit with code 0.
    m_quitting = true;
    QCoreApplication::exit(0);
}
