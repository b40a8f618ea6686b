#pragma once

#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <libpq-fe.h>

#include <memory>

namespace zav::bench {

using PgConnection = std::unique_ptr<PGconn, decltype(&PQfinish)>;

// Opens a libpq connection; throws with libpq's message when it fails.
PgConnection pgConnect(const QString &conninfo);

// Runs SQL text, several statements allowed; throws with the server's message.
void pgExec(PGconn *connection, const QString &sql);

// The server options that make its read-only connections log in as a login role of the
// registry's reader role (made here when missing; roles belong to the whole cluster, so it
// stays), as an operator runs it: each read then goes alone to PostgreSQL. `conninfo` names a
// registry made with --init-schema, reached as a role that may create roles.
QStringList readerLoginOptions(const QString &conninfo);

// The same connection parameters (keyword=value or URI form) aimed at another database,
// written as keyword=value pairs.
QString withDatabase(const QString &conninfo, const QString &database);

// The connection parameters of a login role of the registry's writer role (made here when
// missing, as an operator makes the servers' role), in place of the role of `conninfo`, which
// names a registry made with --init-schema and may create roles. The server then runs as
// members' servers run: neither a superuser nor the registry's owner.
QString writerLogin(const QString &conninfo);

// A PostgreSQL 15 cluster of its own in a temporary folder, on a free loopback port,
// trusting local connections. It is stopped and removed with the object. Run by root,
// the cluster runs as the postgres user, since PostgreSQL refuses to run as root.
class PgCluster
{
public:
    PgCluster(); // throws std::runtime_error when the cluster cannot be started
    ~PgCluster();
    PgCluster(const PgCluster &) = delete;
    PgCluster &operator=(const PgCluster &) = delete;

    QString conninfo() const; // of the superuser postgres, database postgres

private:
    void runTool(const QString &tool, const QStringList &arguments) const;
    QString dataDir() const;

    QTemporaryDir m_dir;
    quint16 m_port = 0;
    bool m_started = false;
};

// A database created for one run and dropped again with the object.
class ScratchDatabase
{
public:
    ScratchDatabase(QString adminConninfo, QString name); // throws
    ~ScratchDatabase();
    ScratchDatabase(const ScratchDatabase &) = delete;
    ScratchDatabase &operator=(const ScratchDatabase &) = delete;

    QString conninfo() const { return withDatabase(m_adminConninfo, m_name); }

private:
    QString m_adminConninfo;
    QString m_name;
};

} // namespace zav::bench
