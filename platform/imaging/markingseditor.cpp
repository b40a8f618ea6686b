/*
 * Keeps a fixed picture in m_base (always RGB32) and at most one floating ARGB selection at
 * m_floatingAt; image() composes the two, and fixSelection() paints the selection into the base
 * and drops it. Mouse handlers map viewport points to picture pixels through imagePosition() and,
 * by mode, scroll, draw into the base, or move the selection; lines, rectangles and ellipses are
 * only previewed in paintEvent and drawn into the base on release. Each change calls beginChange()
 * before touching the picture, so undo and redo swap whole snapshots of base and selection. The
 * zoom percentage becomes one scale factor that painting, scroll ranges and both coordinate
 * mappings share, with scroll bar values counted in scaled pixels.
 */
#include "markingseditor.h"

#include <QFile>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>

#include <cmath>

#include "jpegcodec.h"

namespace zav {

namespace {

// The visible area of the editor at 100 %: a chart and a little room beside it.
constexpr QSize VisibleArea(640, 350);

// Premultiplied ARGB lets paste() zero single pixels to make them transparent and lets drawImage
// blend the selection over the RGB32 base.
QImage withAlpha(const QImage &image)
{
    return image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

} // namespace

MarkingsEditor::MarkingsEditor(QWidget *parent) : QAbstractScrollArea(parent)
{
    setObjectName(QStringLiteral("markingsEditor"));
    // Tracking makes mouseMoveEvent run, and emit imageMouseMove, even while no button is held.
    viewport()->setMouseTracking(true);
    viewport()->setBackgroundRole(QPalette::Dark);
    viewport()->setAutoFillBackground(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_textFont.setFamily(QStringLiteral("Tahoma"));
    m_textFont.setPixelSize(24);
    // Sets the open hand for the default Pan mode, since m_mode starts as Pan.
    updateCursor();
}

QSize MarkingsEditor::sizeHint() const
{
    // The frame lies on both sides; with a frame width of 1 the hint is 642 x 352.
    const int frame = 2 * frameWidth();
    return VisibleArea + QSize(frame, frame);
}

QImage MarkingsEditor::image() const
{
    // Without a selection the base is returned as it is; otherwise the selection is painted onto a
    // copy, which Qt's implicit sharing detaches from m_base when the painter writes to it.
    if (m_floating.isNull())
        return m_base;
    QImage composed = m_base.convertToFormat(QImage::Format_RGB32);
    QPainter painter(&composed);
    painter.drawImage(m_floatingAt, m_floating);
    return composed;
}

void MarkingsEditor::setImage(const QImage &image)
{
    // The old selection and history belong to the old picture, and a drag in progress must not go
    // on into the new one, so all are dropped.
    m_base = image.convertToFormat(QImage::Format_RGB32);
    m_floating = QImage();
    m_undo.clear();
    m_redo.clear();
    m_dragging = false;
    updateScrollBars();
    viewport()->update();
}

bool MarkingsEditor::loadJpeg(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    // decodeJpeg gives a null image for anything that is not a complete JPEG, so the current
    // picture is only replaced after a successful decode.
    const QImage picture = decodeJpeg(file.readAll());
    if (picture.isNull())
        return false;
    setImage(picture);
    return true;
}

bool MarkingsEditor::saveJpeg(const QString &path) const
{
    // image() includes a floating selection; encodeJpeg clamps the quality and gives an empty
    // array only on failure.
    const QByteArray bytes = encodeJpeg(image(), m_jpegQuality);
    if (bytes.isEmpty())
        return false;
    QFile file(path);
    // Success needs all three: the file opened, every byte written, and the flush done.
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size() && file.flush();
}

void MarkingsEditor::setMouseMode(MouseMode mode)
{
    // Another tool fixes a selection where it stands.
    if (mode != MoveSelection)
        fixSelection();
    // Clearing the drag keeps mouse moves in the new mode from continuing a drag begun in the old
    // one.
    m_mode = mode;
    m_dragging = false;
    updateCursor();
}

void MarkingsEditor::setCustomCursorOn(bool on)
{
    m_customCursor = on;
    updateCursor();
}

void MarkingsEditor::updateCursor()
{
    // The I-beam wins over every mode; after it Pan, then MoveSelection, then the drawing modes
    // share the cross, and NoAction keeps the arrow.
    Qt::CursorShape shape = Qt::ArrowCursor;
    if (m_customCursor)
        shape = Qt::IBeamCursor;
    else if (m_mode == Pan)
        shape = Qt::OpenHandCursor;
    else if (m_mode == MoveSelection)
        shape = Qt::SizeAllCursor;
    else if (m_mode != NoAction)
        shape = Qt::CrossCursor;
    viewport()->setCursor(shape);
}

void MarkingsEditor::setInteractivePen(const Pen &pen)
{
    m_interactivePen = pen;
    // Clamped rather than refused, unlike setInteractivePenWidth(): a width of 0 becomes 1 and 15
    // becomes 10.
    m_interactivePen.width = std::clamp(pen.width, 1, 10);
}

void MarkingsEditor::setInteractivePenWidth(int width)
{
    if (width >= 1 && width <= 10)
        m_interactivePen.width = width;
}

QRect MarkingsEditor::selectionRect() const
{
    return m_floating.isNull() ? QRect() : QRect(m_floatingAt, m_floating.size());
}

void MarkingsEditor::paste(const QImage &picture, const QPoint &at)
{
    if (picture.isNull())
        return;
    // The snapshot is taken before fixSelection(), so one undo brings back both the old base and
    // any selection that was still floating.
    beginChange();
    fixSelection();
    QImage floating = withAlpha(picture);
    // Every fully opaque pixel whose RGB equals the fill colour becomes 0, fully transparent; with
    // a white fill 0xFFFFFFFF turns into 0x00000000. Partly transparent pixels are left, as their
    // premultiplied RGB no longer matches.
    if (m_programmaticPen.transparentFill) {
        const QRgb see = m_programmaticPen.fillColor.rgb() & RGB_MASK;
        for (int y = 0; y < floating.height(); ++y) {
            auto *line = reinterpret_cast<QRgb *>(floating.scanLine(y));
            for (int x = 0; x < floating.width(); ++x)
                if ((line[x] & RGB_MASK) == see && qAlpha(line[x]) == 255)
                    line[x] = 0;
        }
    }
    m_floating = floating;
    m_floatingAt = at;
    // The mode is set directly, because setMouseMode() with another mode would paint the new
    // selection into the base at once.
    m_mode = MoveSelection;
    updateCursor();
    viewport()->update();
}

bool MarkingsEditor::pasteFile(const QString &path, const QPoint &at)
{
    // Qt chooses the reader by the file's contents and suffix; any readable format is accepted.
    const QImage picture(path);
    if (picture.isNull())
        return false;
    paste(picture, at);
    return true;
}

void MarkingsEditor::writeText(const QPoint &at, const QString &text)
{
    if (text.isEmpty())
        return;
    const QFontMetrics metrics(m_textFont);
    // The width is at least 1 so that a text with no horizontal advance still gives a non-null
    // image, which hasSelection() depends on.
    const QSize size(std::max(1, metrics.horizontalAdvance(text)), metrics.height());
    QImage box(size, QImage::Format_ARGB32_Premultiplied);
    box.fill(Qt::transparent);
    {
        QPainter painter(&box);
        painter.setRenderHint(QPainter::TextAntialiasing);
        painter.setFont(m_textFont);
        painter.setPen(m_programmaticPen.color);
        painter.drawText(QRect(QPoint(0, 0), size), Qt::AlignLeft | Qt::AlignTop, text);
    }
    // Recorded after the text image is built, so a failed text never leaves an empty undo step.
    beginChange();
    fixSelection();
    m_floating = box;
    m_floatingAt = at;
    m_mode = MoveSelection;
    updateCursor();
    viewport()->update();
}

void MarkingsEditor::fixSelection()
{
    if (m_floating.isNull())
        return;
    // No undo step is recorded here; callers that change the picture record one before calling
    // this.
    QPainter painter(&m_base);
    painter.drawImage(m_floatingAt, m_floating);
    painter.end();
    m_floating = QImage();
    viewport()->update();
}

void MarkingsEditor::beginChange()
{
    m_undo.append(snapshot());
    // Only the last undoLimit states are kept; the eleventh change drops the oldest.
    while (m_undo.size() > undoLimit)
        m_undo.removeFirst();
    m_redo.clear();
}

void MarkingsEditor::restore(const Snapshot &s)
{
    m_base = s.base;
    m_floating = s.floating;
    m_floatingAt = s.floatingAt;
    m_dragging = false;
    // A restored base may differ in size, so the scroll ranges are set again.
    updateScrollBars();
    viewport()->update();
}

void MarkingsEditor::undo()
{
    if (m_undo.isEmpty())
        return;
    // The current state goes onto the redo list before the older one replaces it; redo() mirrors
    // this.
    m_redo.append(snapshot());
    restore(m_undo.takeLast());
}

void MarkingsEditor::redo()
{
    if (m_redo.isEmpty())
        return;
    m_undo.append(snapshot());
    restore(m_redo.takeLast());
}

// ---- Zoom and scrolling ----------------------------------------------------------------

QPointF MarkingsEditor::visibleCentre() const
{
    // Scroll values are in scaled pixels: at 200 % with the bar at 100 and a viewport 640 wide, x
    // is (100 + 320) / 2 = 210.
    const QPointF centre(horizontalScrollBar()->value() + viewport()->width() / 2.0,
                         verticalScrollBar()->value() + viewport()->height() / 2.0);
    return centre / scale();
}

void MarkingsEditor::setZoom(double percent)
{
    // Written as a negated range test so that NaN is refused as well; 0.05 is ignored.
    if (!(percent >= minimumZoom && percent <= maximumZoom))
        return;
    // Read before the zoom changes, because the result depends on the old scale.
    const QPointF centre = visibleCentre();
    m_zoom = percent;
    // Ranges are set first so the new scroll values are not clamped to the old range. At 100 % a
    // centre x of 210 in a 640-wide viewport asks for 210 - 320 = -110, which the bar clamps to 0.
    updateScrollBars();
    horizontalScrollBar()->setValue(int(std::lround(centre.x() * scale() - viewport()->width() / 2.0)));
    verticalScrollBar()->setValue(int(std::lround(centre.y() * scale() - viewport()->height() / 2.0)));
    viewport()->update();
}

void MarkingsEditor::updateScrollBars()
{
    // Rounded up so the last partial pixel can be scrolled into view; a 1000-pixel picture at 50 %
    // is 500 wide and in a 640-wide viewport gets a range of 0.
    const QSize shown(int(std::ceil(m_base.width() * scale())), int(std::ceil(m_base.height() * scale())));
    const QSize room = viewport()->size();
    horizontalScrollBar()->setRange(0, std::max(0, shown.width() - room.width()));
    verticalScrollBar()->setRange(0, std::max(0, shown.height() - room.height()));
    horizontalScrollBar()->setPageStep(room.width());
    verticalScrollBar()->setPageStep(room.height());
    horizontalScrollBar()->setSingleStep(std::max(1, room.width() / 20));
    verticalScrollBar()->setSingleStep(std::max(1, room.height() / 20));
}

void MarkingsEditor::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    updateScrollBars();
}

void MarkingsEditor::scrollContentsBy(int, int)
{
    // paintEvent reads the scroll values itself, so a full repaint is all a scroll needs.
    viewport()->update();
}

QPoint MarkingsEditor::imagePosition(const QPoint &viewportPosition) const
{
    const QPointF p(viewportPosition.x() + horizontalScrollBar()->value(),
                    viewportPosition.y() + verticalScrollBar()->value());
    // floor gives the pixel holding the point, also left of or above the picture; viewport x 5 at
    // 200 % with no scroll is pixel 2.
    return QPoint(int(std::floor(p.x() / scale())), int(std::floor(p.y() / scale())));
}

// Pixel 2 at 200 % gives floor(2.5 * 2) = 5, and imagePosition(5) gives floor(5 / 2) = 2 again.
QPoint MarkingsEditor::viewportPosition(const QPoint &imagePosition) const
{
    // The middle of the picture pixel, so that the way back lands on the same pixel.
    return QPoint(int(std::floor((imagePosition.x() + 0.5) * scale())) - horizontalScrollBar()->value(),
                  int(std::floor((imagePosition.y() + 0.5) * scale())) - verticalScrollBar()->value());
}

// ---- Painting ----------------------------------------------------------------------------

QPen MarkingsEditor::linePen(const Pen &pen) const
{
    // Round caps and joins let freehand segments drawn one per mouse move meet without notches.
    return QPen(pen.color, pen.width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
}

QBrush MarkingsEditor::fillBrush(const Pen &pen) const
{
    return pen.transparentFill ? QBrush(Qt::NoBrush) : QBrush(pen.fillColor);
}

void MarkingsEditor::drawShape(QPainter &painter, MouseMode shape, const QPoint &from, const QPoint &to) const
{
    painter.setPen(linePen(m_interactivePen));
    painter.setBrush(fillBrush(m_interactivePen));
    // Normalised so that dragging up or left still gives a box of positive size; the line keeps
    // the raw end points.
    const QRect box = QRect(from, to).normalized();
    if (shape == StraightLine)
        painter.drawLine(from, to);
    else if (shape == Rectangle)
        painter.drawRect(box);
    else if (shape == Ellipse)
        painter.drawEllipse(box);
}

void MarkingsEditor::paintEvent(QPaintEvent *)
{
    QPainter painter(viewport());
    // Translating before scaling keeps the scroll offset in viewport pixels; every later
    // coordinate is in picture pixels.
    painter.translate(-horizontalScrollBar()->value(), -verticalScrollBar()->value());
    painter.scale(scale(), scale());
    painter.drawImage(QPoint(0, 0), m_base);
    if (!m_floating.isNull()) {
        painter.drawImage(m_floatingAt, m_floating);
        // Width 0 is a cosmetic pen, one screen pixel wide at any zoom.
        QPen frame(Qt::black, 0, Qt::DashLine);
        painter.setPen(frame);
        painter.setBrush(Qt::NoBrush);
        // Shrunk by one so the frame lies on the selection's last row and column rather than one
        // beyond.
        painter.drawRect(selectionRect().adjusted(0, 0, -1, -1));
    }
    // A line, rectangle or ellipse follows the pointer until the button is released.
    if (m_dragging && (m_mode == StraightLine || m_mode == Rectangle || m_mode == Ellipse))
        drawShape(painter, m_mode, m_dragStart, m_dragLast);
}

// ---- Mouse ------------------------------------------------------------------------------

void MarkingsEditor::mousePressEvent(QMouseEvent *event)
{
    const QPoint at = imagePosition(event->position().toPoint());
    // With the I-beam on, a press only places a text; whatever the handler does with it (it
    // may write a text and switch the I-beam off), this press draws and moves nothing.
    const bool placingText = m_customCursor;
    // Emitted for every button and every mode, before the checks below decide whether the press
    // also draws.
    emit imageMouseDown(at, event->button());
    if (event->button() != Qt::LeftButton || m_base.isNull() || placingText)
        return;
    // Both ends start at the press for every mode; shape previews and moves measure from
    // m_dragStart.
    m_dragStart = m_dragLast = at;
    switch (m_mode) {
    case Pan:
        m_dragging = true;
        // Kept in viewport pixels, the same units as scroll values, so the pan needs no zoom
        // conversion.
        m_panStart = event->position().toPoint();
        m_scrollStart = QPoint(horizontalScrollBar()->value(), verticalScrollBar()->value());
        viewport()->setCursor(Qt::ClosedHandCursor);
        break;
    case FreehandPen: {
        // One snapshot at the press makes the whole stroke one undo step; drawPoint marks a click
        // that never moves.
        beginChange();
        m_dragging = true;
        QPainter painter(&m_base);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(linePen(m_interactivePen));
        painter.drawPoint(at);
        viewport()->update();
        break;
    }
    case StraightLine:
    case Rectangle:
    case Ellipse:
        m_dragging = true;
        break;
    case MoveSelection:
        // A press outside the selection fixes it; inside, it starts a move.
        if (!selectionRect().contains(at)) {
            fixSelection();
            break;
        }
        // Recorded before the move so that undo puts the selection back where it stood.
        beginChange();
        m_dragging = true;
        m_floatingFrom = m_floatingAt;
        break;
    case NoAction:
        break;
    }
}

void MarkingsEditor::mouseMoveEvent(QMouseEvent *event)
{
    const QPoint at = imagePosition(event->position().toPoint());
    emit imageMouseMove(at);
    // Shapes only update m_dragLast below, which the preview in paintEvent reads.
    if (!m_dragging)
        return;
    switch (m_mode) {
    case Pan: {
        const QPoint moved = event->position().toPoint() - m_panStart;
        // Measured from the pan's start rather than the last move, so the picture follows the
        // pointer without drift.
        horizontalScrollBar()->setValue(m_scrollStart.x() - moved.x());
        verticalScrollBar()->setValue(m_scrollStart.y() - moved.y());
        break;
    }
    case FreehandPen: {
        QPainter painter(&m_base);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(linePen(m_interactivePen));
        painter.drawLine(m_dragLast, at);
        break;
    }
    case MoveSelection:
        // The pointer's offset from the press moves the selection: pressed at (10,10), now at
        // (15,12), from (100,50) it goes to (105,52).
        m_floatingAt = m_floatingFrom + (at - m_dragStart);
        break;
    default:
        break;
    }
    m_dragLast = at;
    viewport()->update();
}

void MarkingsEditor::mouseReleaseEvent(QMouseEvent *event)
{
    // A release of another button does not end a left-button drag.
    if (!m_dragging || event->button() != Qt::LeftButton)
        return;
    m_dragging = false;
    const QPoint at = imagePosition(event->position().toPoint());
    if (m_mode == StraightLine || m_mode == Rectangle || m_mode == Ellipse) {
        // Shapes record their undo step only here, so a preview that is never released leaves no
        // history.
        beginChange();
        QPainter painter(&m_base);
        painter.setRenderHint(QPainter::Antialiasing);
        drawShape(painter, m_mode, m_dragStart, at);
    }
    // Restores the open hand after the closed hand shown during a pan.
    updateCursor();
    viewport()->update();
}

} // namespace zav
