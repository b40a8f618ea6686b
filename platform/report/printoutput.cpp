#include "printoutput.h"

#include <QDir>
#include <QFile>
#include <QPdfWriter>
#include <QPrintPreviewDialog>
#include <QPrinter>

namespace zav {

bool writePdfFile(const QString &fileName, const QPageLayout &layout, const QString &title,
                  const std::function<bool(QPagedPaintDevice *)> &paintPages, QString *error)
{
    auto fail = [&](const QString &why) {
        if (error)
            *error = why;
        return false;
    };
    const QString shownName = QDir::toNativeSeparators(fileName);
    QFile file(fileName);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return fail(QStringLiteral("Não foi possível criar o arquivo %1: %2").arg(shownName, file.errorString()));
    QPdfWriter writer(&file);
    writer.setResolution(300);
    writer.setPageLayout(layout);
    writer.setTitle(title);
    if (!paintPages(&writer))
        return fail(QStringLiteral("Não foi possível gerar o arquivo %1.").arg(shownName));
    if (!file.flush())
        return fail(QStringLiteral("Não foi possível gravar o arquivo %1: %2").arg(shownName, file.errorString()));
    if (error)
        error->clear();
    return true;
}

void showPrintPreview(QWidget *parent, const QPageSize &pageSize, QPageLayout::Orientation orientation,
                      const QString &title, const std::function<void(QPrinter *)> &paintPages)
{
    QPrinter printer(QPrinter::HighResolution);
    // Full page puts the origin at the paper's corner, as on the PDF writer. Size and
    // orientation are set one by one: a printer refuses a whole layout whose margins are below
    // its hardware minimum, and would then keep its own orientation.
    printer.setFullPage(true);
    printer.setPageSize(pageSize);
    printer.setPageOrientation(orientation);
    printer.setDocName(title);
    QPrintPreviewDialog dialog(&printer, parent);
    if (!title.isEmpty())
        dialog.setWindowTitle(title);
    QObject::connect(&dialog, &QPrintPreviewDialog::paintRequested, &dialog, paintPages);
    dialog.exec();
}

} // namespace zav
