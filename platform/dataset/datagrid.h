#pragma once

#include <QElapsedTimer>
#include <QTableView>

#include <memory>

#include "datasetmodel.h"
#include "gridtable.h"

class QAction;

namespace zav {

class Dialogs;
class GridFooter;
class GridProxyModel;

// A read-only grid over a dataset: its current row follows the dataset's cursor and the
// other way round; an empty grid shows a hint text. A double click anywhere in it, or Enter,
// chooses the current row (there may be none: the form decides what choosing nothing means).
//
// Every list gets the same tools: a click on a heading sorts by that column (again to
// reverse), rows stay in the form's own order until then; typing finds a row by the sorted
// column (or the first); Ctrl+F opens a filter bar under the grid; the line under it counts
// the rows shown; Ctrl+C copies the selected rows for a spreadsheet; "Exportar para planilha"
// writes the rows shown to an .xlsx or .csv file.
class DataGrid : public QTableView
{
    Q_OBJECT
public:
    DataGrid(ClientDataSet *dataSet, const QList<GridColumn> &columns, QWidget *parent = nullptr);
    ~DataGrid() override;

    DataSetModel *dataSetModel() const { return m_model; }
    GridProxyModel *shownRowsModel() const { return m_proxy; }
    void setEmptyText(const QString &text);
    QString emptyText() const { return m_emptyText; }

    // The word the row count uses: ("animal", "animais") gives "1 animal", "12 animais".
    void setCountNouns(const QString &singular, const QString &plural);
    QString countText() const;
    // The service the export asks for its file and reports failures through; without one
    // the grid shows the real boxes.
    void setDialogs(Dialogs *dialogs);

    QAction *copyAction() const { return m_copyAction; }
    QAction *findAction() const { return m_findAction; }
    QAction *sortAction() const { return m_sortAction; }
    QAction *exportAction() const { return m_exportAction; }
    // The line under the grid; it joins the parent's layout when the grid is first shown.
    GridFooter *footer() const { return m_footer; }

    // The rows shown, in the grid's order, or only the selected ones.
    GridTable shownRows() const;
    GridTable selectedRows() const;
    // Writes the rows shown to path, an .xlsx workbook or, by its extension, a .csv file.
    bool exportTo(const QString &path, QString *error = nullptr) const;

    void keyboardSearch(const QString &search) override;

signals:
    void rowChosen();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void followDataSet(int row);
    void createActions();
    void placeFooter();
    void updateCount();
    void copySelection();
    void openFindBar();
    void sortByCurrentColumn();
    void exportRows();
    GridTable tableOf(const QList<int> &rows) const;
    Dialogs *dialogs();

    DataSetModel *m_model;
    GridProxyModel *m_proxy;
    GridFooter *m_footer = nullptr;
    QString m_emptyText;
    QString m_singular = QStringLiteral("linha");
    QString m_plural = QStringLiteral("linhas");
    QString m_typed;
    QElapsedTimer m_sinceTyped;
    Dialogs *m_dialogs = nullptr;
    std::unique_ptr<Dialogs> m_ownDialogs;
    QAction *m_copyAction = nullptr;
    QAction *m_findAction = nullptr;
    QAction *m_sortAction = nullptr;
    QAction *m_exportAction = nullptr;
};

} // namespace zav
