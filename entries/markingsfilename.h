#pragma once

#include <QDate>
#include <QString>

// The name under which a birth's markings picture is kept locally and on the registry's FTP
// server: the twin flag (trimmed), each parent's registration number without its second
// character (the stallion's first), the date of birth as YYYYMMDD and ".jpg". For example
// twin "N", stallion "2.000001", mare "1.000001", born 30 Oct 2012: "N20000011000001" +
// "20121030.jpg". A character that could lead the name out of its folder (a path separator,
// a drive colon, a control character) is written as '_'.
QString markingsFileName(const QString &twin, const QString &stallion, const QString &mare, const QDate &birth);
