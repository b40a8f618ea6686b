#pragma once

#include <QColor>
#include <QFont>
#include <QGraphicsView>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QSize>
#include <QString>
#include <QTimer>
#include <QVariant>

namespace zav {

class ClientDataSet;

// A tree chart over a dataset: one row a node, found by a key field, hung under the node whose
// key its parent field holds, and labelled by a text field. The root stands at the left and
// each generation of children in a column to its right, children top to bottom in the order
// of the rows. Each node with children has a button that expands or collapses its branch.
//
// The member selects a node with the mouse or the keyboard: Up and Down move within a column,
// Left to the parent, Right to the first child (expanding it), "+" and "-" expand and collapse,
// "*" expands the whole branch, Space toggles, Home goes to the root.
//
// The chart follows the dataset's changes once control returns to the event loop, or at once
// through rebuild(); emptying the dataset starts afresh: every node expanded, none selected.
class OrgChart : public QGraphicsView
{
    Q_OBJECT
public:
    explicit OrgChart(QWidget *parent = nullptr);
    ~OrgChart() override;

    void setDataSet(ClientDataSet *dataSet, const QString &keyField, const QString &parentField,
                    const QString &textField);

    // Every node's size, and the room between columns (horizontal) and rows (vertical), in
    // pixels of the chart.
    void setNodeSize(const QSize &size);
    QSize nodeSize() const { return m_nodeSize; }
    void setIndents(int horizontal, int vertical);
    int horizontalIndent() const { return m_horizontalIndent; }
    int verticalIndent() const { return m_verticalIndent; }
    // The nodes' text; a size in points is taken at 96 dots per inch, so that the text keeps its
    // place in the node on screen and in print.
    void setNodeFont(const QFont &font);
    QFont nodeFont() const { return m_nodeFont; }

    // Reads the dataset now.
    void rebuild();

    // The nodes, by key, in the order of the dataset's rows.
    int nodeCount() const;
    QList<QVariant> keys() const;
    bool hasNode(const QVariant &key) const;
    QString nodeText(const QVariant &key) const;
    QVariant parentKey(const QVariant &key) const; // invalid for a root
    QList<QVariant> childKeys(const QVariant &key) const;
    int depth(const QVariant &key) const; // 0 for a root

    bool isExpanded(const QVariant &key) const;
    void setExpanded(const QVariant &key, bool expanded);
    void expandAll();
    void collapseAll();
    // Shown: no ancestor is collapsed.
    bool isNodeShown(const QVariant &key) const;
    // Where a shown node stands, in chart coordinates (invalid when hidden).
    QRectF nodeRect(const QVariant &key) const;
    // The rectangle that holds every shown node.
    QRectF chartRect() const;

    QVariant selectedKey() const { return m_selected; }
    void setSelectedKey(const QVariant &key);

    // A fill colour that marks a node (invalid colour: none).
    void setNodeColour(const QVariant &key, const QColor &colour);
    QColor nodeColour(const QVariant &key) const;
    void clearNodeColours();

    // Paints the shown nodes into `target` (in the painter's coordinates), scaled to fit while
    // keeping their proportions, without selection, focus or expand buttons.
    void paintChart(QPainter *painter, const QRectF &target);

signals:
    void selectionChanged(const QVariant &key);
    void nodeDoubleClicked(const QVariant &key);
    void expansionChanged(const QVariant &key, bool expanded);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    friend class OrgChartNodeItem;
    struct Node
    {
        QVariant key;
        QVariant parentKey;
        QString text;
        int parent = -1;
        QList<int> children;
        int depth = 0;
        bool shown = false;
        QRectF rect;
    };

    void scheduleRebuild();
    void ensureCurrent() const;
    void readDataSet();
    void layOut();
    qreal placeBranch(int node, int depth, qreal &nextTop);
    void updateScene();
    int indexOf(const QVariant &key) const;
    int nodeAt(const QPointF &scenePosition, bool *onButton = nullptr) const;
    QRectF buttonRect(const Node &node) const;
    void moveSelection(int node);
    int neighbourInColumn(int node, int step) const;
    void setBranchExpanded(int node, bool expanded);
    void paintNode(QPainter *painter, const Node &node, bool forPrint) const;

    QPointer<ClientDataSet> m_dataSet;
    QString m_keyField;
    QString m_parentField;
    QString m_textField;
    QSize m_nodeSize{160, 16};
    int m_horizontalIndent = 2;
    int m_verticalIndent = 2;
    QFont m_nodeFont;

    QList<Node> m_nodes;
    QHash<QString, int> m_byKey; // key as text -> node index
    QSet<QString> m_collapsed;
    QHash<QString, QColor> m_colours;
    QVariant m_selected;
    bool m_dirty = false;
    QTimer m_rebuildTimer;
    QGraphicsScene *m_scene;
    bool m_printing = false;
};

} // namespace zav
