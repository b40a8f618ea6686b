/*
 * Tests the JPEG encoder and decoder by round trips and by feeding the decoder broken bytes. Small
 * helpers build flat-quadrant pictures and a gradient JPEG, compare colours channel by channel,
 * and patch the frame header's stated size. The data functions turn these into rows. Each test
 * then checks the image, the byte array and the error text together. Success must leave the error
 * string empty, and failure must give a null image or empty bytes along with a message.
 */
#include <QColor>
#include <QImage>
#include <QPainter>
#include <QRandomGenerator>
#include <QtTest>

#include "platform/imaging/jpegcodec.h"

using namespace zav;

namespace {

// Four flat quadrants, large enough that JPEG's 8x8 blocks inside each stay true to colour.
QImage quadrants(QImage::Format format, const QList<QColor> &colours)
{
    // The splits at 32 and 24 are both multiples of 8, so no 8x8 block straddles two colours.
    // Every pixel is painted, so the uninitialised image data never shows.
    QImage image(64, 48, format);
    QPainter painter(&image);
    painter.fillRect(0, 0, 32, 24, colours.at(0));
    painter.fillRect(32, 0, 32, 24, colours.at(1));
    painter.fillRect(0, 24, 32, 24, colours.at(2));
    painter.fillRect(32, 24, 32, 24, colours.at(3));
    return image;
}

// The middle of each quadrant, in the order quadrants() fills them and the colour lists give them.
const QList<QPoint> QuadrantCentres = {{16, 12}, {48, 12}, {16, 36}, {48, 36}};

// Compares red, green and blue only, each within the tolerance; alpha is ignored. With a tolerance
// of 10, (250, 8, 3) counts as close to pure red.
bool closeTo(QColor actual, QColor expected, int tolerance = 10)
{
    return qAbs(actual.red() - expected.red()) <= tolerance && qAbs(actual.green() - expected.green()) <= tolerance &&
           qAbs(actual.blue() - expected.blue()) <= tolerance;
}

// A gradient, so that the scan data is long enough to be cut in the middle.
QByteArray validJpeg()
{
    QImage image(64, 48, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, qRgb(x * 4, y * 5, (x * y) % 256));
    return encodeJpeg(image, 90);
}

// Rewrites the frame header's height and width, as a damaged file might state them.
QByteArray withStatedSize(QByteArray jpeg, quint16 width, quint16 height)
{
    // Looks for the baseline frame marker. When it is absent the result is an empty array, which
    // the decoder must refuse just as it refuses the empty row. For example, 60000 is written as
    // the two bytes 0xEA, 0x60.
    const qsizetype sof = jpeg.indexOf(QByteArray("\xFF\xC0", 2));
    if (sof < 0)
        return QByteArray();
    // Marker (2), length (2), precision (1), then height and width, big-endian.
    jpeg[sof + 5] = char(height >> 8);
    jpeg[sof + 6] = char(height & 0xFF);
    jpeg[sof + 7] = char(width >> 8);
    jpeg[sof + 8] = char(width & 0xFF);
    return jpeg;
}

} // namespace

class TestJpegCodec : public QObject
{
    Q_OBJECT

private slots:
    void roundTripKeepsSizeAndColours_data()
    {
        QTest::addColumn<int>("format");
        QTest::addColumn<QList<QColor>>("colours");
        // Formats travel as int. An RGB32 picture is expected back as RGB888, and a grayscale one
        // stays grayscale.
        QTest::addColumn<int>("decodedFormat");

        QTest::newRow("rgb") << int(QImage::Format_RGB32)
                             << QList<QColor>{Qt::red, QColor(0, 160, 0), Qt::blue, QColor(250, 240, 200)}
                             << int(QImage::Format_RGB888);
        QTest::newRow("grayscale") << int(QImage::Format_Grayscale8)
                                   << QList<QColor>{Qt::black, QColor(80, 80, 80), QColor(170, 170, 170), Qt::white}
                                   << int(QImage::Format_Grayscale8);
    }

    void roundTripKeepsSizeAndColours()
    {
        QFETCH(int, format);
        QFETCH(QList<QColor>, colours);
        QFETCH(int, decodedFormat);

        const QImage original = quadrants(QImage::Format(format), colours);
        QString error;
        const QByteArray bytes = encodeJpeg(original, 90, &error);
        QVERIFY2(!bytes.isEmpty(), qPrintable(error));
        QVERIFY(bytes.startsWith("\xFF\xD8"));

        const QImage decoded = decodeJpeg(bytes, &error);
        QVERIFY2(!decoded.isNull(), qPrintable(error));
        QVERIFY(error.isEmpty());
        QCOMPARE(decoded.size(), original.size());
        QCOMPARE(int(decoded.format()), decodedFormat);
        for (int i = 0; i < QuadrantCentres.size(); ++i) {
            const QColor actual = decoded.pixelColor(QuadrantCentres.at(i));
            QVERIFY2(
                closeTo(actual, colours.at(i)),
                qPrintable(
                    QStringLiteral("quadrant %1: %2, expected %3").arg(i).arg(actual.name(), colours.at(i).name())));
        }
    }

    void transparentAreasBecomeWhite()
    {
        QImage image(32, 16, QImage::Format_ARGB32);
        image.fill(Qt::transparent);
        // The left half stays transparent and the right half is opaque blue. The samples at x 4
        // and x 28 fall one in each half.
        QPainter(&image).fillRect(16, 0, 16, 16, Qt::blue);

        const QImage decoded = decodeJpeg(encodeJpeg(image, 90));
        QVERIFY(!decoded.isNull());
        QVERIFY(closeTo(decoded.pixelColor(4, 8), Qt::white));
        QVERIFY(closeTo(decoded.pixelColor(28, 8), Qt::blue));
    }

    void higherQualityKeepsMoreDetail()
    {
        // Random noise with opaque alpha leaves little for JPEG to discard at high quality. The
        // fixed seed keeps the size comparison the same from run to run.
        QImage noise(64, 64, QImage::Format_RGB32);
        QRandomGenerator random(42);
        for (int y = 0; y < noise.height(); ++y)
            for (int x = 0; x < noise.width(); ++x)
                noise.setPixel(x, y, random.generate() | 0xFF000000u);

        const QByteArray low = encodeJpeg(noise, 20);
        const QByteArray high = encodeJpeg(noise, 95);
        QVERIFY(!low.isEmpty());
        QVERIFY2(high.size() > low.size() * 2, qPrintable(QStringLiteral("%1 vs %2").arg(high.size()).arg(low.size())));
    }

    void damagedBytesGiveNullImageAndError_data()
    {
        QTest::addColumn<QByteArray>("bytes");

        const QByteArray jpeg = validJpeg();
        const qsizetype scanStart = jpeg.indexOf(QByteArray("\xFF\xDA", 2));
        // The start-of-scan marker must be followed by over 200 bytes, so that the cut 100 bytes
        // past it falls inside the scan data.
        QVERIFY(scanStart > 0 && jpeg.size() > scanStart + 200);
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("not a jpeg") << QByteArray("GIF89a this is not a picture at all");
        QTest::newRow("start marker then noise") << QByteArray("\xFF\xD8", 2) + QByteArray(300, '\x5A');
        QTest::newRow("headers only") << jpeg.left(scanStart);
        QTest::newRow("truncated in the scan") << jpeg.left(scanStart + 100);
        QTest::newRow("end marker in the scan") << jpeg.left(scanStart + 100) + QByteArray("\xFF\xD9", 2);
        // Declares a 60000 by 60000 picture while the data only holds 64 by 48.
        QTest::newRow("huge stated size") << withStatedSize(jpeg, 60000, 60000);
    }

    void damagedBytesGiveNullImageAndError()
    {
        QFETCH(QByteArray, bytes);

        QString error;
        const QImage image = decodeJpeg(bytes, &error);
        QVERIFY(image.isNull());
        QVERIFY(!error.isEmpty());
        // Also without somewhere to put the message.
        QVERIFY(decodeJpeg(bytes).isNull());
    }

    void errorIsClearedAfterSuccess()
    {
        QString error = QStringLiteral("left over");
        QVERIFY(!decodeJpeg(validJpeg(), &error).isNull());
        QVERIFY(error.isEmpty());
    }

    void nullImageIsNotEncoded()
    {
        QString error;
        QVERIFY(encodeJpeg(QImage(), 90, &error).isEmpty());
        QVERIFY(!error.isEmpty());
    }
};

// Runs under a QCoreApplication; all painting here is on QImage.
QTEST_GUILESS_MAIN(TestJpegCodec)
#include "tst_jpegcodec.moc"
