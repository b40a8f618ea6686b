#include "ftpupload.h"

#include <QEventLoop>
#include <QFile>
#include <QThread>
#include <QUrl>

#include <memory>

#include "curllibrary.h"

namespace zav {

namespace {

struct EasyDeleter
{
    decltype(&curl_easy_cleanup) cleanup;
    void operator()(CURL *easy) const { cleanup(easy); }
};
struct MultiDeleter
{
    decltype(&curl_multi_cleanup) cleanup;
    void operator()(CURLM *multi) const { cleanup(multi); }
};

size_t readFromFile(char *buffer, size_t size, size_t count, void *file)
{
    const qint64 read = static_cast<QFile *>(file)->read(buffer, qint64(size * count));
    return read < 0 ? CURL_READFUNC_ABORT : size_t(read);
}

// The code of each complete reply line the server sent ("220 Welcome" -> 220); lines of a
// multi-line reply other than its last ("220-...") carry none.
QList<int> replyCodes(const QByteArray &lines)
{
    QList<int> codes;
    for (const QByteArray &line : lines.split('\n')) {
        if (line.size() < 4 || line.at(3) != ' ')
            continue;
        bool ok = false;
        const int code = line.left(3).toInt(&ok);
        if (ok)
            codes << code;
    }
    return codes;
}

} // namespace

// The callbacks libcurl makes during one upload, routed to the uploader.
struct FtpTransfer
{
    static int debug(CURL *, curl_infotype type, char *data, size_t size, void *uploader)
    {
        auto *self = static_cast<FtpUpload *>(uploader);
        const QByteArray text(data, qsizetype(size));
        // Only what the server says and curl's own notes are read; what we send (the
        // password among it) is never looked at.
        if (type == CURLINFO_HEADER_IN)
            for (int code : replyCodes(text))
                self->onServerReply(code);
        else if (type == CURLINFO_TEXT)
            self->onInformation(text);
        return 0;
    }

    static int progress(void *uploader, curl_off_t, curl_off_t, curl_off_t, curl_off_t sent)
    {
        static_cast<FtpUpload *>(uploader)->onProgress(qint64(sent));
        return 0;
    }
};

FtpUpload::FtpUpload(QObject *parent) : QObject(parent) {}

void FtpUpload::onInformation(const QByteArray &text)
{
    if (text.trimmed().startsWith("Trying"))
        emit statusChanged(Status::Connecting, QString());
}

void FtpUpload::onServerReply(int code)
{
    if (code == 220 && !m_connected) {
        m_connected = true;
        emit statusChanged(Status::Connected, QString());
    } else if ((code == 150 || code == 125) && !m_transferring) {
        m_transferring = true;
        emit statusChanged(Status::Transferring, QString());
        emit transferStarted(m_size);
    } else if (code == 226 && m_transferring) {
        emit transferConfirmed();
    }
}

void FtpUpload::onProgress(qint64 bytesSent)
{
    if (!m_transferring || bytesSent == m_sent)
        return;
    m_sent = bytesSent;
    emit transferProgress(bytesSent);
}

bool FtpUpload::upload(const QString &localFile, const QString &remotePath)
{
    m_error.clear();
    m_connected = m_transferring = false;
    m_sent = -1;

    QFile file(localFile);
    if (!file.open(QIODevice::ReadOnly)) {
        m_error = tr("Não foi possível ler o arquivo %1: %2").arg(localFile, file.errorString());
        return false;
    }
    m_size = file.size();

    QString curlError;
    const CurlLibrary *curl = CurlLibrary::load(&curlError);
    if (!curl) {
        m_error = tr("Não foi possível carregar a biblioteca de transferência de arquivos (libcurl): %1. "
                     "Instale o pacote libcurl4 ou reinstale o programa.")
                      .arg(curlError);
        return false;
    }
    std::unique_ptr<CURL, EasyDeleter> easy(curl->easyInit(), {curl->easyCleanup});
    std::unique_ptr<CURLM, MultiDeleter> multi(curl->multiInit(), {curl->multiCleanup});
    if (!easy || !multi) {
        m_error = tr("Não foi possível iniciar a transferência");
        return false;
    }
    // "STOR /name": the path as given, without changing folders first ("%2F" is its '/').
    const QByteArray url = "ftp://" + QUrl::toAce(m_account.host) + ':' + QByteArray::number(m_account.port) + "/" +
                           QUrl::toPercentEncoding(remotePath);
    const QByteArray user = m_account.user.toUtf8();
    const QByteArray password = m_account.password.toUtf8();
    char errorText[CURL_ERROR_SIZE] = {};
    CURL *e = easy.get();
    curl->easySetopt(e, CURLOPT_URL, url.constData());
    curl->easySetopt(e, CURLOPT_PROTOCOLS_STR, "ftp");
    curl->easySetopt(e, CURLOPT_USERNAME, user.constData());
    curl->easySetopt(e, CURLOPT_PASSWORD, password.constData());
    curl->easySetopt(e, CURLOPT_FTP_FILEMETHOD, long(CURLFTPMETHOD_NOCWD));
    curl->easySetopt(e, CURLOPT_FTPPORT, "-");     // active mode, on the control connection's address
    curl->easySetopt(e, CURLOPT_TRANSFERTEXT, 0L); // binary
    curl->easySetopt(e, CURLOPT_UPLOAD, 1L);       // STOR: replaces the remote file
    curl->easySetopt(e, CURLOPT_READFUNCTION, readFromFile);
    curl->easySetopt(e, CURLOPT_READDATA, &file);
    curl->easySetopt(e, CURLOPT_INFILESIZE_LARGE, curl_off_t(m_size));
    curl->easySetopt(e, CURLOPT_CONNECTTIMEOUT_MS, long(m_connectTimeout));
    curl->easySetopt(e, CURLOPT_SERVER_RESPONSE_TIMEOUT, long(std::max(1, (m_responseTimeout + 999) / 1000)));
    curl->easySetopt(e, CURLOPT_ACCEPTTIMEOUT_MS, long(m_responseTimeout));
    // A transfer that stalls for as long as a reply may take is broken.
    curl->easySetopt(e, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl->easySetopt(e, CURLOPT_LOW_SPEED_TIME, long(std::max(1, (m_responseTimeout + 999) / 1000)));
    curl->easySetopt(e, CURLOPT_FORBID_REUSE, 1L); // log out and close when done
    curl->easySetopt(e, CURLOPT_NOSIGNAL, 1L);
    curl->easySetopt(e, CURLOPT_ERRORBUFFER, errorText);
    curl->easySetopt(e, CURLOPT_NOPROGRESS, 0L);
    curl->easySetopt(e, CURLOPT_XFERINFOFUNCTION, &FtpTransfer::progress);
    curl->easySetopt(e, CURLOPT_XFERINFODATA, this);
    curl->easySetopt(e, CURLOPT_VERBOSE, 1L); // feeds the debug callback, which prints nothing
    curl->easySetopt(e, CURLOPT_DEBUGFUNCTION, &FtpTransfer::debug);
    curl->easySetopt(e, CURLOPT_DEBUGDATA, this);

    emit statusChanged(Status::Resolving, QString());
    // The transfer runs on a thread of its own, whose signals reach this one queued; this
    // thread turns its event loop meanwhile, so that the window repaints, shows the progress
    // and answers (a screen reader's questions among them). The caller keeps its form modal.
    CURLcode result = CURLE_FAILED_INIT;
    const std::unique_ptr<QThread> transfer(QThread::create([&] {
        curl->multiAddHandle(multi.get(), e);
        int running = 1;
        while (running) {
            if (curl->multiPerform(multi.get(), &running) != CURLM_OK)
                break;
            if (running)
                curl->multiPoll(multi.get(), nullptr, 0, 20, nullptr);
        }
        int pending = 0;
        while (CURLMsg *message = curl->multiInfoRead(multi.get(), &pending))
            if (message->msg == CURLMSG_DONE)
                result = message->data.result;
        curl->multiRemoveHandle(multi.get(), e);
    }));
    QEventLoop waiting;
    connect(transfer.get(), &QThread::finished, &waiting, &QEventLoop::quit, Qt::QueuedConnection);
    transfer->start();
    waiting.exec();
    transfer->wait();

    if (result != CURLE_OK) {
        m_error = QString::fromUtf8(errorText[0] ? errorText : curl->easyStrerror(result));
        if (m_transferring)
            emit statusChanged(Status::Aborted, QString());
    }
    if (m_connected) {
        emit statusChanged(Status::Disconnecting, QString());
        easy.reset(); // the connection closes with its handle
        emit statusChanged(Status::Disconnected, QString());
        emit disconnected();
    }
    return result == CURLE_OK;
}

} // namespace zav
