#pragma once

#include <QPageLayout>
#include <QString>

#include <functional>

class QPagedPaintDevice;
class QWidget;

namespace zav {

// Where a printable document goes: a PDF file, or the print preview with its print dialog.
// Both take the document as a function that paints its pages on the device given.

// Writes the PDF at 300 dpi. False, with `error` saying in Portuguese which file failed and
// why, when the file cannot be created, the pages cannot be painted or the file not written.
bool writePdfFile(const QString &fileName, const QPageLayout &layout, const QString &title,
                  const std::function<bool(QPagedPaintDevice *)> &paintPages, QString *error);

// Shows the print preview (page navigation, the print dialog) of a document of this size
// and orientation. The preview is the plugin zav_printpreview, looked for in Qt's library
// paths (the program's folder first); throws std::runtime_error, saying so in Portuguese, when
// it cannot be loaded.
void showPrintPreview(QWidget *parent, const QPageSize &pageSize, QPageLayout::Orientation orientation,
                      const QString &title, const std::function<void(QPagedPaintDevice *)> &paintPages);

} // namespace zav
