#include "reportengine.h"

#include <QDir>
#include <QFile>
#include <QPainter>
#include <QPdfWriter>
#include <QPrintPreviewDialog>
#include <QPrinter>

#include "platform/report/reportfonts.h"
#include "platform/report/reportlayout.h"
#include "platform/report/reportmetrics.h"
#include "platform/report/reportpainter.h"

namespace zav {

namespace {

constexpr int PdfResolution = 300;

} // namespace

ReportEngine::ReportEngine()
    : m_pageSize(QPageSize::A4), m_margins(10, 10, 10, 10), m_defaultFont(QStringLiteral("Arial"), 9)
{}

ReportSection &ReportEngine::addSection(const ReportDataSource *source)
{
    m_sections.emplace_back(source);
    return m_sections.back();
}

QPageLayout ReportEngine::pageLayout() const
{
    return QPageLayout(m_pageSize, m_orientation, QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter);
}

bool ReportEngine::paint(QPagedPaintDevice *device) const
{
    installReportFontSubstitutes();
    const ReportMetrics metrics(device, m_defaultFont);
    const QList<ReportPage> pages = layOutReport(*this, metrics);

    QPainter painter;
    if (!painter.begin(device))
        return false;
    const QDateTime printTime = m_printDateTime.isValid() ? m_printDateTime : QDateTime::currentDateTime();
    ReportPainter pagePainter(painter, metrics, m_margins, int(pages.size()), printTime);
    for (int index = 0; index < pages.size(); ++index) {
        if (index > 0)
            device->newPage();
        pagePainter.paintPage(pages.at(index), index + 1);
    }
    return painter.end();
}

bool ReportEngine::printToPdf(const QString &fileName, QString *error) const
{
    QFile file(fileName);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        if (error)
            *error = QStringLiteral("Não foi possível criar o arquivo %1: %2")
                         .arg(QDir::toNativeSeparators(fileName), file.errorString());
        return false;
    }
    QPdfWriter writer(&file);
    writer.setResolution(PdfResolution);
    writer.setPageLayout(pageLayout());
    writer.setTitle(m_documentTitle);
    if (!paint(&writer)) {
        if (error)
            *error =
                QStringLiteral("Não foi possível gerar o relatório em %1.").arg(QDir::toNativeSeparators(fileName));
        return false;
    }
    if (!file.flush()) {
        if (error)
            *error = QStringLiteral("Não foi possível gravar o arquivo %1: %2")
                         .arg(QDir::toNativeSeparators(fileName), file.errorString());
        return false;
    }
    if (error)
        error->clear();
    return true;
}

void ReportEngine::preview(QWidget *parent) const
{
    QPrinter printer(QPrinter::HighResolution);
    // Full page puts the origin at the paper's corner, as on the PDF writer. Size and
    // orientation are set one by one: a printer refuses a whole layout whose margins are below
    // its hardware minimum, and would then keep its own orientation.
    printer.setFullPage(true);
    printer.setPageSize(m_pageSize);
    printer.setPageOrientation(m_orientation);
    printer.setDocName(m_documentTitle);
    QPrintPreviewDialog dialog(&printer, parent);
    if (!m_documentTitle.isEmpty())
        dialog.setWindowTitle(m_documentTitle);
    QObject::connect(&dialog, &QPrintPreviewDialog::paintRequested, &dialog,
                     [this](QPrinter *target) { paint(target); });
    dialog.exec();
}

} // namespace zav
