#pragma once

#include <QCollator>
#include <QSortFilterProxyModel>

namespace zav {

// Text as it is compared when the member searches a list: case and accents set aside, so
// "joao" finds "JOÃO" and "acucar" finds "Açúcar".
QString searchKey(const QString &text);

// What the grid shows of its dataset model: the rows in the form's own order until the member
// sorts by a column, and only those holding the filter text in some column while there is one.
// Columns sort by the type of their values: dates as dates, numbers as numbers, text in
// Portuguese collation; empty cells come first.
class GridProxyModel : public QSortFilterProxyModel
{
    Q_OBJECT
public:
    explicit GridProxyModel(QObject *parent = nullptr);

    void setFindText(const QString &text);
    QString findText() const { return m_findText; }

    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

protected:
    bool lessThan(const QModelIndex &left, const QModelIndex &right) const override;
    bool filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const override;

private:
    QString m_findText;
    QString m_findKey;
    QCollator m_collator;
};

} // namespace zav
