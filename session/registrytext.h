#pragma once

#include <QDateTime>
#include <QString>

#include "asciiletters.h"

// Text the forms build for the registry: SQL literals and dates, amounts for web addresses,
// and the random code that ends a protocol number.

// The value with exactly `decimals` decimals, a point as decimal separator and no grouping,
// rounded half away from zero: for amounts sent in a web address (1234.5 -> "1234.50").
QString formatAmount(int decimals, double value);

// A random code of `length` characters from the capital letters and the digits 1 to 9, drawn
// as the registry has always drawn it (Z three times as likely as most letters).
QString randomProtocolCode(int length);

// The character randomProtocolCode writes for a draw from 0 to 40.
QChar protocolCodeCharacter(int draw);

// An SQL string literal: enclosed in single quotes, inner single quotes doubled.
QString sqlQuoted(const QString &value);

// The date part as SQL text, "YYYY-MM-DD".
QString sqlDate(const QDateTime &value);

// The same, with an empty date written as the registry's zero date "1899-12-30".
QString sqlDateOrZero(const QDateTime &value);
