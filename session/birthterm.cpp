#include "birthterm.h"

#include <array>
#include <limits>

namespace birthTerm {

namespace {

// The fee code of each lateness from 0 (on time) to 4 months.
constexpr std::array<const char *, 5> feeCodes{"00051", "00038", "00039", "00040", "00041"};

} // namespace

DateProblem dateProblem(const QDate &birth, const QDate &today)
{
    if (!birth.isValid())
        return DateProblem::Missing;
    if (birth > today)
        return DateProblem::AfterToday;
    return DateProblem::None;
}

int monthsLate(const QDate &birth, const QDate &today)
{
    if (!birth.isValid())
        return std::numeric_limits<int>::max();
    // The birth's month moved two months forward is the last month still on time.
    const int birthMonths = birth.year() * 12 + (birth.month() - 1) + 2;
    const int todayMonths = today.year() * 12 + (today.month() - 1);
    return todayMonths - birthMonths;
}

QString feeCode(const QDate &birth, const QDate &today)
{
    if (dateProblem(birth, today) != DateProblem::None)
        return QString();
    const int late = monthsLate(birth, today);
    if (late >= int(feeCodes.size()))
        return QString();
    return QLatin1String(feeCodes[std::max(late, 0)]);
}

} // namespace birthTerm
