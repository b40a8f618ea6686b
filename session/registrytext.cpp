#include "registrytext.h"

#include <QRegularExpression>

#include <chrono>
#include <cmath>
#include <random>

QString formatAmount(int decimals, double value)
{
    const int n = qMax(0, decimals);
    // Work on the value's 15 significant decimal digits, as the registry's formatter does,
    // so that 1.005 rounds to 1.01 and not to the binary neighbour below it.
    const QString scientific = QString::number(std::fabs(value), 'e', 14); // d.dddddddddddddde±XX
    const qsizetype e = scientific.indexOf(QLatin1Char('e'));
    QString digits = scientific.left(e);
    digits.remove(QLatin1Char('.'));
    int exponent = scientific.mid(e + 1).toInt();
    if (value == 0.0)
        exponent = 0;
    // digits[i] has the weight 10^(exponent - i); keep the integer part and n decimals.
    const int keep = exponent + 1 + n; // how many leading digits survive
    QString kept;
    bool roundUp = false;
    if (keep <= 0) {
        roundUp = keep == 0 && digits.at(0) >= QLatin1Char('5');
        kept = QString();
    } else {
        kept = digits.left(keep).leftJustified(keep, QLatin1Char('0'));
        roundUp = keep < digits.size() && digits.at(keep) >= QLatin1Char('5');
    }
    // Put the kept digits on a fixed grid of (integer digits).(n decimals).
    const int integerDigits = qMax(1, exponent + 1);
    QString grid(integerDigits + n, QLatin1Char('0'));
    const int offset = integerDigits + n - int(kept.size());
    for (int i = 0; i < kept.size(); ++i)
        grid[offset + i] = kept.at(i);
    if (roundUp) {
        int i = int(grid.size()) - 1;
        while (i >= 0 && grid.at(i) == QLatin1Char('9'))
            grid[i--] = QLatin1Char('0');
        if (i >= 0)
            grid[i] = QChar(grid.at(i).unicode() + 1);
        else
            grid.prepend(QLatin1Char('1'));
    }
    QString integerPart = grid.left(grid.size() - n);
    while (integerPart.size() > 1 && integerPart.startsWith(QLatin1Char('0')))
        integerPart.remove(0, 1);
    QString text = integerPart;
    if (n > 0)
        text += QLatin1Char('.') + grid.right(n);
    const bool allZero = !text.contains(QRegularExpression(QStringLiteral("[1-9]")));
    if (value < 0 && !allZero)
        text.prepend(QLatin1Char('-'));
    return text;
}

QChar protocolCodeCharacter(int draw)
{
    static const char table[] = "ZABCDEFGHIJKLMNOPQRSTUVWXYZ123456789ZXKYS";
    static_assert(sizeof(table) == 42, "41 characters");
    return QLatin1Char(table[qBound(0, draw, 40)]);
}

QString randomProtocolCode(int length)
{
    // A fresh seed from the high-resolution clock at every call.
    std::mt19937 generator(
        static_cast<std::mt19937::result_type>(std::chrono::high_resolution_clock::now().time_since_epoch().count()));
    std::uniform_int_distribution<int> draw(0, 40);
    QString code;
    for (int i = 0; i < length; ++i)
        code += protocolCodeCharacter(draw(generator));
    return code;
}

QString sqlQuoted(const QString &value)
{
    QString inner = value;
    inner.replace(QLatin1Char('\''), QStringLiteral("''"));
    return QLatin1Char('\'') + inner + QLatin1Char('\'');
}

QString sqlDate(const QDateTime &value)
{
    return value.date().toString(QStringLiteral("yyyy-MM-dd"));
}

QString sqlDateOrZero(const QDateTime &value)
{
    return value.isValid() ? sqlDate(value) : QStringLiteral("1899-12-30");
}
