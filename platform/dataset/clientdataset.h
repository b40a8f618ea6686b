#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVector>

#include "platform/remote/socketconnection.h"
#include "platform/remote/wire.h"

namespace zav {

class ClientDataSet;

// A dataset error the client itself raises (wrong state, unknown field, missing value).
class DataSetError : public RemoteError
{
public:
    using RemoteError::RemoteError;
};

// Access to one field of a dataset's current row, typed the way the forms read values:
// a null reads as an empty string, 0, false or an invalid date.
class Field
{
public:
    Field(ClientDataSet *dataSet, int index) : m_dataSet(dataSet), m_index(index) {}

    const wire::FieldDef &def() const;
    QString name() const { return def().name; }
    int index() const { return m_index; }

    QVariant value() const;
    bool isNull() const;
    QString asString() const;
    qint64 asInteger() const;
    double asFloat() const;
    QDateTime asDateTime() const;
    bool asBoolean() const;
    QByteArray asBytes() const;

    void setValue(const QVariant &value);
    void clear() { setValue(QVariant()); }

private:
    ClientDataSet *m_dataSet;
    int m_index;
};

// The client's in-memory copy of a query: opened from a provider of the application server
// (or created from field definitions), navigated, edited row by row with a change log, and
// applied back. Forms drive it; grids and editors follow its signals.
class ClientDataSet : public QObject
{
    Q_OBJECT
public:
    enum class State { Inactive, Browse, Insert, Edit };
    Q_ENUM(State)

    explicit ClientDataSet(QObject *parent = nullptr);

    // Remote binding.
    void setRemoteServer(SocketConnection *connection) { m_connection = connection; }
    SocketConnection *remoteServer() const { return m_connection; }
    void setProviderName(const QString &name) { m_provider = name; }
    QString providerName() const { return m_provider; }
    void setCommandText(const QString &sql);
    QString commandText() const { return m_commandText; }

    void open(); // runs the command text on the provider; all rows arrive at once
    void close();
    void execute(); // runs the command text as a statement; nothing comes back
    bool isActive() const { return m_state != State::Inactive; }
    State state() const { return m_state; }

    // In-memory datasets: define the fields, then create the (empty) dataset.
    void setFieldDefs(const QList<wire::FieldDef> &defs);
    void createDataSet();
    void emptyDataSet();
    // A field that exists only in the client (a mark the member sets); added after the
    // server's fields whenever the dataset opens, never sent to the server.
    void addClientField(const wire::FieldDef &def);

    // Fields.
    int fieldCount() const { return m_fields.size(); }
    const wire::FieldDef &fieldDef(int index) const { return m_fields.at(index); }
    int fieldIndex(const QString &name) const; // case-insensitive; -1 when absent
    bool isClientField(int index) const;
    Field fieldByName(const QString &name);
    Field field(int index) { return Field(this, index); }

    // Navigation over the visible rows (the filter and the master row decide which).
    int recordCount() const { return int(m_visible.size()); }
    bool isEmpty() const { return m_visible.isEmpty(); }
    int recNo() const { return m_cursor; } // 0-based, -1 when empty
    void first();
    void last();
    void next();
    void prior();
    void moveTo(int row);
    bool eof() const { return m_eof; }
    bool bof() const { return m_bof; }

    // Editing.
    void append();
    void edit();
    void post();
    void cancel();
    void remove(); // the current row
    bool hasChanges() const;
    // Sends the change log to the server in one transaction. With maxErrors 0 the first
    // failing row undoes the whole batch and its message is thrown. Returns the errors counted.
    int applyUpdates(int maxErrors = 0);
    // Takes the change log as applied without sending it, when the server is known to hold it
    // already (its answer to applyUpdates() was lost on the way).
    void mergeChangeLog();

    // The same requests for sending in a batch with others (DataSetBatch), and the taking of
    // their answers: what open(), execute() and applyUpdates() send and do with the answer.
    QCborMap openRequest() const;
    void takeOpenAnswer(const QList<wire::FieldDef> &fields, QList<QList<QVariant>> rows);
    QCborMap executeRequest() const;
    // Posts a pending edit first; empty when there is nothing to apply.
    QCborMap applyRequest(int maxErrors = 0);
    int takeApplyAnswer(const QCborMap &answer);

    // A filter on a boolean field, written "field=true" or "field=false".
    void setFilter(const QString &filter);
    QString filter() const { return m_filterText; }
    void setFiltered(bool on);
    bool isFiltered() const { return m_filtered; }

    // Sort order of the visible rows, fields separated by ';'.
    void setIndexFieldNames(const QString &fields);
    // Shows only the rows whose detailField equals masterField of the master's current row.
    void setMasterSource(ClientDataSet *master, const QString &masterField, const QString &detailField);

    // Value access by visible row, for models.
    QVariant valueAt(int row, int fieldIndex) const;
    void setValueAt(int row, int fieldIndex, const QVariant &value); // edits that row in place

signals:
    void stateChanged(zav::ClientDataSet::State state);
    void currentRowChanged(int row);
    void rowsReset();                           // rows came, went or changed order
    void valueChanged(int row, int fieldIndex); // one value of a visible row changed

private:
    friend class Field;
    struct Record
    {
        QVector<QVariant> values;
        QVector<QVariant> original; // as the server last held it
        enum class Status { Unchanged, Inserted, Modified } status = Status::Unchanged;
    };

    QVariant currentValue(int index) const;
    void setCurrentValue(int index, const QVariant &value);
    QVariant normalised(int index, const QVariant &value) const;
    void requireActive() const;
    void requireBrowse(const char *operation) const;
    int currentRecordIndex() const;
    void setState(State state);
    void rebuildVisible(int keepRecord = -1);
    void setCursor(int row);
    void loadAnswer(const QList<wire::FieldDef> &fields, QList<QList<QVariant>> rows);
    QCborMap rowMap(const QVector<QVariant> &values, bool onlyChanged, const QVector<QVariant> &against) const;

    QPointer<SocketConnection> m_connection;
    QString m_provider;
    QString m_commandText;
    State m_state = State::Inactive;

    QList<wire::FieldDef> m_fields;
    int m_serverFieldCount = 0;
    QList<wire::FieldDef> m_definedFields; // for in-memory datasets
    QList<wire::FieldDef> m_clientFields;

    QList<Record> m_records;
    QList<Record> m_deleted;
    QVector<int> m_visible; // record indexes in view order
    int m_cursor = -1;
    bool m_eof = true;
    bool m_bof = true;

    Record m_backup;       // the row as it was before edit()
    int m_editRecord = -1; // record being inserted or edited

    QString m_filterText;
    int m_filterField = -1;
    bool m_filterValue = true;
    bool m_filtered = false;

    QStringList m_indexFields;
    QPointer<ClientDataSet> m_master;
    QString m_masterField;
    QString m_detailField;
};

} // namespace zav
