/*
 * Turns the current row of a dataset into a choice label's text, the number, "-" and the name, and
 * reads the number back from a label as its first eight characters unless the label is "-" alone.
 */
#include "animalchoice.h"

#include <QLabel>

#include "platform/dataset/clientdataset.h"
#include "platform/ui/dialogs.h"

namespace animalchoice {

QString textOf(zav::ClientDataSet &animals)
{
    return animals.fieldByName(QStringLiteral("INSCR_ANI")).asString() + NoChoice +
           animals.fieldByName(QStringLiteral("NOME")).asString();
}

QString registrationNumber(const QLabel *label, zav::Dialogs *dialogs, const QString &missing)
{
    if (label->text() == NoChoice) {
        dialogs->message(missing);
        return QString();
    }
    return label->text().left(8);
}

} // namespace animalchoice
