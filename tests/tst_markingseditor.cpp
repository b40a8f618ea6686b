/*
 * Tests the markings editor widget and the markings page that hosts it by sending mouse events and
 * then reading pixels back from the edited picture. The drag and hover helpers take picture pixels
 * and map them through viewportPosition, so the same coordinates still work after the view is
 * zoomed or scrolled. The Editor fixture starts from a white 550 x 350 picture with red pens that
 * fill transparently. The Page fixture gives the page a session with scripted dialogs and a
 * temporary working folder: the scripted inputs and files lists answer the page's questions, and
 * the messages list collects what it reports.
 */
#include <QtTest>

#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QToolButton>

#include "entries/markingspage.h"
#include "platform/imaging/jpegcodec.h"
#include "platform/imaging/markingseditor.h"
#include "platform/ui/dialogs.h"
#include "session/registrysession.h"

using zav::MarkingsEditor;

namespace {

// qRgb sets alpha to 255, which is what an RGB32 image returns from pixel(), so these constants
// can be compared exactly with pixels read from the picture.
const QRgb White = qRgb(255, 255, 255);
const QRgb Red = qRgb(255, 0, 0);
const QRgb Blue = qRgb(0, 0, 255);

// RGB32 matches the format the editor's picture is compared in, so a whole picture can be checked
// against a blank one with QImage equality.
QImage filled(QSize size, QRgb colour)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

// A drag over the picture, from and to picture pixels.
void drag(MarkingsEditor &editor, QPoint from, QPoint to)
{
    // The events go to the viewport, the widget that actually receives the mouse in the editor's
    // scroll area.
    QWidget *surface = editor.viewport();
    QTest::mousePress(surface, Qt::LeftButton, {}, editor.viewportPosition(from));
    // The midpoint move gives freehand and shape tools a position between press and release. For
    // example, a drag from (20,30) to (60,30) passes through (40,30).
    QTest::mouseMove(surface, editor.viewportPosition((from + to) / 2));
    QTest::mouseMove(surface, editor.viewportPosition(to));
    QTest::mouseRelease(surface, Qt::LeftButton, {}, editor.viewportPosition(to));
}

// The pointer moved over the picture with no button down.
void hover(MarkingsEditor &editor, QPoint at)
{
    // The move event is built by hand so that it carries no pressed button and reaches the
    // viewport directly, the way a plain hover would.
    const QPointF local = editor.viewportPosition(at);
    QMouseEvent move(QEvent::MouseMove, local, editor.viewport()->mapToGlobal(local), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    QApplication::sendEvent(editor.viewport(), &move);
}

// The check has a tolerance because antialiased edges and JPEG compression shift pure red. For
// example, (230,40,40) passes, while white and blue fail.
bool isReddish(QRgb c)
{
    return qRed(c) > 200 && qGreen(c) < 90 && qBlue(c) < 90;
}

// An editor of the markings page's size, red pen of width 2, transparent fills.
struct Editor
{
    Editor()
    {
        // Sizing the editor before loading the picture gives the viewport a real area, so
        // positions can be mapped onto it.
        editor.resize(editor.sizeHint());
        // 550 x 350 is also the size of the page's chart, checked in pageResourcesHaveTheirSizes.
        editor.setImage(filled({550, 350}, White));
        MarkingsEditor::Pen pen;
        pen.color = QColor(Red);
        pen.transparentFill = true;
        // The interactive pen draws mouse strokes, and the programmatic pen governs pasted images;
        // pasteLetsTheFillColourShowThroughAndMoves depends on the latter.
        editor.setInteractivePen(pen);
        editor.setProgrammaticPen(pen);
    }
    MarkingsEditor editor;
};

} // namespace

class TstMarkingsEditor : public QObject
{
    Q_OBJECT
private slots:
    void shapesWithTheInteractivePen();
    void undoAndRedoKeepTenSteps();
    void zoomDoublesAndHalvesWithinItsLimitsAboutTheCentre();
    void panAndPositionsFollowTheZoom();
    void jpegInAndOut();
    void pasteLetsTheFillColourShowThroughAndMoves();
    void textIsWrittenInTahomaAndSelected();

    void pageResourcesHaveTheirSizes();
    void pagePreparesTheCleanChartInRed();
    void pageTextToolEndsAfterOneText();
    void pageSignIsPastedAtTheOriginWithTheChartVisible();
    void pageScannedChartMustBeAJpeg();
};

void TstMarkingsEditor::shapesWithTheInteractivePen()
{
    Editor e;
    MarkingsEditor &editor = e.editor;
    // Pan is the starting mode, so the first drag only scrolls, and the picture is compared
    // against an untouched white one.
    QCOMPARE(editor.mouseMode(), MarkingsEditor::Pan);
    drag(editor, {20, 20}, {60, 20}); // panning draws nothing
    QCOMPARE(editor.image(), filled({550, 350}, White));

    editor.setMouseMode(MarkingsEditor::FreehandPen);
    drag(editor, {20, 30}, {60, 30});
    QVERIFY(isReddish(editor.image().pixel(40, 30)));
    editor.setMouseMode(MarkingsEditor::StraightLine);
    drag(editor, {100, 10}, {100, 90});
    QVERIFY(isReddish(editor.image().pixel(100, 50)));
    // x 104 lies four pixels from a line of width 2 at x 100, which is past the stroke and any
    // antialiasing around it.
    QCOMPARE(editor.image().pixel(104, 50), White); // width 2

    editor.setMouseMode(MarkingsEditor::Rectangle);
    editor.setInteractivePenWidth(6);
    drag(editor, {150, 10}, {250, 90});
    // A 6-pixel outline centred on the left edge at x 150 covers both x 150 and x 152.
    QVERIFY(isReddish(editor.image().pixel(150, 50)) && isReddish(editor.image().pixel(152, 50)));
    QCOMPARE(editor.image().pixel(200, 50), White); // an outline: the fill is transparent
    editor.setInteractivePenWidth(11);              // beyond the widths accepted
    QCOMPARE(editor.interactivePen().width, 6);

    MarkingsEditor::Pen solid = editor.interactivePen();
    solid.transparentFill = false;
    solid.fillColor = QColor(Blue);
    editor.setInteractivePen(solid);
    editor.setMouseMode(MarkingsEditor::Ellipse);
    drag(editor, {300, 10}, {400, 90});
    QCOMPARE(editor.image().pixel(350, 50), Blue);
    QVERIFY(isReddish(editor.image().pixel(300, 50)));
    // (302,12) is inside the box from (300,10) to (400,90) but outside the curve near its corner,
    // so a box-shaped fill would fail this check.
    QCOMPARE(editor.image().pixel(302, 12), White); // outside the ellipse, inside its box
}

void TstMarkingsEditor::undoAndRedoKeepTenSteps()
{
    Editor e;
    MarkingsEditor &editor = e.editor;
    QVERIFY(!editor.canUndo() && !editor.canRedo());
    editor.undo(); // nothing to undo: nothing happens
    editor.redo();
    editor.setMouseMode(MarkingsEditor::StraightLine);
    QList<QImage> after; // the picture after each stroke
    // Each stroke is its own undo step, and after.at(i) is the picture once strokes 0 to i exist.
    for (int i = 0; i < 12; ++i) {
        drag(editor, {10 + 20 * i, 10}, {10 + 20 * i, 100});
        after << editor.image();
    }
    int undone = 0;
    while (editor.canUndo()) {
        editor.undo();
        ++undone;
    }
    QCOMPARE(undone, 10);
    // Of the 12 strokes, 10 can be undone, leaving strokes 0 and 1, which is exactly after.at(1).
    QCOMPARE(editor.image(), after.at(1)); // the first two strokes are beyond the history
    editor.undo();
    QCOMPARE(editor.image(), after.at(1));
    for (int i = 0; i < 10; ++i)
        editor.redo();
    QVERIFY(!editor.canRedo());
    QCOMPARE(editor.image(), after.last());

    // Undoing removes the last stroke, at x 10 + 20 * 11 = 230. The new stroke at x 500 then
    // clears the redo list, so x 230 stays clean.
    editor.undo();
    drag(editor, {500, 10}, {500, 100}); // a new step drops what could be redone
    QVERIFY(!editor.canRedo());
    QVERIFY(isReddish(editor.image().pixel(500, 50)));
    QVERIFY(!isReddish(editor.image().pixel(230, 50)));

    // Loading a picture starts a fresh history.
    editor.setImage(filled({550, 350}, White));
    QVERIFY(!editor.canUndo());
}

void TstMarkingsEditor::zoomDoublesAndHalvesWithinItsLimitsAboutTheCentre()
{
    Editor e;
    MarkingsEditor &editor = e.editor;
    editor.resize(300, 200);
    QCOMPARE(editor.zoom(), 100.0);
    int steps = 0;
    // The loop doubles the zoom until setZoom has no effect: 100, 200, 400, 800, after which 1600
    // is refused. That counts three steps and gives 800 as the upper limit.
    for (double before = editor.zoom(); (editor.setZoom(editor.zoom() * 2), editor.zoom() != before);
         before = editor.zoom())
        ++steps;
    QCOMPARE(steps, 3);
    QCOMPARE(editor.zoom(), 800.0);
    editor.setZoom(100);
    steps = 0;
    // Halving nine times takes 100 to 100/512, about 0.195, which is the lower limit.
    for (double before = editor.zoom(); (editor.setZoom(editor.zoom() / 2), editor.zoom() != before);
         before = editor.zoom())
        ++steps;
    QCOMPARE(steps, 9);
    QCOMPARE(editor.zoom(), 100.0 / 512);
    // Values outside the limits leave the zoom where it is rather than being clamped to the nearer
    // limit, which is why it still reads 100/512.
    editor.setZoom(1000.5);
    editor.setZoom(0.09);
    QCOMPARE(editor.zoom(), 100.0 / 512);

    // The picture point at the centre of the view stays there.
    editor.setZoom(200);
    editor.horizontalScrollBar()->setValue(400);
    editor.verticalScrollBar()->setValue(250);
    // visibleCentre is in picture pixels. The tolerance of one pixel absorbs the rounding of whole
    // scroll values.
    const QPointF centre = editor.visibleCentre();
    editor.setZoom(400);
    QVERIFY2((editor.visibleCentre() - centre).manhattanLength() <= 1.0, "zoom in moved the centre");
    editor.setZoom(200);
    QVERIFY2((editor.visibleCentre() - centre).manhattanLength() <= 1.0, "zoom out moved the centre");
}

void TstMarkingsEditor::panAndPositionsFollowTheZoom()
{
    Editor e;
    MarkingsEditor &editor = e.editor;
    editor.resize(300, 200);
    // At 400% the picture is 2200 x 1400, much larger than the 300 x 200 view, so there is room to
    // scroll in both directions.
    editor.setZoom(400);
    QSignalSpy moves(&editor, &MarkingsEditor::imageMouseMove);
    QSignalSpy presses(&editor, &MarkingsEditor::imageMouseDown);
    const QPoint before(editor.horizontalScrollBar()->value(), editor.verticalScrollBar()->value());
    QTest::mousePress(editor.viewport(), Qt::LeftButton, {}, QPoint(150, 100));
    QTest::mouseMove(editor.viewport(), QPoint(110, 80));
    QTest::mouseRelease(editor.viewport(), Qt::LeftButton, {}, QPoint(110, 80));
    // The pointer moved by (-40,-20), and the scroll values grew by (40,20), so the picture
    // follows the hand.
    QCOMPARE(QPoint(editor.horizontalScrollBar()->value(), editor.verticalScrollBar()->value()),
             before + QPoint(40, 20));
    QCOMPARE(editor.image(), filled({550, 350}, White));
    QCOMPARE(presses.size(), 1);
    // Positions are in picture pixels: where the pointer was, over the picture as then scrolled.
    QCOMPARE(moves.last().at(0).toPoint(), QPoint((before.x() + 110) / 4, (before.y() + 80) / 4));
    QCOMPARE(presses.last().at(0).toPoint(), QPoint((before.x() + 150) / 4, (before.y() + 100) / 4));
}

void TstMarkingsEditor::jpegInAndOut()
{
    QTemporaryDir dir;
    Editor e;
    MarkingsEditor &editor = e.editor;
    editor.setMouseMode(MarkingsEditor::StraightLine);
    editor.setInteractivePenWidth(6);
    drag(editor, {20, 175}, {530, 175});
    const QString file = dir.filePath("resenha.jpg");
    // 80 is the quality saveJpeg uses unless it is told otherwise.
    QCOMPARE(editor.jpegQuality(), 80);
    QVERIFY(editor.saveJpeg(file));
    QFile saved(file);
    QVERIFY(saved.open(QIODevice::ReadOnly));
    const QByteArray bytes = saved.readAll();
    // Comparing bytes shows that saveJpeg writes exactly the encoder's output at that quality.
    QCOMPARE(bytes, zav::encodeJpeg(editor.image(), 80));
    const QImage decoded = zav::decodeJpeg(bytes);
    QCOMPARE(decoded.size(), QSize(550, 350));
    QVERIFY(isReddish(decoded.pixel(275, 175)));
    // Saving into a folder that does not exist reports failure.
    QVERIFY(!editor.saveJpeg(dir.filePath("missing/folder.jpg")));

    // Files that are not JPEG pictures leave the picture as it was.
    const QImage before = editor.image();
    QVERIFY(filled({40, 30}, Blue).save(dir.filePath("other.png")));
    QFile truncated(dir.filePath("truncated.jpg"));
    QVERIFY(truncated.open(QIODevice::WriteOnly));
    truncated.write(bytes.left(bytes.size() / 2));
    truncated.close();
    // The three names cover another format, a JPEG cut in half, and a file that does not exist.
    for (const char *name : {"other.png", "truncated.jpg", "missing.jpg"})
        QVERIFY(!editor.loadJpeg(dir.filePath(name)));
    QCOMPARE(editor.image(), before);

    QVERIFY(zav::encodeJpeg(filled({64, 48}, Blue), 90).size() > 0);
    QFile other(dir.filePath("blue.jpg"));
    QVERIFY(other.open(QIODevice::WriteOnly));
    other.write(zav::encodeJpeg(filled({64, 48}, Blue), 90));
    other.close();
    // A valid JPEG replaces the picture and brings its own size, 64 x 48, in place of 550 x 350.
    QVERIFY(editor.loadJpeg(dir.filePath("blue.jpg")));
    QCOMPARE(editor.image().size(), QSize(64, 48));
}

void TstMarkingsEditor::pasteLetsTheFillColourShowThroughAndMoves()
{
    Editor e;
    MarkingsEditor &editor = e.editor;
    editor.setImage(filled({550, 350}, Blue));
    // The sign is white except for a red row at y 10, so a transparent fill shows the blue picture
    // everywhere else.
    QImage sign = filled({20, 20}, White);
    for (int i = 0; i < 20; ++i)
        sign.setPixel(i, 10, Red);
    editor.paste(sign, {0, 0});
    QVERIFY(editor.hasSelection());
    QCOMPARE(editor.selectionRect(), QRect(0, 0, 20, 20));
    QCOMPARE(editor.mouseMode(), MarkingsEditor::MoveSelection);
    QCOMPARE(editor.image().pixel(5, 5), Blue); // white lets the picture show through
    QCOMPARE(editor.image().pixel(5, 10), Red);

    // The drag starts inside the selection, and the offset (100,50) moves its top-left corner from
    // (0,0) to (100,50).
    drag(editor, {5, 5}, {105, 55}); // drag the selection to its place
    QCOMPARE(editor.selectionRect(), QRect(100, 50, 20, 20));
    QCOMPARE(editor.image().pixel(5, 10), Blue);
    // The sign's red row now lies at y 10 + 50 = 60, covering x 100 to 119.
    QCOMPARE(editor.image().pixel(105, 60), Red);
    editor.setMouseMode(MarkingsEditor::FreehandPen); // another tool fixes it there
    QVERIFY(!editor.hasSelection());
    QCOMPARE(editor.image().pixel(105, 60), Red);
    // The paste and the move are separate history steps, so two undos are needed to reach the blue
    // picture again.
    editor.undo(); // the move
    QCOMPARE(editor.image().pixel(5, 10), Red);
    editor.undo(); // the paste
    QCOMPARE(editor.image(), filled({550, 350}, Blue));

    // With a solid programmatic fill nothing shows through.
    MarkingsEditor::Pen solid = editor.programmaticPen();
    solid.transparentFill = false;
    editor.setProgrammaticPen(solid);
    // With the transparent fill turned off, the sign's white covers the blue.
    editor.paste(sign, {0, 0});
    QCOMPARE(editor.image().pixel(5, 5), White);
}

void TstMarkingsEditor::textIsWrittenInTahomaAndSelected()
{
    Editor e;
    MarkingsEditor &editor = e.editor;
    QCOMPARE(editor.textFont().family(), QStringLiteral("Tahoma"));
    QCOMPARE(editor.textFont().pixelSize(), 24);
    // An empty text produces neither a selection nor an undo step.
    editor.writeText({50, 60}, QString());
    QVERIFY(!editor.hasSelection() && !editor.canUndo());
    editor.writeText({50, 60}, QStringLiteral("MMM"));
    QVERIFY(editor.hasSelection());
    const QRect box = editor.selectionRect();
    QCOMPARE(box.topLeft(), QPoint(50, 60));
    // Three wide glyphs at a 24-pixel size must be wider than 24 pixels.
    QVERIFY(box.height() >= 24 && box.width() > 24);
    int red = 0;
    const QImage picture = editor.image();
    // Every red pixel must lie inside the selection, so the selection box covers all of the
    // rendered text.
    for (int y = 0; y < 350; ++y)
        for (int x = 0; x < 550; ++x)
            if (isReddish(picture.pixel(x, y))) {
                QVERIFY(box.contains(x, y));
                ++red;
            }
    QVERIFY(red > 50);
}

// ---- The markings page ------------------------------------------------------------------

namespace {

struct Page
{
    Page()
    {
        session.setDialogs(&dialogs);
        // The trailing separator places the page's files, res.jpg and sinal.bmp, directly in the
        // temporary folder, where the tests look for them.
        page.workingFolder = folder.path() + QLatin1Char('/');
        page.resize(1000, 640);
    }
    QImage chart() const { return zav::decodeJpeg(readFile(":/zav/markings/chart.jpg")); }
    static QByteArray readFile(const QString &name)
    {
        QFile file(name);
        file.open(QIODevice::ReadOnly);
        return file.readAll();
    }
    zav::ScriptedDialogs dialogs;
    RegistrySession session;
    QTemporaryDir folder;
    // The page is declared last because it refers to the session, so the session is built before
    // it and destroyed after it.
    MarkingsPage page{session};
};

} // namespace

void TstMarkingsEditor::pageResourcesHaveTheirSizes()
{
    Page p; // registers the resources
    const QByteArray chart = Page::readFile(":/zav/markings/chart.jpg");
    QString error;
    const QImage decoded = zav::decodeJpeg(chart, &error);
    QVERIFY2(!decoded.isNull(), qPrintable(error));
    QCOMPARE(decoded.size(), QSize(550, 350));
    QCOMPARE(decoded.format(), QImage::Format_RGB888); // three components
    // The sizes are listed in the same order as signResources.
    const QList<QSize> sizes{{35, 37},  {36, 37},  {46, 53}, {44, 75}, {37, 84}, {30, 98},
                             {33, 116}, {31, 120}, {88, 56}, {36, 37}, {36, 37}, {36, 37}};
    const QStringList signs = MarkingsPage::signResources();
    QCOMPARE(signs.size(), 12);
    for (int i = 0; i < 12; ++i) {
        const QImage sign(signs.at(i));
        QCOMPARE(sign.size(), sizes.at(i));
        // A white corner is the background that a transparent paste lets show through.
        QCOMPARE(sign.pixel(0, 0), White);
        int red = 0;
        for (int y = 0; y < sign.height(); ++y)
            for (int x = 0; x < sign.width(); ++x)
                red += isReddish(sign.pixel(x, y));
        QVERIFY2(red > 10, qPrintable(signs.at(i)));
    }
}

void TstMarkingsEditor::pagePreparesTheCleanChartInRed()
{
    Page p;
    MarkingsEditor *editor = p.page.editor;
    // The first tool button and the second width button start checked, matching Pan mode and the
    // default width.
    QVERIFY(editor->image().isNull()); // nothing loaded until a birth is drawn
    QCOMPARE(editor->mouseMode(), MarkingsEditor::Pan);
    QVERIFY(p.page.toolButtons.first()->isChecked() && p.page.widthButtons.at(1)->isChecked());
    QCOMPARE(editor->interactivePen().color, QColor(Qt::black));
    QVERIFY(!editor->interactivePen().transparentFill);
    QCOMPARE(p.page.mousePositionLabel->text(), QStringLiteral("Mouse: (0,0)"));

    // prepare copies the chart into the working folder as res.jpg, loads it, and switches both
    // pens to red with a transparent fill.
    p.page.prepare();
    QCOMPARE(Page::readFile(p.folder.filePath("res.jpg")), Page::readFile(":/zav/markings/chart.jpg"));
    QCOMPARE(editor->image(), p.chart().convertToFormat(QImage::Format_RGB32));
    for (const MarkingsEditor::Pen &pen : {editor->interactivePen(), editor->programmaticPen()}) {
        QCOMPARE(pen.color, QColor(255, 0, 0));
        QVERIFY(pen.transparentFill);
    }
    p.page.toolButtons.at(2)->click();  // "Traços"
    p.page.widthButtons.at(3)->click(); // 6 pixels
    QCOMPARE(editor->mouseMode(), MarkingsEditor::StraightLine);
    QCOMPARE(editor->interactivePen().width, 6);
    drag(*editor, {10, 340}, {500, 340});
    QVERIFY(isReddish(editor->image().pixel(250, 340)));
    hover(*editor, {123, 45});
    QCOMPARE(p.page.mousePositionLabel->text(), QStringLiteral("Mouse: (123,45)"));

    // "Limpar Imagem": the clean chart again, still red.
    p.page.clearButton->click();
    QCOMPARE(editor->image(), p.chart().convertToFormat(QImage::Format_RGB32));
    QCOMPARE(editor->interactivePen().color, QColor(255, 0, 0));
    // Clearing starts a fresh history, as loading a picture does.
    QVERIFY(!editor->canUndo());

    // A folder that takes no file: the member is told, the picture stays.
    drag(*editor, {10, 340}, {500, 340});
    // Once res.jpg cannot be written, the page shows a message, keeps the strokes, and does not
    // reload the chart.
    p.page.workingFolder = p.folder.filePath("missing") + '/';
    p.page.clearButton->click();
    QCOMPARE(p.dialogs.messages.size(), 1);
    QVERIFY(p.dialogs.messages.first().startsWith(QStringLiteral("Não foi possível gravar o arquivo")));
    QVERIFY(isReddish(editor->image().pixel(250, 340)));

    // Zoom buttons double and halve.
    p.page.zoomInButton->click();
    // The zoom buttons double and halve starting from 100%.
    QCOMPARE(editor->zoom(), 200.0);
    p.page.zoomOutButton->click();
    p.page.zoomOutButton->click();
    QCOMPARE(editor->zoom(), 50.0);
}

void TstMarkingsEditor::pageTextToolEndsAfterOneText()
{
    Page p;
    MarkingsEditor *editor = p.page.editor;
    p.page.prepare();
    const QImage clean = editor->image();
    auto clickPicture = [&](QPoint at) {
        QTest::mouseClick(editor->viewport(), Qt::LeftButton, {}, editor->viewportPosition(at));
    };

    p.page.textToolButton->click();
    QVERIFY(editor->isCustomCursorOn());
    // The inputs list is empty, so the input box counts as cancelled, and the tool stays active
    // for another click.
    clickPicture({100, 100}); // cancelled: the tool stays
    QVERIFY(editor->isCustomCursorOn());
    p.dialogs.inputs = {QString()};
    clickPicture({100, 100}); // an empty text ends the tool and writes nothing
    QVERIFY(!editor->isCustomCursorOn());
    QCOMPARE(editor->image(), clean);
    p.dialogs.inputs = {QStringLiteral("NOT ASKED")};
    clickPicture({100, 100});
    // The answer is still unused, which shows that no input box was opened once the tool had
    // ended.
    QCOMPARE(p.dialogs.inputs.size(), 1); // no input box without the tool

    p.page.textToolButton->click();
    p.dialogs.inputs = {QStringLiteral("PELO BRANCO")};
    clickPicture({200, 150});
    QVERIFY(!editor->isCustomCursorOn());
    QVERIFY(editor->hasSelection());
    QCOMPARE(editor->selectionRect().topLeft(), QPoint(200, 150));
    QVERIFY(editor->image() != clean);
    editor->undo();
    // The written text is one undo step.
    QCOMPARE(editor->image(), clean);
}

void TstMarkingsEditor::pageSignIsPastedAtTheOriginWithTheChartVisible()
{
    Page p;
    MarkingsEditor *editor = p.page.editor;
    p.page.prepare();
    // Zooming in twice and scrolling fully right moves the origin out of view, yet the sign still
    // lands at (0,0).
    p.page.zoomInButton->click();
    p.page.zoomInButton->click();
    editor->horizontalScrollBar()->setValue(editor->horizontalScrollBar()->maximum()); // far from the origin
    const QImage clean = editor->image();
    p.page.signButtons.at(8)->click(); // "Anulador de Calçado", 88 x 56
    // The sign is first written as a bitmap to the working folder, which is why its size can be
    // checked from that file.
    QVERIFY(QFile::exists(p.folder.filePath("sinal.bmp")));
    const QImage bitmap(p.folder.filePath("sinal.bmp"));
    QCOMPARE(bitmap.size(), QSize(88, 56));
    QCOMPARE(editor->selectionRect(), QRect(0, 0, 88, 56));
    QCOMPARE(editor->mouseMode(), MarkingsEditor::MoveSelection);
    QVERIFY(p.page.toolButtons.first()->isChecked()); // the tool buttons do not show it

    const QImage picture = editor->image();
    int showThrough = 0;
    for (int y = 0; y < 56; ++y)
        for (int x = 0; x < 88; ++x) {
            // Where the sign is white, the chart under it is left unchanged, lines included; where
            // the sign is red, the result is red.
            if (bitmap.pixel(x, y) == White) {
                QCOMPARE(picture.pixel(x, y), clean.pixel(x, y)); // the chart under the sign's white
                showThrough += clean.pixel(x, y) != White;        // ...including its lines
            } else if (isReddish(bitmap.pixel(x, y))) {
                QVERIFY(isReddish(picture.pixel(x, y)));
            }
        }
    QVERIFY(showThrough > 0);
}

void TstMarkingsEditor::pageScannedChartMustBeAJpeg()
{
    Page p;
    MarkingsEditor *editor = p.page.editor;
    p.page.prepare();
    const QImage chart = editor->image();
    QVERIFY(filled({40, 30}, Blue).save(p.folder.filePath("scan.png")));
    QFile scan(p.folder.filePath("scan.jpg"));
    QVERIFY(scan.open(QIODevice::WriteOnly));
    scan.write(zav::encodeJpeg(filled({600, 400}, Blue), 80));
    scan.close();

    // An empty files list counts as a cancelled choice.
    p.page.loadScannedButton->click(); // cancelled
    p.dialogs.files = {p.folder.filePath("scan.png")};
    // A PNG is refused silently: the picture stays and no message is shown.
    p.page.loadScannedButton->click();
    QCOMPARE(editor->image(), chart);
    QVERIFY(p.dialogs.messages.isEmpty());
    p.dialogs.files = {p.folder.filePath("scan.jpg")};
    p.page.loadScannedButton->click();
    QCOMPARE(editor->image().size(), QSize(600, 400));
}

// The widgets need a full QApplication, unlike the inbreeding tests, which run without a GUI.
QTEST_MAIN(TstMarkingsEditor)
#include "tst_markingseditor.moc"
