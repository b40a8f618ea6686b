#pragma once

#include <QElapsedTimer>
#include <QWidget>

#include "platform/ftp/ftpupload.h"

class QLabel;
class QProgressBar;

// The page shown while a markings picture is uploaded: the connection's state, the transfer
// rate and time, the kilobytes sent and a gauge. It has no button: the member can only wait.
class UploadProgressPage : public QWidget
{
    Q_OBJECT
public:
    explicit UploadProgressPage(QWidget *parent = nullptr);

    QLabel *connectionLabel;
    QLabel *rateLabel;
    QLabel *counterLabel;
    QProgressBar *gauge;

    // "Transferidos: 12 kb de 40 kb", the numbers grouped in thousands.
    static QString counterText(qint64 bytesSent, qint64 fileSize);
    // "Taxa de Transferencia: 12,50 kb/s; Tempo de Transferencia  0: 1: 5"; the time only
    // once some time has passed.
    static QString rateText(double kilobytesPerSecond, qint64 elapsedMilliseconds);
    // What the connection label says for a state.
    static QString statusText(zav::FtpUpload::Status status, const QString &text);

public slots:
    void reset();
    void showStatus(zav::FtpUpload::Status status, const QString &text);
    void beginTransfer(qint64 fileSize);
    // Bytes handed to the connection: the gauge stops short of the end, and the page says it
    // waits for the server, until the server confirms.
    void showProgress(qint64 bytesSent);
    void showConfirmed();
    void showDisconnected();

private:
    QElapsedTimer m_clock;
    qint64 m_fileSize = 0;
    double m_rate = 0; // kilobytes per second, as last shown
};
