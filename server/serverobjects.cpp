#include "serverobjects.h"

namespace zav::server {

namespace {

// Names match in any letter case. Clients send them as they are written, so an exact match
// is tried first; case folds one character to one, so a name of another length never matches.
bool sameName(const QString &known, const QString &asked)
{
    return known.size() == asked.size() && (known == asked || known.compare(asked, Qt::CaseInsensitive) == 0);
}

QList<ServerObject> buildObjects()
{
    ServerObject registry{QStringLiteral("srvzav_pagseguro.ReDaMoPagSeguro"), {}, {QStringLiteral("pega_data")}};
    for (const char *name : {"daseprdin1", "daseprdin2", "daseprdin3", "daseprdin4", "daseprdin5", "daseprdin8"})
        registry.providers.append({QString::fromLatin1(name), Provider::Kind::ReadOnly});
    for (int i = 1; i <= 7; ++i)
        registry.providers.append(
            {QStringLiteral("dasepr_age%1").arg(i, 2, 10, QLatin1Char('0')), Provider::Kind::ReadWrite});
    registry.providers.append({QStringLiteral("dasepr_ag_seguro"), Provider::Kind::ReadWrite});
    registry.providers.append({QStringLiteral("dasepragora"), Provider::Kind::Clock});

    ServerObject version{QStringLiteral("srv_zavfire.redamoprincipal"),
                         {{QStringLiteral("DASEPRVERSAO"), Provider::Kind::ReadOnly}},
                         {}};
    return {registry, version};
}

} // namespace

const Provider *ServerObject::provider(const QString &providerName) const
{
    for (const Provider &p : providers)
        if (sameName(p.name, providerName))
            return &p;
    return nullptr;
}

bool ServerObject::hasMethod(const QString &method) const
{
    return methods.contains(method, Qt::CaseInsensitive);
}

const QList<ServerObject> &serverObjects()
{
    static const QList<ServerObject> objects = buildObjects();
    return objects;
}

const ServerObject *findServerObject(const QString &name)
{
    for (const ServerObject &o : serverObjects())
        if (sameName(o.name, name))
            return &o;
    return nullptr;
}

} // namespace zav::server
