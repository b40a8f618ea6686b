#pragma once

#include <QList>
#include <QMetaType>
#include <QString>

#include "platform/remote/wire.h"

namespace zav::server {

// The wire's type for a value Qt's drivers read as `type`.
wire::FieldType fieldTypeOf(QMetaType type);

// A result column as the database reports it, before the registry's catalogue is asked.
struct ResultColumn
{
    QString name;
    wire::FieldType type = wire::FieldType::String;
    int size = 0;
    bool typedByValue = false; // SQLite: no declared type, so its first value's
};

// A prepared statement's columns, described once and kept with it; `prepares` tells a
// description of the statement as SQLite prepared it since (after a schema change) apart.
// On PostgreSQL `nativeTypes` holds the columns' type ids, which must match for the
// description to be used again.
struct StatementColumns
{
    QList<ResultColumn> columns;
    int prepares = -1;
    QList<unsigned int> nativeTypes;
    // SQLite: whether a column's name shows a parameter (as "x=?"), as of that prepare.
    int namesCheckedAtPrepare = -1;
    bool namesHoldParameters = false;
};

} // namespace zav::server
