/*
 * Copies the text, turning each code unit a to z into its capital.
 */
#include "asciiletters.h"

QString upperAsciiLetters(const QString &value)
{
    QString out = value;
    for (QChar &c : out)
        if (c >= QLatin1Char('a') && c <= QLatin1Char('z'))
            c = QChar(c.unicode() - ('a' - 'A'));
    return out;
}
