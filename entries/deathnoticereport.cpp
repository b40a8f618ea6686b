/*
 * Lays out the printed protocol of a death or removal notice from fixed millimetre positions: a
 * bold centred title in the page header and two framed boxes stacked in the title band, with the
 * values written straight into the text items. addBox returns each box's bottom, so the next box
 * starts BoxGap below it and the band ends at the last box's bottom.
 */
#include "deathnoticereport.h"

#include <QFont>
#include <QLocale>
#include <QMarginsF>
#include <QPageLayout>
#include <QPageSize>

#include "platform/report/reportengine.h"
#include "platform/report/reportvalueformat.h"

using zav::ReportBand;

namespace {

// Portrait A4 with a quarter-inch margin all round; positions below are millimetres from the
// margins.
constexpr qreal Margin = 6.35;
// 197.3 mm, A4's 210 mm width less both margins; every frame and the header title span it.
constexpr qreal ContentWidth = 210.0 - 2 * Margin;

constexpr qreal LineHeight = 6;
constexpr qreal BoxPadding = 3;
constexpr qreal BoxGap = 6;
constexpr qreal CaptionLeft = 4;
constexpr qreal ValueLeft = 44;

QFont narrow(QFont::Weight weight = QFont::Normal)
{
    return QFont(QStringLiteral("Arial Narrow"), 10, weight);
}

// A framed box of lines, each a caption (bold, may be empty) and a value; returns its bottom.
qreal addBox(ReportBand &band, qreal top, const QList<QPair<QString, QString>> &lines)
{
    // With four lines this gives 2×3 + 4×6 = 30 mm; the first box runs from 0 to 30, and the
    // second (three lines, 24 mm) runs from 36 to 60.
    const qreal height = 2 * BoxPadding + lines.size() * LineHeight;
    band.addFrame({0, top, ContentWidth, height});
    qreal y = top + BoxPadding;
    for (const auto &[caption, value] : lines) {
        // A line without a caption starts its value at the caption column and gets 189.3 mm of
        // width; a line with one starts at 44 mm and gets 149.3 mm.
        const qreal valueLeft = caption.isEmpty() ? CaptionLeft : ValueLeft;
        if (!caption.isEmpty())
            band.addText({CaptionLeft, y, ValueLeft - CaptionLeft, LineHeight}, caption).setFont(narrow(QFont::Bold));
        band.addText({valueLeft, y, ContentWidth - valueLeft - CaptionLeft, LineHeight}, value);
        y += LineHeight;
    }
    return top + height;
}

} // namespace

void buildDeathNoticeProtocolReport(zav::ReportEngine &report, const DeathNoticeProtocol &notice)
{
    const QString title = QStringLiteral("Comunicação de Morte/Afastamento");
    report = zav::ReportEngine();
    report.setPageSize(QPageSize(QPageSize::A4));
    report.setOrientation(QPageLayout::Portrait);
    report.setMargins(QMarginsF(Margin, Margin, Margin, Margin));
    report.setDefaultFont(narrow());
    report.setDocumentTitle(title);

    ReportBand &header = report.pageHeader();
    header.setHeight(LineHeight + 2);
    header.addText({0, 0, ContentWidth, LineHeight}, title, Qt::AlignHCenter).setFont(narrow(QFont::Bold));

    // The notice is printed once, in the band that opens the report.
    ReportBand &body = report.title();
    // Both dates come out as dd/MM/yyyy through a Brazilian locale, whatever locale the system
    // runs in.
    const QLocale brazil(QLocale::Portuguese, QLocale::Brazil);
    const qreal firstBottom = addBox(
        body, 0,
        {{QStringLiteral("Protocolo"), notice.protocolNumber},
         {QStringLiteral("Data Protocolo"), brazil.toString(notice.filedAt.date(), QStringLiteral("dd/MM/yyyy"))},
         {QStringLiteral("Valor Emolumento"), zav::formatReportValue(notice.fee, QStringLiteral("###,###,###,##0.00"))},
         {QStringLiteral("Assinado por:"), notice.signedBy}});
    const qreal secondBottom = addBox(
        body, firstBottom + BoxGap,
        {{QString(), QStringLiteral("Comunicação de: ") + notice.kindDescription},
         {QString(), QStringLiteral("do animal: ") + notice.animalName},
         {QString(), QStringLiteral("a partir de: ") + QLatin1Char('\'') +
                         brazil.toString(notice.effectiveFrom, QStringLiteral("dd/MM/yyyy")) + QLatin1Char('\'')}});
    // Seven lines in two boxes make the band 60 mm tall.
    body.setHeight(secondBottom);
}
