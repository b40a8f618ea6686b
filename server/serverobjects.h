#pragma once

#include <QList>
#include <QString>
#include <QStringList>

namespace zav::server {

struct Provider
{
    enum class Kind {
        ReadOnly,  // queries only, and the database refuses any change they would make
        ReadWrite, // queries, statements and applied changes
        Clock      // a query fixed on the server: one row, the current date-time in `data`
    };
    QString name;
    Kind kind = Kind::ReadOnly;
};

struct ServerObject
{
    QString name;
    QList<Provider> providers;
    QStringList methods;

    const Provider *provider(const QString &providerName) const;
    bool hasMethod(const QString &method) const;
};

// The registry object and the version object, with the providers the client uses.
const QList<ServerObject> &serverObjects();
const ServerObject *findServerObject(const QString &name);

} // namespace zav::server
