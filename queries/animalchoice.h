#pragma once

#include <QString>

class QLabel;
namespace zav {
class ClientDataSet;
class Dialogs;
} // namespace zav

// An animal the member has chosen, as the crossing analysis and the planned mating show it in
// a bold label: the registration number, "-" and the name; "-" alone is no choice.
namespace animalchoice {

inline const QString NoChoice = QStringLiteral("-");

// The current row of `animals` (fields INSCR_ANI and NOME) as a choice label shows it.
QString textOf(zav::ClientDataSet &animals);

// The registration number chosen in `label`; with none, the member is told `missing` and the
// result is empty.
QString registrationNumber(const QLabel *label, zav::Dialogs *dialogs, const QString &missing);

} // namespace animalchoice
