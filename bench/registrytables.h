#pragma once

#include <QMap>
#include <QString>
#include <QStringList>

namespace zav::bench {

// The benchmark's own look at a registry's tables, straight through the database (never
// through the server it measures): what the members may look up, and what they saved.
class RegistryTables
{
public:
    // `storage` as the server's --db takes it: sqlite:FILE, or postgres:CONNINFO of a role that
    // reads every table (the registry's owner).
    explicit RegistryTables(QString storage);

    // The registration of every animal.
    QStringList animals() const;
    // The rows of the tables members save to: births and coverings waiting to be paid, and
    // death notices.
    QMap<QString, qint64> entryCounts() const;

    // Any query's rows, each value as text; and any statement, run as the owner.
    QList<QStringList> select(const QString &sql) const;
    void exec(const QString &sql) const;

private:
    QString m_storage;
};

} // namespace zav::bench
