/*
 * Decides which source rows the grid shows and in what order. searchKey() reduces text to a case-
 * and accent-free key. setFindText() stores the filter and its key, then makes the proxy test
 * every row again. filterAcceptsRow() accepts a row when any column's displayed text contains the
 * key. lessThan() compares raw EditRole values by their type and falls back to a Brazilian
 * Portuguese collator.
 */
#include "gridproxymodel.h"

#include <QDateTime>

#include "displayformat.h"

namespace zav {

QString searchKey(const QString &text)
{
    // Decomposed, an accented letter is its base letter and a combining mark: drop the marks.
    QString key = text.normalized(QString::NormalizationForm_D);
    // For example, "Ã" decomposes into "A" and a combining tilde, which is removed here.
    key.removeIf([](QChar c) { return c.category() == QChar::Mark_NonSpacing; });
    // Case folding, rather than lowering, makes letters that differ only in case match.
    return key.toCaseFolded();
}

namespace {

bool isNumber(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::Double:
    case QMetaType::LongLong:
    case QMetaType::Int:
    case QMetaType::ULongLong:
    case QMetaType::UInt:
        return true;
    default:
        return false;
    }
}

bool isDate(const QVariant &value)
{
    return value.typeId() == QMetaType::QDateTime || value.typeId() == QMetaType::QDate;
}

QDateTime asDateTime(const QVariant &value)
{
    return value.typeId() == QMetaType::QDate ? value.toDate().startOfDay() : value.toDateTime();
}

bool isEmpty(const QVariant &value)
{
    return !value.isValid() || value.isNull();
}

} // namespace

GridProxyModel::GridProxyModel(QObject *parent)
    : QSortFilterProxyModel(parent), m_collator(QLocale(QLocale::Portuguese, QLocale::Brazil))
{
    m_collator.setCaseSensitivity(Qt::CaseInsensitive);
    // Digit runs compare as numbers, so "item 2" sorts before "item 10".
    m_collator.setNumericMode(true);
    // Sorting reads the raw values (dates, numbers, bools), not the formatted text shown in the
    // cells.
    setSortRole(Qt::EditRole);
    // When the source changes, rows are sorted and filtered again without being asked.
    setDynamicSortFilter(true);
}

void GridProxyModel::setFindText(const QString &text)
{
    // The untrimmed text is compared, so "abc " after "abc" still filters again, even though the
    // key is the same.
    if (text == m_findText)
        return;
    m_findText = text;
    // With spaces at the ends removed, a filter of only spaces gives an empty key and shows every
    // row.
    m_findKey = searchKey(text.trimmed());
    invalidateFilter();
}

QVariant GridProxyModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    // A first click on a heading sorts upwards: A to Z, oldest first, smallest first.
    if (role == Qt::InitialSortOrderRole && orientation == Qt::Horizontal)
        return int(Qt::AscendingOrder);
    return QSortFilterProxyModel::headerData(section, orientation, role);
}

bool GridProxyModel::lessThan(const QModelIndex &left, const QModelIndex &right) const
{
    const QVariant a = left.data(Qt::EditRole);
    const QVariant b = right.data(Qt::EditRole);
    // An empty cell sorts before a filled one. Two empty cells give false both ways, so they count
    // as equal.
    if (isEmpty(a) || isEmpty(b))
        return isEmpty(a) && !isEmpty(b);
    // A QDate becomes midnight of that day, so a date column holding both QDate and QDateTime
    // sorts in one order.
    if (isDate(a) && isDate(b))
        return asDateTime(a) < asDateTime(b);
    // Going through double lets int and double values in one column compare with each other.
    if (isNumber(a) && isNumber(b))
        return a.toDouble() < b.toDouble();
    // false sorts before true.
    if (a.typeId() == QMetaType::Bool && b.typeId() == QMetaType::Bool)
        return !a.toBool() && b.toBool();
    // Mixed types, or any other type, compare as text in the collator.
    return m_collator.compare(a.toString(), b.toString()) < 0;
}

bool GridProxyModel::filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const
{
    // An empty key accepts every row without reading any cell.
    if (m_findKey.isEmpty())
        return true;
    const QAbstractItemModel *source = sourceModel();
    // Stops at the first column that matches; a row with no columns is rejected.
    for (int column = 0; column < source->columnCount(sourceParent); ++column) {
        const QModelIndex index = source->index(sourceRow, column, sourceParent);
        // What the member reads is what the filter finds: "15/02" finds a date, "1.234,5" an amount.
        if (searchKey(index.data(Qt::DisplayRole).toString()).contains(m_findKey))
            return true;
    }
    return false;
}

} // namespace zav
