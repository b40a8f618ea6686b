#pragma once

#include <QDate>
#include <QString>

// How late a birth is communicated, and the fee code that lateness costs. Only the year and
// month of each date count: a birth in the server's current month or in either of the two
// months before it is on time; each month more costs the next code, and five months or more
// are out of term. A birth with no date, or dated after the day it is filed, is no birth to
// price at all.
namespace birthTerm {

enum class DateProblem {
    None,
    Missing,   // no date of birth was given
    AfterToday // the foal would be reported before it was born
};

// What keeps a date of birth from being filed on `today`, before its lateness counts.
DateProblem dateProblem(const QDate &birth, const QDate &today);

// The months past the term: 0 or less is on time. An empty birth date counts as far in the
// past.
int monthsLate(const QDate &birth, const QDate &today);

// "00051" on time, then "00038", "00039", "00040", "00041" for one to four months late;
// empty when the birth is out of term or its date cannot be filed (dateProblem()).
QString feeCode(const QDate &birth, const QDate &today);

} // namespace birthTerm
