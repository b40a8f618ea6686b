// Draws the markings chart and the twelve sign pictures that the birth form's markings page
// carries, into the folder given as the only argument:
//   chart.jpg     550 x 350, baseline JPEG, three components: the horse from its left and its
//                 right side, the head from the front, the lower legs from the front and from
//                 behind, in dark blue on white, with dotted lines dividing the zones
//   sign-*.png    the signs, red strokes on white, 24-bit colour
// The files in this folder were made with it; run it again after changing a drawing:
//   build/resources/markings/zav_markings_art resources/markings

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include <cstdio>

#include "platform/imaging/jpegcodec.h"

namespace {

const QColor Ink(27, 42, 107); // dark blue
const QColor SignRed(255, 0, 0);

QPen outline(qreal width = 1.6)
{
    return QPen(Ink, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
}

QPen zoneLine()
{
    QPen pen(Ink, 1, Qt::CustomDashLine, Qt::FlatCap);
    pen.setDashPattern({1.5, 3});
    return pen;
}

void fillAndStroke(QPainter &p, const QPainterPath &path, qreal width = 1.6)
{
    p.setPen(outline(width));
    p.setBrush(Qt::white);
    p.drawPath(path);
}

// ---- The horse from its side, facing right, in a 200 x 160 design box -----------------------

QPainterPath farForeLeg()
{
    QPainterPath leg;
    leg.moveTo(139, 94);
    leg.cubicTo(142, 104, 143, 114, 142, 122);
    leg.lineTo(141, 139);
    leg.cubicTo(142, 143, 144, 146, 145, 151);
    leg.lineTo(135, 152);
    leg.lineTo(134, 145);
    leg.cubicTo(133, 141, 132, 139, 132, 135);
    leg.lineTo(132, 122);
    leg.cubicTo(131, 112, 129, 104, 126, 97);
    leg.closeSubpath();
    return leg;
}

QPainterPath farHindLeg()
{
    QPainterPath leg;
    leg.moveTo(80, 92);
    leg.cubicTo(80, 102, 77, 110, 76, 119);
    leg.lineTo(75, 139);
    leg.cubicTo(76, 143, 78, 146, 79, 151);
    leg.lineTo(69, 152);
    leg.lineTo(68, 145);
    leg.cubicTo(67, 141, 67, 139, 67, 135);
    leg.lineTo(67, 121);
    leg.cubicTo(64, 110, 60, 100, 60, 92);
    leg.closeSubpath();
    return leg;
}

QPainterPath body()
{
    QPainterPath b;
    b.moveTo(118, 46);                    // withers
    b.cubicTo(128, 40, 140, 28, 149, 18); // crest of the neck
    b.lineTo(151, 13);                    // poll
    b.lineTo(152, 3);                     // ear
    b.lineTo(157, 13);
    b.cubicTo(166, 22, 176, 36, 185, 49); // face
    b.cubicTo(189, 54, 188, 60, 182, 60); // muzzle
    b.cubicTo(176, 60, 172, 58, 168, 56); // chin
    b.cubicTo(163, 52, 159, 48, 156, 44); // jaw to throat
    b.cubicTo(152, 56, 150, 70, 152, 84); // underside of the neck to the chest
    b.cubicTo(153, 90, 152, 96, 149, 100);
    b.cubicTo(150, 108, 150, 115, 149, 122); // forearm to knee
    b.lineTo(148, 139);                      // cannon
    b.cubicTo(149, 143, 151, 146, 152, 151); // fetlock and pastern
    b.lineTo(141, 153);                      // hoof
    b.lineTo(140, 146);
    b.cubicTo(139, 142, 139, 140, 139, 136);
    b.lineTo(139, 122);
    b.cubicTo(138, 110, 136, 102, 132, 96); // back of the forearm to the elbow
    b.cubicTo(118, 100, 96, 102, 80, 98);   // belly
    b.cubicTo(76, 97, 74, 96, 72, 94);      // flank
    b.cubicTo(71, 102, 67, 110, 66, 120);   // gaskin to hock
    b.lineTo(66, 139);
    b.cubicTo(67, 143, 69, 146, 70, 151);
    b.lineTo(60, 153);
    b.lineTo(59, 146);
    b.cubicTo(58, 142, 57, 140, 57, 136);
    b.lineTo(57, 122);
    b.cubicTo(54, 112, 46, 100, 40, 86); // back of the thigh
    b.cubicTo(36, 74, 34, 62, 36, 52);   // buttock
    b.cubicTo(50, 44, 70, 48, 86, 50);   // croup and loin
    b.cubicTo(98, 51, 110, 50, 118, 46); // back
    b.closeSubpath();
    return b;
}

QPainterPath tail()
{
    QPainterPath t;
    t.moveTo(37, 52);
    t.cubicTo(27, 56, 20, 72, 20, 92);
    t.cubicTo(20, 106, 24, 116, 30, 122);
    t.cubicTo(29, 106, 31, 86, 39, 64);
    t.closeSubpath();
    return t;
}

void drawSideView(QPainter &p)
{
    fillAndStroke(p, farForeLeg());
    fillAndStroke(p, farHindLeg());
    fillAndStroke(p, tail());
    fillAndStroke(p, body());
    p.setBrush(Qt::NoBrush);
    p.setPen(outline(1.2));
    p.drawEllipse(QPointF(165, 28), 2.4, 1.8); // eye
    p.drawEllipse(QPointF(181, 52), 1.6, 2.2); // nostril

    // Zones: head and neck, neck and shoulder, shoulder and barrel, barrel and hindquarters;
    // across the legs at the knee and hock, the fetlock and the coronet.
    p.setPen(zoneLine());
    p.drawLine(QPointF(153, 14), QPointF(157, 44));
    p.drawLine(QPointF(120, 46), QPointF(150, 96));
    p.drawLine(QPointF(128, 46), QPointF(132, 96));
    p.drawLine(QPointF(84, 50), QPointF(78, 98));
    for (qreal y : {122.0, 139.0, 148.0}) {
        p.drawLine(QPointF(136, y), QPointF(152, y));
        p.drawLine(QPointF(55, y), QPointF(79, y));
    }
}

// ---- The head from the front, in a 70 x 140 design box -------------------------------------

void drawHeadFront(QPainter &p)
{
    QPainterPath ears;
    ears.moveTo(17, 21);
    ears.lineTo(9, 2);
    ears.lineTo(25, 17);
    ears.moveTo(53, 21);
    ears.lineTo(61, 2);
    ears.lineTo(45, 17);
    fillAndStroke(p, ears);

    QPainterPath head;
    head.moveTo(16, 20);
    head.cubicTo(6, 24, 4, 40, 8, 55);       // forehead to the left cheek
    head.cubicTo(12, 70, 18, 90, 20, 110);   // down to the nose
    head.cubicTo(20, 125, 26, 136, 35, 136); // muzzle
    head.cubicTo(44, 136, 50, 125, 50, 110);
    head.cubicTo(52, 90, 58, 70, 62, 55);
    head.cubicTo(66, 40, 64, 24, 54, 20);
    head.cubicTo(44, 15, 26, 15, 16, 20);
    head.closeSubpath();
    fillAndStroke(p, head);

    p.setBrush(Qt::NoBrush);
    p.setPen(outline(1.2));
    p.drawEllipse(QPointF(14, 48), 3.5, 2.2); // eyes
    p.drawEllipse(QPointF(56, 48), 3.5, 2.2);
    p.drawEllipse(QPointF(28, 123), 2.4, 4); // nostrils
    p.drawEllipse(QPointF(42, 123), 2.4, 4);

    p.setPen(zoneLine());
    p.drawLine(QPointF(35, 17), QPointF(35, 136));
    p.drawLine(QPointF(7, 48), QPointF(63, 48));
    p.drawLine(QPointF(16, 88), QPointF(54, 88));
}

// ---- A lower leg, from the knee or hock down, in a 30 x 132 design box ----------------------

void drawLowerLeg(QPainter &p)
{
    QPainterPath leg;
    leg.moveTo(6, 0);
    leg.lineTo(7, 60);                  // cannon
    leg.cubicTo(5, 70, 4, 80, 6, 88);   // fetlock
    leg.cubicTo(8, 96, 7, 104, 5, 112); // pastern
    leg.lineTo(2, 130);                 // hoof
    leg.lineTo(28, 130);
    leg.lineTo(25, 112);
    leg.cubicTo(23, 104, 22, 96, 24, 88);
    leg.cubicTo(26, 80, 25, 70, 23, 60);
    leg.lineTo(24, 0);
    fillAndStroke(p, leg);
    p.setPen(outline(1.2));
    p.drawLine(QPointF(5, 112), QPointF(25, 112)); // coronet

    p.setPen(zoneLine());
    p.drawLine(QPointF(6, 30), QPointF(24, 30));
    p.drawLine(QPointF(6, 60), QPointF(24, 60));
    p.drawLine(QPointF(5, 88), QPointF(25, 88));
    p.drawLine(QPointF(15, 0), QPointF(15, 130));
}

QImage drawChart()
{
    QImage chart(550, 350, QImage::Format_RGB32);
    chart.fill(Qt::white);
    QPainter p(&chart);
    p.setRenderHint(QPainter::Antialiasing);

    // The left side (the horse facing right) and the right side (facing left), above.
    p.save();
    p.translate(8, 8);
    p.scale(1.08, 1.08);
    drawSideView(p);
    p.restore();
    p.save();
    p.translate(542, 8);
    p.scale(-1.08, 1.08);
    drawSideView(p);
    p.restore();
    // The head from the front, between them.
    p.save();
    p.translate(240, 22);
    drawHeadFront(p);
    p.restore();

    // The four lower legs from the front (left) and from behind (right), below.
    QFont label(QStringLiteral("Liberation Sans"));
    label.setPixelSize(11);
    p.setFont(label);
    const char *legs[] = {"AE", "AD", "PE", "PD"};
    for (int view = 0; view < 2; ++view) {
        const qreal left = view == 0 ? 40 : 320;
        for (int i = 0; i < 4; ++i) {
            p.save();
            p.translate(left + i * 50 + (i >= 2 ? 10 : 0), 192);
            drawLowerLeg(p);
            p.restore();
            p.setPen(Ink);
            p.drawText(QRectF(left + i * 50 + (i >= 2 ? 10 : 0) - 5, 326, 40, 14), Qt::AlignCenter,
                       QLatin1String(legs[i]));
        }
        p.drawText(QRectF(left, 176, 210, 14), Qt::AlignCenter,
                   view == 0 ? QStringLiteral("Vista anterior") : QStringLiteral("Vista posterior"));
    }
    p.setPen(Ink);
    p.drawText(QRectF(8, 8, 120, 14), Qt::AlignLeft, QStringLiteral("Lado esquerdo"));
    p.drawText(QRectF(422, 8, 120, 14), Qt::AlignRight, QStringLiteral("Lado direito"));
    return chart;
}

// ---- The signs ------------------------------------------------------------------------------

struct Sign
{
    const char *file;
    QSize size;
    qreal width;
    QList<QPolygonF> strokes; // each drawn as an open polyline, or closed when its ends meet
};

QList<Sign> signs()
{
    auto closed = [](QPolygonF polygon) {
        polygon << polygon.first();
        return polygon;
    };
    return {
        {"sign-whorl.png", {35, 37}, 3, {QPolygonF{{7, 7}, {28, 30}}, QPolygonF{{28, 7}, {7, 30}}}},
        {"sign-hair-junction.png",
         {36, 37},
         2,
         {QPolygonF{{18, 11}, {18, 26}}, QPolygonF{{11, 18.5}, {25, 18.5}}, QPolygonF{{13, 13}, {23, 24}},
          QPolygonF{{23, 13}, {13, 24}}}},
        {"sign-star-small.png", {46, 53}, 1.5, {closed({{23, 5}, {41, 26.5}, {23, 48}, {5, 26.5}})}},
        {"sign-star-tall.png", {44, 75}, 4, {closed({{22, 6}, {38, 37.5}, {22, 69}, {6, 37.5}})}},
        {"sign-star-kite.png", {37, 84}, 2, {closed({{18.5, 4}, {33, 24}, {18.5, 80}, {4, 24}})}},
        {"sign-star-kite-narrow.png", {30, 98}, 2, {closed({{15, 4}, {26, 22}, {15, 94}, {4, 22}})}},
        {"sign-star-stripe.png", {33, 116}, 2, {QPolygonF{{8, 112}, {8, 30}, {16.5, 4}, {25, 30}, {25, 112}}}},
        {"sign-star-stripe-long.png", {31, 120}, 2, {QPolygonF{{7, 116}, {7, 30}, {15.5, 4}, {24, 30}, {24, 116}}}},
        {"sign-sock-cancel.png", {88, 56}, 3, {QPolygonF{{6, 9}, {82, 9}, {6, 47}, {82, 47}}}},
        {"sign-sock-level.png", {36, 37}, 3, {QPolygonF{{6, 18.5}, {30, 18.5}}}},
        {"sign-sock-falling.png", {36, 37}, 3, {QPolygonF{{6, 8}, {30, 29}}}},
        {"sign-sock-rising.png", {36, 37}, 3, {QPolygonF{{6, 29}, {30, 8}}}},
    };
}

QImage drawSign(const Sign &sign)
{
    QImage picture(sign.size, QImage::Format_RGB888);
    picture.fill(Qt::white);
    QPainter p(&picture);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(SignRed, sign.width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    for (const QPolygonF &stroke : sign.strokes)
        p.drawPolyline(stroke);
    return picture;
}

bool write(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: zav_markings_art FOLDER\n");
        return 2;
    }
    const QDir folder(QString::fromLocal8Bit(argv[1]));
    if (!write(folder.filePath(QStringLiteral("chart.jpg")), zav::encodeJpeg(drawChart(), 90)))
        return 1;
    for (const Sign &sign : signs())
        if (!drawSign(sign).save(folder.filePath(QLatin1String(sign.file)), "PNG"))
            return 1;
    return 0;
}
