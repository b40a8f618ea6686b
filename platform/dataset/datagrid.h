#pragma once

#include <QTableView>

#include "datasetmodel.h"

namespace zav {

// A read-only grid over a dataset: its current row follows the dataset's cursor and the
// other way round; typing searches the current column incrementally; an empty grid shows a
// hint text. A double click anywhere in it, or Enter, chooses the current row (there may be
// none: the form decides what choosing nothing means).
class DataGrid : public QTableView
{
    Q_OBJECT
public:
    DataGrid(ClientDataSet *dataSet, const QList<GridColumn> &columns, QWidget *parent = nullptr);

    DataSetModel *dataSetModel() const { return m_model; }
    void setEmptyText(const QString &text);
    QString emptyText() const { return m_emptyText; }

signals:
    void rowChosen();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void followDataSet(int row);

    DataSetModel *m_model;
    QString m_emptyText;
};

} // namespace zav
