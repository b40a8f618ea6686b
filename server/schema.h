#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include "platform/remote/wire.h"

namespace zav::server {

enum class Backend { SQLite, PostgreSQL };

struct ColumnDef
{
    QString name;
    wire::FieldType type = wire::FieldType::String;
    int size = 0;
    bool fixed = false;
    bool notNull = false;
    bool identity = false; // assigned by the database on insert
    int precision = 0;     // decimals of a numeric(18,p) column; 0 = plain float

    wire::FieldDef fieldDef() const;
};

struct TableDef
{
    QString name;
    QList<ColumnDef> columns;
    QStringList primaryKey;
    QList<QStringList> uniqueKeys;
    QString viewSql; // non-empty for a view

    bool isView() const { return !viewSql.isEmpty(); }
    const ColumnDef *column(const QString &name) const;
};

// Every table and view of the registry, as the client's forms name them.
const QList<TableDef> &registryTables();
// True when `lowerCaseName` is the name of a registry table or view; constant time.
bool isRegistryTable(const QString &lowerCaseName);
const TableDef *findTable(const QString &name);

// The DDL that creates the registry on the given backend, in dependency order.
QStringList schemaStatements(Backend backend);
// PostgreSQL: the roles a registry's server logs in through. zav_writer may read every table
// and change only those of the members' entries; zav_reader may only read. Neither may reach
// files, large objects, other databases or the host. Run by a role that may create roles.
QStringList roleStatements();
inline constexpr const char *kWriterRole = "zav_writer";
inline constexpr const char *kReaderRole = "zav_reader";

// The registry's secondary indexes, each created only when missing (part of the above).
QStringList indexStatements();
// PostgreSQL: LIKE on fixed-width columns ignoring their padding, as on SQLite (part of the
// above).
QStringList fixedWidthPatternOperators();

// Timestamp columns on SQLite carry this collation so that '2013-02-15', '2013/02/15' and
// '2013-02-15 00:00:00' compare equal, as they do on PostgreSQL.
inline constexpr const char *kTimestampCollation = "ZAVTS";
// The search path every PostgreSQL connection of the server sets: the registry's own
// operators (see schemaStatements) come before PostgreSQL's built-in ones.
inline constexpr const char *kPostgresSearchPath = "public,pg_catalog";

} // namespace zav::server
