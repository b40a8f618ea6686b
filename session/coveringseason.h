#pragma once

#include <QDate>
#include <QString>

#include <array>

// The covering season this release files: coverings of 2012, communicated in 2013 within
// these windows, each bound inclusive. A new season changes this file only.
namespace coveringSeason {

inline constexpr int coveringYear = 2012;
inline constexpr int filingYear = 2013;

struct FilingWindow
{
    int lastMonth;
    int lastDay;
    const char *feeCode;
};

inline constexpr std::array<FilingWindow, 7> filingWindows{{{2, 15, "00012"},
                                                            {3, 15, "00042"},
                                                            {4, 15, "00043"},
                                                            {5, 15, "00044"},
                                                            {6, 15, "00045"},
                                                            {7, 15, "00046"},
                                                            {8, 15, "00047"}}};

// The fee code for a covering communicated on `today`; empty once the last window closed.
inline QString feeCodeFiledOn(const QDate &today)
{
    for (const FilingWindow &window : filingWindows)
        if (today <= QDate(filingYear, window.lastMonth, window.lastDay))
            return QString::fromLatin1(window.feeCode);
    return {};
}

// Not covered: saved free of charge under this code, dated 1 July of the server's year.
inline constexpr const char *notCoveredFeeCode = "00012";

} // namespace coveringSeason
