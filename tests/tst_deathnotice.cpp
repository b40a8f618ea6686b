/*
 * Runs the death or removal notice form end to end against a seeded registry database, then reads
 * back the written zqcomunicado3 row and the PDF protocol. The steps are picking a farm and an
 * animal, choosing the kind and date, signing and confirming. NoticeForm wraps the dialog with the
 * session member's farms loaded and counts print previews instead of showing them. The
 * ClientSession dialogs record every message, detail and question, and answer them from queued
 * lists, so each test queues answers and file names before the confirmation that asks for them.
 * The PDF is checked with the poppler command-line tools: text and fonts by extraction, page size
 * by pdfinfo, and the two framed boxes by scanning a rendered page for ink. Further tests cover
 * refused signatures, incomplete input, a failing update trigger, lost server answers through an
 * AnswerDropper link, keyboard paths and the main window's menu entry.
 */
#include <QtTest>

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <stdexcept>

#include "app/mainwindow.h"
#include "entries/deathnoticedialog.h"
#include "platform/dataset/clientdataset.h"
#include "platform/dataset/datagrid.h"
#include "platform/dataset/fieldeditors.h"
#include "platform/report/reportengine.h"
#include "platform/ui/farmchooser.h"
#include "platform/ui/pagecontrol.h"
#include "support/answerdropper.h"
#include "support/clientsession.h"
#include "support/registrydata.h"

using namespace zav;
using test::ClientSession;
using test::day;
using test::RegistryFixture;

namespace {

const QString kSignature = QStringLiteral("Segredo");
const QString kMemberName = QStringLiteral("BRUNO DE AZEVEDO");
const QString kMissingAnimal = QStringLiteral("o animal (duplo click na lista de animais)");
const QString kMissingKind = QStringLiteral("se o animal deve ser considerado Morto ou Afastado");
const QString kMissingDate = QStringLiteral("a data a partir da qual vale a comunicação");

// Logs the client in as member 000201 with two farms. It also gives the session that member plus a
// signature word, which the confirmation compares against the typed text.
void logIn(ClientSession &client)
{
    client.login(QStringLiteral("000201"), kMemberName, {QStringLiteral("H00001"), QStringLiteral("H00002")},
                 {QStringLiteral("HARAS SANTA MARIA"), QStringLiteral("STUD RIO CLARO")});
    client.session.setMember(Member{QStringLiteral("000201"),
                                    kMemberName,
                                    kSignature,
                                    {QStringLiteral("H00001"), QStringLiteral("H00002")},
                                    {QStringLiteral("HARAS SANTA MARIA"), QStringLiteral("STUD RIO CLARO")}});
}

// The form as the main window opens it, with the print preview counted instead of shown.
struct NoticeForm
{
    // Fills the farm chooser from the session's member, pairing farmNames with farmCodes by index,
    // so both lists must be equally long.
    explicit NoticeForm(RegistrySession &session) : form(session)
    {
        const Member &member = session.member();
        for (int i = 0; i < member.farmCodes.size(); ++i)
            form.farmChooser->addFarm(member.farmNames.at(i), member.farmCodes.at(i));
        // The preview hook only counts. Tests can then tell whether printing was chosen without a
        // print dialog opening.
        form.setPreview([this](const ReportEngine &) { ++previews; });
    }

    QStringList listedAnimals() const
    {
        // Reads the NOME field of each loaded record in row order, giving the list exactly as the
        // grid holds it.
        QStringList names;
        for (int row = 0; row < form.animals->recordCount(); ++row)
            names << form.animals->valueAt(row, form.animals->fieldIndex("NOME")).toString();
        return names;
    }

    // A double click on the animal's row, as the member does it.
    void doubleClickAnimal(const QString &name)
    {
        // Mouse events need a shown, exposed window with laid-out geometry, so the form is shown
        // on first use.
        if (!form.isVisible()) {
            form.show();
            QVERIFY(QTest::qWaitForWindowExposed(&form));
        }
        // indexOf gives -1 for a name not listed, which the next check reports along with the
        // name.
        const int row = int(listedAnimals().indexOf(name));
        // QVERIFY here returns only from this helper. On failure the calling test carries on with
        // the failure already recorded.
        QVERIFY2(row >= 0, qPrintable(name));
        const QModelIndex index = form.animalsGrid->model()->index(row, 0);
        // Scrolling first keeps the row's rectangle inside the viewport, so the clicks land on it.
        form.animalsGrid->scrollTo(index);
        // A double click reaches a widget as a press, a release and a double-click event.
        const QPoint centre = form.animalsGrid->visualRect(index).center();
        QTest::mouseClick(form.animalsGrid->viewport(), Qt::LeftButton, {}, centre);
        QTest::mouseDClick(form.animalsGrid->viewport(), Qt::LeftButton, {}, centre);
    }

    void chooseKindAndDate(int kind, const QDate &date)
    {
        // An index of -1 leaves no kind chosen and a null QDate leaves no date, which
        // incompleteNoticeIsRefused relies on.
        form.kindCombo->setCurrentIndex(kind);
        form.effectiveDateEdit->setDateOrNull(date);
    }

    // From the farm to the signature page, then the signature word and "Confirmar".
    void fileNotice(const QString &farm, const QString &animal, int kind, const QDate &date,
                    const QString &signature = kSignature)
    {
        QVERIFY(form.farmChooser->chooseValue(farm));
        doubleClickAnimal(animal);
        chooseKindAndDate(kind, date);
        // The summary button moves to the signature page. The confirm button then checks the
        // signature and files the notice.
        form.summaryButton->click();
        form.signatureEdit->setText(signature);
        form.confirmButton->click();
    }

    DeathNoticeDialog form;
    int previews = 0;
};

// ---- The protocol read back ----------------------------------------------------------------

QString toolOutput(const QString &tool, const QStringList &arguments)
{
    // Runs an external tool and returns its standard output, waiting up to a minute. A timeout or
    // nonzero exit is only logged, so callers get whatever output there was, often empty, and fail
    // on their own checks.
    QProcess process;
    process.start(tool, arguments);
    if (!process.waitForFinished(60000) || process.exitCode() != 0)
        qWarning() << tool << arguments << "failed:" << process.readAllStandardError();
    return QString::fromUtf8(process.readAllStandardOutput());
}

constexpr qreal PixelsPerMm = 4;

QImage renderFirstPage(const QString &pdf, const QString &directory)
{
    const QString prefix = directory + QStringLiteral("/page");
    // Renders only page 1 to a single PNG. -singlefile drops the page-number suffix, so the file
    // is exactly prefix.png.
    toolOutput(QStringLiteral("pdftoppm"),
               {"-png", "-r", QString::number(PixelsPerMm * 25.4), "-f", "1", "-l", "1", "-singlefile", pdf, prefix});
    return QImage(prefix + QStringLiteral(".png"));
}

bool inkAt(const QImage &page, qreal xMm, int y)
{
    // A pixel counts as ink when its lightness is below 200 of 255, so pale antialiasing does not
    // count.
    return page.pixelColor(int(xMm * PixelsPerMm), y).lightness() < 200;
}

// The framed boxes on a page, as their top and bottom edges in millimetres: a box is a pair of
// rules that run from margin to margin with unbroken sides between them.
QList<QPair<qreal, qreal>> framedBoxes(const QImage &page, qreal left, qreal right)
{
    QList<QPair<int, int>> rules; // first and last pixel row of each rule
    for (int y = 0; y < page.height(); ++y) {
        bool across = true;
        // A pixel row is a rule only if every sample is inked. Samples run 5 mm apart, starting 1
        // mm inside the left margin. From 7.35 to 202.65 mm that is 40 samples.
        for (qreal x = left + 1; x < right - 1 && across; x += 5)
            across = inkAt(page, x, y);
        if (!across)
            continue;
        // Inked rows that touch the previous rule extend it, so a line several pixels thick counts
        // once.
        if (!rules.isEmpty() && rules.last().second >= y - 1)
            rules.last().second = y;
        else
            rules.append({y, y});
    }
    QList<QPair<qreal, qreal>> boxes;
    // Rules pair up in order, first with second and third with fourth. An odd last rule is left
    // unpaired.
    for (int i = 0; i + 1 < rules.size(); i += 2) {
        bool sides = true;
        // Both side columns, 0.1 mm inside the margins, must be inked on every row from the top
        // rule down to the bottom one.
        for (int y = rules[i].first; y <= rules[i + 1].second && sides; ++y)
            sides = inkAt(page, left + 0.1, y) && inkAt(page, right - 0.1, y);
        if (sides)
            boxes.append({rules[i].first / PixelsPerMm, rules[i + 1].second / PixelsPerMm});
    }
    return boxes;
}

struct Word
{
    QString text;
    qreal topMm;
};

QList<Word> pageWords(const QString &pdf)
{
    // pdftotext -bbox prints an HTML page with one word element per word, carrying its box in
    // points.
    const QString html = toolOutput(QStringLiteral("pdftotext"), {"-bbox", "-f", "1", "-l", "1", pdf, "-"});
    static const QRegularExpression word(
        QStringLiteral("<word xMin=\"[\\d.]+\" yMin=\"([\\d.]+)\" xMax=\"[\\d.]+\" yMax=\"[\\d.]+\">([^<]*)</word>"));
    QList<Word> words;
    for (const QRegularExpressionMatch &match : word.globalMatch(html))
        words.append({match.captured(2), match.captured(1).toDouble() * 25.4 / 72});
    return words;
}

// Gives the top of the first word that matches exactly, or -1 when none does. inside() then
// rejects -1 because no box starts below 0.
qreal topOf(const QList<Word> &words, const QString &text)
{
    for (const Word &w : words)
        if (w.text == text)
            return w.topMm;
    return -1;
}

bool inside(qreal top, const QPair<qreal, qreal> &box)
{
    // Strict bounds: a word whose top sits exactly on a rule counts as outside.
    return top > box.first && top < box.second;
}

} // namespace

class TstDeathNotice : public QObject
{
    Q_OBJECT
private slots:
    void noticeIsWrittenAtOnceWithItsProtocol();
    void signatureMustMatchExactly_data();
    void signatureMustMatchExactly();
    void incompleteNoticeIsRefused_data();
    void incompleteNoticeIsRefused();
    void eachConfirmationCompletesTheRowItInserted();
    void failedCompletionLeavesNoHalfRow();
    void protocolFileNamesAndDeclinedQuestions();
    void anAnimalThatLeftTheFarmIsRefusedPlainly();
    void aNoticeWhoseAnswerIsLostIsLookedForBeforeAnother();
    void keyboardReachesEveryStep();
    void menuEntryFillsTheFarmsAndDoesNotRecount();
};

void TstDeathNotice::noticeIsWrittenAtOnceWithItsProtocol()
{
    RegistryFixture registry;
    ZAV_REQUIRE_REGISTRY(registry);
    test::seedEntryRegistry(registry);
    // This added animal must stay out of the living list checked below.
    test::addAnimal(registry, "1.000006", "BRISA AFASTADA", "FEMEA", "H00001", QVariant(), QVariant(), day(2012, 3, 3));
    ClientSession client(registry);
    logIn(client);
    NoticeForm notice(client.session);
    DeathNoticeDialog &form = notice.form;
    QCOMPARE(form.windowTitle(), QStringLiteral("Comunicação"));
    QCOMPARE(form.pages->activePage(), form.animalPage);

    // The farm's animals that are neither dead nor removed, by name.
    QVERIFY(form.farmChooser->chooseValue("H00001"));
    const QStringList living{"AURORA", "ESTRELA DALVA", "ESTRELA JOVEM", "POTRO NOVO"};
    QCOMPARE(notice.listedAnimals(), living);

    notice.doubleClickAnimal("AURORA");
    QCOMPARE(form.pages->activePage(), form.kindAndDatePage);
    QCOMPARE(form.animalNameLabel->text(), QStringLiteral("AURORA"));
    QCOMPARE(form.kindCombo->count(), 2);
    QCOMPARE(form.kindCombo->itemText(0), QStringLiteral("Morto"));
    QCOMPARE(form.kindCombo->itemText(1), QStringLiteral("Afastado das atividades do Turf"));

    notice.chooseKindAndDate(1, QDate(2013, 2, 10));
    form.summaryButton->click();
    QCOMPARE(form.pages->activePage(), form.signaturePage);
    QCOMPARE(
        form.summaryLabel->text(),
        QStringLiteral("A partir de: 10/02/2013, o animal AURORA será considerado Afastado das atividades do Turf."));
    QCOMPARE(form.signatureEdit->echoMode(), QLineEdit::Password);

    QTemporaryDir dir;
    // Two yes answers: save the PDF under the queued file name, then print, which the counting
    // preview records.
    client.dialogs.answers = {true, true};
    client.dialogs.files = {dir.filePath("protocolo")};
    form.signatureEdit->setText(kSignature);
    form.confirmButton->click();
    QVERIFY2(client.dialogs.messages.isEmpty(), qPrintable(client.dialogs.messages.join('|')));

    // One final row, complete, free of charge.
    const auto rows = registry.rows("select * from zqcomunicado3");
    QCOMPARE(rows.size(), 1);
    const QVariantMap &r = rows.first();
    // AURORA is registration 1.000002 in the seeded registry.
    QCOMPARE(r["inscr_ani"].toString(), QStringLiteral("1.000002"));
    QCOMPARE(r["data"].toDateTime(), day(2013, 2, 10));
    QCOMPARE(r["dt_lanc"].toDateTime().date(), QDate(2013, 2, 15));
    // ISO strings cut to 19 characters compare to the whole second, dropping fractions and zone.
    QCOMPARE(r["dt_lanc"].toDateTime().toString(Qt::ISODate).left(19),
             form.filedAt.toString(Qt::ISODate).left(19)); // the server's clock at the confirmation
    QCOMPARE(r["cod_usu"].toString(), QStringLiteral("000201"));
    QCOMPARE(r["nom_usu"].toString(), kMemberName);
    QCOMPARE(r["cod_haras"].toString(), QStringLiteral("H00001"));
    QCOMPARE(r["comu"].toString(), QStringLiteral("afastado"));
    QVERIFY(r["base_dbf"].isNull());
    QVERIFY(!r["valor"].isNull());
    QCOMPARE(r["valor"].toDouble(), 0.0);
    // The five-character senha uses capitals and the digits 1 to 9, never 0.
    QVERIFY(QRegularExpression("^[A-Z1-9]{5}$").match(r["senha"].toString()).hasMatch());
    for (const char *flag : {"novo", "antigo", "push"})
        QCOMPARE(r[flag].toString(), QStringLiteral("N"));

    // Its protocol number.
    const QString number = QStringLiteral("WE.20130215.00000.%1.001%2")
                               .arg(r["incremento"].toInt(), 6, 10, QLatin1Char('0'))
                               .arg(r["senha"].toString());
    QCOMPARE(form.protocolNumber, number);
    QVERIFY(QRegularExpression("^WE\\.20130215\\.00000\\.\\d{6}\\.001[A-Z1-9]{5}$").match(number).hasMatch());

    // The questions, the file and the preview.
    QCOMPARE(client.dialogs.questions,
             (QStringList{"Deseja Salvar o protocolo em PDF", "Deseja Imprimir o protocolo em sua impressora"}));
    QCOMPARE(client.dialogs.questionCaptions, (QStringList{"Aviso", "Aviso"}));
    QCOMPARE(notice.previews, 1);
    const QString pdf = dir.filePath("protocolo.pdf");
    QVERIFY(QFile::exists(pdf));

    // Back on the first page; the list is not reloaded and the answers stay.
    QCOMPARE(form.pages->activePage(), form.animalPage);
    QCOMPARE(notice.listedAnimals(), living);
    QCOMPARE(form.kindCombo->currentIndex(), 1);
    QCOMPARE(form.effectiveDateEdit->dateOrNull(), QDate(2013, 2, 10));
    QCOMPARE(form.signatureEdit->text(), kSignature);
    // The animal is still listed until the registry marks it; a farm chosen again reloads.
    registry.exec("update zqanimal set dt_morte='2013-01-01' where inscr_ani='1.000001'");
    QVERIFY(form.farmChooser->chooseValue("H00001"));
    QCOMPARE(notice.listedAnimals(), (QStringList{"AURORA", "ESTRELA JOVEM", "POTRO NOVO"}));

    // The PDF: A4 portrait, Arial Narrow (its metric twin) throughout, the values in place.
    QVERIFY(toolOutput("pdfinfo", {pdf}).contains(QRegularExpression("Page size:\\s+595(\\.\\d+)? x 842")));
    // mid(2) skips pdffonts' header line and its dashed rule, leaving one line per font.
    const QStringList fonts = toolOutput("pdffonts", {pdf}).split('\n', Qt::SkipEmptyParts).mid(2);
    QVERIFY(!fonts.isEmpty());
    for (const QString &font : fonts)
        QVERIFY2(font.contains("LiberationSansNarrow"), qPrintable(font));
    const QString text = toolOutput("pdftotext", {"-layout", pdf, "-"});
    const QStringList lines = text.split('\n');
    // Finds the first line whose whitespace-collapsed form starts with the caption, and returns it
    // collapsed, or empty when none does.
    auto lineWith = [&lines](const QString &start) {
        for (const QString &line : lines)
            if (line.simplified().startsWith(start))
                return line.simplified();
        return QString();
    };
    QCOMPARE(lineWith("Comunicação de Morte/Afastamento"), QStringLiteral("Comunicação de Morte/Afastamento"));
    QCOMPARE(lineWith("Protocolo"), "Protocolo " + number);
    QCOMPARE(lineWith("Data Protocolo"), QStringLiteral("Data Protocolo 15/02/2013"));
    QCOMPARE(lineWith("Valor Emolumento"), QStringLiteral("Valor Emolumento 0,00"));
    QCOMPARE(lineWith("Assinado por:"), "Assinado por: " + kMemberName);
    QCOMPARE(lineWith("Comunicação de:"), QStringLiteral("Comunicação de: Afastado das atividades do Turf"));
    QCOMPARE(lineWith("do animal:"), QStringLiteral("do animal: AURORA"));
    QCOMPARE(lineWith("a partir de:"), QStringLiteral("a partir de: '10/02/2013'"));

    // Two framed boxes between the margins: the protocol's lines in the first, the notice's
    // in the second.
    const QImage page = renderFirstPage(pdf, dir.path());
    QVERIFY(!page.isNull());
    // Margins of 6.35 mm, a quarter inch, on A4's 210 mm width.
    const auto boxes = framedBoxes(page, 6.35, 210 - 6.35);
    QCOMPARE(boxes.size(), 2);
    const QList<Word> words = pageWords(pdf);
    for (const char *word : {"Protocolo", "Emolumento", "Assinado"})
        QVERIFY2(inside(topOf(words, word), boxes[0]), word);
    for (const char *word : {"de:", "animal:", "partir"})
        QVERIFY2(inside(topOf(words, word), boxes[1]), word);
    // The title must sit above the first box's top rule.
    QVERIFY(topOf(words, "Morte/Afastamento") < boxes[0].first);
}

void TstDeathNotice::signatureMustMatchExactly_data()
{
    QTest::addColumn<QString>("typed");
    // Letter case, surrounding blanks and empty text are all refused, so the compare neither trims
    // nor folds case.
    QTest::newRow("another letter case") << "segredo";
    QTest::newRow("capitals") << "SEGREDO";
    QTest::newRow("trailing blank") << "Segredo ";
    QTest::newRow("leading blank") << " Segredo";
    QTest::newRow("empty") << "";
}

void TstDeathNotice::signatureMustMatchExactly()
{
    QFETCH(QString, typed);
    RegistryFixture registry;
    ZAV_REQUIRE_REGISTRY(registry);
    test::seedEntryRegistry(registry);
    ClientSession client(registry);
    logIn(client);
    NoticeForm notice(client.session);
    notice.fileNotice("H00001", "AURORA", 0, QDate(2013, 2, 1), typed);
    // A refused signature shows one message, asks no question, stays on the signature page and
    // writes nothing.
    QCOMPARE(client.dialogs.messages, QStringList{"Assinatura Não Confere"});
    QVERIFY(client.dialogs.questions.isEmpty());
    QCOMPARE(notice.form.pages->activePage(), notice.form.signaturePage);
    QCOMPARE(registry.count("select * from zqcomunicado3"), 0);

    // Typed again, right.
    client.dialogs.answers = {false, false};
    notice.form.signatureEdit->setText(kSignature);
    notice.form.confirmButton->click();
    // Kind 0 is stored as morto, and the row must be completed with its dt_lanc.
    QCOMPARE(registry.count("select * from zqcomunicado3 where comu='morto' and dt_lanc is not null"), 1);
    QCOMPARE(notice.form.pages->activePage(), notice.form.animalPage);
}

void TstDeathNotice::incompleteNoticeIsRefused_data()
{
    QTest::addColumn<bool>("animal");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QDate>("date");
    QTest::addColumn<QString>("message");
    const QDate date(2013, 1, 20);
    // Missing parts are named in the order animal, kind, date: commas between them and e before
    // the last.
    QTest::newRow("no animal") << false << 0 << date << "Falta informar " + kMissingAnimal + ".";
    // Kind -1 leaves the combo with no current item.
    QTest::newRow("no kind") << true << -1 << date << "Falta informar " + kMissingKind + ".";
    QTest::newRow("no date") << true << 1 << QDate() << "Falta informar " + kMissingDate + ".";
    QTest::newRow("nothing") << false << -1 << QDate()
                             << "Falta informar " + kMissingAnimal + ", " + kMissingKind + " e " + kMissingDate + ".";
}

void TstDeathNotice::incompleteNoticeIsRefused()
{
    QFETCH(bool, animal);
    QFETCH(int, kind);
    QFETCH(QDate, date);
    QFETCH(QString, message);
    RegistryFixture registry;
    ZAV_REQUIRE_REGISTRY(registry);
    test::seedEntryRegistry(registry);
    ClientSession client(registry);
    logIn(client);
    NoticeForm notice(client.session);
    DeathNoticeDialog &form = notice.form;
    if (animal) {
        QVERIFY(form.farmChooser->chooseValue("H00001"));
        notice.doubleClickAnimal("ESTRELA DALVA");
    } else {
        // A farm with no living animal: a double click in its empty list chooses nothing.
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        QVERIFY(form.farmChooser->chooseValue("H00002"));
        QVERIFY(form.animals->isEmpty());
        // A double click on the empty viewport must leave the form on the animal page.
        QTest::mouseDClick(form.animalsGrid->viewport(), Qt::LeftButton);
        QCOMPARE(form.pages->activePage(), form.animalPage);
    }
    notice.chooseKindAndDate(kind, date);

    // The summary is not shown for an incomplete notice…
    form.summaryButton->click();
    QCOMPARE(client.dialogs.messages, QStringList{message});
    QVERIFY(form.pages->activePage() != form.signaturePage);

    // …and a confirmation of one writes nothing, even with the right signature.
    form.signatureEdit->setText(kSignature);
    // Called directly, outside the page flow, so it is the confirmation itself that must refuse an
    // incomplete notice.
    form.confirmNotice();
    // The same message a second time, now from the confirmation.
    QCOMPARE(client.dialogs.messages, (QStringList{message, message}));
    QVERIFY(client.dialogs.questions.isEmpty());
    QCOMPARE(registry.count("select * from zqcomunicado3"), 0);
}

void TstDeathNotice::eachConfirmationCompletesTheRowItInserted()
{
    RegistryFixture registry;
    ZAV_REQUIRE_REGISTRY(registry);
    test::seedEntryRegistry(registry);
    // Earlier notices of the same animal and date: a complete one, and one that holds only
    // the animal and the date.
    registry.insert("zqcomunicado3", {{"inscr_ani", "1.000001"},
                                      {"data", day(2013, 1, 5)},
                                      {"dt_lanc", day(2013, 1, 6)},
                                      {"cod_usu", "000777"},
                                      {"comu", "afastado"},
                                      {"valor", 0.0},
                                      {"senha", "OLD11"}});
    // This row holds only the animal and the date. It must stay untouched rather than be completed
    // by the new notice.
    registry.insert("zqcomunicado3", {{"inscr_ani", "1.000001"}, {"data", day(2013, 1, 5)}});
    ClientSession client(registry);
    logIn(client);
    NoticeForm notice(client.session);
    // Four declines: two questions for each of the two confirmations.
    client.dialogs.answers = {false, false, false, false};
    notice.fileNotice("H00001", "ESTRELA DALVA", 0, QDate(2013, 1, 5));
    const QString first = notice.form.protocolNumber;
    notice.form.summaryButton->click(); // the same animal, kind and date again
    notice.form.confirmButton->click();
    const QString second = notice.form.protocolNumber;
    QVERIFY2(client.dialogs.messages.isEmpty(), qPrintable(client.dialogs.messages.join('|')));

    // Ordered by incremento, the two seeded rows come first and the two new ones after.
    const auto rows = registry.rows("select * from zqcomunicado3 order by incremento");
    QCOMPARE(rows.size(), 4);
    // The earlier rows are left as they were.
    QCOMPARE(rows[0]["cod_usu"].toString(), QStringLiteral("000777"));
    QCOMPARE(rows[0]["senha"].toString(), QStringLiteral("OLD11"));
    QVERIFY(rows[1]["dt_lanc"].isNull() && rows[1]["cod_usu"].isNull());
    // Each confirmation completed its own row, and its protocol names that row.
    for (int i : {2, 3}) {
        QCOMPARE(rows[i]["cod_usu"].toString(), QStringLiteral("000201"));
        QCOMPARE(rows[i]["comu"].toString(), QStringLiteral("morto"));
        QVERIFY(!rows[i]["dt_lanc"].isNull());
    }
    auto numbered = [](const QVariantMap &row) {
        return QStringLiteral(".%1.001%2")
            .arg(row["incremento"].toInt(), 6, 10, QLatin1Char('0'))
            .arg(row["senha"].toString());
    };
    // Each protocol's tail must name its own row's incremento and senha, so the second
    // confirmation wrote a row of its own.
    QVERIFY2(first.endsWith(numbered(rows[2])), qPrintable(first));
    QVERIFY2(second.endsWith(numbered(rows[3])), qPrintable(second));
}

void TstDeathNotice::failedCompletionLeavesNoHalfRow()
{
    RegistryFixture registry;
    ZAV_REQUIRE_REGISTRY(registry);
    test::seedEntryRegistry(registry);
    // The registry refuses to complete a notice.
    if (RegistryFixture::backendName() == QLatin1String("postgres")) {
        registry.exec("CREATE FUNCTION recusa_conclusao() RETURNS trigger LANGUAGE plpgsql AS "
                      "$$ BEGIN RAISE EXCEPTION 'conclusao recusada'; END $$");
        registry.exec("CREATE TRIGGER recusa_conclusao BEFORE UPDATE ON zqcomunicado3 FOR EACH ROW "
                      "EXECUTE FUNCTION recusa_conclusao()");
    } else {
        registry.exec("CREATE TRIGGER recusa_conclusao BEFORE UPDATE ON zqcomunicado3 "
                      "BEGIN SELECT RAISE(ABORT, 'conclusao recusada'); END");
    }
    ClientSession client(registry);
    logIn(client);
    NoticeForm notice(client.session);
    notice.fileNotice("H00001", "AURORA", 0, QDate(2013, 2, 1));
    QCOMPARE(client.dialogs.messages.size(), 1);
    QVERIFY2(client.dialogs.messages[0].startsWith("Não foi possível gravar a comunicação"),
             qPrintable(client.dialogs.messages[0]));
    // details holds the server's error text. value(0) gives an empty string when there is none, so
    // the check fails instead of indexing past the end.
    QVERIFY2(client.dialogs.details.value(0).contains("conclusao recusada"),
             qPrintable(client.dialogs.details.value(0)));
    // No row at all: the insert made before the failing update was undone with it.
    QCOMPARE(registry.count("select * from zqcomunicado3"), 0);
    QCOMPARE(notice.form.pages->activePage(), notice.form.signaturePage);
    QVERIFY(client.dialogs.questions.isEmpty());

    // The connection is left with no transaction open, and the next try goes through.
    registry.exec("DROP TRIGGER recusa_conclusao" +
                  QString(RegistryFixture::backendName() == QLatin1String("postgres") ? " ON zqcomunicado3" : ""));
    client.dialogs.answers = {false, false};
    // Confirming again from the same page must succeed, which needs the failed attempt to have
    // left no transaction open.
    notice.form.confirmButton->click();
    QCOMPARE(registry.count("select * from zqcomunicado3 where dt_lanc is not null and cod_usu='000201'"), 1);
    QCOMPARE(registry.count("select * from zqcomunicado3"), 1);
}

void TstDeathNotice::protocolFileNamesAndDeclinedQuestions()
{
    RegistryFixture registry;
    ZAV_REQUIRE_REGISTRY(registry);
    test::seedEntryRegistry(registry);
    ClientSession client(registry);
    logIn(client);
    NoticeForm notice(client.session);
    QTemporaryDir dir;
    struct Case
    {
        QList<bool> answers;
        QString chosen;  // empty: the save dialog is cancelled
        QString written; // the file expected; empty: none
        int previews;
    };
    // Expected names: a bare name gains .pdf, a lowercase .pdf or another extension is kept, and
    // an uppercase .PDF gains a further .pdf.
    const QList<Case> cases{
        {{true, false}, "sem_extensao", "sem_extensao.pdf", 0},
        {{true, false}, "com.pdf", "com.pdf", 0},
        {{true, false}, "no.meio.pdf.txt", "no.meio.pdf.txt", 0},
        {{true, false}, "MAIUSCULA.PDF", "MAIUSCULA.PDF.pdf", 0},
        {{true, true}, "", "", 1},
        {{false, true}, "", "", 1},
        {{false, false}, "", "", 0},
    };
    // One notice is filed first. Each case then confirms again from the summary, completing a new
    // row each time.
    client.dialogs.answers = {false, false};
    notice.fileNotice("H00001", "AURORA", 0, QDate(2013, 2, 1));
    QCOMPARE(registry.count("select * from zqcomunicado3"), 1);
    for (const Case &c : cases) {
        // Listing the directory before and after isolates what this case wrote.
        const QStringList before = QDir(dir.path()).entryList(QDir::Files);
        client.dialogs.answers = c.answers;
        client.dialogs.files = c.chosen.isEmpty() ? QStringList{} : QStringList{dir.filePath(c.chosen)};
        client.dialogs.questions.clear();
        notice.previews = 0;
        notice.form.summaryButton->click();
        notice.form.confirmButton->click();
        const QStringList after = QDir(dir.path()).entryList(QDir::Files);
        QCOMPARE(after.size() - before.size(), c.written.isEmpty() ? 0 : 1);
        if (!c.written.isEmpty())
            QVERIFY2(after.contains(c.written), qPrintable(after.join('|')));
        QCOMPARE(notice.previews, c.previews);
        // Both questions are asked every time, even when the save is declined or cancelled.
        QCOMPARE(client.dialogs.questions.size(), 2);
        QVERIFY(client.dialogs.messages.isEmpty());
    }
    // One row per case plus the first filing: 1 + 7 = 8.
    QCOMPARE(registry.count("select * from zqcomunicado3 where dt_lanc is not null"), 1 + int(cases.size()));

    // A file that cannot be written: the member is told the notice's number, may still
    // print, and the form moves on (a second confirmation would file the notice twice).
    client.dialogs.answers = {true, true};
    // A path under directories that do not exist, so the PDF cannot be created there.
    client.dialogs.files = {dir.filePath("nao/existe/protocolo")};
    notice.previews = 0;
    notice.form.summaryButton->click();
    notice.form.confirmButton->click();
    QCOMPARE(client.dialogs.messages.size(), 1);
    QVERIFY2(client.dialogs.messages[0].contains(notice.form.protocolNumber), qPrintable(client.dialogs.messages[0]));
    // The detail names the file with .pdf already added.
    QVERIFY2(client.dialogs.details.value(0).contains("protocolo.pdf"), qPrintable(client.dialogs.details.value(0)));
    QCOMPARE(notice.previews, 1);
    QCOMPARE(registry.count("select * from zqcomunicado3 where dt_lanc is not null"), 2 + int(cases.size()));
    QCOMPARE(notice.form.pages->activePage(), notice.form.animalPage);
}

void TstDeathNotice::anAnimalThatLeftTheFarmIsRefusedPlainly()
{
    RegistryFixture registry;
    ZAV_REQUIRE_REGISTRY(registry);
    test::seedEntryRegistry(registry);
    ClientSession client(registry);
    logIn(client);
    NoticeForm notice(client.session);
    DeathNoticeDialog &form = notice.form;
    QVERIFY(form.farmChooser->chooseValue("H00001"));
    notice.doubleClickAnimal("AURORA");
    notice.chooseKindAndDate(0, QDate(2013, 2, 10));
    form.summaryButton->click();
    QCOMPARE(form.pages->activePage(), form.signaturePage);

    // Sold to a farm of someone else while the member was signing.
    registry.exec("update zqanimal set inscr_pro='H00009' where nome='AURORA'");
    form.signatureEdit->setText(kSignature);
    form.confirmButton->click();
    QCOMPARE(client.dialogs.messages,
             QStringList{"O animal AURORA não pertence mais a este haras, e a comunicação não foi gravada. Se ele "
                         "passou a outro haras seu, escolha esse haras e comunique por ele; a lista de animais foi "
                         "atualizada."});
    QCOMPARE(registry.count("select * from zqcomunicado3"), 0);
    QCOMPARE(notice.previews, 0);
    QCOMPARE(form.pages->activePage(), form.animalPage);
    // The form reloaded the farm's list, and AURORA is no longer in it.
    QVERIFY(!notice.listedAnimals().contains("AURORA"));
}

void TstDeathNotice::aNoticeWhoseAnswerIsLostIsLookedForBeforeAnother()
{
    RegistryFixture registry;
    ZAV_REQUIRE_REGISTRY(registry);
    test::seedEntryRegistry(registry);
    // The link sits between the client and the database port. It can drop the server's reply to a
    // chosen statement and refuse connections.
    test::AnswerDropper link(registry.port());
    ClientSession client(registry);
    // Reconnecting through the link before login makes every later query pass through it.
    QVERIFY(client.reconnectThrough(link.port()));
    logIn(client);
    NoticeForm notice(client.session);
    DeathNoticeDialog &form = notice.form;
    QVERIFY(form.farmChooser->chooseValue("H00001"));
    notice.doubleClickAnimal("AURORA");
    notice.chooseKindAndDate(0, QDate(2013, 2, 10));
    form.summaryButton->click();
    form.signatureEdit->setText(kSignature);

    // Lost before the commit: the server rolled the notice back, and the member is told so.
    link.dropAnswerTo("execute");
    form.confirmButton->click();
    QVERIFY(link.dropped());
    QCOMPARE(client.dialogs.messages, QStringList{"A conexão com o servidor do registro caiu e a comunicação não foi "
                                                  "gravada. Confirme de novo."});
    QCOMPARE(registry.count("select * from zqcomunicado3 where inscr_ani='1.000002'"), 0);
    QCOMPARE(form.pages->activePage(), form.signaturePage);

    // Lost after the commit, with the server out of reach: nobody knows yet.
    client.dialogs.messages.clear();
    // The commit lands on the server but its reply is lost, and the link refuses reconnection, so
    // the client cannot look.
    link.dropAnswerTo("commit");
    link.setReachable(false);
    form.confirmButton->click();
    // The row exists on the server even though the client could not confirm it.
    QCOMPARE(registry.count("select * from zqcomunicado3 where inscr_ani='1.000002'"), 1);
    QCOMPARE(client.dialogs.messages.size(), 1);
    QVERIFY2(client.dialogs.messages.first().contains("ainda não se sabe se ela foi gravada"),
             qPrintable(client.dialogs.messages.first()));
    QCOMPARE(form.pages->activePage(), form.signaturePage);
    QVERIFY(client.dialogs.questions.isEmpty());

    // Confirmed again once the server is back: the notice on record is found, its protocol
    // offered, and no second one written.
    client.dialogs.messages.clear();
    link.setReachable(true);
    client.dialogs.answers = {false, false};
    // This confirmation must look for the committed row before inserting, so the count stays at 1.
    form.confirmButton->click();
    QCOMPARE(registry.count("select * from zqcomunicado3 where inscr_ani='1.000002'"), 1);
    const auto recorded = registry.rows("select * from zqcomunicado3 where inscr_ani='1.000002'").first();
    // The expected protocol is rebuilt from the recorded row, whose dt_lanc comes from the earlier
    // commit.
    QCOMPARE(form.protocolNumber, QStringLiteral("WE.%1.00000.%2.001%3")
                                      .arg(recorded["dt_lanc"].toDateTime().toString("yyyyMMdd"))
                                      .arg(recorded["incremento"].toInt(), 6, 10, QLatin1Char('0'))
                                      .arg(recorded["senha"].toString()));
    QCOMPARE(client.dialogs.messages,
             QStringList{"A comunicação de AURORA foi gravada com o protocolo " + form.protocolNumber +
                         ", embora a resposta do servidor tenha se perdido na conexão."});
    QCOMPARE(client.dialogs.questions,
             (QStringList{"Deseja Salvar o protocolo em PDF", "Deseja Imprimir o protocolo em sua impressora"}));
    QCOMPARE(form.pages->activePage(), form.animalPage);
}

void TstDeathNotice::keyboardReachesEveryStep()
{
    RegistryFixture registry;
    ZAV_REQUIRE_REGISTRY(registry);
    test::seedEntryRegistry(registry);
    ClientSession client(registry);
    logIn(client);
    NoticeForm notice(client.session);
    DeathNoticeDialog &form = notice.form;

    // Every input is named by its caption.
    QSet<QWidget *> named;
    // Collects every widget named as a label's buddy, which makes that label its caption and
    // mnemonic target.
    for (QLabel *label : form.findChildren<QLabel *>())
        if (label->buddy())
            named << label->buddy();
    for (QWidget *input : std::initializer_list<QWidget *>{form.farmChooser, form.animalsGrid, form.kindCombo,
                                                           form.effectiveDateEdit, form.signatureEdit})
        QVERIFY2(named.contains(input), qPrintable(input->objectName()));

    form.show();
    // Waiting for an active window rather than an exposed one, since key events go to the focus
    // widget of the active window.
    QVERIFY(QTest::qWaitForWindowActive(&form));
    QVERIFY(form.farmChooser->chooseValue("H00001"));
    // Enter on an animal takes it, and nothing else.
    form.animalsGrid->setFocus();
    // Row 1 is ESTRELA DALVA in the living list.
    form.animalsGrid->setCurrentIndex(form.animalsGrid->model()->index(1, 0));
    QTest::keyClick(form.animalsGrid, Qt::Key_Return);
    QCOMPARE(form.pages->activePage(), form.kindAndDatePage);
    QCOMPARE(form.animalNameLabel->text(), QStringLiteral("ESTRELA DALVA"));
    QVERIFY2(client.dialogs.messages.isEmpty(), qPrintable(client.dialogs.messages.join('|')));
    // Taking the animal moves focus to the kind combo on the new page.
    QCOMPARE(QApplication::focusWidget(), form.kindCombo);

    notice.chooseKindAndDate(0, QDate(2013, 2, 2));
    // Enter on the kind and date page confirms it.
    QTest::keyClick(form.effectiveDateEdit, Qt::Key_Return);
    QCOMPARE(form.pages->activePage(), form.signaturePage);
    QCOMPARE(QApplication::focusWidget(), form.signatureEdit);

    // Enter in the signature confirms once.
    client.dialogs.answers = {false, false};
    QTest::keyClicks(form.signatureEdit, kSignature);
    // One Return files exactly one row, and the form stays open for the next notice.
    QTest::keyClick(form.signatureEdit, Qt::Key_Return);
    QCOMPARE(registry.count("select * from zqcomunicado3"), 1);
    QCOMPARE(form.pages->activePage(), form.animalPage);
    QVERIFY(form.isVisible());

    // Back from the signature page with "Cancelar" (the kind and date confirmed with the mouse
    // this time): Enter on the kind and date page still confirms that page, and only it.
    form.animalsGrid->setFocus();
    // Return on the grid's current row takes ESTRELA DALVA again.
    QTest::keyClick(form.animalsGrid, Qt::Key_Return);
    QTest::mouseClick(form.summaryButton, Qt::LeftButton);
    QCOMPARE(form.pages->activePage(), form.signaturePage);
    // Cancelar leads back to the animal page.
    QTest::mouseClick(form.cancelButton, Qt::LeftButton);
    QCOMPARE(form.pages->activePage(), form.animalPage);
    form.animalsGrid->setFocus();
    QTest::keyClick(form.animalsGrid, Qt::Key_Return);
    QCOMPARE(form.pages->activePage(), form.kindAndDatePage);
    // After the Cancelar round trip, Return must only reach the signature page, not file a second
    // notice, so the count stays at 1.
    QTest::keyClick(form.effectiveDateEdit, Qt::Key_Return);
    QCOMPARE(form.pages->activePage(), form.signaturePage);
    QVERIFY2(client.dialogs.messages.isEmpty(), qPrintable(client.dialogs.messages.join('|')));
    QCOMPARE(registry.count("select * from zqcomunicado3"), 1);
}

void TstDeathNotice::menuEntryFillsTheFarmsAndDoesNotRecount()
{
    RegistryFixture registry;
    ZAV_REQUIRE_REGISTRY(registry);
    test::seedEntryRegistry(registry);
    ClientSession client(registry);
    logIn(client);
    MainWindow window(client.session);
    auto *action = window.findChild<QAction *>("deathNoticeAction");
    QVERIFY(action);
    // remove('&') drops the mnemonic marker before the caption is compared.
    QCOMPARE(action->text().remove('&'), QStringLiteral("Comunicações (Morte/Afastamento)"));

    // A pending entry appears while the form is open: the panel is not recounted for it.
    window.countPendingEntries();
    // With nothing pending, counting leaves the panel hidden.
    QVERIFY(window.pendingPanel->isHidden());
    bool filled = false;
    // trigger() returns only after the form closes. A zero-delay timer queued before it therefore
    // runs while the form is open: it checks the form, adds a pending entry and closes the form.
    QTimer::singleShot(0, [&] {
        auto *form = window.findChild<DeathNoticeDialog *>();
        // Both farms are loaded, none is chosen yet, and item 1's text is the second farm's name.
        filled = form && form->farmChooser->farmCount() == 2 && form->farmChooser->value().isEmpty() &&
                 form->farmChooser->itemText(1) == QStringLiteral("STUD RIO CLARO");
        // A lan_cob_temp row for this member's farm is the pending entry a recount would find.
        registry.insert("lan_cob_temp", {{"incremento", 1}, {"haras_lanc", "H00001"}, {"cod_usu", "000201"}});
        if (form)
            form->close();
    });
    action->trigger();
    QVERIFY(filled);
    // The closed form no longer exists as a child of the window once trigger returns.
    QVERIFY(!window.findChild<DeathNoticeDialog *>());
    // The panel is still hidden, so closing the form did not recount.
    QVERIFY(window.pendingPanel->isHidden());

    // Refused while an update is pending.
    window.updateButton->setVisible(true);
    action->trigger();
    QCOMPARE(client.dialogs.messages, QStringList{"Primeiro Atualize o Sistema"});
    QVERIFY(!window.findChild<DeathNoticeDialog *>());
}

QTEST_MAIN(TstDeathNotice)
#include "tst_deathnotice.moc"
