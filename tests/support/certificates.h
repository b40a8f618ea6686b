#pragma once

#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>

namespace zav::test {

// Makes a certificate authority for this run and, signed by it, server certificates: one for
// the loopback address and one for another host name.
inline bool makeCertificates(const QString &dir)
{
    // A step counts as done only when openssl finishes within 30 seconds with exit code 0;
    // relative file names resolve inside dir.
    auto openssl = [&dir](const QStringList &args) {
        QProcess p;
        p.setWorkingDirectory(dir);
        p.start(QStringLiteral("openssl"), args);
        return p.waitForFinished(30000) && p.exitCode() == 0;
    };
    auto serverCertificate = [&](const QString &name, const QString &altNames) {
        // The alternative names go in an extension file that the signing step reads through
        // -extfile.
        QFile ext(dir + "/" + name + ".ext");
        if (!ext.open(QIODevice::WriteOnly))
            return false;
        ext.write(("subjectAltName=" + altNames + "\n").toUtf8());
        ext.close();
        // First a fresh unencrypted key and request, then that request signed by ca.pem;
        // -CAcreateserial creates the serial file the first time.
        return openssl({"req", "-new", "-newkey", "rsa:2048", "-nodes", "-keyout", name + ".key", "-subj",
                        "/CN=" + name, "-out", name + ".csr"}) &&
               openssl({"x509", "-req", "-in", name + ".csr", "-CA", "ca.pem", "-CAkey", "ca.key", "-CAcreateserial",
                        "-days", "2", "-extfile", name + ".ext", "-out", name + ".pem"});
    };
    return openssl({"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", "ca.key", "-out", "ca.pem", "-days",
                    "2", "-subj", "/CN=Registro de teste"}) &&
           openssl({"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", "other-ca.key", "-out", "other-ca.pem",
                    "-days", "2", "-subj", "/CN=Outra autoridade"}) &&
           serverCertificate("loopback", "IP:127.0.0.1,DNS:localhost") &&
           serverCertificate("elsewhere", "DNS:registro.invalid");
}

} // namespace zav::test
