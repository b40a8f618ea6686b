/*
 * Builds the birth form's markings page and carries out what its buttons ask of the editor. The
 * tool, line-width and sign buttons are generated from the kTools and kSigns tables and from a
 * width list, and each button group's ids are the values its slot passes on: a mouse mode, a width
 * in pixels, a sign index. The chart and each pasted sign are first written as files into
 * workingFolder, and the editor is then given their paths, so workingFolder has to be set before
 * prepare, clearPicture or pasteSign run. The editor's custom cursor flag links chooseTool and
 * placeText: the text tool sets it, and placing one text clears it.
 */
#include "markingspage.h"

#include <QBuffer>
#include <QButtonGroup>
#include <QDir>
#include <QFile>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "platform/imaging/markingseditor.h"
#include "platform/report/reportfonts.h"
#include "session/registrysession.h"

using zav::MarkingsEditor;

namespace {

// The clean chart, copied to res.jpg in the working folder each time the drawing starts over.
const QString kChart = QStringLiteral(":/zav/markings/chart.jpg");
const QColor kRed(255, 0, 0);

// One row per tool button; mode becomes the button's id in the group, so QButtonGroup::idClicked
// hands it straight to chooseTool.
struct Tool
{
    const char *objectName;
    const char *caption;
    const char *hint;
    MarkingsEditor::MouseMode mode;
};

// The order sets the grid, two per row (pan and pen, line and rectangle, ellipse and text). The
// text tool must stay last, because textToolButton is taken as toolButtons.last(), and the first
// entry is the one checked at start.
const Tool kTools[] = {
    {"panToolButton", "Mover", "Movimentação Figura Qdo em Zoom", MarkingsEditor::Pan},
    {"penToolButton", "Mão livre", "Desenho Mão Livre", MarkingsEditor::FreehandPen},
    {"lineToolButton", "Traço", "Traços", MarkingsEditor::StraightLine},
    {"rectangleToolButton", "Retângulo", "Quadrado / Retangulo", MarkingsEditor::Rectangle},
    {"ellipseToolButton", "Círculo", "Circulo / Oval", MarkingsEditor::Ellipse},
    // The text tool carries no drawing mode: a click asks for the text instead.
    {"textToolButton", "Texto", "Texto Livre", MarkingsEditor::NoAction},
};

// group indexes the three group boxes built in buildSigns, so it must be 0, 1 or 2.
struct Sign
{
    const char *file;
    const char *name; // what a screen reader says
    int group;        // 0 "Outros", 1 "Estrelas", 2 "Calçados"
};

// The index in this table is the one pasteSign receives and, plus one, the number in the button's
// objectName ("sign1Button" for the whorl).
const Sign kSigns[] = {
    {"sign-whorl.png", "Remoinho", 0},
    {"sign-hair-junction.png", "Junção entre pelos", 0},
    {"sign-star-small.png", "Estrela pequena", 1},
    {"sign-star-tall.png", "Estrela alongada", 1},
    {"sign-star-kite.png", "Estrela em ponta", 1},
    {"sign-star-kite-narrow.png", "Estrela em ponta estreita", 1},
    {"sign-star-stripe.png", "Estrela e filete", 1},
    {"sign-star-stripe-long.png", "Estrela e filete longo", 1},
    {"sign-sock-cancel.png", "Anulador de Calçado", 2},
    {"sign-sock-level.png", "Calçado reto", 2},
    {"sign-sock-falling.png", "Calçado descendente", 2},
    {"sign-sock-rising.png", "Calçado ascendente", 2},
};

QPushButton *button(const QString &text, const QString &objectName, QWidget *parent)
{
    auto *b = new QPushButton(text, parent);
    b->setObjectName(objectName);
    return b;
}

// Draws a black bar 28 px long, centred on a 32×12 pixmap: width 4 fills rows 4 to 7, width 1 only
// row 6, width 6 rows 3 to 8.
QIcon lineWidthIcon(int width)
{
    QPixmap bar(32, 12);
    bar.fill(Qt::transparent);
    QPainter painter(&bar);
    painter.fillRect(QRect(2, 6 - width / 2, 28, width), Qt::black);
    return QIcon(bar);
}

} // namespace

// The chart and the signs are compiled into this library; a static library's resources are
// registered by hand, outside any namespace.
static void registerMarkingsResources()
{
    Q_INIT_RESOURCE(markings);
}

// Registers the resources itself because it is static and can be called before any page exists;
// the paths follow kSigns order.
QStringList MarkingsPage::signResources()
{
    registerMarkingsResources();
    QStringList files;
    for (const Sign &sign : kSigns)
        files << QStringLiteral(":/zav/markings/") + QLatin1String(sign.file);
    return files;
}

MarkingsPage::MarkingsPage(RegistrySession &session, QWidget *parent) : QWidget(parent), m_session(session)
{
    setObjectName(QStringLiteral("markingsPage"));
    registerMarkingsResources();
    // Texts are written in Tahoma, whose metric twin ships apart from the system's fonts.
    zav::installReportFontSubstitutes();

    editor = new MarkingsEditor(this);
    mousePositionLabel = new QLabel(QStringLiteral("Mouse: (0,0)"), this);
    mousePositionLabel->setObjectName(QStringLiteral("mousePositionLabel"));
    loadScannedButton =
        button(QStringLiteral("Carregar Resenha Scaneada(&Digitalizada)"), QStringLiteral("loadScannedButton"), this);
    transmitButton = button(QStringLiteral("&Transmitir a Resenha"), QStringLiteral("transmitButton"), this);
    // The two main actions get taller buttons with bold text.
    for (QPushButton *big : {loadScannedButton, transmitButton}) {
        big->setMinimumHeight(48);
        QFont font = big->font();
        font.setBold(true);
        big->setFont(font);
    }
    clearButton = button(QStringLiteral("&Limpar Imagem"), QStringLiteral("clearButton"), this);
    cancelButton = button(QStringLiteral("&Cancelar Lançamento"), QStringLiteral("cancelMarkingsButton"), this);
    zoomInButton = button(QStringLiteral("&Zoom ( + )"), QStringLiteral("zoomInButton"), this);
    zoomOutButton = button(QStringLiteral("Zoo&m ( - )"), QStringLiteral("zoomOutButton"), this);
    undoButton = button(QStringLiteral("D&esfazer"), QStringLiteral("undoButton"), this);
    redoButton = button(QStringLiteral("&Refazer"), QStringLiteral("redoButton"), this);

    auto *commands = new QHBoxLayout;
    for (QPushButton *b : {clearButton, zoomInButton, zoomOutButton, undoButton, redoButton})
        commands->addWidget(b);
    // The stretch pushes the cancel button to the far right, away from the drawing commands.
    commands->addStretch();
    commands->addWidget(cancelButton);

    auto *side = new QVBoxLayout;
    side->addWidget(buildTools());
    side->addWidget(loadScannedButton);
    side->addWidget(transmitButton);
    side->addStretch();

    auto *drawing = new QVBoxLayout;
    drawing->addWidget(editor, 1);
    drawing->addWidget(mousePositionLabel);
    auto *top = new QHBoxLayout;
    top->addLayout(drawing, 1);
    top->addLayout(side);

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(top, 1);
    layout->addWidget(buildSigns());
    layout->addLayout(commands);

    // Every press on the picture reaches placeText, which ignores it unless the text tool is
    // armed.
    connect(editor, &MarkingsEditor::imageMouseDown, this, &MarkingsPage::placeText);
    connect(editor, &MarkingsEditor::imageMouseMove, this, &MarkingsPage::showMousePosition);
    connect(clearButton, &QPushButton::clicked, this, &MarkingsPage::clearPicture);
    connect(loadScannedButton, &QPushButton::clicked, this, &MarkingsPage::loadScannedChart);
    connect(zoomInButton, &QPushButton::clicked, this, &MarkingsPage::zoomIn);
    connect(zoomOutButton, &QPushButton::clicked, this, &MarkingsPage::zoomOut);
    // Undo and redo go straight to the editor, which keeps the history.
    connect(undoButton, &QPushButton::clicked, editor, &MarkingsEditor::undo);
    connect(redoButton, &QPushButton::clicked, editor, &MarkingsEditor::redo);
}

QWidget *MarkingsPage::buildTools()
{
    auto *box = new QWidget(this);
    auto *layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);

    auto *toolBox = new QGroupBox(QStringLiteral("Ferramentas"), box);
    toolBox->setObjectName(QStringLiteral("toolBox"));
    // A QButtonGroup is exclusive by default, so only one tool shows as checked at a time.
    auto *tools = new QButtonGroup(this);
    auto *toolGrid = new QGridLayout(toolBox);
    for (const Tool &tool : kTools) {
        auto *b = new QToolButton(toolBox);
        b->setObjectName(QLatin1String(tool.objectName));
        b->setText(QString::fromUtf8(tool.caption));
        b->setToolTip(QString::fromUtf8(tool.hint));
        b->setAccessibleName(QString::fromUtf8(tool.hint));
        b->setCheckable(true);
        b->setFocusPolicy(Qt::StrongFocus);
        b->setToolButtonStyle(Qt::ToolButtonTextOnly);
        b->setMinimumWidth(80);
        tools->addButton(b, tool.mode);
        // Read before the append, the list's size is the new button's index: index 4 (ellipse)
        // lands in row 2, column 0.
        toolGrid->addWidget(b, int(toolButtons.size()) / 2, int(toolButtons.size()) % 2);
        toolButtons << b;
    }
    textToolButton = toolButtons.last();
    toolButtons.first()->setChecked(true);
    connect(tools, &QButtonGroup::idClicked, this, &MarkingsPage::chooseTool);

    auto *widthBox = new QGroupBox(QStringLiteral("Espessura Linha"), box);
    widthBox->setObjectName(QStringLiteral("widthBox"));
    auto *widths = new QButtonGroup(this);
    auto *widthRow = new QHBoxLayout(widthBox);
    // Each button's id is its width in pixels, which idClicked passes to chooseLineWidth.
    for (int width : {1, 2, 4, 6}) {
        auto *b = new QToolButton(widthBox);
        b->setObjectName(QStringLiteral("lineWidth%1Button").arg(width));
        b->setIcon(lineWidthIcon(width));
        b->setIconSize(QSize(32, 12));
        b->setToolTip(QStringLiteral("%1 pixel(s)").arg(width));
        b->setAccessibleName(QStringLiteral("Espessura %1").arg(width));
        b->setCheckable(true);
        b->setFocusPolicy(Qt::StrongFocus);
        widths->addButton(b, width);
        widthRow->addWidget(b);
        widthButtons << b;
    }
    // Index 1 is the 2-pixel button.
    widthButtons.at(1)->setChecked(true);
    connect(widths, &QButtonGroup::idClicked, this, &MarkingsPage::chooseLineWidth);

    layout->addWidget(toolBox);
    layout->addWidget(widthBox);
    return box;
}

QWidget *MarkingsPage::buildSigns()
{
    auto *row = new QWidget(this);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    // Indexed by Sign::group.
    const char *groupCaptions[] = {"Outros", "Estrelas", "Calçados"};
    QHBoxLayout *groups[3];
    for (int g = 0; g < 3; ++g) {
        auto *box = new QGroupBox(QString::fromUtf8(groupCaptions[g]), row);
        groups[g] = new QHBoxLayout(box);
        layout->addWidget(box);
    }
    layout->addStretch();
    const QStringList files = signResources();
    // i indexes both files and kSigns, which holds because signResources follows kSigns order.
    for (int i = 0; i < files.size(); ++i) {
        const QPixmap picture(files.at(i));
        auto *b = new QToolButton(row);
        b->setObjectName(QStringLiteral("sign%1Button").arg(i + 1));
        b->setIcon(QIcon(picture));
        // Tall signs are shown smaller on their buttons; they are pasted at full size.
        b->setIconSize(picture.size().scaled(QSize(64, 48), Qt::KeepAspectRatio).boundedTo(picture.size()));
        b->setToolTip(QString::fromUtf8(kSigns[i].name));
        b->setAccessibleName(QString::fromUtf8(kSigns[i].name));
        b->setFocusPolicy(Qt::StrongFocus);
        b->setAutoRaise(false);
        groups[kSigns[i].group]->addWidget(b);
        // The index is captured by value, so each button pastes its own sign.
        connect(b, &QToolButton::clicked, this, [this, i] { pasteSign(i); });
        signButtons << b;
    }
    return row;
}

// Succeeds only if the file opens, every byte is written and the flush works, so a short write
// counts as a failure. Truncate drops anything left over from a longer earlier file. On failure
// the member sees the native path and Qt's error text.
bool MarkingsPage::writeWorkingFile(const QString &name, const QByteArray &bytes)
{
    QFile file(workingFolder + name);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size() && file.flush())
        return true;
    m_session.dialogs()->message(QStringLiteral("Não foi possível gravar o arquivo %1: %2. Verifique o espaço e as "
                                                "permissões da pasta.")
                                     .arg(QDir::toNativeSeparators(file.fileName()), file.errorString()));
    return false;
}

bool MarkingsPage::loadCleanChart()
{
    QFile chart(kChart);
    // A chart resource that cannot be opened returns false without a message; only a failed write
    // is reported.
    if (!chart.open(QIODevice::ReadOnly) || !writeWorkingFile(QStringLiteral("res.jpg"), chart.readAll()))
        return false;
    // The editor is given a path, which is why the resource goes through res.jpg.
    editor->loadJpeg(workingFolder + QStringLiteral("res.jpg"));
    // Shapes are outlines and pasted signs let the chart show through their white.
    MarkingsEditor::Pen interactive = editor->interactivePen();
    MarkingsEditor::Pen programmatic = editor->programmaticPen();
    // Only transparentFill changes; colour and width stay as the pens already had them.
    interactive.transparentFill = programmatic.transparentFill = true;
    editor->setInteractivePen(interactive);
    editor->setProgrammaticPen(programmatic);
    return true;
}

void MarkingsPage::prepare()
{
    // If the chart cannot be loaded, the pens are left unchanged.
    if (!loadCleanChart())
        return;
    MarkingsEditor::Pen interactive = editor->interactivePen();
    MarkingsEditor::Pen programmatic = editor->programmaticPen();
    // Red is set here only, so clearPicture reloads the chart but keeps the pens' colour and
    // width.
    interactive.color = programmatic.color = kRed;
    editor->setInteractivePen(interactive);
    editor->setProgrammaticPen(programmatic);
}

void MarkingsPage::clearPicture()
{
    // The result is not needed: a failed write has already told the member.
    loadCleanChart();
}

void MarkingsPage::loadScannedChart()
{
    const QString file = m_session.dialogs()->openFile(
        QStringLiteral("Carregar Resenha Scaneada(Digitalizada)"),
        QStringLiteral("All (*.jpg *.jpeg);;JPEG Image File (*.jpg);;JPEG Image File (*.jpeg)"));
    // A file that is not a JPEG picture leaves the drawing as it was.
    if (!file.isEmpty())
        editor->loadJpeg(file);
}

void MarkingsPage::chooseTool(int mode)
{
    // The group ids are MouseMode values, so the cast gives back the mode the button was added
    // with; the text tool's NoAction also turns on the custom cursor that placeText checks.
    editor->setMouseMode(MarkingsEditor::MouseMode(mode));
    editor->setCustomCursorOn(mode == MarkingsEditor::NoAction); // only the text tool has no mode
}

void MarkingsPage::chooseLineWidth(int width)
{
    editor->setInteractivePenWidth(width);
}

void MarkingsPage::pasteSign(int index)
{
    // The sign goes through "sinal.bmp" and lands at the picture's top-left corner, selected,
    // for the member to drag to its place.
    QImage sign(signResources().value(index));
    // The conversion drops any alpha channel, so the BMP holds opaque pixels only.
    sign = sign.convertToFormat(QImage::Format_RGB888);
    QByteArray bytes;
    {
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        sign.save(&buffer, "BMP");
    }
    if (!writeWorkingFile(QStringLiteral("sinal.bmp"), bytes))
        return;
    editor->pasteFile(workingFolder + QStringLiteral("sinal.bmp"), QPoint(0, 0));
}

void MarkingsPage::placeText(const QPoint &at)
{
    // The flag is on only between choosing the text tool and placing one text.
    if (!editor->isCustomCursorOn())
        return;
    QString text;
    if (!m_session.dialogs()->inputBox(QStringLiteral("Editor de Resenhas"), QStringLiteral("Entre com o texto:"),
                                       text))
        return; // cancelled: the text tool stays
    // One text per click of "Texto Livre", even an empty one.
    editor->setCustomCursorOn(false);
    // The mouse mode stays NoAction, so further clicks draw nothing until a tool is chosen again.
    editor->writeText(at, text);
}

void MarkingsPage::showMousePosition(const QPoint &at)
{
    // Shows the coordinates the editor reports for the mouse position.
    mousePositionLabel->setText(QStringLiteral("Mouse: (%1,%2)").arg(at.x()).arg(at.y()));
}

void MarkingsPage::zoomIn()
{
    // Each press doubles the zoom (1, 2, 4…) and zoomOut halves it; no bound is applied here.
    editor->setZoom(editor->zoom() * 2);
}

void MarkingsPage::zoomOut()
{
    editor->setZoom(editor->zoom() / 2);
}
