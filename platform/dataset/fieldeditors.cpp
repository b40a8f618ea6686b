/*
 * Binds widgets to one field of a dataset's current row through a FieldLink parented to the
 * widget. The link listens to the dataset's row, reset, state and value signals and turns each
 * into writableChanged and refresh with the field's current value; each editor shows the refreshed
 * value, becomes read-only or disabled from writableChanged, and passes the member's input to
 * write. The m_updating flag keeps a write from coming back as a refresh into the editor that made
 * it, and a refresh from writing.
 */
#include "fieldeditors.h"

#include "displayformat.h"

namespace zav {

FieldLink::FieldLink(ClientDataSet *dataSet, const QString &field, QWidget *editor, bool displayOnly)
    : QObject(editor), m_dataSet(dataSet), m_field(field), m_displayOnly(displayOnly)
{
    connect(dataSet, &ClientDataSet::currentRowChanged, this, &FieldLink::update);
    connect(dataSet, &ClientDataSet::rowsReset, this, &FieldLink::update);
    connect(dataSet, &ClientDataSet::stateChanged, this, &FieldLink::update);
    // Only changes to this link's field trigger an update; changes to other fields are ignored.
    connect(dataSet, &ClientDataSet::valueChanged, this, [this](int, int fieldIndex) {
        if (m_dataSet && fieldIndex == m_dataSet->fieldIndex(m_field))
            update();
    });
}

bool FieldLink::isWritable() const
{
    return !m_displayOnly && m_dataSet &&
           (m_dataSet->state() == ClientDataSet::State::Insert || m_dataSet->state() == ClientDataSet::State::Edit);
}

QVariant FieldLink::currentValue() const
{
    if (!m_dataSet || !m_dataSet->isActive() || m_dataSet->fieldIndex(m_field) < 0)
        return {};
    return m_dataSet->fieldByName(m_field).value();
}

void FieldLink::write(const QVariant &value)
{
    // While m_updating is set, the valueChanged that setValue raises reaches update and returns
    // there.
    if (m_updating || !isWritable() || m_dataSet->fieldIndex(m_field) < 0)
        return;
    m_updating = true;
    m_dataSet->fieldByName(m_field).setValue(value);
    m_updating = false;
}

void FieldLink::update()
{
    if (m_updating)
        return;
    m_updating = true;
    // Both signals go out on every update, whichever dataset signal caused it.
    emit writableChanged(isWritable());
    emit refresh(currentValue());
    m_updating = false;
}

// ---- bound editors ---------------------------------------------------------------------

DbEdit::DbEdit(ClientDataSet *dataSet, const QString &field, QWidget *parent, bool displayOnly)
    : QLineEdit(parent), m_link(new FieldLink(dataSet, field, this, displayOnly))
{
    // The editor starts read-only and empty, and fills in at the dataset's next row, reset, state
    // or value signal.
    setReadOnly(true);
    connect(m_link, &FieldLink::refresh, this, [this](const QVariant &value) {
        const QString text = formatForDisplay(value);
        // Setting the text only when it differs avoids moving the cursor and clearing the modified
        // flag when the value already matches.
        if (this->text() != text)
            setText(text);
        const int index = m_link->dataSet()->fieldIndex(m_link->fieldName());
        // The field's size, when positive, caps what can be typed.
        if (index >= 0 && m_link->dataSet()->fieldDef(index).size > 0)
            setMaxLength(m_link->dataSet()->fieldDef(index).size);
    });
    connect(m_link, &FieldLink::writableChanged, this, [this](bool writable) { setReadOnly(!writable); });
    // textEdited fires only for the member's edits, not for setText, so refreshes are never
    // written back.
    connect(this, &QLineEdit::textEdited, this, [this](const QString &text) { m_link->write(text); });
}

DbComboList::DbComboList(ClientDataSet *dataSet, const QString &field, const QStringList &items, QWidget *parent)
    : QComboBox(parent), m_link(new FieldLink(dataSet, field, this, false))
{
    addItems(items);
    setCurrentIndex(-1);
    setEnabled(false);
    connect(m_link, &FieldLink::refresh, this,
            [this](const QVariant &value) { setCurrentIndex(findText(value.toString())); });
    connect(m_link, &FieldLink::writableChanged, this, &QWidget::setEnabled);
    // activated fires only when the member picks an item, not on setCurrentIndex.
    connect(this, &QComboBox::activated, this, [this](int index) { m_link->write(itemText(index)); });
}

DbDateEdit::DbDateEdit(ClientDataSet *dataSet, const QString &field, QWidget *parent)
    : DateEdit(parent), m_link(new FieldLink(dataSet, field, this, false))
{
    setReadOnly(true);
    connect(m_link, &FieldLink::refresh, this, [this](const QVariant &value) {
        // What the member is still typing stays, unless the row now holds another date.
        const QDate held = value.toDateTime().date();
        if (!isModified() || held != dateOrNull())
            setDateOrNull(held);
    });
    connect(m_link, &FieldLink::writableChanged, this, [this](bool writable) { setReadOnly(!writable); });
    connect(this, &DateEdit::dateChanged, this, [this](const QDate &date) {
        // A cleared date is written as a null variant; a set date as a naive date-time.
        m_link->write(date.isValid() ? QVariant(wire::naiveDateTime(date)) : QVariant());
    });
}

QWidget *createFieldEditor(ClientDataSet *dataSet, const QString &field, wire::FieldType type, QWidget *parent)
{
    // Every other field type gets a line edit.
    if (type == wire::FieldType::DateTime)
        return new DbDateEdit(dataSet, field, parent);
    return new DbEdit(dataSet, field, parent);
}

} // namespace zav
