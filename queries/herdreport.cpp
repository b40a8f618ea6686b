#include "herdreport.h"

#include <QFont>
#include <QMarginsF>
#include <QPageLayout>
#include <QPageSize>

#include "platform/report/reportengine.h"

using zav::ReportBand;
using zav::ReportEngine;
using zav::ReportSection;
using zav::ReportSystemValue;

namespace {

// Landscape A4 with a quarter-inch margin all round (millimetres, as every position below).
constexpr qreal Margin = 6.35;
constexpr qreal ContentWidth = 297.0 - 2 * Margin;

constexpr qreal HeaderHeight = 18;
constexpr qreal DetailHeight = 4.5;
constexpr qreal FooterHeight = 13;
constexpr qreal HeadingsTop = 13;
constexpr qreal LineHeight = 4.2;

const QString Family = QStringLiteral("Arial");

struct Column
{
    const char *heading;
    const char *field;
    qreal left;
    qreal width;
    bool isDate = false;
};

// Widths for the values at Arial 8 (a capital is about 1.9 mm): a sex, a coat and an activity
// whole, a date whole, names of most animals whole; the last column, a farm's name, takes
// what is left. A value wider than its column is cut at the column's edge.
constexpr Column Columns[] = {
    {"Inscrição", "INSCR_ANI", 0, 14},
    {"Nome", "NOME", 15, 42},
    {"Sexo", "SEXO", 58, 11},
    {"Pelagem", "PELAGEM", 70, 17},
    {"Dt.Nasc", "DT_NASC", 88, 15.5, true},
    {"Dt.Morte", "DT_MORTE", 104.5, 15.5, true},
    {"Dt.Afast.", "DT_AFAST", 121, 15.5, true},
    {"Atividade", "ATIV_ATUAL", 137.5, 28},
    {"Reprodutor", "NOME_PAI", 166.5, 38},
    {"Reprodutora", "NOME_MAE", 205.5, 38},
};
constexpr qreal LastColumnLeft = 244.5;

} // namespace

void buildHerdReport(ReportEngine &report, const zav::ReportDataSource &animals, const QString &subtitle, HerdSide side)
{
    // Refilling an engine must not stack a second copy of the layout on the first.
    report = ReportEngine();
    report.setPageSize(QPageSize(QPageSize::A4));
    report.setOrientation(QPageLayout::Landscape);
    report.setMargins(QMarginsF(Margin, Margin, Margin, Margin));
    report.setDefaultFont(QFont(Family, 8));
    report.setDocumentTitle(QStringLiteral("Kelmar Brasileiro - Plantel"));

    const QFont headingFont(Family, 8, QFont::Bold);
    const QString lastHeading = side == HerdSide::Breeder ? QStringLiteral("Proprietário") : QStringLiteral("Criador");
    const QString lastField =
        side == HerdSide::Breeder ? QStringLiteral("NOME_PROPRIETARIO") : QStringLiteral("NOME_CRIADOR");

    ReportBand &header = report.pageHeader();
    header.setHeight(HeaderHeight);
    header.addText({0, 0, ContentWidth, 5}, QStringLiteral("Kelmar Brasileiro - Plantel"))
        .setFont(QFont(Family, 10, QFont::Bold));
    header.addText({0, 5.5, ContentWidth, 4.5}, subtitle).setFont(QFont(Family, 9, QFont::Bold));
    for (const Column &column : Columns)
        header.addText({column.left, HeadingsTop, column.width, LineHeight}, QString::fromUtf8(column.heading))
            .setFont(headingFont);
    header.addText({LastColumnLeft, HeadingsTop, ContentWidth - LastColumnLeft, LineHeight}, lastHeading)
        .setFont(headingFont);

    ReportSection &list = report.addSection(&animals);
    ReportBand &detail = list.detail();
    detail.setHeight(DetailHeight);
    for (const Column &column : Columns)
        detail.addField({column.left, 0, column.width, LineHeight}, QString::fromLatin1(column.field))
            .setDisplayFormat(column.isDate ? QStringLiteral("dd/MM/yyyy") : QString());
    detail.addField({LastColumnLeft, 0, ContentWidth - LastColumnLeft, LineHeight}, lastField);

    // The footer band sits on the bottom margin; its line of text at the band's foot.
    ReportBand &footer = report.pageFooter();
    footer.setHeight(FooterHeight);
    const QFont footerFont(Family, 8, QFont::Bold);
    footer.addSystemValue({0, FooterHeight - LineHeight, 80, LineHeight}, ReportSystemValue::PrintDateTime)
        .setFont(footerFont);
    footer
        .addSystemValue({ContentWidth - 80, FooterHeight - LineHeight, 80, LineHeight}, ReportSystemValue::PageNofM,
                        Qt::AlignRight)
        .setFont(footerFont);
}
