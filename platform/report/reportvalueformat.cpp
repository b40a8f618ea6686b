/*
 * Turns a field value into the text a report shows, in the Brazilian locale. Dates, times,
 * booleans and byte arrays are handled by their type. Numbers get their default text, or, when a
 * display format is given, a picture that parsePicture splits into surrounding text, grouping and
 * decimal counts and that formatNumber then applies. Every path starts from the same locale, which
 * leaves out thousands separators unless a picture asks for them.
 */
#include "reportvalueformat.h"

#include <QDate>
#include <QDateTime>
#include <QLocale>
#include <QTime>

namespace zav {

namespace {

QLocale brazilianLocale()
{
    QLocale locale(QLocale::Portuguese, QLocale::Brazil);
    // Without this option, QLocale would write 1234.5 as "1.234,5"; numbers shown without a
    // picture must carry no grouping.
    locale.setNumberOptions(QLocale::OmitGroupSeparator);
    return locale;
}

bool isInteger(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Long:
    case QMetaType::ULong:
        return true;
    default:
        return false;
    }
}

bool isNumber(const QVariant &value)
{
    const int type = value.typeId();
    return isInteger(value) || type == QMetaType::Double || type == QMetaType::Float;
}

// A number picture split into the text around it and what the digits part asks for.
struct NumberPicture
{
    QString prefix;
    QString suffix;
    bool grouped = false;
    int minDecimals = 0;
    int maxDecimals = 0;
};

// Splits the format at the first '#' or '0' and the run of picture characters after it. For
// example, "R$ #,##0.00" gives prefix "R$ ", an empty suffix, grouping, and 2 minimum and 2
// maximum decimals, while "0.0#" gives 1 minimum and 2 maximum. A format with no '#' or '0' is all
// prefix, with no decimals.
NumberPicture parsePicture(const QString &format)
{
    static const QString pictureChars = QStringLiteral("#0,.");
    NumberPicture picture;
    qsizetype start = 0;
    while (start < format.size() && format.at(start) != u'#' && format.at(start) != u'0')
        ++start;
    qsizetype end = start;
    while (end < format.size() && pictureChars.contains(format.at(end)))
        ++end;
    picture.prefix = format.left(start);
    picture.suffix = format.mid(end);

    const QString digits = format.mid(start, end - start);
    const qsizetype point = digits.indexOf(u'.');
    const QString integerPart = point < 0 ? digits : digits.left(point);
    const QString decimalPart = point < 0 ? QString() : digits.mid(point + 1);
    picture.grouped = integerPart.contains(u',');
    picture.minDecimals = int(decimalPart.count(u'0'));
    picture.maxDecimals = picture.minDecimals + int(decimalPart.count(u'#'));
    return picture;
}

QString formatNumber(double number, const QString &format)
{
    const NumberPicture picture = parsePicture(format);
    QLocale locale = brazilianLocale();
    if (picture.grouped)
        locale.setNumberOptions(QLocale::DefaultNumberOptions);
    // Writes the most decimals the picture allows; the block below takes back the optional ones.
    QString text = locale.toString(number, 'f', picture.maxDecimals);

    // Drop the optional ("#") decimals that are zero, and the comma if none is left.
    const QChar comma = locale.decimalPoint().at(0);
    const qsizetype commaAt = text.indexOf(comma);
    if (commaAt >= 0) {
        qsizetype keep = text.size();
        // Trailing zeros are dropped only past the required decimals. With "0.0#", 2.5 is written
        // "2,50" and one zero goes, giving "2,5". With "0.#", 2.0 is written "2,0", then becomes
        // "2,", and the bare comma goes, giving "2".
        while (keep > commaAt + 1 + picture.minDecimals && text.at(keep - 1) == u'0')
            --keep;
        if (keep == commaAt + 1)
            keep = commaAt;
        text.truncate(keep);
    }
    return picture.prefix + text + picture.suffix;
}

} // namespace

QString formatReportValue(const QVariant &value, const QString &displayFormat)
{
    // An invalid or null variant prints as empty text, whatever its type.
    if (!value.isValid() || value.isNull())
        return QString();

    const QLocale locale = brazilianLocale();
    switch (value.typeId()) {
    case QMetaType::QDate:
        return locale.toString(value.toDate(), displayFormat.isEmpty() ? QStringLiteral("dd/MM/yyyy") : displayFormat);
    case QMetaType::QDateTime:
        return locale.toString(value.toDateTime(),
                               displayFormat.isEmpty() ? QStringLiteral("dd/MM/yyyy HH:mm") : displayFormat);
    case QMetaType::QTime:
        return locale.toString(value.toTime(), displayFormat.isEmpty() ? QStringLiteral("HH:mm") : displayFormat);
    case QMetaType::Bool:
        return value.toBool() ? QStringLiteral("Sim") : QStringLiteral("Não");
    case QMetaType::QByteArray:
        return QString::fromUtf8(value.toByteArray());
    default:
        break;
    }

    if (isNumber(value)) {
        if (!displayFormat.isEmpty())
            return formatNumber(value.toDouble(), displayFormat);
        // Integers use QVariant's own text, so they never get a decimal comma or grouping.
        if (isInteger(value))
            return value.toString();
        // FloatingPointShortest writes the fewest digits that read back as the same double, with
        // the locale's comma, so 2.5 prints as "2,5".
        return locale.toString(value.toDouble(), 'f', QLocale::FloatingPointShortest);
    }
    return value.toString();
}

} // namespace zav
