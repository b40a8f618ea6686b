/*
 * Turns a variant into the text shown for it, chosen by its type: dates as dd/MM/yyyy, date-times
 * with the time only when it is not midnight, masked numbers with the mask's count of decimals,
 * unmasked doubles with up to 15 significant digits and no grouping, booleans as Sim or Não, and
 * anything else through QVariant's own string conversion. Null or invalid values give empty text.
 */
#include "displayformat.h"

#include <QDateTime>
#include <QLocale>

namespace zav {

QString formatForDisplay(const QVariant &value, const QString &mask)
{
    if (!value.isValid() || value.isNull())
        return {};
    static const QLocale brazil(QLocale::Portuguese, QLocale::Brazil);
    if (value.typeId() == QMetaType::QDateTime) {
        const QDateTime dt = value.toDateTime();
        if (dt.time() == QTime(0, 0))
            return dt.toString(QStringLiteral("dd/MM/yyyy"));
        return dt.toString(QStringLiteral("dd/MM/yyyy HH:mm:ss"));
    }
    if (value.typeId() == QMetaType::QDate)
        return value.toDate().toString(QStringLiteral("dd/MM/yyyy"));
    if (!mask.isEmpty() && (value.typeId() == QMetaType::Double || value.typeId() == QMetaType::LongLong ||
                            value.typeId() == QMetaType::Int)) {
        const qsizetype point = mask.indexOf(QLatin1Char('.'));
        // Decimals are counted after the mask's '.': "###,##0.00" gives 2, so 1234.5 shows as
        // "1.234,50"; "###,##0" gives 0.
        const int decimals = point < 0 ? 0 : int(mask.size() - point - 1);
        QString text = brazil.toString(value.toDouble(), 'f', decimals);
        // A mask without ',' drops the grouping: with "0.00", 1234.5 shows as "1234,50".
        if (!mask.contains(QLatin1Char(',')))
            text.remove(brazil.groupSeparator());
        return text;
    }
    if (value.typeId() == QMetaType::Double)
        return QLocale(QLocale::Portuguese, QLocale::Brazil)
            .toString(value.toDouble(), 'g', 15)
            .remove(brazil.groupSeparator());
    if (value.typeId() == QMetaType::Bool)
        return value.toBool() ? QStringLiteral("Sim") : QStringLiteral("Não");
    return value.toString();
}

} // namespace zav
