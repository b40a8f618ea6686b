#pragma once

#include <QAbstractTableModel>
#include <QList>
#include <QPointer>

#include "clientdataset.h"

namespace zav {

// A grid column: caption over one field, with an optional display mask; a check-box column
// is the only kind the member can change.
struct GridColumn
{
    QString caption;
    QString field;
    QString mask = {};
    bool checkBox = false;
};

// Shows a ClientDataSet in a QTableView, one row per visible record.
class DataSetModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    DataSetModel(ClientDataSet *dataSet, const QList<GridColumn> &columns, QObject *parent = nullptr);

    ClientDataSet *dataSet() const { return m_dataSet; }
    const QList<GridColumn> &columns() const { return m_columns; }

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;

private:
    int fieldOf(int column) const;
    void onValueChanged(int row, int fieldIndex);

    QPointer<ClientDataSet> m_dataSet;
    QList<GridColumn> m_columns;
};

} // namespace zav
