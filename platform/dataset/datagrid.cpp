/*
 * Shows a ClientDataSet as a read-only table: the dataset feeds a DataSetModel, a GridProxyModel
 * sorts it and filters it by find text, and the view shows the proxy. The dataset's current row
 * and the grid's current row follow each other both ways: proxy rows are mapped back to model
 * rows, and those are used as dataset row numbers. Keyboard actions copy, filter, sort and export
 * the rows, and typing letters jumps to a matching row. On first show a footer with the row count
 * and a find bar is put under the grid in the parent's layout.
 */
#include "datagrid.h"

#include <QAction>
#include <QApplication>
#include <QBoxLayout>
#include <QClipboard>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPainter>
#include <QSaveFile>
#include <QSettings>
#include <QStandardPaths>

#include "gridfooter.h"
#include "gridproxymodel.h"
#include "platform/ui/dialogs.h"
#include "xlsxfile.h"

namespace zav {

namespace {

const QString kExportCaption = QStringLiteral("Exportar para planilha");
const QString kExportFilters =
    QStringLiteral("Planilha do Excel (*.xlsx);;Texto separado por ponto e vírgula, UTF-8 (*.csv)");
// Where the last export went: the next one opens there, in this list or any other.
const QString kExportFolderKey = QStringLiteral("exportacao/ultimaPasta");

// The layout holding widget among layout and its nested layouts, and the widget's index in it.
QLayout *layoutHolding(QLayout *layout, QWidget *widget, int *index)
{
    // Searches depth-first: a nested layout is searched before the items that follow it, and the
    // first match wins.
    for (int i = 0; i < layout->count(); ++i) {
        QLayoutItem *item = layout->itemAt(i);
        if (item->widget() == widget) {
            *index = i;
            return layout;
        }
        if (item->layout())
            if (QLayout *found = layoutHolding(item->layout(), widget, index))
                return found;
    }
    // Null when the widget is nowhere in this layout tree; *index is then left as it was.
    return nullptr;
}

} // namespace

DataGrid::DataGrid(ClientDataSet *dataSet, const QList<GridColumn> &columns, QWidget *parent)
    : QTableView(parent), m_model(new DataSetModel(dataSet, columns, this)), m_proxy(new GridProxyModel(this))
{
    m_proxy->setSourceModel(m_model);
    setModel(m_proxy);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    // Cells are never edited in place; Enter and double-click choose a row instead.
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setAlternatingRowColors(true);
    setTabKeyNavigation(false);
    // Rows are the font's line height plus 6 pixels.
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
    verticalHeader()->setVisible(false);
    horizontalHeader()->setStretchLastSection(false);
    horizontalHeader()->setResizeContentsPrecision(200); // long lists: size columns from their first rows
    horizontalHeader()->setHighlightSections(false);
    // No indicator yet: the rows keep the form's order until the member clicks a heading.
    horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);
    // Enabled only after the indicator is cleared, because enabling sorts at once by the
    // indicator's section.
    setSortingEnabled(true);

    // Dataset to grid: a cursor move made by code or another view selects the matching grid row.
    connect(dataSet, &ClientDataSet::currentRowChanged, this, &DataGrid::followDataSet);
    // After a reset the old current index is gone, so the dataset's row is selected again.
    connect(m_proxy, &QAbstractItemModel::modelReset, this, [this] {
        resizeColumnsToContents();
        followDataSet(m_model->dataSet()->recNo());
    });
    // Sorting or filtering moves the rows under the cursor: the dataset's current row keeps
    // its place in the grid.
    connect(m_proxy, &QAbstractItemModel::layoutChanged, this, [this] { followDataSet(m_model->dataSet()->recNo()); });
    // Grid to dataset. The moveTo() re-emits currentRowChanged, but followDataSet finds the target
    // already current and stops there, so the two never loop.
    connect(selectionModel(), &QItemSelectionModel::currentRowChanged, this, [this](const QModelIndex &current) {
        if (current.isValid() && m_model->dataSet())
            m_model->dataSet()->moveTo(m_proxy->mapToSource(current).row());
    });
    // The footer count and the empty-list hint depend on every change to the rows shown.
    connect(m_proxy, &QAbstractItemModel::modelReset, this, &DataGrid::updateCount);
    connect(m_proxy, &QAbstractItemModel::layoutChanged, this, &DataGrid::updateCount);
    connect(m_proxy, &QAbstractItemModel::rowsInserted, this, &DataGrid::updateCount);
    connect(m_proxy, &QAbstractItemModel::rowsRemoved, this, &DataGrid::updateCount);
    createActions();
}

DataGrid::~DataGrid() = default;

void DataGrid::createActions()
{
    // Builds each action. Its tooltip is the text without '&' plus the first shortcut, e.g.
    // "Copiar linhas selecionadas (Ctrl+C)". WidgetShortcut makes the keys work only while the
    // grid has focus.
    const auto action = [this](const QString &text, const QString &name, const QList<QKeySequence> &shortcuts,
                               void (DataGrid::*slot)()) {
        auto *a = new QAction(text, this);
        a->setObjectName(name);
        a->setShortcuts(shortcuts);
        a->setShortcutContext(Qt::WidgetShortcut);
        a->setToolTip(QStringLiteral("%1 (%2)").arg(QString(text).remove(QLatin1Char('&')),
                                                    shortcuts.value(0).toString(QKeySequence::NativeText)));
        connect(a, &QAction::triggered, this, slot);
        addAction(a);
        return a;
    };
    m_copyAction = action(QStringLiteral("&Copiar linhas selecionadas"), QStringLiteral("copyRowsAction"),
                          QKeySequence::keyBindings(QKeySequence::Copy), &DataGrid::copySelection);
    m_findAction = action(QStringLiteral("&Filtrar linhas..."), QStringLiteral("findRowsAction"),
                          QKeySequence::keyBindings(QKeySequence::Find), &DataGrid::openFindBar);
    m_sortAction = action(QStringLiteral("&Ordenar por esta coluna"), QStringLiteral("sortColumnAction"),
                          {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_O)}, &DataGrid::sortByCurrentColumn);
    m_exportAction = action(QStringLiteral("&Exportar para planilha..."), QStringLiteral("exportRowsAction"),
                            {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_E)}, &DataGrid::exportRows);
    // The actions added to the grid become its right-click menu.
    setContextMenuPolicy(Qt::ActionsContextMenu);
    // Read out with the list's name: what its keys do, since a heading cannot take the focus.
    setAccessibleDescription(QStringLiteral("Digite para achar uma linha. Ctrl+Shift+O ordena pela coluna atual; "
                                            "Ctrl+F filtra as linhas; Ctrl+C copia as selecionadas; Ctrl+Shift+E "
                                            "exporta para planilha; a tecla de menu mostra essas ações."));
}

void DataGrid::followDataSet(int row)
{
    // Ignores -1 from an empty dataset and rows past the model's end.
    if (row < 0 || row >= m_model->rowCount())
        return;
    const QModelIndex shown = m_proxy->mapFromSource(m_model->index(row, 0));
    if (!shown.isValid())
        return; // filtered out
    // Keeps the column the member is in, so moving the row does not jump back to the first column.
    const int column = currentIndex().isValid() ? currentIndex().column() : 0;
    const QModelIndex target = m_proxy->index(shown.row(), column);
    // This equality check is what ends the feedback between the grid's and the dataset's
    // current-row signals.
    if (currentIndex() != target)
        selectionModel()->setCurrentIndex(target, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

void DataGrid::mouseDoubleClickEvent(QMouseEvent *event)
{
    // rowChosen is emitted after the default handling, so the double-clicked row is already
    // current.
    QTableView::mouseDoubleClickEvent(event);
    emit rowChosen();
}

void DataGrid::keyPressEvent(QKeyEvent *event)
{
    // Enter is used up here: activated goes out only for a valid cell, but rowChosen goes out even
    // with no current row.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        if (currentIndex().isValid())
            emit activated(currentIndex());
        emit rowChosen();
        return;
    }
    // A key the shortcut system left to the view (the view would copy a single cell on
    // Ctrl+C by itself) still goes to the grid's action.
    const QKeySequence pressed(event->keyCombination());
    for (QAction *action : actions()) {
        if (action->shortcuts().contains(pressed)) {
            action->trigger();
            return;
        }
    }
    QTableView::keyPressEvent(event);
}

void DataGrid::keyboardSearch(const QString &search)
{
    if (search.isEmpty() || m_proxy->rowCount() == 0)
        return;
    // Letters typed within the system's key interval make one word; a pause starts a new one.
    const bool continuing = m_sinceTyped.isValid() && m_sinceTyped.elapsed() < QApplication::keyboardInputInterval();
    m_typed = continuing ? m_typed + search : search;
    m_sinceTyped.start();

    const int sorted = horizontalHeader()->sortIndicatorSection();
    // Searches the sorted column, or column 0 while no column is sorted (the indicator starts at
    // -1).
    const int column = sorted >= 0 && sorted < m_proxy->columnCount() ? sorted : 0;
    const int rows = m_proxy->rowCount();
    const int current = currentIndex().isValid() ? currentIndex().row() : 0;
    // A word being typed may still be the current row; a new one looks from the next row on,
    // so typing the same letter again goes through the rows that start with it.
    const int start = continuing ? current : (current + 1) % rows;
    const QString key = searchKey(m_typed);
    for (int i = 0; i < rows; ++i) {
        const int row = (start + i) % rows;
        const QModelIndex index = m_proxy->index(row, column);
        // Both sides go through searchKey, so the cell and the typed word are compared the same
        // way. Without a match nothing moves.
        if (searchKey(index.data().toString().trimmed()).startsWith(key)) {
            // The match is tested in the search column, but the selection keeps the current
            // column; the found cell is scrolled into view.
            selectionModel()->setCurrentIndex(
                m_proxy->index(row, currentIndex().isValid() ? currentIndex().column() : 0),
                QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
            scrollTo(index);
            return;
        }
    }
}

void DataGrid::sortByCurrentColumn()
{
    const int column = currentIndex().isValid() ? currentIndex().column() : 0;
    QHeaderView *header = horizontalHeader();
    // Pressing again on the column already sorted ascending turns it descending; any other column
    // starts ascending.
    const Qt::SortOrder order =
        header->sortIndicatorSection() == column && header->sortIndicatorOrder() == Qt::AscendingOrder
            ? Qt::DescendingOrder
            : Qt::AscendingOrder;
    sortByColumn(column, order);
}

void DataGrid::setEmptyText(const QString &text)
{
    m_emptyText = text;
    viewport()->update();
}

void DataGrid::setCountNouns(const QString &singular, const QString &plural)
{
    m_singular = singular;
    m_plural = plural;
    updateCount();
}

QString DataGrid::countText() const
{
    // The Brazilian locale groups thousands with dots, e.g. 1500 shows as "1.500".
    const QLocale brazil(QLocale::Portuguese, QLocale::Brazil);
    const int shown = m_proxy->rowCount();
    const int total = m_model->rowCount();
    // With no find text, or a filter that hides nothing, only the shown count appears, with a noun
    // matching it. Otherwise it reads e.g. "12 de 1.500" plus the plural noun, chosen by the
    // total.
    if (m_proxy->findText().trimmed().isEmpty() || shown == total)
        return QStringLiteral("%1 %2").arg(brazil.toString(shown), shown == 1 ? m_singular : m_plural);
    return QStringLiteral("%1 de %2 %3")
        .arg(brazil.toString(shown), brazil.toString(total), total == 1 ? m_singular : m_plural);
}

void DataGrid::updateCount()
{
    // Until the first show places the footer there is no label; the repaint still refreshes the
    // empty-list hint.
    if (m_footer)
        m_footer->countLabel()->setText(countText());
    viewport()->update();
}

void DataGrid::setDialogs(Dialogs *dialogs)
{
    m_dialogs = dialogs;
}

Dialogs *DataGrid::dialogs()
{
    if (m_dialogs)
        return m_dialogs;
    // With no Dialogs given, the grid creates its own once and owns it.
    if (!m_ownDialogs)
        m_ownDialogs = std::make_unique<WidgetDialogs>();
    return m_ownDialogs.get();
}

void DataGrid::showEvent(QShowEvent *event)
{
    QTableView::showEvent(event);
    // The footer is placed on first show, when the grid sits in its parent's layout. If placing
    // fails, m_footer stays null and the next show tries again.
    if (!m_footer)
        placeFooter();
}

// The footer goes right under the grid in whatever layout holds it: a vertical box takes it
// as the next item; in a horizontal box or a grid layout the grid's place becomes a column of
// the grid and its footer, with the grid's stretch or cell.
void DataGrid::placeFooter()
{
    // Needs a parent with a layout that holds the grid somewhere in its tree; otherwise the grid
    // stays without a footer.
    QWidget *parent = parentWidget();
    if (!parent || !parent->layout())
        return;
    int index = -1;
    QLayout *holder = layoutHolding(parent->layout(), this, &index);
    if (!holder)
        return;
    // Made before the layout kind is known; the last branch deletes it when the layout is neither
    // a box nor a grid.
    auto *footer = new GridFooter(parent);
    const auto column = [this, footer] {
        auto *cell = new QVBoxLayout;
        cell->setContentsMargins(0, 0, 0, 0);
        // Adding the grid to the new column takes it out of its old place. The old layout item is
        // deleted below, not the grid widget.
        cell->addWidget(this, 1);
        cell->addWidget(footer);
        return cell;
    };
    auto *box = qobject_cast<QBoxLayout *>(holder);
    auto *grid = qobject_cast<QGridLayout *>(holder);
    if (box && (box->direction() == QBoxLayout::TopToBottom || box->direction() == QBoxLayout::BottomToTop)) {
        // In a bottom-to-top box, inserting at the grid's own index puts the footer below it on
        // screen.
        box->insertWidget(box->direction() == QBoxLayout::TopToBottom ? index + 1 : index, footer);
    } else if (box) {
        const int stretch = box->stretch(index);
        // takeAt hands over only the layout item, so deleting it leaves the grid alive for the new
        // column.
        delete box->takeAt(index);
        box->insertLayout(index, column(), stretch);
    } else if (grid) {
        int row = 0, col = 0, rowSpan = 0, columnSpan = 0;
        // The column takes the grid's cell and spans, so the form's arrangement is kept.
        grid->getItemPosition(index, &row, &col, &rowSpan, &columnSpan);
        delete grid->takeAt(index);
        grid->addLayout(column(), row, col, rowSpan, columnSpan);
    } else {
        delete footer;
        return;
    }
    m_footer = footer;
    m_footer->show();
    // The find text filters the proxy and refreshes the "x de y" count.
    connect(m_footer, &GridFooter::findTextChanged, m_proxy, &GridProxyModel::setFindText);
    connect(m_footer, &GridFooter::findTextChanged, this, &DataGrid::updateCount);
    connect(m_footer, &GridFooter::findBarClosed, this, [this] { setFocus(Qt::ShortcutFocusReason); });
    // Returning from the find bar gives the grid focus and makes the first row current if none is,
    // so the arrow keys work at once.
    connect(m_footer, &GridFooter::backToGrid, this, [this] {
        setFocus(Qt::ShortcutFocusReason);
        if (!currentIndex().isValid() && m_proxy->rowCount() > 0)
            selectRow(0);
    });
    // Hidden with the grid, shown with it: a form that hides a list hides its count too.
    updateCount();
}

void DataGrid::openFindBar()
{
    if (m_footer)
        m_footer->openFindBar();
}

GridTable DataGrid::tableOf(const QList<int> &rows) const
{
    GridTable table;
    const QList<GridColumn> &columns = m_model->columns();
    for (const GridColumn &column : columns)
        table.columns << TableColumn{column.caption.isEmpty() ? column.field : column.caption, column.mask};
    // Rows are proxy rows, so the table follows the grid's sorted and filtered order.
    for (int row : rows) {
        QVariantList values;
        for (int c = 0; c < columns.size(); ++c) {
            const QModelIndex index = m_proxy->index(row, c);
            // Checkbox columns are read from their check state as a bool; the others give their
            // edit value, not the formatted text.
            values << (columns.at(c).checkBox ? QVariant(index.data(Qt::CheckStateRole).toInt() == Qt::Checked)
                                              : index.data(Qt::EditRole));
        }
        table.rows << values;
    }
    return table;
}

GridTable DataGrid::shownRows() const
{
    QList<int> rows;
    for (int row = 0; row < m_proxy->rowCount(); ++row)
        rows << row;
    return tableOf(rows);
}

GridTable DataGrid::selectedRows() const
{
    QList<int> rows;
    for (const QModelIndex &index : selectionModel()->selectedRows())
        rows << index.row();
    // selectedRows() lists rows in the order they were selected; sorting puts them back in the
    // grid's order.
    std::sort(rows.begin(), rows.end());
    return tableOf(rows);
}

void DataGrid::copySelection()
{
    const GridTable table = selectedRows();
    // With nothing selected, the clipboard is left unchanged.
    if (table.rows.isEmpty())
        return;
    QApplication::clipboard()->setText(tabSeparatedText(table));
}

bool DataGrid::exportTo(const QString &path, QString *error) const
{
    const GridTable table = shownRows();
    // Only a "csv" suffix, in any case, writes text; every other suffix writes a workbook.
    if (QFileInfo(path).suffix().compare(QStringLiteral("csv"), Qt::CaseInsensitive) == 0) {
        QSaveFile file(path);
        // QSaveFile writes to a temporary file and replaces the target only on commit(), so a
        // failed write leaves the old file.
        if (!file.open(QIODevice::WriteOnly) || file.write(csvBytes(table)) < 0 || !file.commit()) {
            if (error)
                *error = file.errorString();
            return false;
        }
        return true;
    }
    // The workbook is built beside its place and put there whole: a failure half-way leaves
    // a file of the same name as it was.
    const QString partial =
        QFileInfo(path).dir().filePath(QStringLiteral("~%1.parcial").arg(QFileInfo(path).fileName()));
    if (!writeXlsx(table, partial, error)) {
        QFile::remove(partial);
        return false;
    }
    // The old file is removed first because QFile::rename does not overwrite an existing file.
    if (QFile::exists(path) && !QFile::remove(path)) {
        QFile::remove(partial);
        if (error)
            *error = QStringLiteral("O arquivo existente não pôde ser substituído.");
        return false;
    }
    if (!QFile::rename(partial, path)) {
        QFile::remove(partial);
        if (error)
            *error = QStringLiteral("A planilha não pôde ser gravada no lugar escolhido.");
        return false;
    }
    return true;
}

void DataGrid::exportRows()
{
    // An empty view gets a message instead of a file dialog.
    if (m_proxy->rowCount() == 0) {
        dialogs()->message(
            QStringLiteral("Esta lista não tem linhas para exportar. Faça a consulta antes de exportar."));
        return;
    }
    QSettings settings;
    QString folder = settings.value(kExportFolderKey).toString();
    // A remembered folder that no longer exists falls back to the documents folder.
    if (folder.isEmpty() || !QDir(folder).exists())
        folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    QString path = dialogs()->saveFileInFolder(kExportCaption, folder, kExportFilters);
    if (path.isEmpty())
        return;
    const QString suffix = QFileInfo(path).suffix().toLower();
    // Any other ending gets ".xlsx" added: "relatorio" becomes "relatorio.xlsx" and "a.txt"
    // becomes "a.txt.xlsx".
    if (suffix != QLatin1String("xlsx") && suffix != QLatin1String("csv"))
        path += QStringLiteral(".xlsx");
    // The folder is remembered before writing, so it is kept even if the export then fails.
    settings.setValue(kExportFolderKey, QFileInfo(path).absolutePath());

    QApplication::setOverrideCursor(Qt::WaitCursor);
    QString error;
    const bool written = exportTo(path, &error);
    // The wait cursor is restored before any error dialog, so the dialog shows the normal cursor.
    QApplication::restoreOverrideCursor();
    if (!written)
        dialogs()->error(QStringLiteral("Não foi possível gravar %1. Verifique se o arquivo não está aberto em outro "
                                        "programa e se a pasta permite gravação, e exporte de novo.")
                             .arg(QDir::toNativeSeparators(path)),
                         error);
}

void DataGrid::paintEvent(QPaintEvent *event)
{
    QTableView::paintEvent(event);
    QString hint;
    // Rows exist but the find text hides them all, so the hint names that text. An empty dataset
    // shows m_emptyText, and when that is empty nothing is drawn.
    if (m_proxy->rowCount() == 0 && m_model->rowCount() > 0)
        hint = QStringLiteral("Nenhuma linha contém “%1”. Mude o filtro, ou feche-o com Esc para ver todas as linhas.")
                   .arg(m_proxy->findText().trimmed());
    else if (m_model->rowCount() == 0)
        hint = m_emptyText;
    if (!hint.isEmpty()) {
        QPainter painter(viewport());
        painter.setPen(palette().color(QPalette::PlaceholderText));
        // Drawn over the finished table, 8 pixels in from the viewport's edges.
        painter.drawText(viewport()->rect().adjusted(8, 8, -8, -8), Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap,
                         hint);
    }
}

} // namespace zav
