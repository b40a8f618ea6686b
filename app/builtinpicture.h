#pragma once

#include <QPixmap>
#include <QString>

// A PNG picture of the program's own resources. Qt's image reader, the first time it is used,
// opens every image format plugin installed to learn what it reads, and a plain QPixmap(path)
// loads them all (and the SVG library) besides: at start-up, for nothing. The pictures read
// before the login shows are stored so that they need neither: 8 bits per channel, rows
// without PNG filters, the login picture at the size it is shown; they are decoded here with
// zlib alone, in well under a millisecond. Any other PNG goes to Qt's PNG reader, named
// outright.
QPixmap builtInPicture(const QString &resourcePath);
