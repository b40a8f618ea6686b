#pragma once

#include <QDateTime>
#include <QObject>
#include <QStringList>

#include <memory>

#include "platform/dataset/clientdataset.h"
#include "platform/remote/socketconnection.h"
#include "platform/ui/dialogs.h"

// Values the program holds fixed, each of which the first row of configuracao.xml may
// override with a column of the same name.
struct Configuracao
{
    quint16 porta = 211; // application and version servers' port
    QString versao_host = QStringLiteral("versao.zavrozuzi.com.br");
    quint16 versao_porta = 211;
    QString ftp_host = QStringLiteral("ftp.zavrozuzi.com.br");
    quint16 ftp_porta = 21;
    QString ftp_usuario = QStringLiteral("resenhas");
    QString ftp_senha = QStringLiteral("rZ2013#res"); // never shown or logged
    QString web_host = QStringLiteral("www.zavrozuzi.com.br");
    QString banco_host = QStringLiteral("boletos.zavrozuzi.com.br");
    QString banco_lojista = QStringLiteral("100123");
};

// The data module: the connections to the registry's servers, the shell's datasets, the
// session of the member logged in, and the dialogs service every form uses.
class Tdm : public QObject
{
    Q_OBJECT
public:
    static constexpr int release = 20;

    explicit Tdm(QObject *parent = nullptr);
    ~Tdm() override;

    // Start-up: reads the configuration file and opens SocketConnection1. On any failure it
    // shows "Problemas ao Conectar o Servidor" and returns false.
    bool conectar(const QString &arquivoConfiguracao);

    void ler_data_servidor();
    void executa_sql(const QString &sql);
    int conta_registros(const QString &sql);

    // Ends the program: the running event loop stops and no further window is offered.
    void encerrar_programa();
    bool encerrando() const { return m_encerrando; }

    zav::Dialogs *dialogs() const { return m_dialogs; }
    void setDialogs(zav::Dialogs *dialogs) { m_dialogs = dialogs ? dialogs : &m_widgetDialogs; }
    const Configuracao &configuracao() const { return m_configuracao; }
    // The folder of the executable, with its trailing separator.
    QString caminho_programa() const;

    // Connections and datasets, used directly by the forms.
    zav::SocketConnection *SocketConnection1;
    zav::SocketConnection *SocketConnection2;
    zav::ClientDataSet *cldasesenha;
    zav::ClientDataSet *cldaseagora;
    zav::ClientDataSet *cldase_ag_seguro;
    zav::ClientDataSet *ClientDataSet1;
    zav::ClientDataSet *cldaseconexao;

    // Session.
    QString usuario_cod;
    QString usuario_nome;
    QString usuario_assinatura;
    QStringList haras_cod;
    QStringList haras_nome;
    QDateTime data_servidor;

private:
    void ler_configuracao(const QString &arquivo);

    zav::WidgetDialogs m_widgetDialogs{QStringLiteral("Zav Ro Zuzi Socios")};
    zav::Dialogs *m_dialogs = &m_widgetDialogs;
    Configuracao m_configuracao;
    bool m_encerrando = false;
};

// The program's one data module.
extern Tdm *dm;
