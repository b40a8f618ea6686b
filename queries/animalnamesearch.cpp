/*
 * Turns a kind of search and a typed name into a LIKE pattern, and builds the statement that looks
 * males or females up by that pattern.
 */
#include "animalnamesearch.h"

#include "session/registrytext.h"

QString nameSearchPattern(NameSearchKind kind, const QString &name)
{
    switch (kind) {
    case NameSearchKind::Exact:
        return name;
    case NameSearchKind::EndsWith:
        return QLatin1Char('%') + name;
    case NameSearchKind::Contains:
        return QLatin1Char('%') + name + QLatin1Char('%');
    case NameSearchKind::StartsWith:
        break;
    }
    // StartsWith, and any value outside the enum, reach this line: "Ros" gives "Ros%".
    return name + QLatin1Char('%');
}

QString animalsByNameStatement(const QString &sex, const QString &pattern)
{
    return QStringLiteral("SELECT * FROM ZQANIMAL WHERE SEXO=") + sqlQuoted(sex) + QStringLiteral(" AND NOME LIKE ") +
           sqlQuoted(pattern);
}

QString shortSearchMessage()
{
    return QStringLiteral("O nome a ser pesquisado tem que possuir no mínimo 3 letras");
}
