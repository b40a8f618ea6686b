/*
 * Sends a painted document either to a PDF file or to the print preview plugin. writePdfFile()
 * creates or truncates the file, paints it through a QPdfWriter at 300 dpi, and reports each
 * failure in Portuguese. showPrintPreview() loads the preview plugin when it is called and hands
 * it the painting function.
 */
#include "printoutput.h"

#include <QDir>
#include <QFile>
#include <QPdfWriter>
#include <QPluginLoader>

#include <stdexcept>

#include "printpreviewer.h"

namespace zav {

bool writePdfFile(const QString &fileName, const QPageLayout &layout, const QString &title,
                  const std::function<bool(QPagedPaintDevice *)> &paintPages, QString *error)
{
    // Sets `error` only when the caller passed one, and always yields false.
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
    // The callback's false is the only signal of a painting failure; the created file is left in
    // place.
    if (!paintPages(&writer))
        return fail(QStringLiteral("Não foi possível gerar o arquivo %1.").arg(shownName));
    if (!file.flush())
        return fail(QStringLiteral("Não foi possível gravar o arquivo %1: %2").arg(shownName, file.errorString()));
    if (error)
        error->clear();
    return true;
}

void showPrintPreview(QWidget *parent, const QPageSize &pageSize, QPageLayout::Orientation orientation,
                      const QString &title, const std::function<void(QPagedPaintDevice *)> &paintPages)
{
    // Qt's printing library is mapped now, with the plugin, and stays for the rest of the run.
    QPluginLoader loader(QStringLiteral("zav_printpreview"));
    // The IID is read from the plugin's metadata before instance(), so a library that is not a
    // previewer is never instantiated.
    const bool isPreviewer =
        loader.metaData().value(QLatin1String("IID")).toString() == QLatin1String(ZAV_PRINT_PREVIEWER_IID);
    auto *previewer = isPreviewer ? qobject_cast<PrintPreviewer *>(loader.instance()) : nullptr;
    if (!previewer)
        throw std::runtime_error(
            QStringLiteral("Não foi possível abrir a visualização da impressão (%1). Instale o programa de novo; "
                           "se o problema continuar, avise o registro.")
                .arg(loader.fileName().isEmpty() ? QStringLiteral("o arquivo zav_printpreview não foi encontrado")
                                                 : loader.errorString())
                .toStdString());
    previewer->show(parent, pageSize, orientation, title, paintPages);
}

} // namespace zav
