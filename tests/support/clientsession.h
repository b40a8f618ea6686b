#pragma once

#include <QFile>
#include <QTemporaryDir>

#include <memory>

#include "app/undatamodule.h"
#include "platform/ui/dialogs.h"
#include "registryfixture.h"

namespace zav::test {

// Writes a configuracao.xml data packet with the given first row (no row when row is empty).
inline void writeConfiguracao(const QString &path, const QList<QPair<QString, QString>> &row)
{
    QString fields, values;
    for (const auto &column : row)
        values += QStringLiteral(" %1=\"%2\"").arg(column.first, column.second.toHtmlEscaped());
    for (const char *name : {"tipo_conexao", "ip", "nome"})
        fields += QStringLiteral("<FIELD attrname=\"%1\" fieldtype=\"string\" WIDTH=\"40\"/>").arg(QLatin1String(name));
    for (const auto &column : row)
        if (column.first != QLatin1String("tipo_conexao") && column.first != QLatin1String("ip") &&
            column.first != QLatin1String("nome"))
            fields += QStringLiteral("<FIELD attrname=\"%1\" fieldtype=\"string\" WIDTH=\"40\"/>").arg(column.first);
    const QString xml =
        QStringLiteral("<?xml version=\"1.0\" standalone=\"yes\"?><DATAPACKET Version=\"2.0\"><METADATA><FIELDS>%1"
                       "</FIELDS><PARAMS/></METADATA><ROWDATA>%2</ROWDATA></DATAPACKET>")
            .arg(fields, row.isEmpty() ? QString() : QStringLiteral("<ROW%1/>").arg(values));
    QFile file(path);
    file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    file.write(xml.toUtf8());
}

// The client's data module connected to a fixture's server, with scripted dialogs, and a
// member's session filled in as a login would.
class ClientSession
{
public:
    explicit ClientSession(RegistryFixture &registry)
    {
        dm = &m_dm;
        m_dm.setDialogs(&dialogs);
        writeConfiguracao(configPath(), {{"tipo_conexao", "IP"},
                                         {"ip", "127.0.0.1"},
                                         {"nome", ""},
                                         {"porta", QString::number(registry.port())},
                                         {"versao_host", "127.0.0.1"},
                                         {"versao_porta", QString::number(registry.port())}});
        connected = m_dm.conectar(configPath());
    }
    ~ClientSession()
    {
        if (dm == &m_dm)
            dm = nullptr;
    }

    void login(const QString &cod, const QString &nome, const QStringList &harasCod = {},
               const QStringList &harasNome = {})
    {
        m_dm.usuario_cod = cod;
        m_dm.usuario_nome = nome;
        m_dm.haras_cod = harasCod;
        m_dm.haras_nome = harasNome;
    }

    QString configPath() const { return m_dir.filePath(QStringLiteral("configuracao.xml")); }

    ScriptedDialogs dialogs;
    bool connected = false;

private:
    QTemporaryDir m_dir;
    Tdm m_dm;
};

} // namespace zav::test
