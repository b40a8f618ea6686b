#pragma once

#include <QObject>
#include <QString>

namespace zav {

// Where and as whom files are uploaded. The password is used for the log-in only: it is
// never written to a log, a message or an error text.
struct FtpAccount
{
    QString host;
    quint16 port = 21;
    QString user;
    QString password;
};

// Uploads one file by FTP on libcurl: logs in on connection, active mode (the server opens
// the data connection back to us), binary transfer, the remote file replaced if it exists.
//
// upload() returns when the upload has ended, like any blocking call, but the transfer runs
// on a thread of its own while the application's event loop turns: windows repaint, answer
// and receive the status and progress signals. A form that must not be left meanwhile stays
// modal and refuses to close.
class FtpUpload : public QObject
{
    Q_OBJECT
public:
    // The connection's states as they are reported, and `Text` for a free text.
    enum class Status {
        Resolving,
        Connecting,
        Connected,
        Transferring,
        Ready,
        Disconnecting,
        Disconnected,
        Aborted,
        Text
    };
    Q_ENUM(Status)

    explicit FtpUpload(QObject *parent = nullptr);

    void setAccount(const FtpAccount &account) { m_account = account; }
    // How long the connection may take, and how long the server may take to answer one
    // command (the greeting, the log-in, the transfer's end), in milliseconds.
    void setConnectTimeout(int milliseconds) { m_connectTimeout = milliseconds; }
    void setResponseTimeout(int milliseconds) { m_responseTimeout = milliseconds; }

    // Sends `localFile` to `remotePath` ("/" followed by the file name for the account's
    // root folder). False when anything fails: the local file, the name lookup, the
    // connection, the log-in or the transfer; errorString() then says what.
    bool upload(const QString &localFile, const QString &remotePath);
    QString errorString() const { return m_error; }

signals:
    void statusChanged(zav::FtpUpload::Status status, const QString &text);
    // The data transfer began; `size` bytes are to be sent.
    void transferStarted(qint64 size);
    // Bytes handed to the connection so far: the server has them only once it confirms.
    void transferProgress(qint64 bytesSent);
    // The server confirmed it has the whole file.
    void transferConfirmed();
    // The connection to the server was closed after it had been open.
    void disconnected();

private:
    friend struct FtpTransfer;
    void onServerReply(int code);
    void onInformation(const QByteArray &text);
    void onProgress(qint64 bytesSent);

    FtpAccount m_account;
    int m_connectTimeout = 20000;
    int m_responseTimeout = 60000;
    QString m_error;

    // The upload in progress.
    qint64 m_size = 0;
    qint64 m_sent = -1;
    bool m_connected = false;
    bool m_transferring = false;
};

} // namespace zav
