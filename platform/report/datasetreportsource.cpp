#include "datasetreportsource.h"

#include "platform/dataset/clientdataset.h"

namespace zav {

int DataSetReportSource::rowCount() const
{
    return m_dataSet.recordCount();
}

QVariant DataSetReportSource::value(int row, const QString &fieldName) const
{
    // valueAt() answers an unknown field (index -1) or a row out of range with a null QVariant.
    return m_dataSet.valueAt(row, m_dataSet.fieldIndex(fieldName));
}

} // namespace zav
