/*
 * Builds the client's configuration from the first row of a loaded packet over the built-in
 * defaults, finds the file that packet comes from, and words the message shown when it is absent.
 * fromPacket reads every column through one text helper, so a missing column, a packet with no
 * rows and an empty value all fall back alike. Ports go through a second helper that also rejects
 * anything outside 1 to 65535.
 */
#include "clientconfiguration.h"

#include <QDir>
#include <QFileInfo>

#include "platform/dataset/clientdataset.h"

ClientConfiguration ClientConfiguration::fromPacket(const zav::ClientDataSet &packet)
{
    // Only row 0 is read; a column the packet lacks, an empty packet or an empty string gives the
    // fallback.
    auto text = [&packet](const char *column, const QString &fallback) {
        const int index = packet.fieldIndex(QLatin1String(column));
        if (index < 0 || packet.isEmpty())
            return fallback;
        const QString value = packet.valueAt(0, index).toString();
        return value.isEmpty() ? fallback : value;
    };
    // The value must parse as an unsigned number from 1 to 65535: "0", "70000" or "abc" all keep
    // the fallback.
    auto port = [&text](const char *column, quint16 fallback) {
        bool ok = false;
        const uint value = text(column, QString()).toUInt(&ok);
        return ok && value > 0 && value < 65536 ? quint16(value) : fallback;
    };
    ClientConfiguration c;
    c.serverPort = port("porta", c.serverPort);
    c.versionHost = text("versao_host", c.versionHost);
    // The fallback is the server port just parsed, not this field's own default: with porta 8211
    // and no versao_porta, both ports are 8211.
    c.versionPort = port("versao_porta", c.serverPort);
    c.ftpHost = text("ftp_host", c.ftpHost);
    c.ftpPort = port("ftp_porta", c.ftpPort);
    c.ftpUser = text("ftp_usuario", c.ftpUser);
    c.ftpPassword = text("ftp_senha", c.ftpPassword);
    c.webHost = text("web_host", c.webHost);
    c.bankHost = text("banco_host", c.bankHost);
    c.bankMerchant = text("banco_lojista", c.bankMerchant);
    // The bank speaks HTTPS; a local stand-in for it (the demo's) may speak plain HTTP.
    const QString bankScheme = text("banco_protocolo", c.bankScheme).toLower();
    if (bankScheme == QLatin1String("https") || bankScheme == QLatin1String("http"))
        c.bankScheme = bankScheme;
    // Only "S", after trimming and upper-casing, turns TLS on; a missing column reads as "N".
    c.useTls = text("tls", QStringLiteral("N")).trimmed().toUpper() == QLatin1String("S");
    c.tlsCaFile = text("tls_ca", QString());
    return c;
}

namespace {

const QString kFileName = QStringLiteral("configuracao.xml");

} // namespace

QString ClientConfiguration::locateFile(const QString &programFolder, const QString &memberFolder)
{
    // The program folder is tried first, so a file there wins over the member's; an empty folder
    // name is skipped.
    for (const QString &folder : {programFolder, memberFolder}) {
        if (folder.isEmpty())
            continue;
        const QString path = QDir(folder).filePath(kFileName);
        if (QFileInfo(path).isFile())
            return path;
    }
    return QString();
}

QString ClientConfiguration::missingFileMessage(const QString &programFolder, const QString &memberFolder)
{
    return QStringLiteral("O arquivo de configuração (%1) não foi encontrado.\n\n"
                          "O programa o procura na pasta do programa:\n%2\n"
                          "e na sua pasta de configuração:\n%3\n\n"
                          "Copie para a sua pasta de configuração (crie-a, se ainda não existir) o arquivo %1 "
                          "que o registro lhe enviou e abra o programa de novo.")
        .arg(kFileName, QDir::toNativeSeparators(QDir::cleanPath(programFolder)),
             QDir::toNativeSeparators(QDir::cleanPath(memberFolder)));
}
