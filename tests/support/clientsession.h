/*
 * Gives tests a RegistrySession talking to a RegistryFixture's server. writeConfigurationFile
 * writes the XML data packet that connectToServer reads. ClientSession writes one pointing at the
 * fixture's port and connects on construction, after which a test can log a member in or reconnect
 * through another port. The session holds the fixture by reference, so the fixture must outlive
 * it. The configuration files live in a temporary folder that is removed with the session.
 */
#pragma once

#include <QFile>
#include <QTemporaryDir>

#include <memory>

#include "platform/dataset/clientdataset.h"
#include "platform/ui/dialogs.h"
#include "registryfixture.h"
#include "session/registrysession.h"

namespace zav::test {

// Writes a configuracao.xml data packet with the given first row (no row when row is empty).
inline void writeConfigurationFile(const QString &path, const QList<QPair<QString, QString>> &row)
{
    // The fields tipo_conexao, ip and nome are always declared first, then any other column in the
    // row's order, so the packet has those three fields even if the row lacks them.
    QString fields, values;
    for (const auto &column : row)
        values += QStringLiteral(" %1=\"%2\"").arg(column.first, column.second.toHtmlEscaped());
    for (const char *name : {"tipo_conexao", "ip", "nome"})
        fields += QStringLiteral("<FIELD attrname=\"%1\" fieldtype=\"string\" WIDTH=\"40\"/>").arg(QLatin1String(name));
    for (const auto &column : row)
        if (column.first != QLatin1String("tipo_conexao") && column.first != QLatin1String("ip") &&
            column.first != QLatin1String("nome"))
            fields += QStringLiteral("<FIELD attrname=\"%1\" fieldtype=\"string\" WIDTH=\"40\"/>").arg(column.first);
    // An empty row leaves ROWDATA empty, giving a packet with fields but no rows.
    const QString xml =
        QStringLiteral("<?xml version=\"1.0\" standalone=\"yes\"?><DATAPACKET Version=\"2.0\"><METADATA><FIELDS>%1"
                       "</FIELDS><PARAMS/></METADATA><ROWDATA>%2</ROWDATA></DATAPACKET>")
            .arg(fields, row.isEmpty() ? QString() : QStringLiteral("<ROW%1/>").arg(values));
    QFile file(path);
    file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    file.write(xml.toUtf8());
}

// A client session connected to a fixture's server, with scripted dialogs, and a member's
// session filled in as a login would.
class ClientSession
{
public:
    explicit ClientSession(RegistryFixture &registry) : m_registry(registry)
    {
        // Dialogs are set before connecting, so any prompt raised inside connectToServer reaches
        // the scripted ones.
        session.setDialogs(&dialogs);
        // Both porta and versao_porta point at the fixture's port on the loopback address.
        writeConfigurationFile(configPath(), {{"tipo_conexao", "IP"},
                                              {"ip", "127.0.0.1"},
                                              {"nome", ""},
                                              {"porta", QString::number(registry.port())},
                                              {"versao_host", "127.0.0.1"},
                                              {"versao_porta", QString::number(registry.port())}});
        // Tests check connected before using the session.
        connected = session.connectToServer(configPath());
    }

    // Logs the member in on the server as the login form does (the server binds the
    // connection to him and his farms), first giving the registry his login and farms when
    // the test's data lacks them.
    void login(const QString &code, const QString &name, const QStringList &farmCodes = {},
               const QStringList &farmNames = {})
    {
        // Wraps text in single quotes and doubles any quote inside, so d'Ouro becomes 'd''Ouro'.
        const auto quoted = [](QString text) {
            return QLatin1Char('\'') + text.replace(QLatin1Char('\''), QStringLiteral("''")) + QLatin1Char('\'');
        };
        const QString quotedCode = quoted(code);
        // The member is inserted with password SENHA only when missing, so a member already in the
        // test's data keeps his own row.
        if (m_registry.count(QStringLiteral("select * from socios_net where cod_net=") + quotedCode) == 0)
            m_registry.insert("socios_net", {{"cod_net", code}, {"nom_net", name}, {"sen_net", "SENHA"}});
        for (qsizetype i = 0; i < farmCodes.size(); ++i)
            if (m_registry.count(QStringLiteral("select * from haras_net where cod_net=") + quotedCode +
                                 QStringLiteral(" and cod_haras=") + quoted(farmCodes.at(i))) == 0)
                m_registry.insert("haras_net", {{"cod_net", code},
                                                {"cod_haras", farmCodes.at(i)},
                                                {"nom_haras", i < farmNames.size() ? farmNames.at(i) : QString()}});
        // The password is read back from the registry, whichever row supplied it, and trimmed of
        // surrounding spaces before it goes into the query.
        const QString password =
            m_registry.scalar(QStringLiteral("select sen_net from socios_net where cod_net=") + quotedCode)
                .toString()
                .trimmed();
        ClientDataSet *query = session.loginQuery();
        // The query is closed before its text changes and closed again right after opening; only
        // running it matters, and rememberLogin then receives the exact command that ran.
        query->close();
        query->setCommandText(QStringLiteral("select cod_net,nom_net,sen_net,asin_net from socios_net where cod_net=") +
                              quotedCode + QStringLiteral(" and sen_net=") + quoted(password));
        query->open();
        query->close();
        session.rememberLogin(query->commandText());
        session.setMember(Member{code, name, QString(), farmCodes, farmNames});
    }

    // Connects the session again, through `port` (a stand-in between it and the server).
    bool reconnectThrough(quint16 port)
    {
        // A separate file with a suffix keeps configPath's file pointing at the fixture itself.
        const QString path = configPath() + QStringLiteral(".through");
        const QString through = QString::number(port);
        writeConfigurationFile(path, {{"tipo_conexao", "IP"},
                                      {"ip", "127.0.0.1"},
                                      {"nome", ""},
                                      {"porta", through},
                                      {"versao_host", "127.0.0.1"},
                                      {"versao_porta", through}});
        // The current connection is closed before connecting again through the other port.
        session.registryConnection()->close();
        return session.connectToServer(path);
    }

    QString configPath() const { return m_dir.filePath(QStringLiteral("configuracao.xml")); }

    // Declared before session, so the dialogs are destroyed after the session that points at them.
    ScriptedDialogs dialogs;
    RegistrySession session;
    bool connected = false;

private:
    RegistryFixture &m_registry;
    // Members are built before the constructor body runs, so configPath already works there.
    QTemporaryDir m_dir;
};

} // namespace zav::test
