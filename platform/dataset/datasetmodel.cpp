/*
 * Presents a ClientDataSet as a flat table whose columns are the given GridColumns, each resolved
 * to a dataset field by name at every access; no values are cached here. A rowsReset from the
 * dataset resets the whole model, and valueChanged becomes dataChanged on the matching cells.
 * Check-box columns show only a check state and are the only cells setData writes back.
 */
#include "datasetmodel.h"

#include "displayformat.h"

namespace zav {

DataSetModel::DataSetModel(ClientDataSet *dataSet, const QList<GridColumn> &columns, QObject *parent)
    : QAbstractTableModel(parent), m_dataSet(dataSet), m_columns(columns)
{
    // An empty reset pair tells attached views to query row count and data again after the dataset
    // replaced its rows.
    connect(dataSet, &ClientDataSet::rowsReset, this, [this] {
        beginResetModel();
        endResetModel();
    });
    connect(dataSet, &ClientDataSet::valueChanged, this, &DataSetModel::onValueChanged);
}

// Negative when the dataset is gone (m_dataSet is a QPointer), the column is out of range, or the
// field name is not found.
int DataSetModel::fieldOf(int column) const
{
    if (!m_dataSet || column < 0 || column >= m_columns.size())
        return -1;
    return m_dataSet->fieldIndex(m_columns.at(column).field);
}

void DataSetModel::onValueChanged(int row, int fieldIndex)
{
    // Several columns may show the same field, so each matching column gets its own dataChanged; a
    // row outside the current count is ignored.
    for (int c = 0; c < m_columns.size(); ++c)
        if (fieldOf(c) == fieldIndex && row >= 0 && row < rowCount())
            emit dataChanged(index(row, c), index(row, c), {Qt::DisplayRole, Qt::EditRole, Qt::CheckStateRole});
}

int DataSetModel::rowCount(const QModelIndex &parent) const
{
    // Zero rows once the dataset has been destroyed.
    return parent.isValid() || !m_dataSet ? 0 : m_dataSet->recordCount();
}

int DataSetModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_columns.size());
}

QVariant DataSetModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid))
        return {};
    const GridColumn &column = m_columns.at(index.column());
    const int field = fieldOf(index.column());
    if (field < 0)
        return {};
    const QVariant value = m_dataSet->valueAt(index.row(), field);
    // Check-box cells answer only CheckStateRole, so they show the box with no text beside it.
    if (column.checkBox) {
        if (role == Qt::CheckStateRole)
            return value.toBool() ? Qt::Checked : Qt::Unchecked;
        return {};
    }
    switch (role) {
    case Qt::DisplayRole:
        // DisplayRole is formatted text with the column's mask; EditRole below returns the raw
        // value.
        return formatForDisplay(value, column.mask);
    case Qt::EditRole:
        return value;
    case Qt::TextAlignmentRole:
        // Only Double and LongLong values are right-aligned; an Int-typed value keeps the default
        // alignment.
        if (value.typeId() == QMetaType::Double || value.typeId() == QMetaType::LongLong)
            return int(Qt::AlignRight | Qt::AlignVCenter);
        return {};
    default:
        return {};
    }
}

QVariant DataSetModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole)
        return {};
    if (orientation == Qt::Vertical)
        return section + 1;
    if (section < 0 || section >= m_columns.size())
        return {};
    // A column without a caption of its own is headed by its field's name.
    const GridColumn &column = m_columns.at(section);
    return column.caption.isEmpty() ? column.field : column.caption;
}

Qt::ItemFlags DataSetModel::flags(const QModelIndex &index) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid))
        return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (m_columns.at(index.column()).checkBox)
        f |= Qt::ItemIsUserCheckable;
    return f;
}

bool DataSetModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid) || role != Qt::CheckStateRole ||
        !m_columns.at(index.column()).checkBox)
        return false;
    const int field = fieldOf(index.column());
    if (field < 0)
        return false;
    // Qt::Checked compares as 2, so Checked writes true and Unchecked or PartiallyChecked writes
    // false.
    m_dataSet->setValueAt(index.row(), field, value.toInt() == Qt::Checked);
    return true;
}

} // namespace zav
