#pragma once

#include <QList>
#include <QSqlError>
#include <QString>

#include "platform/remote/wire.h"
#include "resultcolumn.h"

typedef struct sqlite3_stmt sqlite3_stmt;
typedef struct pg_conn PGconn;
typedef struct pg_result PGresult;

namespace zav::wire {
class FrameWriter;
}

namespace zav::server {

class DbDriver;

// A query's result read row by row straight from the database's own interface, each cell
// written into the answer in the registry's type for its column: text stays UTF-8 from the
// database to the wire, and no intermediate value is made for the common cells. The values
// are the ones the registry's conversions (DbDriver::readValue) give for what Qt's drivers
// read, so both ways answer alike.
class ResultCursor
{
public:
    virtual ~ResultCursor() = default;
    ResultCursor(const ResultCursor &) = delete;
    ResultCursor &operator=(const ResultCursor &) = delete;

    const QList<ResultColumn> &columns() const { return m_columns; }
    // Moves to the next row; false at the end, or on a failure, which error() then holds.
    virtual bool next() = 0;
    // Writes the current row's cell `column` as `def` describes it; returns what it adds to
    // the answer, near enough to bound the answer's size.
    virtual qint64 writeCell(wire::FrameWriter &frame, int column, const wire::FieldDef &def) = 0;
    // The current row's cell `column` as the registry's value.
    QVariant value(int column, const wire::FieldDef &def) const;
    const QSqlError &error() const { return m_error; }
    bool failed() const { return m_error.isValid(); }

protected:
    explicit ResultCursor(const DbDriver &driver) : m_driver(driver) {}
    // The cell as Qt's driver reads it.
    virtual QVariant rawValue(int column) const = 0;
    // A cell that no fast path takes, written from the value Qt's driver would read.
    qint64 writeConverted(wire::FrameWriter &frame, const QVariant &raw, const wire::FieldDef &def) const;

    const DbDriver &m_driver;
    QList<ResultColumn> m_columns;
    QSqlError m_error;
};

// A prepared SQLite statement, bound and ready: the constructor takes its first step. The
// statement is reset when the cursor goes, so that it holds no snapshot. The columns are
// described once per statement, into `known` when given.
class SqliteCursor final : public ResultCursor
{
public:
    SqliteCursor(sqlite3_stmt *statement, const DbDriver &driver, StatementColumns *known = nullptr);
    ~SqliteCursor() override;
    bool next() override;
    qint64 writeCell(wire::FrameWriter &frame, int column, const wire::FieldDef &def) override;
    // The statement writes nothing to the database.
    bool readsOnly() const;

private:
    bool step();
    QVariant rawValue(int column) const override;

    sqlite3_stmt *m_statement;
    bool m_firstRowPending = false;
};

// A text sent alone to PostgreSQL (one round trip) and its rows taken one at a time, so
// that a result past the server's limits is never held whole.
class PostgresCursor final : public ResultCursor
{
public:
    // Sends `sqlUtf8`, or with a `statement` name the statement prepared under it with the
    // `parameters` as text values; a prepared statement's columns are described once, into
    // `known` when given.
    PostgresCursor(PGconn *connection, const DbDriver &driver, const QByteArray &sqlUtf8,
                   const QByteArray &statement = {}, const QList<QByteArray> &parameters = {},
                   StatementColumns *known = nullptr);
    ~PostgresCursor() override;
    bool next() override;
    qint64 writeCell(wire::FrameWriter &frame, int column, const wire::FieldDef &def) override;

private:
    bool take(); // the next result: a row, the end, or a failure
    void fail(const PGresult *result);
    QVariant rawValue(int column) const override;

    PGconn *m_connection;
    PGresult *m_result = nullptr;
    QList<unsigned int> m_types;
    bool m_rowPending = false;
    bool m_done = false;
};

} // namespace zav::server
