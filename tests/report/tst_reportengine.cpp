/*
 * Prints reports through ReportEngine into PDF files in a temporary folder and checks them with
 * the poppler command-line tools. It reads page count and page size from pdfinfo, page text and
 * word positions from pdftotext, pixels from a pdftoppm rendering, fonts from pdffonts and images
 * from pdfimages. AnimalList builds one multi-page list shared by the pagination and preview
 * tests; the other tests build small reports of their own. Slot order matters: the preview test
 * adds the plugin folder only after checking the error raised without it.
 */
#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include "platform/imaging/jpegcodec.h"
#include "platform/report/memoryreportsource.h"
#include "platform/report/reportengine.h"

using namespace zav;

namespace {

// Runs a poppler tool; its standard output, or an empty string (with a warning) if it failed.
QString toolOutput(const QString &tool, const QStringList &arguments)
{
    // Waits up to 60 seconds. A tool that is missing, crashes, times out or exits non-zero yields
    // an empty string, which the callers' checks then fail on.
    QProcess process;
    process.start(tool, arguments);
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        qWarning() << tool << arguments << "failed:" << process.errorString() << process.readAllStandardError();
        return QString();
    }
    return QString::fromUtf8(process.readAllStandardOutput());
}

QString pdfInfoField(const QString &pdf, const QString &field)
{
    // Multiline, so ^ and $ match each line of pdfinfo's output. A field that is absent gives an
    // empty string.
    const QRegularExpression line(QStringLiteral("^%1:\\s*(.*)$").arg(field), QRegularExpression::MultilineOption);
    return line.match(toolOutput(QStringLiteral("pdfinfo"), {pdf})).captured(1).trimmed();
}

int pdfPageCount(const QString &pdf)
{
    // An empty field converts to 0, so a failing tool shows up as a wrong page count.
    return pdfInfoField(pdf, QStringLiteral("Pages")).toInt();
}

// The text of one page (1-based) as laid out on it.
QString pageText(const QString &pdf, int page)
{
    // -f and -l both set to the page limit the output to that page. -layout keeps the columns of a
    // row on one line, which the row patterns with \s+ rely on, and - writes to standard output.
    return toolOutput(QStringLiteral("pdftotext"),
                      {QStringLiteral("-layout"), QStringLiteral("-f"), QString::number(page), QStringLiteral("-l"),
                       QString::number(page), pdf, QStringLiteral("-")});
}

// Handed to pdftoppm as 101.6 dots per inch, which is 4 times 25.4.
constexpr int RenderedPixelsPerMm = 4;

// Page 1 rendered at 4 pixels per millimetre, so a point in millimetres is easy to find.
QImage renderFirstPage(const QString &pdf, const QString &directory)
{
    const QString prefix = directory + QStringLiteral("/page");
    // The tool's output is not read. With -singlefile it writes prefix.png; if it fails, the image
    // loaded below is null, which each caller checks. Every rendering reuses the same file name.
    toolOutput(QStringLiteral("pdftoppm"),
               {QStringLiteral("-png"), QStringLiteral("-r"), QString::number(RenderedPixelsPerMm * 25.4),
                QStringLiteral("-f"), QStringLiteral("1"), QStringLiteral("-l"), QStringLiteral("1"),
                QStringLiteral("-singlefile"), pdf, prefix});
    return QImage(prefix + QStringLiteral(".png"));
}

QColor pixelAtMm(const QImage &page, qreal x, qreal y)
{
    // Truncates to whole pixels, so 12.3 mm becomes pixel 49.
    return page.pixelColor(int(x * RenderedPixelsPerMm), int(y * RenderedPixelsPerMm));
}

bool isDark(const QColor &colour)
{
    // Lightness runs from 0 to 255. Colours between the two thresholds are neither dark nor white,
    // which is why thin lines are checked with !isWhite.
    return colour.lightness() < 80;
}

bool isWhite(const QColor &colour)
{
    return colour.lightness() > 240;
}

// The top edge, in points, of each word that pdftotext finds on the first page.
QMultiMap<QString, qreal> wordTops(const QString &pdf)
{
    const QString html =
        toolOutput(QStringLiteral("pdftotext"), {QStringLiteral("-bbox"), QStringLiteral("-f"), QStringLiteral("1"),
                                                 QStringLiteral("-l"), QStringLiteral("1"), pdf, QStringLiteral("-")});
    // Captures the yMin coordinate, in points from the top of the page, and the word's text. One
    // regex object is kept for all calls.
    static const QRegularExpression word(
        QStringLiteral("<word xMin=\"[\\d.]+\" yMin=\"([\\d.]+)\" xMax=\"[\\d.]+\" yMax=\"[\\d.]+\">([^<]*)</word>"));
    QMultiMap<QString, qreal> tops;
    for (const QRegularExpressionMatch &match : word.globalMatch(html))
        tops.insert(match.captured(2), match.captured(1).toDouble());
    return tops;
}

QString animalName(int number)
{
    // Padded to three digits, so 7 gives Animal 007. No name is then a prefix of another, and a
    // search for one row never matches a different one.
    return QStringLiteral("Animal %1").arg(number, 3, 10, QLatin1Char('0'));
}

// About 2.835 points to a millimetre.
constexpr qreal PointsPerMm = 72.0 / 25.4;

// A list of 120 animals: with the heights below, 46 rows fit on the first page (after the
// title and the section header) and 50 on each following one, so the list takes 3 pages.
class AnimalList
{
public:
    static constexpr int Rows = 120;

    AnimalList()
    {
        for (int i = 1; i <= Rows; ++i)
            m_animals.appendRow(
                {{"NOME", animalName(i)}, {"NASCIMENTO", QDate(2019, 3, 1).addDays(i)}, {"VALOR", 1234.5 + i}});

        // On A4, 297 mm less 20 of margins, 15 of page header and 10 of footer leaves 252 mm. Page
        // 1 also gives 10 to the title and 8 to the section header, so 234 / 5 = 46 rows. Later
        // pages take 252 / 5 = 50, leaving 24 rows for page 3.
        report.setMargins(QMarginsF(10, 10, 10, 10));
        // A fixed print time, so each page header's text is known in advance.
        report.setPrintDateTime(QDateTime(QDate(2024, 6, 5), QTime(14, 30)));

        ReportBand &header = report.pageHeader();
        header.setHeight(15);
        header.addText({0, 0, 120, 6}, QStringLiteral("Associação Brasileira de Criadores"))
            .setFont(QFont(QStringLiteral("Arial"), 12, QFont::Bold));
        header.addSystemValue({130, 0, 60, 6}, ReportSystemValue::PrintDateTime, Qt::AlignRight);
        header.addLine(12, ReportLineWeight::Thick);

        ReportBand &footer = report.pageFooter();
        footer.setHeight(10);
        footer.addLine(1);
        footer.addSystemValue({130, 3, 60, 5}, ReportSystemValue::PageNofM, Qt::AlignRight);

        report.title().setHeight(10);
        report.title().addText({0, 0, 190, 8}, QStringLiteral("Relação de Animais"), Qt::AlignHCenter);

        // The section header is expected once, above the first row, and the section footer once,
        // after the last; the page checks below rely on that.
        ReportSection &section = report.addSection(&m_animals);
        section.header().setHeight(8);
        section.header().addText({0, 0, 60, 4}, QStringLiteral("Nome"));
        section.header().addText({70, 0, 40, 4}, QStringLiteral("Nascimento"));
        section.header().addText({120, 0, 40, 4}, QStringLiteral("Valor"), Qt::AlignRight);
        section.detail().setHeight(5);
        section.detail().addField({0, 0, 60, 5}, QStringLiteral("NOME"));
        section.detail().addField({70, 0, 40, 5}, QStringLiteral("NASCIMENTO"));
        section.detail()
            .addField({120, 0, 40, 5}, QStringLiteral("VALOR"), Qt::AlignRight)
            .setDisplayFormat(QStringLiteral("#,##0.00"));
        section.footer().setHeight(8);
        section.footer().addText({0, 2, 100, 5}, QStringLiteral("Fim da relação"));
    }

    ReportEngine report;

private:
    MemoryReportSource m_animals;
};

} // namespace

class TestReportEngine : public QObject
{
    Q_OBJECT

private slots:
    // First, so that nothing has installed the substitutes before the engine does.
    void windowsFontsPrintWithTheirTwins_data()
    {
        // Each row pairs a Windows family asked for with the PostScript name pdffonts must list
        // for the font actually embedded.
        QTest::addColumn<QString>("family");
        QTest::addColumn<QString>("embedded");

        QTest::newRow("Arial") << "Arial"
                               << "LiberationSans";
        QTest::newRow("Arial Narrow") << "Arial Narrow"
                                      << "LiberationSansNarrow";
        QTest::newRow("Courier New") << "Courier New"
                                     << "LiberationMono";
        QTest::newRow("Tahoma") << "Tahoma"
                                << "WineTahoma";
    }

    void windowsFontsPrintWithTheirTwins()
    {
        QFETCH(QString, family);
        QFETCH(QString, embedded);

        ReportEngine report;
        report.title().addText({0, 0, 100, 8}, QStringLiteral("Égua tordilha")).setFont(QFont(family, 11));
        const QString pdf = m_dir.filePath(family + QStringLiteral(".pdf"));
        QVERIFY(report.printToPdf(pdf));

        const QString fonts = toolOutput(QStringLiteral("pdffonts"), {pdf});
        // One line per font, starting with its PostScript name (prefixed "ABCDEF+" if subset).
        const QRegularExpression name(QStringLiteral("^([A-Z]{6}\\+)?%1\\s").arg(embedded),
                                      QRegularExpression::MultilineOption);
        QVERIFY2(name.match(fonts).hasMatch(), qPrintable(fonts));
    }

    void listSpansPagesWithPageNumbers()
    {
        AnimalList list;
        const QString pdf = m_dir.filePath(QStringLiteral("animais.pdf"));
        QString error;
        QVERIFY2(list.report.printToPdf(pdf, &error), qPrintable(error));
        QVERIFY(error.isEmpty());
        QCOMPARE(pdfPageCount(pdf), 3);

        // The last row on each page, counted from the top of the list: 46, then 46 + 50, then the
        // rest.
        const int lastRowOfPage[] = {46, 96, AnimalList::Rows};
        int firstRow = 1;
        for (int page = 1; page <= 3; ++page) {
            const QString text = pageText(pdf, page);
            QVERIFY(!text.isEmpty());
            QCOMPARE(text.count(QStringLiteral("Associação Brasileira de Criadores")), 1);
            QVERIFY(text.contains(QStringLiteral("05/06/2024 14:30")));
            QVERIFY2(text.contains(QStringLiteral("Página %1 de 3").arg(page)), qPrintable(text));
            // The page header repeats on every page, but the title, section header and section
            // footer must each show on one page only.
            QCOMPARE(text.contains(QStringLiteral("Relação de Animais")), page == 1);
            QCOMPARE(text.contains(QRegularExpression(QStringLiteral("Nome\\s+Nascimento\\s+Valor"))), page == 1);
            QCOMPARE(text.contains(QStringLiteral("Fim da relação")), page == 3);

            for (int row = firstRow; row <= lastRowOfPage[page - 1]; ++row) {
                const QDate born = QDate(2019, 3, 1).addDays(row);
                // Written as in Brazilian Portuguese with grouping, so row 120's 1354.5 becomes
                // 1.354,50. Escaping makes the dot a literal in the pattern.
                const QString value = QLocale(QLocale::Portuguese, QLocale::Brazil).toString(1234.5 + row, 'f', 2);
                const QRegularExpression line(QStringLiteral("%1\\s+%2\\s+%3")
                                                  .arg(animalName(row), born.toString(QStringLiteral("dd/MM/yyyy")),
                                                       QRegularExpression::escape(value)));
                QVERIFY2(text.contains(line), qPrintable(QStringLiteral("row %1 on page %2").arg(row).arg(page)));
            }
            // On page 1 this looks for Animal 000 and on page 3 for Animal 121, neither of which
            // exists, so only the inner page boundaries are really tested.
            QVERIFY(!text.contains(animalName(firstRow - 1) + QLatin1Char(' ')));
            QVERIFY(!text.contains(animalName(lastRowOfPage[page - 1] + 1)));
            firstRow = lastRowOfPage[page - 1] + 1;
        }
        // The grouped value shows the thousands separator: the row of animal 1 is worth 1.235,50.
        QVERIFY(pageText(pdf, 1).contains(QStringLiteral("1.235,50")));
    }

    void eachGroupStartsAPage()
    {
        MemoryReportSource horses;
        // Rows come sorted by farm: three farms with two, three and one horse. No horse name
        // occurs inside another name, a farm name or the page-number text, so contains() tells
        // which page a row went to.
        const QList<QPair<QString, QString>> rows = {{"Fazenda Aurora", "Estrela"}, {"Fazenda Aurora", "Cometa"},
                                                     {"Haras Boa Vista", "Trovão"}, {"Haras Boa Vista", "Brisa"},
                                                     {"Haras Boa Vista", "Lua"},    {"Sítio Ipê", "Faísca"}};
        for (const auto &[farm, horse] : rows)
            horses.appendRow({{"FAZENDA", farm}, {"NOME", horse}});

        ReportEngine report;
        report.pageFooter().addSystemValue({0, 0, 60, 5}, ReportSystemValue::PageNofM);
        ReportSection &section = report.addSection(&horses);
        // Grouping on FAZENDA is expected to start each farm on its own page, hence three pages
        // for six short rows.
        section.setGroupField(QStringLiteral("FAZENDA"));
        section.header().addText({0, 0, 60, 6}, QStringLiteral("Animais por fazenda"));
        section.detail().addField({0, 0, 60, 5}, QStringLiteral("FAZENDA"));
        section.detail().addField({70, 0, 60, 5}, QStringLiteral("NOME"));

        const QString pdf = m_dir.filePath(QStringLiteral("fazendas.pdf"));
        QVERIFY(report.printToPdf(pdf));
        QCOMPARE(pdfPageCount(pdf), 3);

        const QStringList farms = {"Fazenda Aurora", "Haras Boa Vista", "Sítio Ipê"};
        for (int page = 1; page <= 3; ++page) {
            const QString text = pageText(pdf, page);
            QVERIFY(text.contains(QStringLiteral("Página %1 de 3").arg(page)));
            for (const auto &[farm, horse] : rows) {
                const bool onThisPage = farm == farms.at(page - 1);
                QCOMPARE(text.contains(horse), onThisPage);
            }
        }
    }

    void imageFieldIsStretchedToItsFrame()
    {
        // A square picture in a frame twice as wide as it is tall.
        QImage square(10, 10, QImage::Format_RGB32);
        square.fill(Qt::red);
        MemoryReportSource pictures;
        // Row 1 holds a valid 10 by 10 red JPEG. Row 2 holds bytes that start like a JPEG and then
        // break off, and row 3 holds no value at all.
        pictures.appendRow({{"FOTO", encodeJpeg(square, 95)}});
        pictures.appendRow({{"FOTO", QByteArray("\xFF\xD8 damaged")}});
        pictures.appendRow({{"FOTO", QVariant()}});

        ReportEngine report;
        report.setMargins(QMarginsF(10, 10, 10, 10));
        ReportSection &section = report.addSection(&pictures);
        section.detail().setHeight(25);
        section.detail().addImage({20, 0, 40, 20}, QStringLiteral("FOTO"));

        const QString pdf = m_dir.filePath(QStringLiteral("fotos.pdf"));
        QVERIFY(report.printToPdf(pdf));

        // Only the sound picture is embedded; the damaged one and the null one leave their frames empty.
        const QStringList images = toolOutput(QStringLiteral("pdfimages"), {QStringLiteral("-list"), pdf})
                                       .split(QLatin1Char('\n'), Qt::SkipEmptyParts)
                                       .mid(2);
        // pdfimages -list prints two heading lines, dropped by mid(2), then one line per image.
        QCOMPARE(images.size(), 1);

        // Frame: 30..70 mm across, 10..30 mm down the page.
        const QImage page = renderFirstPage(pdf, m_dir.path());
        QVERIFY(!page.isNull());
        // Points 1 mm inside the frame's corners and at its centre. A square picture kept square
        // would be 20 mm wide and could not cover both 31 and 69 mm across.
        for (const QPointF &inside : {QPointF(31, 11), QPointF(69, 11), QPointF(50, 20), QPointF(69, 29)}) {
            const QColor colour = pixelAtMm(page, inside.x(), inside.y());
            QVERIFY2(colour.red() > 200 && colour.green() < 60,
                     qPrintable(QStringLiteral("%1,%2 mm is %3").arg(inside.x()).arg(inside.y()).arg(colour.name())));
        }
        // These points are 2 mm left of, right of and below the frame. With 25 mm rows, 45 mm down
        // lies in the second row's frame, where the damaged picture must leave white.
        for (const QPointF &outside : {QPointF(28, 20), QPointF(72, 20), QPointF(50, 32), QPointF(50, 45)})
            QVERIFY(isWhite(pixelAtMm(page, outside.x(), outside.y())));
    }

    void orientationSetsPageSizeAndRuleWidth_data()
    {
        QTest::addColumn<int>("orientation");
        QTest::addColumn<QSizeF>("pagePoints");
        QTest::addColumn<qreal>("pageWidth");

        // A4 in points, then the page width in millimetres used by the rule checks.
        QTest::newRow("portrait") << int(QPageLayout::Portrait) << QSizeF(595.276, 841.89) << 210.0;
        QTest::newRow("landscape") << int(QPageLayout::Landscape) << QSizeF(841.89, 595.276) << 297.0;
    }

    void orientationSetsPageSizeAndRuleWidth()
    {
        QFETCH(int, orientation);
        QFETCH(QSizeF, pagePoints);
        QFETCH(qreal, pageWidth);

        ReportEngine report;
        report.setOrientation(QPageLayout::Orientation(orientation));
        report.setMargins(QMarginsF(15, 10, 15, 10));
        // With a 10 mm top margin the thick rule at 2 mm lies 12 mm down the page. The thin one at
        // 6 mm lies 16 mm down. It starts 20 mm into a band that begins at the 15 mm left margin,
        // so it runs from 35 to 65 mm across.
        report.title().addLine(2, ReportLineWeight::Thick);
        report.title().addLine(6, ReportLineWeight::Thin, 20, 30);

        const QString pdf = m_dir.filePath(QStringLiteral("orientation.pdf"));
        QVERIFY(report.printToPdf(pdf));
        // pdfinfo says e.g. "842 x 595 pts (A4)": the writer rounds A4 to whole points.
        const QRegularExpressionMatch size = QRegularExpression(QStringLiteral("^([\\d.]+) x ([\\d.]+) pts"))
                                                 .match(pdfInfoField(pdf, QStringLiteral("Page size")));
        QVERIFY(size.hasMatch());
        QVERIFY(qAbs(size.captured(1).toDouble() - pagePoints.width()) < 1);
        QVERIFY(qAbs(size.captured(2).toDouble() - pagePoints.height()) < 1);

        // The thick rule runs from margin to margin, 12 mm from the top of the page.
        const QImage page = renderFirstPage(pdf, m_dir.path());
        QVERIFY(!page.isNull());
        const qreal y = 12.3;
        // Samples 2 mm outside and 1 mm inside each 15 mm side margin.
        QVERIFY(isWhite(pixelAtMm(page, 13, y)));
        QVERIFY(isDark(pixelAtMm(page, 16, y)));
        QVERIFY(isDark(pixelAtMm(page, pageWidth - 16, y)));
        QVERIFY(isWhite(pixelAtMm(page, pageWidth - 13, y)));
        // The thin one is 30 mm long, from 20 mm into the band.
        QVERIFY(isWhite(pixelAtMm(page, 33, 16.1)));
        // A thin rule may render grey, so only not-white is required on it.
        QVERIFY(!isWhite(pixelAtMm(page, 36, 16.1)));
        QVERIFY(!isWhite(pixelAtMm(page, 64, 16.1)));
        QVERIFY(isWhite(pixelAtMm(page, 67, 16.1)));
    }

    void wrappedTextGrowsABandThatFollowsContent_data()
    {
        QTest::addColumn<bool>("autoHeight");
        QTest::addRow("follows content") << true;
        QTest::addRow("fixed height") << false;
    }

    void wrappedTextGrowsABandThatFollowsContent()
    {
        QFETCH(bool, autoHeight);

        const QString remarks =
            QStringLiteral("Pelagem tordilha com estrela na testa, calçada nos quatro membros, marca a fogo na paleta "
                           "esquerda e cicatriz antiga no codilho direito, conforme resenha do técnico credenciado.");
        // Row 1 has remarks far longer than the 45 mm memo. Row 2 has a single word, used only to
        // find where the second row starts.
        MemoryReportSource horses(
            {{{"NOME", "Primeira"}, {"RESENHA", remarks}}, {{"NOME", "Segunda"}, {"RESENHA", "Zaina"}}});

        ReportEngine report;
        ReportSection &section = report.addSection(&horses);
        section.detail().setHeight(5);
        section.detail().setAutoHeight(autoHeight);
        section.detail().addField({0, 0, 30, 5}, QStringLiteral("NOME"));
        section.detail().addMemo({40, 0, 45, 5}, QStringLiteral("RESENHA"));

        const QString pdf = m_dir.filePath(QStringLiteral("resenha.pdf"));
        QVERIFY(report.printToPdf(pdf));
        const QMultiMap<QString, qreal> tops = wordTops(pdf);
        QVERIFY(tops.contains(QStringLiteral("Primeira")) && tops.contains(QStringLiteral("Segunda")));
        // The distance between the tops of the two names, converted from points back to
        // millimetres.
        const qreal rowGapMm =
            (tops.value(QStringLiteral("Segunda")) - tops.value(QStringLiteral("Primeira"))) / PointsPerMm;

        if (autoHeight) {
            // The remarks take several lines and the next row starts below the last of them.
            QVERIFY2(rowGapMm > 12, qPrintable(QString::number(rowGapMm)));
            QVERIFY(tops.value(QStringLiteral("credenciado.")) < tops.value(QStringLiteral("Segunda")));
        } else {
            QVERIFY2(qAbs(rowGapMm - 5) < 0.2, qPrintable(QString::number(rowGapMm)));
        }
    }

    void frameOutlinesItsBoxAndSetsTheBandHeight()
    {
        ReportEngine report;
        report.setMargins(QMarginsF(10, 10, 10, 10));
        report.title().addFrame({20, 5, 100, 30});
        report.title().addText({25, 10, 60, 5}, QStringLiteral("Dentro"));
        report.summary().addText({0, 0, 60, 5}, QStringLiteral("Depois"));
        // The frame ends 5 + 30 = 35 mm down the title band.
        QCOMPARE(report.title().framesBottom(), 35.0);

        const QString pdf = m_dir.filePath(QStringLiteral("moldura.pdf"));
        QVERIFY(report.printToPdf(pdf));
        const QImage page = renderFirstPage(pdf, m_dir.path());
        QVERIFY(!page.isNull());
        // The box runs from (30, 15) to (130, 45) on the page; its lines lie inside that frame.
        for (qreal x : {40.0, 80.0, 120.0}) {
            // For the top edge, samples just above the line, on it and 1 mm below it; the three
            // bottom-edge checks mirror these from inside.
            QVERIFY(isWhite(pixelAtMm(page, x, 14.7)));
            QVERIFY(!isWhite(pixelAtMm(page, x, 15.1)));
            QVERIFY(isWhite(pixelAtMm(page, x, 16)));
            QVERIFY(isWhite(pixelAtMm(page, x, 44)));
            QVERIFY(!isWhite(pixelAtMm(page, x, 44.9)));
            QVERIFY(isWhite(pixelAtMm(page, x, 45.3)));
        }
        for (qreal y : {20.0, 30.0, 40.0}) {
            QVERIFY(isWhite(pixelAtMm(page, 29.7, y)));
            QVERIFY(!isWhite(pixelAtMm(page, 30.1, y)));
            QVERIFY(isWhite(pixelAtMm(page, 31, y)));
            QVERIFY(!isWhite(pixelAtMm(page, 129.9, y)));
            QVERIFY(isWhite(pixelAtMm(page, 130.3, y)));
        }
        // What follows starts below the box.
        const QMultiMap<QString, qreal> tops = wordTops(pdf);
        // The summary's text must start below the box's 45 mm bottom, less half a millimetre of
        // slack. Both sides of the comparison are in points.
        QVERIFY(tops.value(QStringLiteral("Depois")) > 44.5 * PointsPerMm);
        QVERIFY(tops.value(QStringLiteral("Dentro")) < 45 * PointsPerMm);
    }

    void unwritableFileIsAnError()
    {
        ReportEngine report;
        report.title().addText({0, 0, 50, 5}, QStringLiteral("Relação"));
        // The folder does not exist, so the file cannot be created, and the error must name the
        // file.
        const QString pdf = m_dir.filePath(QStringLiteral("no-such-folder/relatorio.pdf"));
        QString error;
        QVERIFY(!report.printToPdf(pdf, &error));
        QVERIFY2(error.contains(QStringLiteral("relatorio.pdf")), qPrintable(error));
    }

    void previewShowsTheSamePagesAsThePdf()
    {
        AnimalList list;
        // The preview is a plugin looked for where the program's plugins are: without it, the
        // member is told what to do, and nothing else happens.
        try {
            // With no plugin on the library path yet, preview must throw std::runtime_error;
            // returning normally fails the test.
            list.report.preview(nullptr);
            QFAIL("a preview without its plugin");
        } catch (const std::runtime_error &e) {
            QVERIFY2(QString::fromUtf8(e.what()).contains(QStringLiteral("Instale o programa de novo")), e.what());
        }
        // From here on the plugin can be found. The folder comes from a compile-time definition.
        QCoreApplication::addLibraryPath(QStringLiteral(ZAV_PRINT_PREVIEW_FOLDER));

        list.report.setOrientation(QPageLayout::Landscape);
        const QString pdf = m_dir.filePath(QStringLiteral("paisagem.pdf"));
        // In landscape, 210 mm less 20 of margins and 25 of header and footer leaves 165 mm. Page
        // 1 loses 18 more, so 147 / 5 = 29 rows, then 165 / 5 = 33. The remaining 91 rows take
        // three more pages.
        QVERIFY(list.report.printToPdf(pdf));
        // Fewer rows fit on a landscape page: 29 on the first, 33 on the others.
        QCOMPARE(pdfPageCount(pdf), 4);

        // Stays -1 if no preview widget was found, so the page count check then fails.
        int previewPages = -1;
        QPageLayout::Orientation previewOrientation = QPageLayout::Portrait;
        bool seen = false;
        // The preview is modal: look at it once it is up, then close it.
        QTimer probe;
        connect(&probe, &QTimer::timeout, this, [&] {
            // The timer fires inside the dialog's modal loop. Before the dialog is up there is no
            // modal widget, and the tick does nothing.
            auto *dialog = qobject_cast<QPrintPreviewDialog *>(QApplication::activeModalWidget());
            if (!dialog)
                return;
            seen = true;
            if (auto *view = dialog->findChild<QPrintPreviewWidget *>()) {
                previewPages = view->pageCount();
                previewOrientation = view->orientation();
            }
            // Rejecting ends the modal loop, so the preview call below returns.
            dialog->reject();
        });
        probe.start(50);
        list.report.preview(nullptr);
        probe.stop();

        QVERIFY(seen);
        QCOMPARE(previewOrientation, QPageLayout::Landscape);
        QCOMPARE(previewPages, 4);
    }

private:
    // Every PDF and rendering goes here and is removed with the test object. renderFirstPage
    // overwrites the same page.png each time.
    QTemporaryDir m_dir;
};

// QTEST_MAIN creates a QApplication here, since widgets are included, which the preview dialog
// needs.
QTEST_MAIN(TestReportEngine)
#include "tst_reportengine.moc"
