#pragma once

#include <QByteArray>
#include <QString>
#include <QtPlugin>

#include <memory>

namespace zav {

// The byte stream to the application server: TCP (TcpTransport), or TLS over TCP. It holds a
// descriptor and no Qt object, so that the thread that opens it hands it to another as it is.
// TLS is the plugin zav_transport (transport/), so that OpenSSL's libraries are mapped only by
// a program that connects over TLS, and by the thread that connects at start-up: a library the
// program links is mapped and bound before the program's first instruction runs.
class Transport
{
public:
    enum class Opened { Yes, Unreachable, CertificateRefused, AuthoritiesUnreadable };

    virtual ~Transport() = default;
    // Connects to `host`:`port`; over TLS, then shakes hands and checks the server's certificate
    // against the PEM certificates `authoritiesPem` (empty: the system's store), which plain TCP
    // has no use for. Says why not in `detail`, in the system's words.
    virtual Opened open(const QString &host, quint16 port, const QByteArray &authoritiesPem, int timeoutMs,
                        QString &detail) = 0;
    virtual bool isConnected() const = 0;
    virtual void write(const QByteArray &bytes) = 0;
    virtual qint64 bytesToWrite() const = 0;
    virtual qint64 bytesAvailable() const = 0;
    virtual bool waitForBytesWritten(int timeoutMs) = 0;
    virtual bool waitForReadyRead(int timeoutMs) = 0;
    virtual QByteArray readAll() = 0;
    virtual QString errorString() const = 0;
    virtual qintptr descriptor() const = 0;
};

// The root object of the transport plugin.
class TransportFactory
{
public:
    virtual ~TransportFactory() = default;
    virtual std::unique_ptr<Transport> createTransport() = 0;
};

} // namespace zav

#define ZAV_TRANSPORT_FACTORY_IID "br.zav.TransportFactory/1.0"
Q_DECLARE_INTERFACE(zav::TransportFactory, ZAV_TRANSPORT_FACTORY_IID)
