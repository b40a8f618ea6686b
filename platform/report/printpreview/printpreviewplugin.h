#pragma once

#include <QObject>

#include "../printpreviewer.h"

namespace zav {

// Qt's print preview dialog on a high-resolution printer.
class PrintPreviewPlugin : public QObject, public PrintPreviewer
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID ZAV_PRINT_PREVIEWER_IID)
    Q_INTERFACES(zav::PrintPreviewer)
public:
    void show(QWidget *parent, const QPageSize &pageSize, QPageLayout::Orientation orientation, const QString &title,
              const std::function<void(QPagedPaintDevice *)> &paintPages) override;
};

} // namespace zav
