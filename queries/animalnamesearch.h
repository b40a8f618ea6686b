#pragma once

#include <QString>

// The registry's search of an animal by name, as the crossing analysis and the planned mating
// offer it: the kind of search picks the pattern, the text is used as typed (letter case
// included), and "Nome Exato" still goes through LIKE.
enum class NameSearchKind { Exact = 0, StartsWith = 1, EndsWith = 2, Contains = 3 };

QString nameSearchPattern(NameSearchKind kind, const QString &name);

// "SELECT * FROM ZQANIMAL WHERE SEXO='MACHO' AND NOME LIKE 'pattern'"; `sex` is "MACHO" or
// "FEMEA".
QString animalsByNameStatement(const QString &sex, const QString &pattern);

// The shortest text a search accepts, and what the member is told of a shorter one.
constexpr int MinimumSearchLength = 3;
QString shortSearchMessage();
