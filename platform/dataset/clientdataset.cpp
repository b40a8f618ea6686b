/*
 * Keeps a server query's rows in memory with a cursor, edit buffers and a change log. open or
 * takeOpenAnswer loads server columns followed by the client's own fields. Each record keeps its
 * current values, its original values and a status, and deleted rows go to a separate list.
 * rebuildVisible maps the cursor's rows onto records through the filter, the master row and the
 * sort order. post and cancel end an insert or edit, and applyRequest turns the log into inserts,
 * updates and deletes. The log is merged only when an apply answer reports no errors. A Field is a
 * dataset plus a column index and always reads the current row.
 */
#include "clientdataset.h"

#include <QCborArray>

#include <algorithm>

namespace zav {

namespace {

const QLatin1String kOp("op"), kProvider("provider"), kSql("sql"), kFields("fields"), kChanges("changes"),
    kMaxErrors("maxErrors"), kKind("kind"), kValues("values"), kOriginal("original");

// Orders two values: null sorts before any value, and two nulls are equal. The type of `a` picks
// the comparison and `b` is converted to it. For example, 2 against 10.0 compares as numbers and
// gives -1, while text compares case-insensitively, so "abc" equals "ABC".
int compareValues(const QVariant &a, const QVariant &b)
{
    // For example, a null and b not null gives 0 - 1 = -1.
    if (a.isNull() || b.isNull())
        return int(!a.isNull()) - int(!b.isNull());
    switch (a.typeId()) {
    case QMetaType::LongLong:
    case QMetaType::Int:
    case QMetaType::Double: {
        const double x = a.toDouble(), y = b.toDouble();
        return x < y ? -1 : (x > y ? 1 : 0);
    }
    case QMetaType::QDateTime: {
        const QDateTime x = a.toDateTime(), y = b.toDateTime();
        return x < y ? -1 : (x > y ? 1 : 0);
    }
    default:
        return QString::compare(a.toString(), b.toString(), Qt::CaseInsensitive);
    }
}

} // namespace

// ---- Field ------------------------------------------------------------------------------

const wire::FieldDef &Field::def() const
{
    return m_dataSet->fieldDef(m_index);
}
QVariant Field::value() const
{
    // With no current row this is an empty QVariant, so every as...() accessor falls back to its
    // zero value.
    return m_dataSet->currentValue(m_index);
}
bool Field::isNull() const
{
    return value().isNull();
}
QString Field::asString() const
{
    const QVariant v = value();
    // A time of exactly 00:00:00 prints only day, month and year; any other time adds hours,
    // minutes and seconds.
    if (v.typeId() == QMetaType::QDateTime)
        return v.toDateTime().toString(v.toDateTime().time() == QTime(0, 0) ? QStringLiteral("dd/MM/yyyy")
                                                                            : QStringLiteral("dd/MM/yyyy HH:mm:ss"));
    return v.toString();
}
qint64 Field::asInteger() const
{
    return value().toLongLong();
}
double Field::asFloat() const
{
    return value().toDouble();
}
QDateTime Field::asDateTime() const
{
    return value().toDateTime();
}
bool Field::asBoolean() const
{
    return value().toBool();
}
QByteArray Field::asBytes() const
{
    return value().toByteArray();
}
void Field::setValue(const QVariant &value)
{
    m_dataSet->setCurrentValue(m_index, value);
}

// ---- ClientDataSet ---------------------------------------------------------------------

ClientDataSet::ClientDataSet(QObject *parent) : QObject(parent) {}

void ClientDataSet::setCommandText(const QString &sql)
{
    m_commandText = sql;
}

void ClientDataSet::requireActive() const
{
    if (!isActive())
        throw DataSetError(tr("%1: Operação não permitida com o conjunto de dados fechado").arg(objectName()));
}

void ClientDataSet::requireBrowse(const char *operation) const
{
    requireActive();
    if (m_state != State::Browse)
        throw DataSetError(
            tr("%1: %2 não permitido durante inclusão ou alteração").arg(objectName(), QLatin1String(operation)));
}

void ClientDataSet::setState(State state)
{
    // stateChanged fires only on a real change.
    if (m_state == state)
        return;
    m_state = state;
    emit stateChanged(state);
}

void ClientDataSet::open()
{
    if (!m_connection)
        throw DataSetError(tr("%1: sem conexão com o servidor").arg(objectName()));
    // Reopening closes first, which emits rowsReset and currentRowChanged(-1) before the new rows
    // arrive.
    if (isActive())
        close();
    wire::Rows rows;
    QList<wire::FieldDef> fields;
    m_connection->query(wire::op::Open, m_provider, m_commandText, &rows, &fields);
    loadAnswer(fields, std::move(rows));
}

QCborMap ClientDataSet::openRequest() const
{
    return QCborMap{{kOp, wire::op::Open}, {kProvider, m_provider}, {kSql, m_commandText}};
}

void ClientDataSet::takeOpenAnswer(const QList<wire::FieldDef> &fields, QList<QList<QVariant>> rows)
{
    if (isActive())
        close();
    loadAnswer(fields, std::move(rows));
}

QCborMap ClientDataSet::executeRequest() const
{
    return QCborMap{{kOp, wire::op::Execute}, {kProvider, m_provider}, {kSql, m_commandText}};
}

// The field list is the server's columns followed by the client fields, and m_serverFieldCount
// marks the split. For example, with 3 server columns and 1 client field, a 4-value row is cut to
// 3 values and then padded back to 4 with a null. The copy in `original` is what later updates and
// deletes are measured against.
void ClientDataSet::loadAnswer(const QList<wire::FieldDef> &fields, QList<QList<QVariant>> rows)
{
    m_fields = fields;
    m_serverFieldCount = m_fields.size();
    m_fields += m_clientFields;
    m_records.clear();
    m_deleted.clear();
    m_records.reserve(rows.size());
    for (QList<QVariant> &row : rows) {
        Record record;
        record.values = std::move(row);
        // Values past the server's columns would land in the client's own fields.
        if (record.values.size() > m_serverFieldCount)
            record.values.resize(m_serverFieldCount);
        record.values.resize(m_fields.size());
        record.original = record.values;
        m_records.append(std::move(record));
    }
    // setFilter looks the filter field up again, because its index may differ in the new field
    // list.
    if (!m_filterText.isEmpty())
        setFilter(m_filterText);
    setState(State::Browse);
    rebuildVisible();
    first();
}

void ClientDataSet::close()
{
    // Closing also drops any changes not yet applied.
    m_records.clear();
    m_deleted.clear();
    m_visible.clear();
    m_editRecord = -1;
    m_cursor = -1;
    m_eof = m_bof = true;
    setState(State::Inactive);
    emit rowsReset();
    emit currentRowChanged(-1);
}

void ClientDataSet::execute()
{
    if (!m_connection)
        throw DataSetError(tr("%1: sem conexão com o servidor").arg(objectName()));
    // Runs the command without reading rows; the dataset's rows and state are untouched.
    m_connection->query(wire::op::Execute, m_provider, m_commandText);
}

void ClientDataSet::setFieldDefs(const QList<wire::FieldDef> &defs)
{
    m_definedFields = defs;
}

void ClientDataSet::createDataSet()
{
    // Opens an empty local set from the defined fields, without the server.
    loadAnswer(m_definedFields, {});
}

void ClientDataSet::emptyDataSet()
{
    requireActive();
    if (m_state != State::Browse)
        cancel();
    // Clearing the deletion list too leaves hasChanges() false, so a following apply sends
    // nothing.
    m_records.clear();
    m_deleted.clear();
    rebuildVisible();
    first();
}

void ClientDataSet::addClientField(const wire::FieldDef &def)
{
    // A client field takes effect at the next load, when loadAnswer appends it after the server
    // columns.
    m_clientFields.append(def);
}

// Matches names case-insensitively and returns the first match, or -1.
int ClientDataSet::fieldIndex(const QString &name) const
{
    for (int i = 0; i < m_fields.size(); ++i)
        if (m_fields.at(i).name.compare(name, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

bool ClientDataSet::isClientField(int index) const
{
    return index >= m_serverFieldCount;
}

Field ClientDataSet::fieldByName(const QString &name)
{
    const int index = fieldIndex(name);
    if (index < 0)
        throw DataSetError(tr("%1: campo '%2' não encontrado").arg(objectName(), name));
    return Field(this, index);
}

int ClientDataSet::currentRecordIndex() const
{
    return m_cursor >= 0 && m_cursor < m_visible.size() ? m_visible.at(m_cursor) : -1;
}

QVariant ClientDataSet::currentValue(int index) const
{
    const int record = currentRecordIndex();
    if (record < 0 || index < 0 || index >= m_records.at(record).values.size())
        return {};
    return m_records.at(record).values.at(index);
}

// Converts a value to the field's type; an invalid or null value becomes null. Text is cut to the
// field size: with size 5, "abcdefg" becomes "abcde". A DateTime field accepts a date, a date-time
// or SQL text, and text that does not parse becomes null.
QVariant ClientDataSet::normalised(int index, const QVariant &value) const
{
    if (!value.isValid() || value.isNull())
        return {};
    const wire::FieldDef &def = m_fields.at(index);
    switch (def.type) {
    case wire::FieldType::String: {
        QString s =
            value.typeId() == QMetaType::QDateTime ? wire::sqlDateTimeText(value.toDateTime()) : value.toString();
        if (s.isEmpty())
            return {}; // an empty text is no value, as the registry has always stored it
        if (def.size > 0 && s.size() > def.size)
            s.truncate(def.size);
        return s;
    }
    case wire::FieldType::Memo:
        return value.toString();
    case wire::FieldType::Integer:
        return value.toLongLong();
    case wire::FieldType::Float:
        return value.toDouble();
    case wire::FieldType::Boolean:
        return value.toBool();
    case wire::FieldType::Blob:
        return value.toByteArray();
    case wire::FieldType::DateTime:
        if (value.typeId() == QMetaType::QDate)
            return wire::naiveDateTime(value.toDate());
        if (value.typeId() == QMetaType::QDateTime) {
            const QDateTime dt = value.toDateTime();
            return dt.isValid() ? QVariant(wire::naiveDateTime(dt.date(), dt.time())) : QVariant();
        }
        {
            const QDateTime dt = wire::parseSqlDateTime(value.toString());
            return dt.isValid() ? QVariant(dt) : QVariant();
        }
    }
    return value;
}

void ClientDataSet::setCurrentValue(int index, const QVariant &value)
{
    requireActive();
    if (m_state == State::Browse)
        throw DataSetError(tr("%1: o registro não está em inclusão ou alteração").arg(objectName()));
    const int record = currentRecordIndex();
    // With no current row the value is dropped silently.
    if (record < 0)
        return;
    const QVariant v = normalised(index, value);
    // Nullness is compared as well as the value, and an unchanged value emits nothing.
    if (m_records[record].values[index] == v && m_records[record].values[index].isNull() == v.isNull())
        return;
    m_records[record].values[index] = v;
    emit valueChanged(m_cursor, index);
}

QVariant ClientDataSet::valueAt(int row, int index) const
{
    if (row < 0 || row >= m_visible.size() || index < 0 || index >= m_fields.size())
        return {};
    return m_records.at(m_visible.at(row)).values.at(index);
}

// A row that was browsing is edited and posted at once; a row already in insert or edit stays
// there. moveTo first posts any edit pending on another row.
void ClientDataSet::setValueAt(int row, int index, const QVariant &value)
{
    moveTo(row);
    const bool wasBrowsing = m_state == State::Browse;
    if (wasBrowsing)
        edit();
    setCurrentValue(index, value);
    if (wasBrowsing)
        post();
}

void ClientDataSet::first()
{
    setCursor(m_visible.isEmpty() ? -1 : 0);
    m_bof = true;
    m_eof = m_visible.isEmpty();
}
void ClientDataSet::last()
{
    setCursor(int(m_visible.size()) - 1);
    m_eof = true;
    m_bof = m_visible.isEmpty();
}

// A pending edit is posted before moving. On the last row only eof is set, so a loop from first()
// while !eof() visits each row once: rows 0, 1 and 2 of three, then eof.
void ClientDataSet::next()
{
    if (m_state != State::Browse && isActive())
        post();
    if (m_cursor + 1 < m_visible.size()) {
        setCursor(m_cursor + 1);
        m_eof = false;
        m_bof = false;
    } else {
        m_eof = true;
    }
}

void ClientDataSet::prior()
{
    if (m_state != State::Browse && isActive())
        post();
    if (m_cursor > 0) {
        setCursor(m_cursor - 1);
        m_bof = false;
        m_eof = false;
    } else {
        m_bof = true;
    }
}

void ClientDataSet::moveTo(int row)
{
    // A row out of range, or the current row, is ignored without posting.
    if (row < 0 || row >= m_visible.size() || row == m_cursor)
        return;
    if (m_state != State::Browse && isActive())
        post();
    setCursor(row);
    m_eof = m_bof = false;
}

void ClientDataSet::setCursor(int row)
{
    if (row == m_cursor)
        return;
    m_cursor = row;
    emit currentRowChanged(row);
}

// The new record is all nulls and sits at the end of m_records. Because rebuildVisible never hides
// the record in edit, it stays visible whatever the filter or master, and the cursor lands on it.
void ClientDataSet::append()
{
    requireActive();
    if (m_state != State::Browse)
        post();
    Record record;
    record.values.resize(m_fields.size());
    record.status = Record::Status::Inserted;
    m_records.append(record);
    m_editRecord = int(m_records.size()) - 1;
    rebuildVisible(m_editRecord);
    m_eof = m_bof = true;
    setState(State::Insert);
}

void ClientDataSet::edit()
{
    requireActive();
    // Calling edit while already inserting or editing does nothing and keeps the first backup.
    if (m_state != State::Browse)
        return;
    const int record = currentRecordIndex();
    if (record < 0)
        throw DataSetError(tr("%1: não há registro para alterar").arg(objectName()));
    m_backup = m_records.at(record);
    m_editRecord = record;
    setState(State::Edit);
}

// Only server fields are checked for required values and compared for changes. A throw leaves the
// row in insert or edit. An edited Unchanged row becomes Modified only if some server field
// differs from its original, while Inserted and Modified rows keep their status.
void ClientDataSet::post()
{
    if (m_state != State::Insert && m_state != State::Edit)
        return;
    Record &record = m_records[m_editRecord];
    for (int i = 0; i < m_serverFieldCount; ++i)
        if (m_fields.at(i).required && record.values.at(i).isNull())
            throw DataSetError(tr("O campo '%1' deve ter um valor").arg(m_fields.at(i).name));
    if (m_state == State::Edit && record.status == Record::Status::Unchanged) {
        for (int i = 0; i < m_serverFieldCount; ++i)
            if (record.values.at(i) != record.original.at(i) ||
                record.values.at(i).isNull() != record.original.at(i).isNull()) {
                record.status = Record::Status::Modified;
                break;
            }
    }
    const int posted = m_editRecord;
    m_editRecord = -1;
    setState(State::Browse);
    // Only a filter, an order or a master can move or hide the row just posted.
    if (m_filtered || !m_indexFields.isEmpty() || m_master)
        rebuildVisible(posted);
}

// In Browse this does nothing. An insert drops its record, and an edit restores the backup taken
// by edit().
void ClientDataSet::cancel()
{
    if (m_state == State::Insert) {
        m_records.removeAt(m_editRecord);
        m_editRecord = -1;
        const int row = m_cursor;
        rebuildVisible();
        // The cursor is clamped to the new last row. For example, cursor 3 with three rows left
        // becomes 2, and an empty set becomes -1.
        setCursor(qMin(row, int(m_visible.size()) - 1));
        setState(State::Browse);
    } else if (m_state == State::Edit) {
        m_records[m_editRecord] = m_backup;
        const int restored = m_editRecord;
        m_editRecord = -1;
        setState(State::Browse);
        rebuildVisible(restored);
    }
}

void ClientDataSet::remove()
{
    requireActive();
    if (m_state == State::Insert) {
        cancel();
        return;
    }
    if (m_state == State::Edit)
        cancel();
    const int record = currentRecordIndex();
    if (record < 0)
        throw DataSetError(tr("%1: não há registro para excluir").arg(objectName()));
    // A row inserted and never applied leaves no delete entry; any other row is logged with its
    // original values.
    if (m_records.at(record).status != Record::Status::Inserted) {
        Record gone = m_records.at(record);
        m_deleted.append(gone);
    }
    m_records.removeAt(record);
    const int row = m_cursor;
    rebuildVisible();
    // Going through -1 makes currentRowChanged fire even when the row number stays the same
    // because the next row slid into place.
    setCursor(-1);
    setCursor(qMin(row, int(m_visible.size()) - 1));
}

bool ClientDataSet::hasChanges() const
{
    if (!m_deleted.isEmpty())
        return true;
    return std::any_of(m_records.begin(), m_records.end(),
                       [](const Record &r) { return r.status != Record::Status::Unchanged; });
}

// Builds a column map from server fields only. With onlyChanged set, a field is kept only where
// its value or nullness differs from `against`.
QCborMap ClientDataSet::rowMap(const QVector<QVariant> &values, bool onlyChanged,
                               const QVector<QVariant> &against) const
{
    QCborMap map;
    for (int i = 0; i < m_serverFieldCount; ++i) {
        if (onlyChanged && values.at(i) == against.at(i) && values.at(i).isNull() == against.at(i).isNull())
            continue;
        map[m_fields.at(i).name] = wire::toCbor(values.at(i));
    }
    return map;
}

int ClientDataSet::applyUpdates(int maxErrors)
{
    const QCborMap request = applyRequest(maxErrors);
    // When there is nothing to send, the result is 0 and the server is not contacted, even with no
    // connection set.
    if (request.isEmpty())
        return 0;
    if (!m_connection)
        throw DataSetError(tr("%1: sem conexão com o servidor").arg(objectName()));
    return takeApplyAnswer(m_connection->request(request));
}

// Posts any pending edit first. Deletes come first in the request, then inserts and updates in
// record order. An update carries the full original row and only the values that changed.
QCborMap ClientDataSet::applyRequest(int maxErrors)
{
    requireActive();
    if (m_state != State::Browse)
        post();
    if (!hasChanges())
        return {};
    QCborArray changes;
    for (const Record &r : m_deleted)
        changes.append(QCborMap{{kKind, QStringLiteral("delete")}, {kOriginal, rowMap(r.original, false, {})}});
    for (const Record &r : m_records) {
        if (r.status == Record::Status::Inserted)
            changes.append(QCborMap{{kKind, QStringLiteral("insert")}, {kValues, rowMap(r.values, false, {})}});
        else if (r.status == Record::Status::Modified)
            changes.append(QCborMap{{kKind, QStringLiteral("update")},
                                    {kOriginal, rowMap(r.original, false, {})},
                                    {kValues, rowMap(r.values, true, r.original)}});
    }
    return QCborMap{{kOp, wire::op::Apply},
                    {kProvider, m_provider},
                    {kSql, m_commandText},
                    {kChanges, changes},
                    {kMaxErrors, maxErrors}};
}

int ClientDataSet::takeApplyAnswer(const QCborMap &answer)
{
    const int errors = int(answer.value(QLatin1String("errorCount")).toInteger());
    // Any error count above zero leaves every status and the deletion list in place, so a later
    // apply sends the same changes again.
    if (errors == 0)
        mergeChangeLog();
    return errors;
}

void ClientDataSet::mergeChangeLog()
{
    m_deleted.clear();
    for (Record &r : m_records) {
        r.original = r.values;
        r.status = Record::Status::Unchanged;
    }
}

// Only the form "field = value" is understood, and any value other than "true" (in any case) means
// false. For example, "ativo = True" keeps rows whose ativo is true. With no "=" after the first
// character, or an unknown field, the index is -1 and no row is filtered out.
void ClientDataSet::setFilter(const QString &filter)
{
    m_filterText = filter;
    m_filterField = -1;
    const qsizetype eq = filter.indexOf(QLatin1Char('='));
    if (eq > 0) {
        m_filterField = fieldIndex(filter.left(eq).trimmed());
        m_filterValue = filter.mid(eq + 1).trimmed().compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
    }
    if (isActive() && m_filtered) {
        rebuildVisible();
        first();
    }
}

void ClientDataSet::setFiltered(bool on)
{
    if (m_filtered == on)
        return;
    // A pending edit is posted before filtering starts, because the filter could otherwise hide
    // the row being edited.
    if (on && m_state != State::Browse && isActive())
        post();
    m_filtered = on;
    if (isActive()) {
        rebuildVisible();
        first();
    }
}

void ClientDataSet::setIndexFieldNames(const QString &fields)
{
    // Field names are separated by semicolons, as in "nome;codigo"; a name that is not found is
    // skipped when sorting.
    m_indexFields = fields.split(QLatin1Char(';'), Qt::SkipEmptyParts);
    if (isActive()) {
        rebuildVisible();
        first();
    }
}

void ClientDataSet::setMasterSource(ClientDataSet *master, const QString &masterField, const QString &detailField)
{
    if (m_master)
        disconnect(m_master, nullptr, this, nullptr);
    m_master = master;
    m_masterField = masterField;
    m_detailField = detailField;
    if (master) {
        // Each time the master's current row moves or its rows reset, the detail rows are selected
        // again and the cursor goes to the first one.
        auto follow = [this] {
            if (isActive()) {
                rebuildVisible();
                first();
            }
        };
        connect(master, &ClientDataSet::currentRowChanged, this, follow);
        connect(master, &ClientDataSet::rowsReset, this, follow);
    }
    if (isActive()) {
        rebuildVisible();
        first();
    }
}

// The record being edited is always kept, whatever the filter or master. The sort is stable, so
// rows with equal keys keep their record order. The cursor returns to keepRecord if it is still
// visible, otherwise it goes to the first row.
void ClientDataSet::rebuildVisible(int keepRecord)
{
    m_visible.clear();
    QVariant masterValue;
    int detailIndex = -1;
    if (m_master && m_master->isActive()) {
        detailIndex = fieldIndex(m_detailField);
        const int masterIndex = m_master->fieldIndex(m_masterField);
        masterValue = m_master->currentValue(masterIndex);
    }
    for (int i = 0; i < m_records.size(); ++i) {
        if (i != m_editRecord) {
            const Record &r = m_records.at(i);
            if (m_filtered && m_filterField >= 0 && r.values.at(m_filterField).toBool() != m_filterValue)
                continue;
            if (detailIndex >= 0 && compareValues(r.values.at(detailIndex), masterValue) != 0)
                continue;
            // While the master is open with no current value, every row except the one being
            // edited is hidden.
            if (m_master && m_master->isActive() && masterValue.isNull())
                continue;
        }
        m_visible.append(i);
    }
    if (!m_indexFields.isEmpty()) {
        QVector<int> keys;
        for (const QString &name : m_indexFields)
            keys << fieldIndex(name);
        std::stable_sort(m_visible.begin(), m_visible.end(), [&](int a, int b) {
            for (int k : keys) {
                if (k < 0)
                    continue;
                const int c = compareValues(m_records.at(a).values.at(k), m_records.at(b).values.at(k));
                if (c != 0)
                    return c < 0;
            }
            return false;
        });
    }
    emit rowsReset();
    const int row = keepRecord >= 0 ? int(m_visible.indexOf(keepRecord)) : -1;
    m_cursor = -2; // force the signal: the rows under the cursor changed
    setCursor(row >= 0 ? row : (m_visible.isEmpty() ? -1 : 0));
}

} // namespace zav
