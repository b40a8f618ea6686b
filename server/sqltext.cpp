#include "sqltext.h"

#include <QRegularExpression>

#include "schema.h"

namespace zav::server {

namespace {

// Replaces string literals, quoted identifiers and comments by blanks, keeping the length.
QString blankOutLiterals(const QString &sql, bool *unterminated = nullptr)
{
    QString out = sql;
    const qsizetype n = sql.size();
    qsizetype i = 0;
    auto blank = [&](qsizetype from, qsizetype to) {
        for (qsizetype k = from; k < to && k < n; ++k)
            out[k] = QLatin1Char(' ');
    };
    while (i < n) {
        const QChar c = sql.at(i);
        if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
            qsizetype j = i + 1;
            for (;;) {
                if (j >= n) {
                    if (unterminated)
                        *unterminated = true;
                    break;
                }
                if (sql.at(j) == c) {
                    if (j + 1 < n && sql.at(j + 1) == c) { // doubled quote inside
                        j += 2;
                        continue;
                    }
                    break;
                }
                ++j;
            }
            blank(i, j + 1);
            i = j + 1;
        } else if (c == QLatin1Char('-') && i + 1 < n && sql.at(i + 1) == QLatin1Char('-')) {
            qsizetype j = sql.indexOf(QLatin1Char('\n'), i);
            if (j < 0)
                j = n;
            blank(i, j);
            i = j;
        } else if (c == QLatin1Char('/') && i + 1 < n && sql.at(i + 1) == QLatin1Char('*')) {
            qsizetype j = sql.indexOf(QLatin1String("*/"), i + 2);
            j = j < 0 ? n : j + 2;
            blank(i, j);
            i = j;
        } else if (c == QLatin1Char('$')) {
            // PostgreSQL dollar quoting: $tag$ ... $tag$
            static const QRegularExpression tag(QStringLiteral("\\G\\$[A-Za-z_]*\\$"));
            const auto m = tag.match(sql, i);
            if (m.hasMatch()) {
                const QString t = m.captured(0);
                qsizetype j = sql.indexOf(t, i + t.size());
                j = j < 0 ? n : j + t.size();
                if (j == n && unterminated)
                    *unterminated = true;
                blank(i, j);
                i = j;
            } else {
                ++i;
            }
        } else {
            ++i;
        }
    }
    return out;
}

} // namespace

bool isSingleStatement(const QString &sql)
{
    bool unterminated = false;
    const QString code = blankOutLiterals(sql, &unterminated);
    if (unterminated)
        return true; // the database will reject it as malformed; it cannot hide a second statement
    const qsizetype semicolon = code.indexOf(QLatin1Char(';'));
    if (semicolon < 0)
        return true;
    return code.mid(semicolon + 1).trimmed().isEmpty();
}

QString singleTableOf(const QString &sql)
{
    static const QRegularExpression pattern(
        QStringLiteral("^\\s*select\\s+.+?\\s+from\\s+([A-Za-z_][A-Za-z0-9_]*)\\s*(?:(?:where|order|group)\\b.*)?;?\\s*$"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption);
    const auto m = pattern.match(blankOutLiterals(sql));
    return m.hasMatch() ? m.captured(1) : QString();
}

QStringList tablesMentioned(const QString &sql)
{
    QStringList names;
    const QString code = blankOutLiterals(sql).toLower();
    static const QRegularExpression word(QStringLiteral("[a-z_][a-z0-9_]*"));
    auto it = word.globalMatch(code);
    while (it.hasNext()) {
        const QString w = it.next().captured(0);
        if (!names.contains(w) && findTable(w))
            names << w;
    }
    return names;
}

} // namespace zav::server
