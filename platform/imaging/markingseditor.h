#pragma once

#include <QAbstractScrollArea>
#include <QColor>
#include <QFont>
#include <QImage>
#include <QList>
#include <QPoint>

namespace zav {

// A picture editor for drawing a foal's markings over a chart: pan, freehand, straight line,
// rectangle and ellipse with the interactive pen; pictures pasted and texts written with the
// programmatic pen into a selection the member drags to its place; zoom about the centre of
// the visible area; an undo history; JPEG in and out through libjpeg.
//
// A pasted picture or a written text is part of the picture at once (image() includes it)
// and floats above it, selected, until the member picks another tool or starts something
// new; then it is fixed where it stands.
class MarkingsEditor : public QAbstractScrollArea
{
    Q_OBJECT
public:
    // What a mouse drag over the picture does; the numbers are the editor's mode numbers.
    enum MouseMode {
        NoAction = 0,
        Pan = 1,
        FreehandPen = 4,
        StraightLine = 5,
        Rectangle = 6,
        Ellipse = 7,
        MoveSelection = 8,
    };
    Q_ENUM(MouseMode)

    // A pen: its line, and how shapes are filled (not at all when transparent). The
    // programmatic pen's fill colour is also the colour a paste leaves transparent.
    struct Pen
    {
        QColor color = Qt::black;
        int width = 2;
        QColor fillColor = Qt::white;
        bool transparentFill = false;
    };

    static constexpr double minimumZoom = 0.1;  // percent
    static constexpr double maximumZoom = 1000; // percent
    static constexpr int undoLimit = 10;

    explicit MarkingsEditor(QWidget *parent = nullptr);

    // The picture as it stands, with a floating selection in its place.
    QImage image() const;
    // Replaces the picture; the undo history starts afresh.
    void setImage(const QImage &image);
    // Replaces the picture by a JPEG file; a file that is not a JPEG leaves it as it was.
    bool loadJpeg(const QString &path);
    // Writes the picture as JPEG at jpegQuality(); false when the file cannot be written.
    bool saveJpeg(const QString &path) const;
    int jpegQuality() const { return m_jpegQuality; }
    void setJpegQuality(int quality) { m_jpegQuality = quality; }

    MouseMode mouseMode() const { return m_mode; }
    void setMouseMode(MouseMode mode);
    // The text I-beam shown over the picture instead of the mode's own cursor.
    bool isCustomCursorOn() const { return m_customCursor; }
    void setCustomCursorOn(bool on);

    const Pen &interactivePen() const { return m_interactivePen; }
    const Pen &programmaticPen() const { return m_programmaticPen; }
    void setInteractivePen(const Pen &pen);
    void setProgrammaticPen(const Pen &pen) { m_programmaticPen = pen; }
    // Widths from 1 to 10; others are ignored.
    void setInteractivePenWidth(int width);
    QFont textFont() const { return m_textFont; }
    void setTextFont(const QFont &font) { m_textFont = font; }

    // Pastes `picture` with its top-left corner at `at` (picture pixels), leaving it selected
    // and the editor in MoveSelection mode. With the programmatic pen's fill transparent, its
    // fill-colour pixels let the picture below show through.
    void paste(const QImage &picture, const QPoint &at);
    // Reads a picture file (any format Qt reads) and pastes it; false when it cannot be read.
    bool pasteFile(const QString &path, const QPoint &at);
    // Writes `text` with its top-left corner at `at`, in textFont() and the programmatic pen's
    // colour, selected for moving as a paste is. An empty text writes nothing.
    void writeText(const QPoint &at, const QString &text);
    bool hasSelection() const { return !m_floating.isNull(); }
    QRect selectionRect() const;

    // The zoom in percent; a value outside minimumZoom..maximumZoom is ignored. The picture
    // point at the centre of the visible area stays there.
    double zoom() const { return m_zoom; }
    void setZoom(double percent);

    bool canUndo() const { return !m_undo.isEmpty(); }
    bool canRedo() const { return !m_redo.isEmpty(); }
    void undo();
    void redo();

    // Between widget (viewport) and picture coordinates at the current zoom and scroll.
    QPoint imagePosition(const QPoint &viewportPosition) const;
    QPoint viewportPosition(const QPoint &imagePosition) const;
    // The picture point at the centre of the visible area.
    QPointF visibleCentre() const;

    QSize sizeHint() const override;

signals:
    // A mouse button pressed over the picture, and the pointer moved over it, in picture
    // pixels.
    void imageMouseDown(const QPoint &position, Qt::MouseButton button);
    void imageMouseMove(const QPoint &position);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    // What undo and redo swap: the fixed picture and a selection floating over it.
    struct Snapshot
    {
        QImage base;
        QImage floating;
        QPoint floatingAt;
    };

    Snapshot snapshot() const { return {m_base, m_floating, m_floatingAt}; }
    void restore(const Snapshot &s);
    // Records the state before a change, for undo; a change clears what could be redone.
    void beginChange();
    void fixSelection();
    QPen linePen(const Pen &pen) const;
    QBrush fillBrush(const Pen &pen) const;
    void drawShape(QPainter &painter, MouseMode shape, const QPoint &from, const QPoint &to) const;
    void updateScrollBars();
    void updateCursor();
    double scale() const { return m_zoom / 100.0; }

    QImage m_base;
    QImage m_floating; // ARGB, transparent where the picture shows through
    QPoint m_floatingAt;
    QList<Snapshot> m_undo;
    QList<Snapshot> m_redo;

    MouseMode m_mode = Pan;
    bool m_customCursor = false;
    Pen m_interactivePen;
    Pen m_programmaticPen;
    QFont m_textFont;
    int m_jpegQuality = 80;
    double m_zoom = 100;

    // The drag in progress.
    bool m_dragging = false;
    QPoint m_dragStart;    // picture pixels
    QPoint m_dragLast;     // picture pixels
    QPoint m_panStart;     // viewport pixels
    QPoint m_scrollStart;  // scroll bar values at the pan's start
    QPoint m_floatingFrom; // the selection's place at the move's start
};

} // namespace zav
