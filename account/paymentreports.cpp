#include "paymentreports.h"

#include <QFont>
#include <QMarginsF>
#include <QPageLayout>
#include <QPageSize>
#include <QStringView>

#include <span>

#include "platform/report/reportdatasource.h"
#include "platform/report/reportengine.h"

using zav::ReportBand;
using zav::ReportEngine;
using zav::ReportLineWeight;
using zav::ReportSection;
using zav::ReportSystemValue;

namespace {

// Both documents: landscape A4 with a quarter-inch margin all round, which leaves this much
// width between the margins (millimetres, as every position below).
constexpr qreal Margin = 6.35;
constexpr qreal ContentWidth = 297.0 - 2 * Margin;

void startLandscapeA4(ReportEngine &report, const QFont &font, const QString &title)
{
    // Refilling an engine must not stack a second copy of the layout on the first.
    report = ReportEngine();
    report.setPageSize(QPageSize(QPageSize::A4));
    report.setOrientation(QPageLayout::Landscape);
    report.setMargins(QMarginsF(Margin, Margin, Margin, Margin));
    report.setDefaultFont(font);
    report.setDocumentTitle(title);
}

QFont font(QStringView family, int points)
{
    return QFont(family.toString(), points);
}

QFont bold(QStringView family, int points)
{
    return QFont(family.toString(), points, QFont::Bold);
}

// ---- Protocol -------------------------------------------------------------------------------

constexpr QStringView ProtocolFamily = u"Arial";
constexpr int ProtocolPoints = 10;
constexpr qreal LineHeight = 5;
// A line of Arial 10 is 3.97 mm: a wrapping value in a band that keeps its height is cut just
// above its second line.
constexpr qreal TextHeight = 3.9;

enum class ValueKind { Text, Date, DateTime };

// One column of a protocol section. A column that wraps never runs into the next one: where
// its detail band grows it takes more lines, where the band keeps its height it shows its first
// line only.
struct Column
{
    QStringView heading;
    QStringView field;
    qreal left;
    qreal width;
    ValueKind kind = ValueKind::Text;
    bool wraps = false;
};

// The columns every section ends with, at the same place in all three. A protocol number
// runs to about 37 characters (74 mm at Arial 10) and a payment reference to 20 (about 45 mm).
constexpr Column LaunchedAt{u"Dt.Lanc.", u"dt_lanc", 132, 30, ValueKind::DateTime};
constexpr Column ProtocolNumber{u"Protocolo", u"protocolo_push", 162, 76};
constexpr Column PaymentReference{u"Ref.PagSeguro", u"documento_cobranca", 238, ContentWidth - 238};

constexpr Column PassageColumns[] = {
    {u"Nome", u"nom_ani", 0, 100},
    {u"Dt.Reprod.", u"dt_reprod", 104, 28, ValueKind::Date},
    LaunchedAt,
    ProtocolNumber,
    PaymentReference,
};

constexpr Column CoveringColumns[] = {
    {u"Reprodutora", u"nom_mae", 0, 38, ValueKind::Text, true},
    {u"Reprodutor", u"nom_pai", 39, 38, ValueKind::Text, true},
    {u"Dt.Cobertura", u"data_cober", 78, 24, ValueKind::Date},
    {u"Informação", u"resultado", 102, 29, ValueKind::Text, true},
    LaunchedAt,
    ProtocolNumber,
    PaymentReference,
};

// A birth takes two lines, so its first line cannot grow: a name or place too long for its
// column is cut at the last word that fits (the birth communication prints it whole).
constexpr Column BirthColumns[] = {
    {u"Reprodutora", u"nom_mae", 0, 57, ValueKind::Text, true},
    {u"Dt.Nasc.", u"data_nasc", 58, 21, ValueKind::Date},
    {u"Local de Nascimento", u"loc_nasc", 80, 51, ValueKind::Text, true},
    LaunchedAt,
    ProtocolNumber,
    PaymentReference,
};

QString displayFormat(ValueKind kind)
{
    // Dates arrive as timestamps: without a format they would print a midnight time.
    switch (kind) {
    case ValueKind::Date:
        return QStringLiteral("dd/MM/yyyy");
    case ValueKind::DateTime:
        return QStringLiteral("dd/MM/yyyy HH:mm");
    case ValueKind::Text:
        break;
    }
    return QString();
}

void addValue(ReportBand &band, const Column &column, qreal top)
{
    if (column.wraps)
        band.addMemo({column.left, top, column.width, TextHeight}, column.field.toString());
    else
        band.addField({column.left, top, column.width, LineHeight}, column.field.toString())
            .setDisplayFormat(displayFormat(column.kind));
}

// Title and headings, one line per row, and a thick rule to close the section. Returns the
// section so that births can add their second line.
ReportSection &addProtocolSection(ReportEngine &report, const zav::ReportDataSource &source, const QString &title,
                                  std::span<const Column> columns)
{
    const QFont titleFont = bold(ProtocolFamily, ProtocolPoints);
    ReportSection &section = report.addSection(&source);

    ReportBand &header = section.header();
    header.setHeight(2 * LineHeight + 1);
    header.addText({0, 0, 150, LineHeight}, title).setFont(titleFont);
    for (const Column &column : columns)
        header.addText({column.left, LineHeight + 0.5, column.width, LineHeight}, column.heading.toString())
            .setFont(titleFont);

    ReportBand &detail = section.detail();
    detail.setHeight(LineHeight);
    detail.setAutoHeight(true);
    for (const Column &column : columns)
        addValue(detail, column, 0);

    ReportBand &footer = section.footer();
    footer.setHeight(5);
    footer.addLine(1.5, ReportLineWeight::Thick);
    return section;
}

void addBirthNames(ReportBand &detail)
{
    // The second line of a birth: the label, then the four proposed names side by side.
    constexpr qreal top = LineHeight;
    constexpr qreal namesLeft = 34;
    constexpr qreal nameWidth = (ContentWidth - namesLeft) / 4;
    detail.addText({0, top, namesLeft - 1, LineHeight}, QStringLiteral("Nomes Propostos"))
        .setFont(bold(ProtocolFamily, ProtocolPoints));
    const QStringView names[] = {u"nome1", u"nome2", u"nome3", u"nome4"};
    for (int i = 0; i < 4; ++i)
        detail.addField({namesLeft + i * nameWidth, top, nameWidth - 1, LineHeight}, names[i].toString());
    detail.addLine(2 * LineHeight + 0.3, ReportLineWeight::Thin);
    detail.setHeight(2 * LineHeight + 1.5);
    detail.setAutoHeight(false);
}

// ---- Birth communications -------------------------------------------------------------------

constexpr QStringView BirthFamily = u"Courier New";
constexpr int BirthPoints = 10;
constexpr qreal BirthLine = 5;
// Where the values of the first and second label column start: after "Local de Nascimento"
// and "Mun.Nasc." at Courier New 10 (2.12 mm a character).
constexpr qreal FirstValue = 44;
constexpr qreal SecondLabel = 136;
constexpr qreal SecondValue = 160;

void addLabel(ReportBand &band, qreal left, qreal top, const QString &label)
{
    band.addText({left, top, 40, BirthLine}, label).setFont(bold(BirthFamily, BirthPoints));
}

void addBirthField(ReportBand &band, qreal left, qreal top, qreal width, const QString &field,
                   const QString &format = QString())
{
    band.addField({left, top, width, BirthLine}, field).setDisplayFormat(format);
}

void fillBirthBlock(ReportBand &block)
{
    block.addText({0, 0, 200, 8}, QStringLiteral("Comunicação de Nascimento")).setFont(bold(BirthFamily, 16));

    qreal top = 11;
    addLabel(block, 0, top, QStringLiteral("Reprodutora"));
    addBirthField(block, FirstValue, top, 64, QStringLiteral("nom_mae"));
    addLabel(block, SecondLabel, top, QStringLiteral("Reprodutor"));
    addBirthField(block, SecondValue, top, 64, QStringLiteral("nom_pai"));

    top += 6;
    addLabel(block, 0, top, QStringLiteral("Dt. Nascimento"));
    addBirthField(block, FirstValue, top, 24, QStringLiteral("data_nasc"), QStringLiteral("dd/MM/yyyy"));
    addLabel(block, SecondLabel, top, QStringLiteral("Sexo"));
    addBirthField(block, SecondValue, top, 24, QStringLiteral("sexo"));
    addLabel(block, 190, top, QStringLiteral("Pelagem"));
    addBirthField(block, 207, top, 34, QStringLiteral("pelagem"));

    top += 6;
    addLabel(block, 0, top, QStringLiteral("Nomes Propostos:"));
    // Room for 25 characters each and a clear gap, so that two names do not read as one.
    const QStringView names[] = {u"nome1", u"nome2", u"nome3", u"nome4"};
    for (int i = 0; i < 4; ++i)
        addBirthField(block, FirstValue + i * 58, top, 54, names[i].toString());

    top += 6;
    addLabel(block, 0, top, QStringLiteral("Local de Nascimento"));
    addBirthField(block, FirstValue, top, 86, QStringLiteral("loc_nasc"));
    addLabel(block, SecondLabel, top, QStringLiteral("Mun.Nasc."));
    addBirthField(block, SecondValue, top, 74, QStringLiteral("mun_nasc"));
    addLabel(block, 240, top, QStringLiteral("UF Nasc."));
    addBirthField(block, 259, top, 12, QStringLiteral("est_nasc"));

    top += 6;
    addLabel(block, 0, top, QStringLiteral("Protocolo"));
    addBirthField(block, FirstValue, top, 110, QStringLiteral("protocolo_push"));

    top += 6;
    addLabel(block, 0, top, QStringLiteral("Observação"));
    // The band keeps its height, so a longer remark is cut at the box.
    block.addMemo({FirstValue, top, ContentWidth - FirstValue, 15}, QStringLiteral("observacao"));

    top += 19;
    block.addText({0, top, 60, 6}, QStringLiteral("Resenha")).setFont(bold(BirthFamily, 12));
    // The drawing is made on a form of these proportions; it is stretched back to them.
    block.addImage({0, top + 6, 158, 103}, QStringLiteral("resenha2"));
}

} // namespace

void buildProtocolReport(ReportEngine &report, const zav::ReportDataSource &passages,
                         const zav::ReportDataSource &coverings, const zav::ReportDataSource &births,
                         const QString &memberName)
{
    const QString title = QStringLiteral("Protocolo de Lançamentos feitos no ZAV Ro Zuzi");
    startLandscapeA4(report, font(ProtocolFamily, ProtocolPoints), title);
    const QFont titleFont = bold(ProtocolFamily, ProtocolPoints);

    ReportBand &header = report.pageHeader();
    header.setHeight(2 * LineHeight + 2);
    header.addText({0, 0, ContentWidth, LineHeight}, title).setFont(titleFont);
    header.addText({0, LineHeight + 0.5, ContentWidth, LineHeight}, QStringLiteral("Lançado por: ") + memberName)
        .setFont(titleFont);

    ReportBand &footer = report.pageFooter();
    footer.setHeight(LineHeight + 1);
    footer.addSystemValue({0, 1, 80, LineHeight}, ReportSystemValue::PrintDateTime).setFont(titleFont);
    footer.addSystemValue({ContentWidth - 80, 1, 80, LineHeight}, ReportSystemValue::PageNofM, Qt::AlignRight)
        .setFont(titleFont);

    if (passages.rowCount() > 0)
        addProtocolSection(report, passages, QStringLiteral("Passagem para Reprodução"), PassageColumns);
    if (coverings.rowCount() > 0)
        addProtocolSection(report, coverings, QStringLiteral("Comunicação de Coberturas"), CoveringColumns);
    if (births.rowCount() > 0)
        addBirthNames(
            addProtocolSection(report, births, QStringLiteral("Comunicação de Nascimento"), BirthColumns).detail());
}

void buildBirthCommunications(ReportEngine &report, const zav::ReportDataSource &births)
{
    startLandscapeA4(report, font(BirthFamily, BirthPoints), QStringLiteral("Comunicação de Nascimento"));
    ReportSection &perBirth = report.addSection(&births);
    perBirth.setGroupField(QStringLiteral("inscr_mae"));
    // Taller than half the page, so every birth has a page of its own.
    perBirth.detail().setHeight(174);
    fillBirthBlock(perBirth.detail());
}
