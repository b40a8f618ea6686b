#include "paddedlike.h"

#include <QList>
#include <QString>

namespace zav::server {

bool paddedLike(QStringView value, QStringView pattern, QChar escape)
{
    while (value.endsWith(QLatin1Char(' ')))
        value.chop(1);
    // Whole characters, so '_' takes one even beyond the first plane.
    const QList<uint> text = value.toUcs4();
    const QList<uint> wanted = pattern.toUcs4();
    const uint escapeCode = escape.isNull() ? 0 : escape.unicode();
    const auto isEscape = [&](qsizetype at) {
        return escapeCode != 0 && wanted.at(at) == escapeCode && at + 1 < wanted.size();
    };

    // Greedy matching that backtracks to the last '%' seen: each '%' only ever has to take
    // one more character of the text.
    qsizetype t = 0, p = 0;
    qsizetype resumePattern = -1, resumeText = 0;
    while (t < text.size()) {
        if (p < wanted.size()) {
            if (!isEscape(p) && wanted.at(p) == '%') {
                resumePattern = ++p;
                resumeText = t;
                continue;
            }
            const bool escaped = isEscape(p);
            const uint c = wanted.at(escaped ? p + 1 : p);
            if ((!escaped && c == '_') || c == text.at(t)) {
                ++t;
                p += escaped ? 2 : 1;
                continue;
            }
        }
        if (resumePattern < 0)
            return false;
        p = resumePattern;
        t = ++resumeText;
    }
    while (p < wanted.size() && !isEscape(p) && wanted.at(p) == '%')
        ++p;
    return p == wanted.size();
}

} // namespace zav::server
