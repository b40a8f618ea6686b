/*
 * Prices coverings by their result and passages by the animal's sex, comparing against the
 * registry's fixed upper-case words.
 */
#include "entryfees.h"

#include "asciiletters.h"

namespace entryFees {

bool coveringResultIsCharged(const QString &result)
{
    return result == QLatin1String("CHEIA") || upperAsciiLetters(result) == QLatin1String("SEM NOTICIA");
}

QString passageFeeCode(const QString &sex)
{
    return upperAsciiLetters(sex) == QLatin1String("MACHO") ? QStringLiteral("00026") : QStringLiteral("00025");
}

} // namespace entryFees
