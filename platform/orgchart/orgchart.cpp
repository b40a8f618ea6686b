/*
 * Shows a dataset's rows as a left-to-right tree: readDataSet() turns the key, parent and text
 * columns into a flat list of Nodes linked by index, layOut() gives each shown node a rectangle in
 * a column by depth, and updateScene() puts one item per shown node and one connector path on the
 * scene. Dataset signals and layout setters only mark the chart dirty and start a zero-interval
 * single-shot timer, so a burst of changes costs one rebuild; every query calls ensureCurrent()
 * first and so answers for the dataset as it is now. Collapsed branches, node colours and the
 * selection are held by key text and therefore outlive a rebuild, unless the dataset is emptied.
 * Node items keep only an index and paint through the chart, so the scene is rebuilt whenever the
 * node list is.
 */
#include "orgchart.h"

#include <QFocusEvent>
#include <QGraphicsItem>
#include <QGraphicsPathItem>
#include <QGraphicsScene>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

#include "platform/dataset/clientdataset.h"

namespace zav {

namespace {

// Room in a column gap beside the indents: the expand button and the connector's elbow.
constexpr int ButtonSize = 9;
// Added to every column width, holding the expand button and the connector's elbow in the gap
// between columns.
constexpr int ConnectorRoom = 18;
// Around the chart inside the view.
constexpr int SceneMargin = 8;

// Keys are compared by their text, so an integer 5 and a string "5" name the same node; a null key
// gives an empty string.
QString keyText(const QVariant &key)
{
    return key.isNull() ? QString() : key.toString();
}

} // namespace

// One node on the scene; it paints itself through the chart, which holds its state.
class OrgChartNodeItem : public QGraphicsItem
{
public:
    // Valid only until the next updateScene(), which clears the scene and deletes every item.
    OrgChartNodeItem(const OrgChart *chart, int node) : m_chart(chart), m_node(node) {}

    QRectF boundingRect() const override
    {
        const OrgChart::Node &node = m_chart->m_nodes.at(m_node);
        // The one-unit margin takes in the frame lines, which are drawn on the rectangle's edges.
        return node.rect.united(m_chart->buttonRect(node)).adjusted(-1, -1, 1, 1);
    }
    void paint(QPainter *painter, const QStyleOptionGraphicsItem *, QWidget *) override
    {
        // m_printing, set only during paintChart(), switches the node to its printed look.
        m_chart->paintNode(painter, m_chart->m_nodes.at(m_node), m_chart->m_printing);
    }

private:
    const OrgChart *m_chart;
    int m_node;
};

OrgChart::OrgChart(QWidget *parent) : QGraphicsView(parent), m_scene(new QGraphicsScene(this))
{
    setScene(m_scene);
    setBackgroundBrush(Qt::white);
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
    setRenderHint(QPainter::Antialiasing, false);
    setRenderHint(QPainter::TextAntialiasing, true);
    setFocusPolicy(Qt::StrongFocus);
    setDragMode(QGraphicsView::NoDrag);
    QFont font(QStringLiteral("Tahoma"));
    font.setPointSize(8);
    setNodeFont(font);
    // Zero interval and single shot: however many scheduleRebuild() calls come in one pass of the
    // event loop, rebuild() runs once afterwards.
    m_rebuildTimer.setSingleShot(true);
    m_rebuildTimer.setInterval(0);
    connect(&m_rebuildTimer, &QTimer::timeout, this, &OrgChart::rebuild);
}

OrgChart::~OrgChart() = default;

void OrgChart::setDataSet(ClientDataSet *dataSet, const QString &keyField, const QString &parentField,
                          const QString &textField)
{
    // Drops every connection from the old dataset to this chart, the lambda below included.
    if (m_dataSet)
        disconnect(m_dataSet, nullptr, this, nullptr);
    m_dataSet = dataSet;
    m_keyField = keyField;
    m_parentField = parentField;
    m_textField = textField;
    if (dataSet) {
        // The lambda checks m_dataSet again, as it only clears state when the dataset is inactive
        // or empty.
        connect(dataSet, &ClientDataSet::rowsReset, this, [this] {
            // An emptied dataset is a new chart: nothing of the old one's state survives.
            if (m_dataSet && (!m_dataSet->isActive() || m_dataSet->isEmpty())) {
                m_collapsed.clear();
                m_colours.clear();
                m_selected = QVariant();
            }
            scheduleRebuild();
        });
        connect(dataSet, &ClientDataSet::valueChanged, this, &OrgChart::scheduleRebuild);
        connect(dataSet, &ClientDataSet::stateChanged, this, &OrgChart::scheduleRebuild);
    }
    scheduleRebuild();
}

void OrgChart::setNodeSize(const QSize &size)
{
    m_nodeSize = size;
    scheduleRebuild();
}

void OrgChart::setIndents(int horizontal, int vertical)
{
    m_horizontalIndent = horizontal;
    m_verticalIndent = vertical;
    scheduleRebuild();
}

void OrgChart::setNodeFont(const QFont &font)
{
    m_nodeFont = font;
    // Point sizes are turned into pixels at 96 per 72, so 8 pt becomes round(10.67) = 11 px; a
    // font already given in pixels has no point size and is kept.
    if (font.pointSizeF() > 0)
        m_nodeFont.setPixelSize(qRound(font.pointSizeF() * 96.0 / 72.0));
    scheduleRebuild();
}

void OrgChart::scheduleRebuild()
{
    m_dirty = true;
    m_rebuildTimer.start();
}

void OrgChart::ensureCurrent() const
{
    // Reading the chart answers for the dataset as it is now, not as it was last painted.
    if (m_dirty)
        const_cast<OrgChart *>(this)->rebuild();
}

void OrgChart::rebuild()
{
    // Stopping the timer keeps a pending timeout from rebuilding a second time after an
    // ensureCurrent() rebuild.
    m_rebuildTimer.stop();
    m_dirty = false;
    readDataSet();
    layOut();
    updateScene();
}

void OrgChart::readDataSet()
{
    m_nodes.clear();
    m_byKey.clear();
    if (!m_dataSet || !m_dataSet->isActive())
        return;
    const int keyIndex = m_dataSet->fieldIndex(m_keyField);
    const int parentIndex = m_dataSet->fieldIndex(m_parentField);
    const int textIndex = m_dataSet->fieldIndex(m_textField);
    // Without a key field the chart stays empty; missing parent or text fields only leave those
    // values blank.
    if (keyIndex < 0)
        return;
    for (int row = 0; row < m_dataSet->recordCount(); ++row) {
        Node node;
        node.key = m_dataSet->valueAt(row, keyIndex);
        // Of rows sharing a key, the first wins.
        if (node.key.isNull() || m_byKey.contains(keyText(node.key)))
            continue; // a row still without its key, or a second row with the same key
        node.parentKey = parentIndex < 0 ? QVariant() : m_dataSet->valueAt(row, parentIndex);
        node.text = textIndex < 0 ? QString() : m_dataSet->valueAt(row, textIndex).toString();
        // The index recorded is the position the node takes on the append below.
        m_byKey.insert(keyText(node.key), int(m_nodes.size()));
        m_nodes.append(node);
    }
    // A second pass, because a parent's row may come after its child's.
    for (int i = 0; i < m_nodes.size(); ++i) {
        Node &node = m_nodes[i];
        const int parent = m_byKey.value(keyText(node.parentKey), -1);
        // A parent that is missing, or the node itself, makes the node a root.
        if (parent >= 0 && parent != i) {
            node.parent = parent;
            m_nodes[parent].children.append(i);
        }
    }
    // A cycle of parents has no root: its nodes are left out of the chart.
    for (Node &node : m_nodes) {
        // Counts the steps up to a root; the bound stops the walk inside a cycle, whose nodes end
        // with a depth above the node count and, having no root, are never placed by layOut().
        node.depth = 0;
        for (int up = node.parent; up >= 0 && node.depth <= m_nodes.size(); up = m_nodes.at(up).parent)
            ++node.depth;
    }
    // A selected key that is no longer in the dataset leaves nothing selected.
    if (m_selected.isValid() && !m_byKey.contains(keyText(m_selected)))
        m_selected = QVariant();
}

void OrgChart::layOut()
{
    for (Node &node : m_nodes) {
        // Cleared first so that nodes under a collapsed branch or in a cycle keep no rectangle
        // from an earlier layout.
        node.shown = false;
        node.rect = QRectF();
    }
    // One running top shared by all roots, so trees stack one below another.
    qreal nextTop = SceneMargin;
    for (int i = 0; i < m_nodes.size(); ++i)
        if (m_nodes.at(i).parent < 0)
            placeBranch(i, 0, nextTop);
}

// Places a shown node and its shown branch; returns the node's vertical centre. A node without
// shown children takes the next row; a parent stands centred beside its first and last child.
qreal OrgChart::placeBranch(int index, int depth, qreal &nextTop)
{
    // A node 120 wide with a horizontal indent of 10 gives columns 120 + 20 + 18 = 158 apart.
    const qreal columnWidth = m_nodeSize.width() + 2 * m_horizontalIndent + ConnectorRoom;
    const qreal rowHeight = m_nodeSize.height() + m_verticalIndent;
    Node &node = m_nodes[index];
    node.shown = true;
    qreal centre;
    // A collapsed node is placed like a leaf, and its descendants stay hidden with no rectangle.
    const QList<int> children = node.children;
    if (children.isEmpty() || m_collapsed.contains(keyText(node.key))) {
        centre = nextTop + m_nodeSize.height() / 2.0;
        nextTop += rowHeight;
    } else {
        qreal first = 0, last = 0;
        for (int c = 0; c < children.size(); ++c) {
            const qreal childCentre = placeBranch(children.at(c), depth + 1, nextTop);
            if (c == 0)
                first = childCentre;
            last = childCentre;
        }
        // Children centred at 20 and 80 put the parent's centre at 50.
        centre = (first + last) / 2;
    }
    m_nodes[index].rect = QRectF(SceneMargin + depth * columnWidth, centre - m_nodeSize.height() / 2.0,
                                 m_nodeSize.width(), m_nodeSize.height());
    return centre;
}

QRectF OrgChart::buttonRect(const Node &node) const
{
    // Leaves and nodes that were not placed get no button.
    if (node.children.isEmpty() || !node.rect.isValid())
        return QRectF();
    // One pixel past the indent: a node whose right edge is 128, with an indent of 10, has its
    // button at x = 139.
    return QRectF(node.rect.right() + m_horizontalIndent + 1, node.rect.center().y() - ButtonSize / 2.0, ButtonSize,
                  ButtonSize);
}

void OrgChart::updateScene()
{
    // Deletes every old node item, so none keeps an index into the rebuilt list.
    m_scene->clear();
    QPainterPath connectors;
    for (int i = 0; i < m_nodes.size(); ++i) {
        const Node &node = m_nodes.at(i);
        if (!node.shown)
            continue;
        m_scene->addItem(new OrgChartNodeItem(this, i));
        if (node.children.isEmpty() || m_collapsed.contains(keyText(node.key)))
            continue;
        // From the node (under its button) to the middle of the gap, down the column of
        // children, and across to each child.
        const QRectF button = buttonRect(node);
        // The elbow lies halfway through the room left after the button: (18 - 9) / 2 = 4.5 past
        // the button's right edge.
        const qreal elbow = button.right() + (ConnectorRoom - ButtonSize) / 2.0;
        connectors.moveTo(node.rect.right(), node.rect.center().y());
        connectors.lineTo(elbow, node.rect.center().y());
        const QRectF first = m_nodes.at(node.children.first()).rect;
        const QRectF last = m_nodes.at(node.children.last()).rect;
        connectors.moveTo(elbow, first.center().y());
        connectors.lineTo(elbow, last.center().y());
        for (int child : node.children) {
            const QRectF r = m_nodes.at(child).rect;
            connectors.moveTo(elbow, r.center().y());
            connectors.lineTo(r.left(), r.center().y());
        }
    }
    auto *lines = m_scene->addPath(connectors, QPen(QColor(96, 96, 96), 1));
    // Behind the node items, which cover the line ends at their edges.
    lines->setZValue(-1);
    const QRectF chart = chartRect();
    // An empty chart still gets a 1 x 1 scene rect, so the view has something to show.
    m_scene->setSceneRect(chart.isValid() ? chart.adjusted(-SceneMargin, -SceneMargin, SceneMargin, SceneMargin)
                                          : QRectF(0, 0, 1, 1));
}

QRectF OrgChart::chartRect() const
{
    // Inside rebuild() the dirty flag is already cleared, so this call does not rebuild again.
    ensureCurrent();
    QRectF all;
    for (const Node &node : m_nodes)
        if (node.shown)
            all = all.united(node.rect.united(buttonRect(node)));
    return all;
}

void OrgChart::paintNode(QPainter *painter, const Node &node, bool forPrint) const
{
    const QString key = keyText(node.key);
    // Printing never shows the selection; the focus decides between the active and inactive
    // highlight.
    const bool selected = !forPrint && m_selected.isValid() && keyText(m_selected) == key;
    const QRectF r = node.rect;
    QColor fill = m_colours.value(key, QColor(Qt::white));
    QColor text = Qt::black;
    if (selected) {
        fill = palette().color(hasFocus() ? QPalette::Active : QPalette::Inactive, QPalette::Highlight);
        text = palette().color(hasFocus() ? QPalette::Active : QPalette::Inactive, QPalette::HighlightedText);
    }
    painter->save();
    painter->fillRect(r, fill);
    // A raised frame: light along the top and left, dark along the bottom and right.
    painter->setPen(QPen(QColor(224, 224, 224), 1));
    painter->drawLine(r.topLeft(), r.topRight());
    painter->drawLine(r.topLeft(), r.bottomLeft());
    painter->setPen(QPen(QColor(64, 64, 64), 1));
    painter->drawLine(r.bottomLeft(), r.bottomRight());
    painter->drawLine(r.topRight(), r.bottomRight());
    // Drawn only on a selected node, whose highlight fill hides the colour mark.
    if (m_colours.contains(key) && selected) {
        // The mark stays visible on the selected node as a border in its colour.
        painter->setPen(QPen(m_colours.value(key), 2));
        painter->drawRect(r.adjusted(1, 1, -1, -1));
    }

    painter->setFont(m_nodeFont);
    painter->setPen(text);
    const QRectF textRect = r.adjusted(3, 0, -3, 0);
    // Text longer than the node, less 3 units of padding on each side, is cut with an ellipsis.
    const QString elided = QFontMetricsF(m_nodeFont).elidedText(node.text, Qt::ElideRight, textRect.width());
    painter->drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, elided);
    // The dotted frame marks keyboard focus and so is drawn only while the chart has it.
    if (selected && hasFocus()) {
        QPen dots(text, 1, Qt::DotLine);
        painter->setPen(dots);
        painter->setBrush(Qt::NoBrush);
        painter->drawRect(r.adjusted(1.5, 1.5, -1.5, -1.5));
    }

    const QRectF button = buttonRect(node);
    // The button shows a minus, with a vertical stroke added to make a plus when the branch is
    // collapsed; it is left out of prints.
    if (!forPrint && button.isValid()) {
        painter->setPen(QPen(QColor(96, 96, 96), 1));
        painter->setBrush(Qt::white);
        painter->drawRect(button);
        const QPointF c = button.center();
        painter->drawLine(QPointF(c.x() - 2.5, c.y()), QPointF(c.x() + 2.5, c.y()));
        if (m_collapsed.contains(key))
            painter->drawLine(QPointF(c.x(), c.y() - 2.5), QPointF(c.x(), c.y() + 2.5));
    }
    painter->restore();
}

void OrgChart::paintChart(QPainter *painter, const QRectF &target)
{
    ensureCurrent();
    const QRectF source = chartRect();
    if (!source.isValid() || target.isEmpty())
        return;
    // Set only for the render so that items paint without selection or buttons; the update
    // afterwards repaints the view in its normal look.
    m_printing = true;
    m_scene->render(painter, target, source, Qt::KeepAspectRatio);
    m_printing = false;
    m_scene->update();
}

int OrgChart::nodeCount() const
{
    ensureCurrent();
    return int(m_nodes.size());
}

QList<QVariant> OrgChart::keys() const
{
    ensureCurrent();
    QList<QVariant> all;
    for (const Node &node : m_nodes)
        all.append(node.key);
    return all;
}

int OrgChart::indexOf(const QVariant &key) const
{
    ensureCurrent();
    // Unknown keys give -1, which the queries below turn into empty answers.
    return m_byKey.value(keyText(key), -1);
}

bool OrgChart::hasNode(const QVariant &key) const
{
    return indexOf(key) >= 0;
}

QString OrgChart::nodeText(const QVariant &key) const
{
    const int i = indexOf(key);
    return i < 0 ? QString() : m_nodes.at(i).text;
}

QVariant OrgChart::parentKey(const QVariant &key) const
{
    const int i = indexOf(key);
    // Roots and unknown keys both give an invalid key.
    return i < 0 || m_nodes.at(i).parent < 0 ? QVariant() : m_nodes.at(m_nodes.at(i).parent).key;
}

QList<QVariant> OrgChart::childKeys(const QVariant &key) const
{
    QList<QVariant> children;
    const int i = indexOf(key);
    if (i >= 0)
        for (int child : m_nodes.at(i).children)
            children.append(m_nodes.at(child).key);
    return children;
}

int OrgChart::depth(const QVariant &key) const
{
    const int i = indexOf(key);
    // -1 for an unknown key; a root has depth 0.
    return i < 0 ? -1 : m_nodes.at(i).depth;
}

bool OrgChart::isExpanded(const QVariant &key) const
{
    // A leaf counts as expanded, since it is never in the collapsed set.
    return hasNode(key) && !m_collapsed.contains(keyText(key));
}

void OrgChart::setExpanded(const QVariant &key, bool expanded)
{
    const int i = indexOf(key);
    // Unknown keys, leaves and requests that change nothing return early and emit no signal.
    if (i < 0 || m_nodes.at(i).children.isEmpty() || isExpanded(key) == expanded)
        return;
    if (expanded)
        m_collapsed.remove(keyText(key));
    else
        m_collapsed.insert(keyText(key));
    // A selected node inside a closing branch gives the selection to the branch's root.
    if (!expanded && m_selected.isValid()) {
        // The walk starts at the selected node's parent, so a selected node that is itself
        // collapsing keeps its selection.
        for (int up = m_nodes.value(indexOf(m_selected)).parent; up >= 0; up = m_nodes.at(up).parent)
            if (up == i) {
                setSelectedKey(key);
                break;
            }
    }
    // Laid out at once rather than through the timer, so rectangles are current for the caller
    // straight away.
    layOut();
    updateScene();
    emit expansionChanged(key, expanded);
}

void OrgChart::setBranchExpanded(int node, bool expanded)
{
    // Copied before setExpanded() runs; parents open before their children, all the way down the
    // branch.
    const QList<int> children = m_nodes.at(node).children;
    setExpanded(m_nodes.at(node).key, expanded);
    for (int child : children)
        setBranchExpanded(child, expanded);
}

void OrgChart::expandAll()
{
    ensureCurrent();
    // Each call lays out the whole chart again, so n nodes cost n layouts.
    for (const Node &node : std::as_const(m_nodes))
        setExpanded(node.key, true);
}

void OrgChart::collapseAll()
{
    ensureCurrent();
    for (const Node &node : std::as_const(m_nodes))
        setExpanded(node.key, false);
}

bool OrgChart::isNodeShown(const QVariant &key) const
{
    const int i = indexOf(key);
    return i >= 0 && m_nodes.at(i).shown;
}

QRectF OrgChart::nodeRect(const QVariant &key) const
{
    const int i = indexOf(key);
    return i < 0 || !m_nodes.at(i).shown ? QRectF() : m_nodes.at(i).rect;
}

void OrgChart::setSelectedKey(const QVariant &key)
{
    const int i = indexOf(key);
    // The stored key is taken, so an unknown key clears the selection.
    const QVariant chosen = i < 0 ? QVariant() : m_nodes.at(i).key;
    // Comparing validity too tells "nothing selected" from a key whose text is empty.
    if (keyText(chosen) == keyText(m_selected) && chosen.isValid() == m_selected.isValid())
        return;
    m_selected = chosen;
    // A node hidden in a collapsed branch is selected without scrolling.
    if (i >= 0 && m_nodes.at(i).shown)
        ensureVisible(m_nodes.at(i).rect, 16, 8);
    m_scene->update();
    emit selectionChanged(m_selected);
}

void OrgChart::setNodeColour(const QVariant &key, const QColor &colour)
{
    // An invalid colour removes the node's mark.
    if (colour.isValid())
        m_colours.insert(keyText(key), colour);
    else
        m_colours.remove(keyText(key));
    m_scene->update();
}

QColor OrgChart::nodeColour(const QVariant &key) const
{
    return m_colours.value(keyText(key));
}

void OrgChart::clearNodeColours()
{
    m_colours.clear();
    m_scene->update();
}

int OrgChart::nodeAt(const QPointF &scenePosition, bool *onButton) const
{
    ensureCurrent();
    for (int i = 0; i < m_nodes.size(); ++i) {
        const Node &node = m_nodes.at(i);
        if (!node.shown)
            continue;
        const QRectF button = buttonRect(node);
        // The button is tested first, with 2 units of slack around it; the first match in list
        // order wins, and on a miss `onButton` is left untouched.
        if (button.isValid() && button.adjusted(-2, -2, 2, 2).contains(scenePosition)) {
            if (onButton)
                *onButton = true;
            return i;
        }
        if (node.rect.contains(scenePosition)) {
            if (onButton)
                *onButton = false;
            return i;
        }
    }
    return -1;
}

void OrgChart::moveSelection(int node)
{
    // A negative index, such as a root's parent, keeps the current selection.
    if (node >= 0)
        setSelectedKey(m_nodes.at(node).key);
}

// The shown node above (step -1) or below (+1) in the same column.
int OrgChart::neighbourInColumn(int node, int step) const
{
    const Node &from = m_nodes.at(node);
    int best = -1;
    for (int i = 0; i < m_nodes.size(); ++i) {
        const Node &other = m_nodes.at(i);
        if (i == node || !other.shown || other.depth != from.depth)
            continue;
        // Multiplying by the step makes the wanted direction positive. From a top of 100 with
        // others at 60 and 20 and step -1, the distances are 40 and 80, so the node at 60 wins,
        // whatever its parent.
        const qreal distance = (other.rect.top() - from.rect.top()) * step;
        if (distance > 0 && (best < 0 || distance < (m_nodes.at(best).rect.top() - from.rect.top()) * step))
            best = i;
    }
    return best;
}

void OrgChart::keyPressEvent(QKeyEvent *event)
{
    ensureCurrent();
    if (m_nodes.isEmpty()) {
        QGraphicsView::keyPressEvent(event);
        return;
    }
    int current = indexOf(m_selected);
    if (current < 0) {
        // The first key press takes the member to the first root.
        const auto root = std::find_if(m_nodes.cbegin(), m_nodes.cend(), [](const Node &n) { return n.parent < 0; });
        // Tab and Backtab still move focus on instead of selecting.
        if (root != m_nodes.cend() && event->key() != Qt::Key_Tab && event->key() != Qt::Key_Backtab) {
            moveSelection(int(root - m_nodes.cbegin()));
            event->accept();
            return;
        }
        QGraphicsView::keyPressEvent(event);
        return;
    }
    const Node &node = m_nodes.at(current);
    switch (event->key()) {
    case Qt::Key_Up:
        moveSelection(neighbourInColumn(current, -1));
        break;
    case Qt::Key_Down:
        moveSelection(neighbourInColumn(current, 1));
        break;
    case Qt::Key_Left:
        moveSelection(node.parent);
        break;
    case Qt::Key_Right:
        if (!node.children.isEmpty()) {
            setExpanded(node.key, true);
            // Children are read again from the list after setExpanded() has laid the chart out
            // anew.
            moveSelection(m_nodes.at(current).children.first());
        }
        break;
    case Qt::Key_Plus:
        setExpanded(node.key, true);
        break;
    case Qt::Key_Minus:
        setExpanded(node.key, false);
        break;
    case Qt::Key_Asterisk:
        setBranchExpanded(current, true);
        break;
    case Qt::Key_Space:
        setExpanded(node.key, !isExpanded(node.key));
        break;
    case Qt::Key_Home: {
        // Climbs parent links to the root of the current node's tree.
        int root = current;
        while (m_nodes.at(root).parent >= 0)
            root = m_nodes.at(root).parent;
        moveSelection(root);
        break;
    }
    default:
        QGraphicsView::keyPressEvent(event);
        // Unhandled keys return here so that the base class, not the accept below, decides their
        // fate.
        return;
    }
    event->accept();
}

void OrgChart::mousePressEvent(QMouseEvent *event)
{
    bool onButton = false;
    const int node = nodeAt(mapToScene(event->position().toPoint()), &onButton);
    // Only a left press on a node is taken; every other press goes to the base class.
    if (node >= 0 && event->button() == Qt::LeftButton) {
        setFocus(Qt::MouseFocusReason);
        if (onButton)
            setExpanded(m_nodes.at(node).key, !isExpanded(m_nodes.at(node).key));
        else
            moveSelection(node);
        event->accept();
        return;
    }
    QGraphicsView::mousePressEvent(event);
}

void OrgChart::mouseDoubleClickEvent(QMouseEvent *event)
{
    bool onButton = false;
    const int node = nodeAt(mapToScene(event->position().toPoint()), &onButton);
    // The press that came before this double click has already selected the node; a double click
    // on the button is left alone, as its press already toggled it.
    if (node >= 0 && !onButton && event->button() == Qt::LeftButton) {
        const QVariant key = m_nodes.at(node).key;
        setExpanded(key, !isExpanded(key));
        emit nodeDoubleClicked(key);
        event->accept();
        return;
    }
    QGraphicsView::mouseDoubleClickEvent(event);
}

void OrgChart::focusInEvent(QFocusEvent *event)
{
    QGraphicsView::focusInEvent(event);
    // The highlight colour and the dotted frame depend on focus, so nodes are repainted on each
    // focus change.
    m_scene->update();
}

void OrgChart::focusOutEvent(QFocusEvent *event)
{
    QGraphicsView::focusOutEvent(event);
    m_scene->update();
}

} // namespace zav
