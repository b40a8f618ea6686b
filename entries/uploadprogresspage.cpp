/*
 * Shows an upload's progress: slots fed by the upload set the status line, the rate and time, the
 * counter and a gauge. beginTransfer must come before showProgress, because it stores the file
 * size and starts the clock that both the rate and the gauge depend on. showProgress keeps the
 * gauge at 99 once every byte has been handed over, and only showConfirmed or showDisconnected
 * takes it to 100. reset clears the texts and the rate but keeps the stored size and the clock.
 */
#include "uploadprogresspage.h"

#include <QLabel>
#include <QLocale>
#include <QProgressBar>
#include <QVBoxLayout>

namespace {

const QLocale kBrazil(QLocale::Portuguese, QLocale::Brazil);

QLabel *boldLabel(const QString &objectName, QWidget *parent)
{
    auto *label = new QLabel(QStringLiteral("..."), parent);
    label->setObjectName(objectName);
    QFont font(QStringLiteral("Tahoma"));
    font.setPixelSize(19);
    font.setBold(true);
    label->setFont(font);
    label->setAlignment(Qt::AlignCenter);
    return label;
}

} // namespace

// A stretch above and below the labels and gauge keeps them centred vertically on the page.
UploadProgressPage::UploadProgressPage(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("uploadPage"));
    connectionLabel = boldLabel(QStringLiteral("connectionLabel"), this);
    rateLabel = boldLabel(QStringLiteral("rateLabel"), this);
    counterLabel = boldLabel(QStringLiteral("counterLabel"), this);
    gauge = new QProgressBar(this);
    gauge->setObjectName(QStringLiteral("gauge"));
    gauge->setRange(0, 100);
    gauge->setAccessibleName(QStringLiteral("Progresso da transmissão"));
    auto *layout = new QVBoxLayout(this);
    layout->addStretch();
    layout->addWidget(connectionLabel);
    layout->addWidget(rateLabel);
    layout->addWidget(counterLabel);
    layout->addWidget(gauge);
    layout->addStretch();
    reset();
}

void UploadProgressPage::reset()
{
    for (QLabel *label : {connectionLabel, rateLabel, counterLabel})
        label->setText(QStringLiteral("..."));
    gauge->setValue(0);
    m_rate = 0;
}

// Status::Text, and any value not listed, shows the caller's own text unchanged.
QString UploadProgressPage::statusText(zav::FtpUpload::Status status, const QString &text)
{
    using Status = zav::FtpUpload::Status;
    switch (status) {
    case Status::Resolving:
        return QStringLiteral("Resolvendo..");
    case Status::Connecting:
        return QStringLiteral("Conectando..");
    case Status::Connected:
        return QStringLiteral("Conectado ao Servidor...Aguarde..");
    case Status::Disconnecting:
        return QStringLiteral("Desconectando..");
    case Status::Disconnected:
        return QStringLiteral("Desconectado !");
    case Status::Transferring:
        return QStringLiteral("Transferindo..");
    case Status::Ready:
        return QStringLiteral("Lendo..");
    case Status::Aborted:
        return QStringLiteral("Abortado..");
    case Status::Text:
        break;
    }
    return text;
}

QString UploadProgressPage::counterText(qint64 bytesSent, qint64 fileSize)
{
    // The division by 1024 is integer division, so partial kilobytes drop: 1500 bytes shows as 1
    // kb.
    return QStringLiteral("Transferidos: ") + kBrazil.toString(bytesSent / 1024) + QStringLiteral(" kb de ") +
           kBrazil.toString(fileSize / 1024) + QStringLiteral(" kb");
}

QString UploadProgressPage::rateText(double kilobytesPerSecond, qint64 elapsedMilliseconds)
{
    QString time;
    // The spaces in %2d pad each part. For example, 3725000 ms is 3725 s, which prints as " 1: 2:
    // 5"; minutes and seconds wrap at 60, and hours do not wrap.
    if (elapsedMilliseconds > 0) {
        const qint64 seconds = elapsedMilliseconds / 1000;
        time = QStringLiteral("Tempo de Transferencia ") +
               QString::asprintf("%2d:%2d:%2d", int(seconds / 3600), int(seconds / 60 % 60), int(seconds % 60));
    }
    return QStringLiteral("Taxa de Transferencia: ") + kBrazil.toString(kilobytesPerSecond, 'f', 2) +
           QStringLiteral(" kb/s; ") + time;
}

void UploadProgressPage::showStatus(zav::FtpUpload::Status status, const QString &text)
{
    connectionLabel->setText(statusText(status, text));
    // repaint() paints at once instead of waiting for the event loop, so the text shows even while
    // the caller is busy.
    connectionLabel->repaint();
}

// Until this is called the clock is invalid, elapsed reads as 0, and the rate keeps its last
// value.
void UploadProgressPage::beginTransfer(qint64 fileSize)
{
    m_fileSize = fileSize;
    m_clock.start();
    m_rate = 0;
}

void UploadProgressPage::showProgress(qint64 bytesSent)
{
    const qint64 elapsed = m_clock.isValid() ? m_clock.elapsed() : 0;
    counterLabel->setText(counterText(bytesSent, m_fileSize));
    if (bytesSent < m_fileSize) {
        if (elapsed > 0)
            m_rate = bytesSent / 1024.0 / (elapsed / 1000.0);
        rateLabel->setText(rateText(m_rate, elapsed));
        // For example, 20480 of 40960 bytes gives 99 * 20480 / 40960 = 49. A file size of 0 never
        // reaches this division, because bytesSent < 0 fails and the else branch runs.
        gauge->setValue(int(99 * bytesSent / m_fileSize));
    } else {
        // Handed to the connection is not yet received: the last bytes may still be on their
        // way, and only the server's confirmation says the file is there.
        connectionLabel->setText(QStringLiteral("Aguardando a confirmação do servidor.."));
        gauge->setValue(99);
    }
    repaint();
}

void UploadProgressPage::showConfirmed()
{
    // The rate of the whole transfer, up to the server's confirmation.
    const qint64 elapsed = m_clock.isValid() ? m_clock.elapsed() : 0;
    if (elapsed > 0)
        m_rate = m_fileSize / 1024.0 / (elapsed / 1000.0);
    rateLabel->setText(rateText(m_rate, elapsed));
    connectionLabel->setText(QStringLiteral("Transferência confirmada pelo servidor"));
    gauge->setValue(100);
    repaint();
}

void UploadProgressPage::showDisconnected()
{
    gauge->setValue(100);
    connectionLabel->setText(QStringLiteral("Download concluido !! Desconectado do servidor FTP"));
    connectionLabel->repaint();
}
