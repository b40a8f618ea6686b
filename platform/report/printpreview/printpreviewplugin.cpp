#include "printpreviewplugin.h"

#include <QPrintPreviewDialog>
#include <QPrinter>

namespace zav {

void PrintPreviewPlugin::show(QWidget *parent, const QPageSize &pageSize, QPageLayout::Orientation orientation,
                              const QString &title, const std::function<void(QPagedPaintDevice *)> &paintPages)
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
    QObject::connect(&dialog, &QPrintPreviewDialog::paintRequested, &dialog,
                     [&paintPages](QPrinter *pages) { paintPages(pages); });
    dialog.exec();
}

} // namespace zav
