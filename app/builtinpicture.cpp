#include "builtinpicture.h"

#include <QImageReader>

QPixmap builtInPicture(const QString &resourcePath)
{
    QImageReader reader(resourcePath, "png");
    reader.setAutoDetectImageFormat(false);
    return QPixmap::fromImage(reader.read());
}
