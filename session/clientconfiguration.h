#pragma once

#include <QString>

namespace zav {
class ClientDataSet;
}

// Where the client finds the registry's servers and services. Each value has the default the
// program ships with; the first row of configuracao.xml may override it with a column of the
// name given beside it.
struct ClientConfiguration
{
    quint16 serverPort = 211;                                        // porta
    QString versionHost = QStringLiteral("versao.zavrozuzi.com.br"); // versao_host
    quint16 versionPort = 211;                                       // versao_porta (default: porta)
    QString ftpHost = QStringLiteral("ftp.zavrozuzi.com.br");        // ftp_host
    quint16 ftpPort = 21;                                            // ftp_porta
    QString ftpUser = QStringLiteral("resenhas");                    // ftp_usuario
    QString ftpPassword = QStringLiteral("Lq8ZtR2c");                // ftp_senha; never shown or logged
    QString webHost = QStringLiteral("www.zavrozuzi.com.br");        // web_host
    QString bankHost = QStringLiteral("boletos.zavrozuzi.com.br");   // banco_host
    QString bankScheme = QStringLiteral("https");                    // banco_protocolo: "https" or "http"
    QString bankMerchant = QStringLiteral("100123");                 // banco_lojista
    // The application and version servers over TLS ("S"), their certificate checked against the
    // CA file named (empty: the system's store). Without the column: plain TCP, which is what
    // the registry's existing servers speak.
    bool useTls = false; // tls
    QString tlsCaFile;   // tls_ca

    // The values of the packet's first row over the defaults; an empty or missing column,
    // or a port that is not one, keeps the default.
    static ClientConfiguration fromPacket(const zav::ClientDataSet &packet);

    // The configuration file the program reads: configuracao.xml beside the program (where a
    // registry's own installation puts it), else the one in the member's configuration folder
    // (an installed program's folder is the system's, not his); empty when neither exists.
    static QString locateFile(const QString &programFolder, const QString &memberFolder);
    // What the member is told when there is no configuration file at all: where the program
    // looked and what to do.
    static QString missingFileMessage(const QString &programFolder, const QString &memberFolder);
};
