#pragma once

#include <QPageLayout>
#include <QString>
#include <QtPlugin>

#include <functional>

class QPagedPaintDevice;
class QPageSize;
class QWidget;

namespace zav {

// The root object of the print preview plugin (printpreview/). The preview is a plugin so that
// the program maps Qt's printing library only when a member first previews a document.
class PrintPreviewer
{
public:
    virtual ~PrintPreviewer() = default;
    // Shows the preview (page navigation, the print dialog) of a document of this size and
    // orientation, whose pages `paintPages` paints on the printer given.
    virtual void show(QWidget *parent, const QPageSize &pageSize, QPageLayout::Orientation orientation,
                      const QString &title, const std::function<void(QPagedPaintDevice *)> &paintPages) = 0;
};

} // namespace zav

#define ZAV_PRINT_PREVIEWER_IID "br.zav.PrintPreviewer/1.0"
Q_DECLARE_INTERFACE(zav::PrintPreviewer, ZAV_PRINT_PREVIEWER_IID)
