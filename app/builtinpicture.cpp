/*
 * Turns a picture resource into a QPixmap: the stored form is first decoded by a zlib-only reader
 * of 8-bit RGB or RGBA PNGs with unfiltered, non-interlaced rows. Whatever that reader refuses, or
 * a file that cannot be opened, is read again by Qt's PNG reader with format detection off.
 */
#include "builtinpicture.h"

#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QtEndian>

#include <cstring>

namespace {

// Caps each side so the size of the decoded rows fits in 32 bits: 4096 RGBA rows of 16385 bytes
// come to 67,112,960 bytes.
constexpr quint32 kMaxSide = 4096;

// The pictures as they are stored: 8 bits per channel, RGB or RGBA, not interlaced, every
// row unfiltered. Such a PNG is its pixels deflated, which zlib alone undoes; anything else
// gives a null image.
QImage decodeStoredPng(const QByteArray &png)
{
    if (!png.startsWith(QByteArrayView("\x89PNG\r\n\x1a\n", 8)))
        return {};
    quint32 width = 0, height = 0;
    int channels = 0;
    QByteArray deflated;
    for (qsizetype at = 8; at + 12 <= png.size();) {
        const quint32 length = qFromBigEndian<quint32>(png.constData() + at);
        // Each chunk is a 4-byte length, a 4-byte type, the data and a 4-byte CRC, hence the 12.
        // The data and CRC must lie within the buffer, compared in 64 bits so that a huge length
        // cannot wrap.
        if (length > quint64(png.size() - at - 12))
            return {};
        const QByteArrayView type(png.constData() + at + 4, 4);
        const auto *data = reinterpret_cast<const uchar *>(png.constData() + at + 8);
        if (type == "IHDR") {
            if (length != 13)
                return {};
            width = qFromBigEndian<quint32>(data);
            height = qFromBigEndian<quint32>(data + 4);
            const int bitDepth = data[8], colorType = data[9], interlace = data[12];
            if (bitDepth != 8 || interlace != 0 || (colorType != 2 && colorType != 6))
                return {};
            channels = colorType == 6 ? 4 : 3;
        } else if (type == "IDAT") {
            deflated.append(reinterpret_cast<const char *>(data), length);
        } else if (type == "IEND") {
            break;
        }
        at += 12 + qsizetype(length);
    }
    if (channels == 0 || width == 0 || height == 0 || width > kMaxSide || height > kMaxSide)
        return {};
    // Every decoded row starts with one filter-type byte: 100 RGB pixels give 1 + 300 = 301 bytes.
    const qsizetype stride = 1 + qsizetype(width) * channels;
    // qUncompress takes the expected size ahead of the zlib stream.
    QByteArray sized(4, Qt::Uninitialized);
    qToBigEndian<quint32>(quint32(stride * height), sized.data());
    const QByteArray rows = qUncompress(sized + deflated);
    // A corrupt or truncated stream yields a different size, and so a null image.
    if (rows.size() != stride * qsizetype(height))
        return {};
    QImage image(int(width), int(height), channels == 4 ? QImage::Format_RGBA8888 : QImage::Format_RGB888);
    for (quint32 y = 0; y < height; ++y) {
        const char *row = rows.constData() + qsizetype(y) * stride;
        if (row[0] != 0)
            return {}; // a filtered row
        std::memcpy(image.scanLine(int(y)), row + 1, size_t(stride - 1));
    }
    return image;
}

} // namespace

QPixmap builtInPicture(const QString &resourcePath)
{
    QFile file(resourcePath);
    if (file.open(QIODevice::ReadOnly)) {
        const QImage stored = decodeStoredPng(file.readAll());
        if (!stored.isNull())
            return QPixmap::fromImage(stored);
    }
    QImageReader reader(resourcePath, "png");
    reader.setAutoDetectImageFormat(false);
    return QPixmap::fromImage(reader.read());
}
