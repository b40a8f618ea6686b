/*
 * Builds the data module's two socket connections and its datasets, reads connection settings from
 * a configuration file and runs the SQL the shell needs. conectar reads the file, points
 * SocketConnection1 at the server and opens it. executa_sql and conta_registros share
 * cldase_ag_seguro and leave it closed after use. The global dm points at the module, and its
 * destructor clears it.
 */
#include "undatamodule.h"

#include <QCoreApplication>
#include <QDir>

#include "platform/dataset/datapacket.h"

Tdm *dm = nullptr;

namespace {

// Makes a dataset owned by owner that fetches from the given provider over connection; no command
// text is set here.
zav::ClientDataSet *dataSet(QObject *owner, const char *name, zav::SocketConnection *connection, const char *provider)
{
    auto *ds = new zav::ClientDataSet(owner);
    ds->setObjectName(QLatin1String(name));
    ds->setRemoteServer(connection);
    ds->setProviderName(QLatin1String(provider));
    return ds;
}

} // namespace

Tdm::Tdm(QObject *parent) : QObject(parent)
{
    setObjectName(QStringLiteral("dm"));
    SocketConnection1 = new zav::SocketConnection(this);
    SocketConnection1->setObjectName(QStringLiteral("SocketConnection1"));
    SocketConnection1->setServerName(QStringLiteral("srvzav_pagseguro.ReDaMoPagSeguro"));
    SocketConnection1->setTimeoutMs(60000);
    SocketConnection2 = new zav::SocketConnection(this);
    SocketConnection2->setObjectName(QStringLiteral("SocketConnection2"));
    SocketConnection2->setServerName(QStringLiteral("srv_zavfire.redamoprincipal"));
    SocketConnection2->setTimeoutMs(10000);

    cldasesenha = dataSet(this, "cldasesenha", SocketConnection1, "daseprdin1");
    cldaseagora = dataSet(this, "cldaseagora", SocketConnection1, "dasepragora");
    cldase_ag_seguro = dataSet(this, "cldase_ag_seguro", SocketConnection1, "dasepr_ag_seguro");
    ClientDataSet1 = dataSet(this, "ClientDataSet1", SocketConnection2, "DASEPRVERSAO");
    ClientDataSet1->setCommandText(QStringLiteral("select * FROM VERSAO"));
    // cldaseconexao gets no server: it is filled from the configuration file in ler_configuracao.
    cldaseconexao = new zav::ClientDataSet(this);
    cldaseconexao->setObjectName(QStringLiteral("cldaseconexao"));
}

Tdm::~Tdm()
{
    // The global is cleared only when it points at this module, so destroying another instance
    // leaves dm alone.
    if (dm == this)
        dm = nullptr;
}

QString Tdm::caminho_programa() const
{
    return QDir(QCoreApplication::applicationDirPath()).absolutePath() + QDir::separator();
}

void Tdm::ler_configuracao(const QString &arquivo)
{
    zav::loadDataPacket(*cldaseconexao, arquivo);
    // A column's text from the row the dataset stands on; a missing column, an empty dataset or an
    // empty value gives the fallback.
    auto text = [this](const char *column, const QString &fallback) {
        const int index = cldaseconexao->fieldIndex(QLatin1String(column));
        if (index < 0 || cldaseconexao->isEmpty())
            return fallback;
        const QString value = cldaseconexao->field(index).asString();
        return value.isEmpty() ? fallback : value;
    };
    auto port = [&](const char *column, quint16 fallback) {
        bool ok = false;
        const uint value = text(column, QString()).toUInt(&ok);
        // Only 1 to 65535 is taken as a port: "0", "70000" or "abc" keep the fallback.
        return ok && value > 0 && value < 65536 ? quint16(value) : fallback;
    };
    Configuracao c;
    c.porta = port("porta", c.porta);
    c.versao_host = text("versao_host", c.versao_host);
    // Its fallback is the port just read, not the default: porta 3050 with no versao_porta column
    // gives version port 3050.
    c.versao_porta = port("versao_porta", c.porta);
    c.ftp_host = text("ftp_host", c.ftp_host);
    c.ftp_porta = port("ftp_porta", c.ftp_porta);
    c.ftp_usuario = text("ftp_usuario", c.ftp_usuario);
    c.ftp_senha = text("ftp_senha", c.ftp_senha);
    c.web_host = text("web_host", c.web_host);
    c.banco_host = text("banco_host", c.banco_host);
    c.banco_lojista = text("banco_lojista", c.banco_lojista);
    m_configuracao = c;
}

bool Tdm::conectar(const QString &arquivoConfiguracao)
{
    try {
        // The configuration file alone decides where the application server is.
        SocketConnection1->setAddress(QString());
        SocketConnection1->setHost(QString());
        ler_configuracao(arquivoConfiguracao);
        // tipo_conexao is compared upper-cased, so "ip" or "Nome" also match; any other value
        // leaves both address and host empty.
        cldaseconexao->first();
        if (cldaseconexao->fieldByName(QStringLiteral("tipo_conexao")).asString().toUpper() == QLatin1String("IP"))
            SocketConnection1->setAddress(cldaseconexao->fieldByName(QStringLiteral("ip")).asString());
        if (cldaseconexao->fieldByName(QStringLiteral("tipo_conexao")).asString().toUpper() == QLatin1String("NOME"))
            SocketConnection1->setHost(cldaseconexao->fieldByName(QStringLiteral("nome")).asString());
        SocketConnection1->setPort(m_configuracao.porta);
        // SocketConnection2 is only configured here; the main window's timer opens it for each
        // version check.
        SocketConnection2->setHost(m_configuracao.versao_host);
        SocketConnection2->setPort(m_configuracao.versao_porta);
        SocketConnection1->open();
        return true;
    } catch (const std::exception &) {
        m_dialogs->message(QStringLiteral("Problemas ao Conectar o Servidor"));
        return false;
    }
}

void Tdm::ler_data_servidor()
{
    // Closing first makes open fetch the server's time again rather than keep an earlier row.
    cldaseagora->close();
    cldaseagora->open();
    data_servidor = cldaseagora->fieldByName(QStringLiteral("data")).asDateTime();
}

void Tdm::executa_sql(const QString &sql)
{
    cldase_ag_seguro->setCommandText(sql);
    cldase_ag_seguro->execute();
    cldase_ag_seguro->close();
}

int Tdm::conta_registros(const QString &sql)
{
    cldase_ag_seguro->setCommandText(sql);
    cldase_ag_seguro->open();
    // The count covers the whole result, so callers pass a select whose rows they only want
    // counted.
    const int count = cldase_ag_seguro->recordCount();
    cldase_ag_seguro->close();
    return count;
}

void Tdm::encerrar_programa()
{
    // The flag is set before exit so windows asked to close afterwards see encerrando() true.
    m_encerrando = true;
    QCoreApplication::exit(0);
}
