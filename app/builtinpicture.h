#pragma once

#include <QPixmap>
#include <QString>

// A PNG picture of the program's own resources. Read with the PNG reader named outright: a
// plain QPixmap(path) first asks every image format plugin installed whether it reads the
// file, loading each plugin (and the SVG library) at start-up for nothing. The pictures read
// before the login shows are stored for speed: 8 bits per channel, rows without PNG filters,
// the login picture at the size it is shown; each decodes in well under a millisecond.
QPixmap builtInPicture(const QString &resourcePath);
