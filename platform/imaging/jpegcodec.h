#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>

namespace zav {

// JPEG reading and writing on libjpeg, for the markings pictures and report images.
//
// decodeJpeg() gives a Format_Grayscale8 image for a grayscale JPEG and a Format_RGB888 image
// for a colour one. Bytes that are not a complete, sound JPEG give a null image and, when
// `error` is given, a message saying why; libjpeg's own messages never reach stderr.
QImage decodeJpeg(const QByteArray &bytes, QString *error = nullptr);

// Encodes `image` at `quality` (0..100, clamped). Grayscale images are written with one
// component; anything else as RGB, with transparent areas laid on white. A null image gives
// an empty array and an error.
QByteArray encodeJpeg(const QImage &image, int quality, QString *error = nullptr);

} // namespace zav
