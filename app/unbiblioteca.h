#pragma once

#include <QDateTime>
#include <QString>

// Routines the forms share.

// The value with exactly n decimals, a point as decimal separator and no grouping, rounded
// half away from zero: for values sent in a web address (formata_valor(2, 1234.5) = "1234.50").
QString formata_valor(int n, double valor);

// A random code of n characters from the capital letters and the digits 1 to 9, drawn as
// the registry has always drawn it (Z three times as likely as most letters).
QString gera_senha(int n);

// The character gera_senha writes for a draw r from 0 to 40.
QChar caractere_senha(int r);

// An SQL string literal: enclosed in single quotes, inner single quotes doubled.
QString quoted(const QString &value);

// Upper-cases only the letters a to z; accented letters keep their case.
QString upper_az(const QString &value);

// A date as SQL text, "YYYY-MM-DD".
QString data_sql(const QDateTime &value);
