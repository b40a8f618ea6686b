#include "sqltext.h"

#include <QRegularExpression>

#include "schema.h"

namespace zav::server {

namespace {

// How backslashes inside '...' literals are read. PostgreSQL always honours them in E'...'
// strings, and in every literal of a session that has turned standard_conforming_strings off.
enum class Backslashes { InEscapeStrings, Everywhere };

// Characters that continue a PostgreSQL identifier: letters, digits, '_', '$' and anything
// outside ASCII.
bool isIdentifierChar(QChar c)
{
    const char16_t u = c.unicode();
    return u >= 0x80 || (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9') || u == u'_' ||
           u == u'$';
}

// Characters of a dollar-quote tag: those of an identifier except '$'; the first is no digit.
bool isTagChar(QChar c, bool first)
{
    const bool digit = c >= QLatin1Char('0') && c <= QLatin1Char('9');
    return c != QLatin1Char('$') && isIdentifierChar(c) && !(first && digit);
}

// Replaces string literals, quoted identifiers and comments by blanks, keeping the length.
// The rules are PostgreSQL's, which runs every statement of a text it is given; Qt's SQLite
// driver refuses a text of more than one statement by itself.
QString blankOutLiterals(const QString &sql, Backslashes backslashes = Backslashes::InEscapeStrings,
                         bool *unterminated = nullptr)
{
    QString out = sql;
    const qsizetype n = sql.size();
    qsizetype i = 0;
    auto blank = [&](qsizetype from, qsizetype to) {
        for (qsizetype k = from; k < to && k < n; ++k)
            out[k] = QLatin1Char(' ');
    };
    auto startsIdentifier = [&](qsizetype at) {
        return at == 0 || !isIdentifierChar(sql.at(at - 1));
    };
    auto runsOff = [&] {
        if (unterminated)
            *unterminated = true;
    };
    while (i < n) {
        const QChar c = sql.at(i);
        if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
            // E'...' (an E that starts a word) takes backslash escapes such as \'.
            const bool escapes = c == QLatin1Char('\'') &&
                                 (backslashes == Backslashes::Everywhere ||
                                  (i > 0 && sql.at(i - 1).toLower() == QLatin1Char('e') && startsIdentifier(i - 1)));
            qsizetype j = i + 1;
            for (;;) {
                if (j >= n) {
                    runsOff();
                    break;
                }
                if (escapes && sql.at(j) == QLatin1Char('\\')) {
                    j += 2;
                    continue;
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
            // Either line end closes the comment.
            qsizetype j = i + 2;
            while (j < n && sql.at(j) != QLatin1Char('\n') && sql.at(j) != QLatin1Char('\r'))
                ++j;
            blank(i, j);
            i = j;
        } else if (c == QLatin1Char('/') && i + 1 < n && sql.at(i + 1) == QLatin1Char('*')) {
            // Block comments nest: /* /* */ still leaves one open.
            int depth = 1;
            qsizetype j = i + 2;
            while (j < n && depth > 0) {
                if (sql.at(j) == QLatin1Char('/') && j + 1 < n && sql.at(j + 1) == QLatin1Char('*')) {
                    ++depth;
                    j += 2;
                } else if (sql.at(j) == QLatin1Char('*') && j + 1 < n && sql.at(j + 1) == QLatin1Char('/')) {
                    --depth;
                    j += 2;
                } else {
                    ++j;
                }
            }
            if (depth > 0)
                runsOff();
            blank(i, j);
            i = j;
        } else if (c == QLatin1Char('$') && startsIdentifier(i)) {
            // Dollar quoting, $tag$ ... $tag$. Inside a word ('x$a$') a '$' is part of the
            // identifier and quotes nothing.
            qsizetype j = i + 1;
            while (j < n && isTagChar(sql.at(j), j == i + 1))
                ++j;
            if (j < n && sql.at(j) == QLatin1Char('$')) {
                const QString tag = sql.mid(i, j + 1 - i);
                qsizetype end = sql.indexOf(tag, j + 1);
                if (end < 0) {
                    runsOff();
                    end = n;
                } else {
                    end += tag.size();
                }
                blank(i, end);
                i = end;
            } else {
                ++i; // a parameter such as $1
            }
        } else {
            ++i;
        }
    }
    return out;
}

// True when the text, read with the given backslash rule, has no ';' outside quotes and
// comments except one at the very end.
bool singleStatementUnder(const QString &sql, Backslashes backslashes)
{
    bool unterminated = false;
    const QString code = blankOutLiterals(sql, backslashes, &unterminated);
    if (unterminated)
        return true; // the database parses the whole text first and runs none of it
    const qsizetype semicolon = code.indexOf(QLatin1Char(';'));
    if (semicolon < 0)
        return true;
    return code.mid(semicolon + 1).trimmed().isEmpty();
}

} // namespace

bool isSingleStatement(const QString &sql)
{
    // Any session may turn standard_conforming_strings off, after which 'a\' no longer ends
    // where it ends by default; the text must be one statement under both readings.
    return singleStatementUnder(sql, Backslashes::InEscapeStrings) &&
           singleStatementUnder(sql, Backslashes::Everywhere);
}

QString singleTableOf(const QString &sql)
{
    static const QRegularExpression pattern(
        QStringLiteral(
            "^\\s*select\\s+.+?\\s+from\\s+([A-Za-z_][A-Za-z0-9_]*)\\s*(?:(?:where|order|group)\\b.*)?;?\\s*$"),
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
