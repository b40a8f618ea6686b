/*
 * Checks the payment protocol and the birth communications by printing them to PDF files in a
 * temporary folder and reading those files back with the pdfinfo, pdftotext, pdfimages and
 * pdftoppm command-line tools, which must be on the path. Rows are built as variant maps keyed by
 * the report's field names and fed through MemoryReportSource, or once through a filtered
 * ClientDataSet. Each test then checks the page count, text lines matched in order with whitespace
 * between values, word boxes against the margins and each other, and pixel colours of a rendered
 * page. A tool that fails yields empty text, so the checks fail instead of crashing.
 */
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include "account/paymentreports.h"
#include "platform/dataset/clientdataset.h"
#include "platform/imaging/jpegcodec.h"
#include "platform/report/datasetreportsource.h"
#include "platform/report/memoryreportsource.h"
#include "platform/report/reportengine.h"

using namespace zav;

namespace {

// 72 points to the inch over 25.4 mm to the inch, about 2.835 points a millimetre; converts the
// millimetres below into the point coordinates that pdftotext -bbox reports.
constexpr qreal PointsPerMm = 72.0 / 25.4;
// Landscape A4 and the documents' margin, in millimetres.
constexpr qreal PageWidth = 297;
constexpr qreal PageHeight = 210;
// A quarter inch, so the printable width is 297 - 12.7 = 284.3 mm.
constexpr qreal Margin = 6.35;

// Waits up to 60 seconds; a tool that cannot start, times out, crashes or exits non-zero is logged
// and gives an empty string, so pdfPageCount then answers 0 and pageText an empty page.
QString toolOutput(const QString &tool, const QStringList &arguments)
{
    QProcess process;
    process.start(tool, arguments);
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        qWarning() << tool << arguments << "failed:" << process.errorString() << process.readAllStandardError();
        return QString();
    }
    return QString::fromUtf8(process.readAllStandardOutput());
}

int pdfPageCount(const QString &pdf)
{
    // MultilineOption lets ^ anchor at each line of pdfinfo's report; with no match the capture is
    // empty and toInt() gives 0.
    static const QRegularExpression pages(QStringLiteral("^Pages:\\s*(\\d+)"), QRegularExpression::MultilineOption);
    return pages.match(toolOutput(QStringLiteral("pdfinfo"), {pdf})).captured(1).toInt();
}

QString pageText(const QString &pdf, int page)
{
    // -layout keeps each printed row on one text line with its columns spaced apart, which the
    // rowPattern checks rely on; -f and -l equal limit the output to one page and "-" sends it to
    // standard output.
    return toolOutput(QStringLiteral("pdftotext"),
                      {QStringLiteral("-layout"), QStringLiteral("-f"), QString::number(page), QStringLiteral("-l"),
                       QString::number(page), pdf, QStringLiteral("-")});
}

// The page number of each image embedded in the PDF.
QList<int> imagePages(const QString &pdf)
{
    QList<int> pages;
    // The first field of each listed image is its page number; an empty listing leaves no lines,
    // and mid(2) of a short list is empty, so the result is then empty too.
    const QStringList lines = toolOutput(QStringLiteral("pdfimages"), {QStringLiteral("-list"), pdf})
                                  .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (const QString &line : lines.mid(2)) // two lines of column titles
        pages.append(line.simplified().section(QLatin1Char(' '), 0, 0).toInt());
    return pages;
}

struct Word
{
    QString text;
    QRectF box; // points from the page's top-left corner
};

QList<Word> pageWords(const QString &pdf, int page)
{
    // -bbox writes an HTML page with one word element per word, carrying its box in points.
    const QString html = toolOutput(QStringLiteral("pdftotext"),
                                    {QStringLiteral("-bbox"), QStringLiteral("-f"), QString::number(page),
                                     QStringLiteral("-l"), QString::number(page), pdf, QStringLiteral("-")});
    // The attributes must come in this order; the word's text is taken exactly as it stands
    // between the tags.
    static const QRegularExpression word(QStringLiteral(
        "<word xMin=\"([\\d.]+)\" yMin=\"([\\d.]+)\" xMax=\"([\\d.]+)\" yMax=\"([\\d.]+)\">([^<]*)</word>"));
    QList<Word> words;
    for (const QRegularExpressionMatch &match : word.globalMatch(html)) {
        const QPointF topLeft(match.captured(1).toDouble(), match.captured(2).toDouble());
        const QPointF bottomRight(match.captured(3).toDouble(), match.captured(4).toDouble());
        words.append({match.captured(5), QRectF(topLeft, bottomRight)});
    }
    return words;
}

const Word *findWord(const QList<Word> &words, const QString &text)
{
    // Returns the first word equal to `text` as a whole, or null; the pointer points into `words`
    // and is only good while that list lives unchanged.
    const auto found = std::find_if(words.begin(), words.end(), [&](const Word &w) { return w.text == text; });
    return found == words.end() ? nullptr : &*found;
}

// Every word inside the margins and none drawn over another: a column too narrow for its
// text shows up here. Returns what is wrong, or an empty string.
QString crowdedWords(const QList<Word> &words)
{
    // The page less its margin on every side, in points: x from about 18.0 to 823.9 and y from
    // about 18.0 to 577.3.
    const QRectF printable(Margin * PointsPerMm, Margin * PointsPerMm, (PageWidth - 2 * Margin) * PointsPerMm,
                           (PageHeight - 2 * Margin) * PointsPerMm);
    for (int i = 0; i < words.size(); ++i) {
        // Each box is shrunk by half a point on every side, and so is each box it is compared
        // with, so words that merely touch or differ by rounding are not reported; the first fault
        // found is returned.
        const QRectF box = words.at(i).box.adjusted(0.5, 0.5, -0.5, -0.5);
        if (!printable.contains(box))
            return words.at(i).text + QStringLiteral(" runs past the margin");
        for (int j = i + 1; j < words.size(); ++j) {
            if (box.intersects(words.at(j).box.adjusted(0.5, 0.5, -0.5, -0.5)))
                return words.at(i).text + QStringLiteral(" overlaps ") + words.at(j).text;
        }
    }
    return QString();
}

// Entry numbers and payment references at their longest.
QString protocolNumber(int entry)
{
    // The entry padded to six digits: entry 1 gives "ON.20130215.00012.000001.001ABCDEFGHI". Every
    // number starts with "ON.20130215", which emptyKindsOfEntryLeaveNoSection counts.
    return QStringLiteral("ON.20130215.00012.%1.001ABCDEFGHI").arg(entry, 6, 10, QLatin1Char('0'));
}

QString paymentReference(int entry)
{
    // Sixteen characters and the entry in four digits, 20 in all, the size the filtered test gives
    // documento_cobranca.
    return QStringLiteral("A1B2C3D4E5F6G7H8%1").arg(entry, 4, 10, QLatin1Char('0'));
}

// Dates come from the server as timestamps; only the launch's time of day is printed.
QDateTime day(int d, int m, int y)
{
    // Midnight, so a date printed with its time of day shows "00:00", which
    // protocolListsEveryPaidEntry rejects.
    return QDateTime(QDate(y, m, d), QTime(0, 0));
}

// LaunchedText must be LaunchedAt written as dd/MM/yyyy hh:mm, the form the checks expect on each
// line.
const QDateTime LaunchedAt(QDate(2013, 2, 15), QTime(10, 42));
const QString LaunchedText = QStringLiteral("15/02/2013 10:42");

// A passage row: the animal, its reproduction date, the launch moment, its protocol number and its
// payment reference.
QVariantMap passage(int entry, const QString &name)
{
    return {{"nom_ani", name},
            {"dt_reprod", day(10, 2, 2013)},
            {"dt_lanc", LaunchedAt},
            {"protocolo_push", protocolNumber(entry)},
            {"documento_cobranca", paymentReference(entry)}};
}

// A covering row: mare, stallion, covering date, result, and the same launch, protocol and
// reference fields as a passage.
QVariantMap covering(int entry, const QString &mare, const QString &stallion, const QString &result)
{
    return {{"nom_mae", mare},
            {"nom_pai", stallion},
            {"data_cober", day(3, 1, 2013)},
            {"resultado", result},
            {"dt_lanc", LaunchedAt},
            {"protocolo_push", protocolNumber(entry)},
            {"documento_cobranca", paymentReference(entry)}};
}

// A solid colour encoded as JPEG at quality 95, high enough that the colour checks at a pixel
// still hold.
QByteArray markingsDrawing(QRgb colour)
{
    // Wider than the frame's proportions, so a stretched picture is told from a fitted one.
    QImage image(16, 6, QImage::Format_RGB32);
    image.fill(colour);
    return encodeJpeg(image, 95);
}

// Aggregate initialised in field order by threeBirths; up to four proposed names.
struct Birth
{
    QString mareId, mare, stallion, sex, coat, place, town, state, remark;
    QStringList names;
    int entry;
    QByteArray drawing;

    // names.value() gives an empty string past the fourth name, and an empty drawing becomes a
    // null resenha2, which the report prints without an image.
    QVariantMap row() const
    {
        return {{"inscr_mae", mareId},
                {"nom_mae", mare},
                {"nom_pai", stallion},
                {"data_nasc", day(20, 1, 2013)},
                {"sexo", sex},
                {"pelagem", coat},
                {"nome1", names.value(0)},
                {"nome2", names.value(1)},
                {"nome3", names.value(2)},
                {"nome4", names.value(3)},
                {"loc_nasc", place},
                {"mun_nasc", town},
                {"est_nasc", state},
                {"observacao", remark},
                {"dt_lanc", LaunchedAt},
                {"protocolo_push", protocolNumber(entry)},
                {"documento_cobranca", paymentReference(entry)},
                {"resenha2", drawing.isEmpty() ? QVariant() : QVariant(drawing)}};
    }
};

// The first two share a mare, as twins, and the second has the longest place name; the third has
// no remark. Entries 21 to 23 have red, green and blue drawings, so each page's image can be told
// apart.
QList<Birth> threeBirths()
{
    return {
        {"00123456",
         "ESTRELA DALVA DO JEQUITIB",
         "TROVAO DE OURO",
         "FEMEA",
         "TORDILHA",
         "HARAS SANTA MARIA",
         "SAO JOSE DO RIO PRETO",
         "SP",
         "Potra nascida de parto normal, mamou em seguida.",
         {"AURORA BOREAL", "BRISA DO CAMPO", "CAMELIA", "DUQUESA"},
         21,
         markingsDrawing(qRgb(220, 0, 0))},
        {"00123456",
         "ESTRELA DALVA DO JEQUITIB",
         "CORISCO",
         "MACHO",
         "ALAZAO",
         "HARAS SANTA MARIA DO RIO CLARO",
         "SAO JOSE DO RIO PRETO",
         "SP",
         "Gemeo.",
         {"RELAMPAGO", "RAIO DE SOL", "RUBI", "REI DO ARRAIAL"},
         22,
         markingsDrawing(qRgb(0, 160, 0))},
        {"00654321",
         "LUA CHEIA",
         "TROVAO DE OURO",
         "MACHO",
         "CASTANHO",
         "FAZENDA BOA VISTA",
         "UBERABA",
         "MG",
         QString(),
         {"VENTANIA", "VAGALUME", "VALENTE", "VIAJANTE"},
         23,
         markingsDrawing(qRgb(0, 0, 200))},
    };
}

MemoryReportSource birthsSource(const QList<Birth> &births)
{
    MemoryReportSource source;
    for (const Birth &birth : births)
        source.appendRow(birth.row());
    return source;
}

// The print moment shows in the footer as "05/06/2024 14:30".
const QString User = QStringLiteral("MARIA HELENA FERREIRA");
const QDateTime PrintedAt(QDate(2024, 6, 5), QTime(14, 30));

// Escapes each value and joins them with \s+, so the pattern matches the values in this order
// separated by any run of whitespace, line breaks included.
QString rowPattern(const QStringList &values)
{
    QStringList escaped;
    for (const QString &value : values)
        escaped.append(QRegularExpression::escape(value));
    return escaped.join(QStringLiteral("\\s+"));
}

} // namespace

class TestPaymentReports : public QObject
{
    Q_OBJECT

private:
    // The user and print moment are fixed so the header and footer text can be checked; a failed
    // print is only logged and the path is still returned, so the caller's page count comes out 0.
    QString printProtocol(const QString &name, const MemoryReportSource &passages, const MemoryReportSource &coverings,
                          const MemoryReportSource &births)
    {
        ReportEngine report;
        buildProtocolReport(report, passages, coverings, births, User);
        report.setPrintDateTime(PrintedAt);
        const QString pdf = m_dir.filePath(name);
        QString error;
        if (!report.printToPdf(pdf, &error))
            qWarning() << error;
        return pdf;
    }

    // One passage, two coverings (one with names that need two lines) and two births.
    QString printFullProtocol()
    {
        const MemoryReportSource passages({passage(1, "BELA VISTA DO SERTAO")});
        const MemoryReportSource coverings(
            {covering(11, "ESTRELA DALVA", "TROVAO DE OURO", "CHEIA"),
             covering(12, "PRINCESA DO VALE VERDE", "IMPERADOR DAS GERAIS", "NAO PADREADA")});
        // The twin births only: the second has the longest place name.
        const QList<Birth> births = threeBirths().mid(0, 2);
        return printProtocol(QStringLiteral("protocolo.pdf"), passages, coverings, birthsSource(births));
    }

private slots:
    void protocolListsEveryPaidEntry()
    {
        const QString pdf = printFullProtocol();
        // This amount of entries must fit on a single page.
        QCOMPARE(pdfPageCount(pdf), 1);
        const QString text = pageText(pdf, 1);

        QVERIFY(text.contains(QStringLiteral("Protocolo de Lançamentos feitos no ZAV Ro Zuzi")));
        QVERIFY(text.contains(QStringLiteral("Lançado por: ") + User));
        QVERIFY(text.contains(QStringLiteral("Página 1 de 1")));
        QVERIFY(text.contains(QStringLiteral("05/06/2024 14:30")));

        // The sections in their order, each with its headings.
        const QStringList sections = {QStringLiteral("Passagem para Reprodução"),
                                      QStringLiteral("Comunicação de Coberturas"),
                                      QStringLiteral("Comunicação de Nascimento")};
        // Starting from -1, a section not found (index -1) or found before the one listed ahead of
        // it fails the check.
        qsizetype previous = -1;
        for (const QString &section : sections) {
            const qsizetype at = text.indexOf(section);
            QVERIFY2(at > previous, qPrintable(section));
            previous = at;
        }
        const QStringList headings = {
            rowPattern({"Nome", "Dt.Reprod.", "Dt.Lanc.", "Protocolo", "Ref.PagSeguro"}),
            rowPattern(
                {"Reprodutora", "Reprodutor", "Dt.Cobertura", "Informação", "Dt.Lanc.", "Protocolo", "Ref.PagSeguro"}),
            rowPattern({"Reprodutora", "Dt.Nasc.", "Local de Nascimento", "Dt.Lanc.", "Protocolo", "Ref.PagSeguro"}),
        };
        for (const QString &heading : headings)
            QVERIFY2(text.contains(QRegularExpression(heading)), qPrintable(heading));

        // Each entry on one line, its values under their headings; dates without a time of day.
        const QStringList lines = {
            rowPattern({"BELA VISTA DO SERTAO", "10/02/2013", LaunchedText, protocolNumber(1), paymentReference(1)}),
            rowPattern({"ESTRELA DALVA", "TROVAO DE OURO", "03/01/2013", "CHEIA", LaunchedText, protocolNumber(11),
                        paymentReference(11)}),
            rowPattern({"03/01/2013", "NAO PADREADA", LaunchedText, protocolNumber(12), paymentReference(12)}),
            rowPattern({"ESTRELA DALVA DO JEQUITIB", "20/01/2013", "HARAS SANTA MARIA", LaunchedText,
                        protocolNumber(21), paymentReference(21)}),
            rowPattern({"Nomes Propostos", "AURORA BOREAL", "BRISA DO CAMPO", "CAMELIA", "DUQUESA"}),
            rowPattern({protocolNumber(22), paymentReference(22)}),
            rowPattern({"Nomes Propostos", "RELAMPAGO", "RAIO DE SOL", "RUBI", "REI DO ARRAIAL"}),
        };
        for (const QString &line : lines)
            QVERIFY2(text.contains(QRegularExpression(line)), qPrintable(line + QLatin1Char('\n') + text));
        QVERIFY(!text.contains(QStringLiteral("00:00")));
        // The long names wrap within their column rather than running into the next one.
        for (const QString &word : QStringList{"PRINCESA", "VERDE", "IMPERADOR", "GERAIS"})
            QVERIFY(text.contains(word));
    }

    void protocolColumnsHoldTheirLongestValues()
    {
        const QString pdf = printFullProtocol();
        const QList<Word> words = pageWords(pdf, 1);
        const QString crowded = crowdedWords(words);
        QVERIFY2(crowded.isEmpty(), qPrintable(crowded));
        // Nothing lost either: each number and reference is there whole.
        for (int entry : {1, 11, 12, 21, 22}) {
            QVERIFY(findWord(words, protocolNumber(entry)));
            QVERIFY(findWord(words, paymentReference(entry)));
        }
    }

    void emptyKindsOfEntryLeaveNoSection_data()
    {
        QTest::addColumn<int>("passages");
        QTest::addColumn<int>("coverings");
        QTest::addColumn<int>("births");

        // Counts of passages, coverings and births to print; a zero count must leave out that
        // kind's title and headings.
        QTest::newRow("no births") << 1 << 2 << 0;
        QTest::newRow("coverings only") << 0 << 3 << 0;
        QTest::newRow("births only") << 0 << 0 << 1;
    }

    void emptyKindsOfEntryLeaveNoSection()
    {
        QFETCH(int, passages);
        QFETCH(int, coverings);
        QFETCH(int, births);

        MemoryReportSource passageRows, coveringRows;
        for (int i = 0; i < passages; ++i)
            passageRows.appendRow(passage(i + 1, QStringLiteral("ANIMAL %1").arg(i + 1)));
        for (int i = 0; i < coverings; ++i)
            coveringRows.appendRow(covering(i + 11, "EGUA", "GARANHAO", "VAZIA"));
        // mid(0, 0) gives no births, so the source is then empty.
        const MemoryReportSource birthRows = birthsSource(threeBirths().mid(0, births));

        const QString pdf = printProtocol(QStringLiteral("parcial.pdf"), passageRows, coveringRows, birthRows);
        QCOMPARE(pdfPageCount(pdf), 1);
        const QString text = pageText(pdf, 1);
        QCOMPARE(text.contains(QStringLiteral("Passagem para Reprodução")), passages > 0);
        QCOMPARE(text.contains(QStringLiteral("Dt.Reprod.")), passages > 0);
        QCOMPARE(text.contains(QStringLiteral("Comunicação de Coberturas")), coverings > 0);
        QCOMPARE(text.contains(QStringLiteral("Dt.Cobertura")), coverings > 0);
        QCOMPARE(text.contains(QStringLiteral("Comunicação de Nascimento")), births > 0);
        QCOMPARE(text.contains(QStringLiteral("Nomes Propostos")), births > 0);
        // Each entry printed once.
        QCOMPARE(text.count(QStringLiteral("ON.20130215")), passages + coverings + births);
    }

    void longProtocolRepeatsHeaderAndFooterOnEveryPage()
    {
        MemoryReportSource coverings;
        // Sixty coverings, more than one page holds.
        for (int i = 1; i <= 60; ++i)
            coverings.appendRow(covering(i, QStringLiteral("EGUA %1").arg(i), "TROVAO DE OURO", "CHEIA"));
        const QString pdf =
            printProtocol(QStringLiteral("coberturas.pdf"), MemoryReportSource(), coverings, MemoryReportSource());

        const int pages = pdfPageCount(pdf);
        QVERIFY2(pages >= 2, qPrintable(QString::number(pages)));
        QString allText;
        for (int page = 1; page <= pages; ++page) {
            const QString text = pageText(pdf, page);
            allText += text;
            QCOMPARE(text.count(QStringLiteral("Protocolo de Lançamentos feitos no ZAV Ro Zuzi")), 1);
            QCOMPARE(text.count(QStringLiteral("Lançado por: ") + User), 1);
            QVERIFY2(text.contains(QStringLiteral("Página %1 de %2").arg(page).arg(pages)), qPrintable(text));
            // The section title belongs to the first page only; later pages carry just the header
            // and footer.
            QCOMPARE(text.contains(QStringLiteral("Comunicação de Coberturas")), page == 1);

            // Printing moment at the left margin, page number against the right one.
            const QList<Word> words = pageWords(pdf, page);
            const Word *date = findWord(words, QStringLiteral("05/06/2024"));
            const Word *pageLabel = findWord(words, QStringLiteral("Página"));
            QVERIFY(date && pageLabel);
            // The word's index in the list; the fourth word from "Página" is m in "Página n de m".
            const qsizetype label = pageLabel - words.constData();
            QVERIFY(label + 3 < words.size());
            const Word *pageCount = &words.at(label + 3); // "Página n de m"
            QCOMPARE(pageCount->text, QString::number(pages));
            // The date starts within 1.5 mm of the left margin and the page count ends within 1.5
            // mm of 297 - 6.35 = 290.65 mm.
            QVERIFY(qAbs(date->box.left() / PointsPerMm - Margin) < 1.5);
            QVERIFY(qAbs(pageCount->box.right() / PointsPerMm - (PageWidth - Margin)) < 1.5);
            // Tops within a point of each other: both on the same footer line.
            QVERIFY(pageCount->box.top() > date->box.top() - 1 && pageCount->box.top() < date->box.top() + 1);
            const QString crowded = crowdedWords(words);
            QVERIFY2(crowded.isEmpty(), qPrintable(crowded));
        }
        // Every covering printed once, in order.
        qsizetype previous = -1;
        // Each covering is found exactly once and after the one before it, across all pages.
        for (int i = 1; i <= 60; ++i) {
            QCOMPARE(allText.count(protocolNumber(i)), 1);
            const qsizetype at = allText.indexOf(protocolNumber(i));
            QVERIFY(at > previous);
            previous = at;
        }
    }

    void birthCommunicationsGiveEachBirthAPage()
    {
        const QList<Birth> births = threeBirths();
        const MemoryReportSource source = birthsSource(births);
        ReportEngine report;
        buildBirthCommunications(report, source);
        const QString pdf = m_dir.filePath(QStringLiteral("nascimentos.pdf"));
        QVERIFY(report.printToPdf(pdf));

        // One page per birth, and pdfimages lists exactly one image on each of pages 1, 2 and 3.
        QCOMPARE(pdfPageCount(pdf), 3);
        QCOMPARE(imagePages(pdf), (QList<int>{1, 2, 3}));
        for (int page = 1; page <= 3; ++page) {
            const Birth &birth = births.at(page - 1);
            const QString text = pageText(pdf, page);
            const QStringList lines = {
                QStringLiteral("Comunicação de Nascimento"),
                rowPattern({"Reprodutora", birth.mare, "Reprodutor", birth.stallion}),
                rowPattern({"Dt. Nascimento", "20/01/2013", "Sexo", birth.sex, "Pelagem", birth.coat}),
                rowPattern(QStringList{"Nomes Propostos:"} + birth.names),
                rowPattern({"Local de Nascimento", birth.place, "Mun.Nasc.", birth.town, "UF Nasc.", birth.state}),
                rowPattern({"Protocolo", protocolNumber(birth.entry)}),
                rowPattern({"Observação", birth.remark}),
                QStringLiteral("Resenha"),
            };
            for (const QString &line : lines)
                QVERIFY2(text.contains(QRegularExpression(line)),
                         qPrintable(QStringLiteral("page %1: %2\n%3").arg(page).arg(line, text)));
            // A page holds its own birth's protocol number and no other's.
            for (const Birth &other : births)
                QCOMPARE(text.contains(protocolNumber(other.entry)), other.entry == birth.entry);
            const QString crowded = crowdedWords(pageWords(pdf, page));
            QVERIFY2(crowded.isEmpty(), qPrintable(crowded));
        }
    }

    void markingsDrawingIsStretchedToItsFrame()
    {
        const MemoryReportSource source = birthsSource(threeBirths().mid(0, 1));
        ReportEngine report;
        buildBirthCommunications(report, source);
        const QString pdf = m_dir.filePath(QStringLiteral("resenha.pdf"));
        QVERIFY(report.printToPdf(pdf));

        // 4 pixels a millimetre.
        const QString prefix = m_dir.filePath(QStringLiteral("resenha"));
        // 4 × 25.4 = 101.6 dots an inch is 4 pixels a millimetre; -singlefile writes prefix.png
        // without a page suffix.
        toolOutput(QStringLiteral("pdftoppm"), {QStringLiteral("-png"), QStringLiteral("-r"), QString::number(4 * 25.4),
                                                QStringLiteral("-singlefile"), pdf, prefix});
        const QImage page(prefix + QStringLiteral(".png"));
        QVERIFY(!page.isNull());
        // Takes millimetres and reads the pixel at four times each coordinate.
        const auto at = [&](qreal x, qreal y) {
            return page.pixelColor(int(x * 4), int(y * 4));
        };

        // The frame: 158 by 103 mm, its top-left corner at (6.35, 72.35) on the page.
        const QRectF frame(Margin, Margin + 66, 158, 103);
        // The first birth's drawing is red: points 1 mm inside each corner must be red, which a
        // picture fitted at 16:6 would leave blank at the top and bottom.
        for (const QPointF &inside : {frame.topLeft() + QPointF(1, 1), frame.topRight() + QPointF(-1, 1),
                                      frame.bottomLeft() + QPointF(1, -1), frame.bottomRight() + QPointF(-1, -1)}) {
            const QColor colour = at(inside.x(), inside.y());
            QVERIFY2(colour.red() > 180 && colour.green() < 60, qPrintable(colour.name()));
        }
        // Points 2 mm right of and below the frame must be near white, so the picture does not
        // spill past it.
        for (const QPointF &outside : {frame.topRight() + QPointF(2, 20), frame.bottomLeft() + QPointF(20, 2)})
            QVERIFY(at(outside.x(), outside.y()).lightness() > 240);
    }

    void birthWithoutDrawingStillPrintsItsPage()
    {
        QList<Birth> births = threeBirths();
        // The second birth's drawing becomes a null resenha2; its page must still print, with the
        // "Resenha" title but no image, so images are found on pages 1 and 3 only.
        births[1].drawing.clear();
        const MemoryReportSource source = birthsSource(births);
        ReportEngine report;
        buildBirthCommunications(report, source);
        const QString pdf = m_dir.filePath(QStringLiteral("sem_resenha.pdf"));
        QVERIFY(report.printToPdf(pdf));

        QCOMPARE(pdfPageCount(pdf), 3);
        QCOMPARE(imagePages(pdf), (QList<int>{1, 3}));
        const QString text = pageText(pdf, 2);
        QVERIFY(text.contains(QRegularExpression(rowPattern({"Protocolo", protocolNumber(22)}))));
        QVERIFY(text.contains(QRegularExpression(rowPattern({"Reprodutor", "CORISCO"}))));
        QVERIFY(text.contains(QStringLiteral("Resenha")));
    }

    void filteredDataSetPrintsOnlyItsVisibleRows()
    {
        ClientDataSet passages;
        // Name, type and size of each field, plus two flags left false; marcado carries the mark
        // that the filter selects on.
        passages.setFieldDefs({{"nom_ani", wire::FieldType::String, 30, false, false},
                               {"dt_reprod", wire::FieldType::DateTime, 0, false, false},
                               {"dt_lanc", wire::FieldType::DateTime, 0, false, false},
                               {"protocolo_push", wire::FieldType::String, 50, false, false},
                               {"documento_cobranca", wire::FieldType::String, 20, false, false},
                               {"marcado", wire::FieldType::Boolean, 0, false, false}});
        passages.createDataSet();
        const QList<QPair<QString, bool>> animals = {{"ALFA", true}, {"BETA", false}, {"GAMA", true}};
        for (int i = 0; i < animals.size(); ++i) {
            passages.append();
            passages.fieldByName("nom_ani").setValue(animals.at(i).first);
            passages.fieldByName("dt_reprod").setValue(day(10, 2, 2013));
            passages.fieldByName("dt_lanc").setValue(LaunchedAt);
            passages.fieldByName("protocolo_push").setValue(protocolNumber(i + 1));
            passages.fieldByName("documento_cobranca").setValue(paymentReference(i + 1));
            passages.fieldByName("marcado").setValue(animals.at(i).second);
            passages.post();
        }
        // The filter keeps ALFA and GAMA; BETA stays in the dataset but is hidden.
        passages.setFilter(QStringLiteral("marcado=true"));
        passages.setFiltered(true);

        const DataSetReportSource source(passages);
        // The source sees only the visible rows: two of them, GAMA second, with field names
        // matched regardless of case and an invalid value for an unknown field or a row past the
        // end.
        QCOMPARE(source.rowCount(), 2);
        QCOMPARE(source.value(1, QStringLiteral("NOM_ANI")).toString(), QStringLiteral("GAMA"));
        QVERIFY(!source.value(0, QStringLiteral("nom_mae")).isValid());
        QVERIFY(!source.value(2, QStringLiteral("nom_ani")).isValid());

        const MemoryReportSource none;
        ReportEngine report;
        // Passages from the filtered dataset and no coverings or births, so only the passage
        // section prints, without BETA or its number.
        buildProtocolReport(report, source, none, none, User);
        const QString pdf = m_dir.filePath(QStringLiteral("marcados.pdf"));
        QVERIFY(report.printToPdf(pdf));
        const QString text = pageText(pdf, 1);
        QVERIFY(text.contains(QRegularExpression(
            rowPattern({"ALFA", "10/02/2013", LaunchedText, protocolNumber(1), paymentReference(1)}))));
        QVERIFY(text.contains(QRegularExpression(rowPattern({"GAMA", "10/02/2013", LaunchedText, protocolNumber(3)}))));
        QVERIFY(!text.contains(QStringLiteral("BETA")));
        QVERIFY(!text.contains(protocolNumber(2)));
    }

private:
    // All the tests' PDF and PNG files are written here; the folder lives as long as the test
    // object.
    QTemporaryDir m_dir;
};

QTEST_MAIN(TestPaymentReports)
#include "tst_paymentreports.moc"
