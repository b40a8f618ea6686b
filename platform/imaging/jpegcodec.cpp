#include "jpegcodec.h"

#include <QPainter>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>

#include <jpeglib.h>

namespace zav {

namespace {

// A corrupt header can claim a picture of 65500 x 65500 pixels; refuse to allocate beyond
// what any real picture of a horse needs instead of trying to.
constexpr qint64 MaxDecodedBytes = 256LL * 1024 * 1024;

// libjpeg reports a fatal error through error_exit, which must not return. We longjmp back to
// the setjmp in the function that called into libjpeg. Those functions hold no object with a
// destructor of its own while libjpeg runs (the image they fill belongs to their caller), so
// the jump skips nothing but libjpeg's own C frames.
struct ErrorManager
{
    jpeg_error_mgr pub;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

void failWithMessage(j_common_ptr cinfo)
{
    auto *manager = reinterpret_cast<ErrorManager *>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, manager->message);
    std::longjmp(manager->jump, 1);
}

// A warning means libjpeg patched over damaged data (a truncated scan is filled with grey, a
// bad marker skipped). Such a picture is not the one that was taken, so a warning is as
// fatal as an error. Trace messages (level >= 0) are ignored.
void onMessage(j_common_ptr cinfo, int level)
{
    if (level < 0)
        failWithMessage(cinfo);
}

void discardOutput(j_common_ptr) {}

jpeg_error_mgr *installErrorManager(ErrorManager &manager)
{
    jpeg_error_mgr *pub = jpeg_std_error(&manager.pub);
    pub->error_exit = failWithMessage;
    pub->emit_message = onMessage;
    pub->output_message = discardOutput;
    manager.message[0] = '\0';
    return pub;
}

void setError(QString *error, const QString &text)
{
    if (error)
        *error = text;
}

// Fills `image`; on failure returns false with libjpeg's message in `errors.message`.
bool decodeInto(const QByteArray &bytes, QImage &image, ErrorManager &errors)
{
    jpeg_decompress_struct cinfo{};
    cinfo.err = installErrorManager(errors);
    if (setjmp(errors.jump)) {
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, reinterpret_cast<const unsigned char *>(bytes.constData()),
                 static_cast<unsigned long>(bytes.size()));
    jpeg_read_header(&cinfo, TRUE);

    QImage::Format format = QImage::Format_Invalid;
    switch (cinfo.jpeg_color_space) {
    case JCS_GRAYSCALE:
        cinfo.out_color_space = JCS_GRAYSCALE;
        format = QImage::Format_Grayscale8;
        break;
    case JCS_RGB:
    case JCS_YCbCr:
        cinfo.out_color_space = JCS_RGB;
        format = QImage::Format_RGB888;
        break;
    default:
        std::snprintf(errors.message, sizeof errors.message, "unsupported colour space %d",
                      int(cinfo.jpeg_color_space));
        jpeg_destroy_decompress(&cinfo);
        return false;
    }

    jpeg_start_decompress(&cinfo);
    const qint64 decodedBytes = qint64(cinfo.output_width) * cinfo.output_height * cinfo.output_components;
    if (decodedBytes > MaxDecodedBytes) {
        std::snprintf(errors.message, sizeof errors.message, "picture too large (%ux%u)", cinfo.output_width,
                      cinfo.output_height);
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    image = QImage(int(cinfo.output_width), int(cinfo.output_height), format);
    if (image.isNull()) {
        std::snprintf(errors.message, sizeof errors.message, "out of memory");
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW row = image.scanLine(int(cinfo.output_scanline));
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return true;
}

// Memory that jpeg_mem_dest allocates with malloc and grows; the caller frees it.
struct EncodedBuffer
{
    unsigned char *data = nullptr;
    unsigned long size = 0;
};

// `image` is Format_Grayscale8 or Format_RGB888.
bool encodeFrom(const QImage &image, int quality, EncodedBuffer &out, ErrorManager &errors)
{
    jpeg_compress_struct cinfo{};
    cinfo.err = installErrorManager(errors);
    if (setjmp(errors.jump)) {
        jpeg_destroy_compress(&cinfo);
        return false;
    }
    jpeg_create_compress(&cinfo);
    jpeg_mem_dest(&cinfo, &out.data, &out.size);
    cinfo.image_width = JDIMENSION(image.width());
    cinfo.image_height = JDIMENSION(image.height());
    const bool grayscale = image.format() == QImage::Format_Grayscale8;
    cinfo.input_components = grayscale ? 1 : 3;
    cinfo.in_color_space = grayscale ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, quality, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height) {
        // libjpeg only reads the row; its API predates const.
        JSAMPROW row = const_cast<JSAMPLE *>(image.constScanLine(int(cinfo.next_scanline)));
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    return true;
}

// JPEG has no alpha: lay transparent areas on white (paper) rather than on black, then pick
// the one-component or the RGB layout.
QImage prepareForEncoding(const QImage &image)
{
    QImage flat = image;
    if (image.hasAlphaChannel()) {
        flat = QImage(image.size(), QImage::Format_RGB32);
        flat.fill(Qt::white);
        QPainter painter(&flat);
        painter.drawImage(0, 0, image);
    }
    if (flat.isGrayscale())
        return flat.convertToFormat(QImage::Format_Grayscale8);
    return flat.convertToFormat(QImage::Format_RGB888);
}

} // namespace

QImage decodeJpeg(const QByteArray &bytes, QString *error)
{
    ErrorManager errors;
    QImage image;
    if (!decodeInto(bytes, image, errors)) {
        setError(error, QStringLiteral("Imagem JPEG inválida: %1").arg(QString::fromLocal8Bit(errors.message)));
        return QImage();
    }
    setError(error, QString());
    return image;
}

QByteArray encodeJpeg(const QImage &image, int quality, QString *error)
{
    if (image.isNull()) {
        setError(error, QStringLiteral("Não há imagem para gravar em JPEG."));
        return QByteArray();
    }
    const QImage prepared = prepareForEncoding(image);
    ErrorManager errors;
    EncodedBuffer buffer;
    const bool encoded = encodeFrom(prepared, std::clamp(quality, 0, 100), buffer, errors);
    QByteArray bytes;
    if (encoded)
        bytes = QByteArray(reinterpret_cast<const char *>(buffer.data), qsizetype(buffer.size));
    std::free(buffer.data);
    if (!encoded) {
        setError(
            error,
            QStringLiteral("Não foi possível gravar a imagem JPEG: %1").arg(QString::fromLocal8Bit(errors.message)));
        return QByteArray();
    }
    setError(error, QString());
    return bytes;
}

} // namespace zav
