#pragma once

#include <QComboBox>
#include <QLineEdit>
#include <QPointer>

#include "clientdataset.h"
#include "dateedit.h"

namespace zav {

// Keeps one widget in step with one field of a dataset's current row. The widget accepts
// input only while the row is being inserted or edited, and writes what the member types
// into the row at once; it never puts the dataset into editing by itself.
class FieldLink : public QObject
{
    Q_OBJECT
public:
    FieldLink(ClientDataSet *dataSet, const QString &field, QWidget *editor, bool displayOnly);

    ClientDataSet *dataSet() const { return m_dataSet; }
    QString fieldName() const { return m_field; }
    bool isWritable() const;
    QVariant currentValue() const;
    // Writes a value from the editor into the row (ignored when the row is not writable).
    void write(const QVariant &value);

signals:
    void refresh(const QVariant &value);
    void writableChanged(bool writable);

private:
    void update();

    QPointer<ClientDataSet> m_dataSet;
    QString m_field;
    bool m_displayOnly;
    bool m_updating = false;
};

class DbEdit : public QLineEdit
{
    Q_OBJECT
public:
    DbEdit(ClientDataSet *dataSet, const QString &field, QWidget *parent = nullptr, bool displayOnly = false);
    FieldLink *link() const { return m_link; }

private:
    FieldLink *m_link;
};

class DbComboList : public QComboBox
{
    Q_OBJECT
public:
    DbComboList(ClientDataSet *dataSet, const QString &field, const QStringList &items, QWidget *parent = nullptr);
    FieldLink *link() const { return m_link; }

private:
    FieldLink *m_link;
};

class DbDateEdit : public DateEdit
{
    Q_OBJECT
public:
    DbDateEdit(ClientDataSet *dataSet, const QString &field, QWidget *parent = nullptr);
    FieldLink *link() const { return m_link; }

private:
    FieldLink *m_link;
};

// The editor that suits a field: a date editor for dates, a line edit for the rest.
QWidget *createFieldEditor(ClientDataSet *dataSet, const QString &field, wire::FieldType type, QWidget *parent);

} // namespace zav
