#include <QtTest>

#include <QSslCertificate>
#include <QSslKey>
#include <QSslSocket>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

#include "platform/remote/tcptransport.h"
#include "platform/remote/transport/tlstransport.h"
#include "support/certificates.h"

using namespace zav;

namespace {

const QByteArray kRefusal = QByteArrayLiteral("recusado");

// A peer on the loopback, on a thread of its own, speaking through Qt's sockets: it takes one
// connection (over TLS with the loopback certificate when given one), reads the bytes it
// expects, sends them back whole and closes, with TLS's goodbye or by dropping the connection.
class EchoPeer
{
public:
    // Goodbye and Drop answer once all is read; Refuse answers at once and drops the connection
    // with what it was sent unread, as a server refuses a client.
    enum class Ending { Goodbye, Drop, Refuse };

    EchoPeer(qsizetype expected, const QString &certificateFolder = QString(), Ending ending = Ending::Goodbye)
    {
        m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        if (::bind(m_listener, reinterpret_cast<sockaddr *>(&address), size) != 0 || ::listen(m_listener, 1) != 0 ||
            ::getsockname(m_listener, reinterpret_cast<sockaddr *>(&address), &size) != 0)
            return;
        m_port = ntohs(address.sin_port);
        m_thread =
            std::thread([this, expected, certificateFolder, ending] { serve(expected, certificateFolder, ending); });
    }

    ~EchoPeer()
    {
        if (m_thread.joinable())
            m_thread.join();
        ::close(m_listener);
    }

    quint16 port() const { return m_port; }

private:
    void serve(qsizetype expected, const QString &certificateFolder, Ending ending)
    {
        pollfd waiting{m_listener, POLLIN, 0};
        if (::poll(&waiting, 1, 10000) != 1)
            return;
        const int descriptor = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
        QSslSocket socket;
        socket.setSocketDescriptor(descriptor);
        if (!certificateFolder.isEmpty()) {
            QFile certificate(certificateFolder + QStringLiteral("/loopback.pem"));
            QFile key(certificateFolder + QStringLiteral("/loopback.key"));
            if (!certificate.open(QIODevice::ReadOnly) || !key.open(QIODevice::ReadOnly))
                return;
            socket.setLocalCertificate(QSslCertificate(certificate.readAll()));
            socket.setPrivateKey(QSslKey(key.readAll(), QSsl::Rsa));
            socket.startServerEncryption();
            if (!socket.waitForEncrypted(10000))
                return;
        }
        if (ending == Ending::Refuse) {
            socket.write(kRefusal);
            socket.waitForBytesWritten(10000);
            QThread::msleep(100); // the client's writing has begun
            socket.abort();
            return;
        }
        QByteArray received;
        while (received.size() < expected && socket.waitForReadyRead(10000))
            received += socket.readAll();
        socket.write(received);
        while (socket.bytesToWrite() > 0 && socket.waitForBytesWritten(10000)) {
        }
        if (ending == Ending::Drop) {
            socket.abort();
            return;
        }
        socket.disconnectFromHost();
        if (socket.state() != QAbstractSocket::UnconnectedState)
            socket.waitForDisconnected(10000);
    }

    int m_listener = -1;
    quint16 m_port = 0;
    std::thread m_thread;
};

// Bytes that show where each one came from: a shifted or repeated piece does not compare equal.
QByteArray numberedBytes(qsizetype size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = char((i * 7 + i / 251) & 0xff);
    return bytes;
}

} // namespace

class TstTransport : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void largeFramesTravelWholeBothWays_data();
    void largeFramesTravelWholeBothWays();
    void aRefusalSentBeforeTheRequestIsTakenIsRead();
    void aPortNobodyServesIsUnreachable();
    void authoritiesWithoutACertificateAreRefused();

private:
    QTemporaryDir m_certificates;
    QByteArray m_authority;
};

void TstTransport::initTestCase()
{
    QVERIFY(test::makeCertificates(m_certificates.path()));
    QFile authority(m_certificates.filePath(QStringLiteral("ca.pem")));
    QVERIFY(authority.open(QIODevice::ReadOnly));
    m_authority = authority.readAll();
}

void TstTransport::largeFramesTravelWholeBothWays_data()
{
    QTest::addColumn<bool>("tls");
    QTest::addColumn<EchoPeer::Ending>("ending");
    QTest::newRow("plain TCP") << false << EchoPeer::Ending::Goodbye;
    QTest::newRow("TLS") << true << EchoPeer::Ending::Goodbye;
    QTest::newRow("TLS, dropped without its goodbye") << true << EchoPeer::Ending::Drop;
}

// More than the socket and TLS take at once goes out and comes back in pieces; the transport
// puts them together, says when it waits in vain, and sees the peer close.
void TstTransport::largeFramesTravelWholeBothWays()
{
    QFETCH(bool, tls);
    QFETCH(EchoPeer::Ending, ending);
    const QByteArray sent = numberedBytes(3 * 1024 * 1024 + 17);
    EchoPeer peer(sent.size(), tls ? m_certificates.path() : QString(), ending);
    QVERIFY(peer.port() != 0);

    const std::unique_ptr<Transport> transport = tls ? makeTlsTransport() : std::make_unique<TcpTransport>();
    QString detail;
    QCOMPARE(transport->open(QStringLiteral("127.0.0.1"), peer.port(), m_authority, 10000, detail),
             Transport::Opened::Yes);
    QVERIFY(transport->isConnected());
    QVERIFY(transport->descriptor() >= 0);

    // Nothing is sent back before the whole frame is in: the wait ends at its limit.
    QVERIFY(!transport->waitForReadyRead(50));
    QCOMPARE(transport->errorString(), QStringLiteral("Socket operation timed out"));
    QVERIFY(transport->isConnected());

    transport->write(sent);
    QCOMPARE(transport->bytesToWrite(), sent.size());
    while (transport->bytesToWrite() > 0)
        QVERIFY2(transport->waitForBytesWritten(10000), qPrintable(transport->errorString()));

    QByteArray received;
    while (received.size() < sent.size()) {
        if (transport->bytesAvailable() == 0)
            QVERIFY2(transport->waitForReadyRead(10000), qPrintable(transport->errorString()));
        received += transport->readAll();
    }
    QCOMPARE(received.size(), sent.size());
    QVERIFY(received == sent);

    // The peer has closed: the wait ends at once, with the connection over.
    QVERIFY(!transport->waitForReadyRead(10000));
    QVERIFY(!transport->isConnected());
    QCOMPARE(transport->errorString(), QStringLiteral("The remote host closed the connection"));
}

// The peer answers and drops the connection while a long request is still going out: the
// write fails, and the answer is there to be read.
void TstTransport::aRefusalSentBeforeTheRequestIsTakenIsRead()
{
    EchoPeer peer(0, QString(), EchoPeer::Ending::Refuse);
    TcpTransport transport;
    QString detail;
    QCOMPARE(transport.open(QStringLiteral("127.0.0.1"), peer.port(), {}, 10000, detail), Transport::Opened::Yes);
    transport.write(numberedBytes(8 * 1024 * 1024));
    while (transport.bytesToWrite() > 0 && transport.waitForBytesWritten(10000)) {
    }
    QVERIFY(transport.bytesToWrite() > 0);
    QVERIFY(!transport.isConnected());
    QVERIFY(!transport.errorString().isEmpty());
    QCOMPARE(transport.readAll(), kRefusal);
}

void TstTransport::aPortNobodyServesIsUnreachable()
{
    // A port just given up by its listener: nobody serves it.
    quint16 port = 0;
    {
        EchoPeer closed(0);
        port = closed.port();
        TcpTransport knock;
        QString detail;
        QCOMPARE(knock.open(QStringLiteral("127.0.0.1"), port, {}, 10000, detail), Transport::Opened::Yes);
    }
    TcpTransport transport;
    QString detail;
    QCOMPARE(transport.open(QStringLiteral("127.0.0.1"), port, {}, 10000, detail), Transport::Opened::Unreachable);
    QCOMPARE(detail, QStringLiteral("Connection refused"));
    QVERIFY(!transport.isConnected());
}

void TstTransport::authoritiesWithoutACertificateAreRefused()
{
    const std::unique_ptr<Transport> transport = makeTlsTransport();
    QString detail;
    QCOMPARE(transport->open(QStringLiteral("127.0.0.1"), 1, "-----BEGIN CERTIFICATE-----\nbroken\n", 10000, detail),
             Transport::Opened::AuthoritiesUnreadable);
    QVERIFY(!transport->isConnected());
}

QTEST_MAIN(TstTransport)
#include "tst_transport.moc"
