#include "markingsfilename.h"

namespace {

// A registration number without its second character ("1.000001" -> "1000001"); a number
// shorter than three characters gives only its first.
QString withoutSecondCharacter(const QString &number)
{
    return number.left(1) + number.mid(2);
}

QString safeForAFileName(QString name)
{
    for (QChar &c : name)
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c == QLatin1Char(':') ||
            c.category() == QChar::Other_Control)
            c = QLatin1Char('_');
    return name;
}

} // namespace

QString markingsFileName(const QString &twin, const QString &stallion, const QString &mare, const QDate &birth)
{
    return safeForAFileName(twin.trimmed() + withoutSecondCharacter(stallion) + withoutSecondCharacter(mare) +
                            birth.toString(QStringLiteral("yyyyMMdd"))) +
           QStringLiteral(".jpg");
}
