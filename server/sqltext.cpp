#include "sqltext.h"

#include <optional>

namespace zav::server {

namespace {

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

// Where the dollar quote whose tag ($tag$, tagLength characters) starts at `start` ends: the
// index after its closing tag, or -1 when the text ends first. Linear in the text's length:
// a tag holds no '$', so each comparison stops at the next '$' of the text at the latest, and
// every '$' starts one comparison.
qsizetype endOfDollarQuote(const QString &sql, qsizetype start, qsizetype tagLength)
{
    const QChar *s = sql.constData();
    const qsizetype n = sql.size();
    for (qsizetype at = start + tagLength; at < n; ++at) {
        if (s[at] != QLatin1Char('$'))
            continue;
        qsizetype k = 1;
        while (k < tagLength && at + k < n && s[at + k] == s[start + k])
            ++k;
        if (k == tagLength)
            return at + tagLength;
    }
    return -1;
}

// Blanks as the database's scanner knows them: space, tab, line feed, vertical tab, form
// feed, carriage return.
bool isBlank(QChar c)
{
    const char16_t u = c.unicode();
    return u == u' ' || (u >= u'\t' && u <= u'\r');
}

// The text with its string literals, quoted identifiers and comments replaced by blanks,
// keeping its length, read as a session with standard_conforming_strings off would read it.
// Every character is looked at a bounded number of times, so this stays linear (and fast)
// on texts of megabytes.
QString blankOutLiterals(const QString &sql, bool *unterminated)
{
    // Raw characters, read and written in place: every character is looked at a bounded
    // number of times, so this stays linear (and fast) on texts of megabytes.
    QString out = sql;
    const QChar *s = sql.constData();
    QChar *o = out.data();
    const qsizetype n = sql.size();
    qsizetype i = 0;
    auto blank = [&](qsizetype from, qsizetype to) {
        for (qsizetype k = from; k < to && k < n; ++k)
            o[k] = QLatin1Char(' ');
    };
    auto startsIdentifier = [&](qsizetype at) {
        return at == 0 || !isIdentifierChar(s[at - 1]);
    };
    auto runsOff = [&] {
        *unterminated = true;
    };
    while (i < n) {
        const QChar c = s[i];
        if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
            // Every '...' takes backslash escapes such as \', as E'...' always does.
            const bool escapes = c == QLatin1Char('\'');
            qsizetype j = i + 1;
            for (;;) {
                if (j >= n) {
                    runsOff();
                    break;
                }
                if (escapes && s[j] == QLatin1Char('\\')) {
                    j += 2;
                    continue;
                }
                if (s[j] == c) {
                    if (j + 1 < n && s[j + 1] == c) { // doubled quote inside
                        j += 2;
                        continue;
                    }
                    break;
                }
                ++j;
            }
            blank(i, j + 1);
            i = j + 1;
        } else if (c == QLatin1Char('-') && i + 1 < n && s[i + 1] == QLatin1Char('-')) {
            // Either line end closes the comment.
            qsizetype j = i + 2;
            while (j < n && s[j] != QLatin1Char('\n') && s[j] != QLatin1Char('\r'))
                ++j;
            blank(i, j);
            i = j;
        } else if (c == QLatin1Char('/') && i + 1 < n && s[i + 1] == QLatin1Char('*')) {
            // Block comments nest: /* /* */ still leaves one open.
            int depth = 1;
            qsizetype j = i + 2;
            while (j < n && depth > 0) {
                if (s[j] == QLatin1Char('/') && j + 1 < n && s[j + 1] == QLatin1Char('*')) {
                    ++depth;
                    j += 2;
                } else if (s[j] == QLatin1Char('*') && j + 1 < n && s[j + 1] == QLatin1Char('/')) {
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
            while (j < n && isTagChar(s[j], j == i + 1))
                ++j;
            if (j < n && s[j] == QLatin1Char('$')) {
                const qsizetype end = endOfDollarQuote(sql, i, j + 1 - i);
                if (end < 0)
                    runsOff();
                blank(i, end < 0 ? n : end);
                i = end < 0 ? n : end;
            } else {
                ++i; // a parameter such as $1
            }
        } else {
            ++i;
        }
    }
    return out;
}

} // namespace

bool scanSqlTokens(const QString &sql, bool keepComments, const std::function<void(const SqlToken &)> &take)
{
    const QChar *s = sql.constData();
    const qsizetype n = sql.size();
    auto startsIdentifier = [&](qsizetype at) {
        return at == 0 || !isIdentifierChar(s[at - 1]);
    };
    // A word "e" is held back one token: a quote right after it makes it part of an escape
    // string.
    std::optional<SqlToken> heldE;
    const auto hand = [&](SqlToken token) {
        if (heldE) {
            take(*heldE);
            heldE.reset();
        }
        if (token.kind == SqlToken::Kind::Word && token.text == QLatin1String("e"))
            heldE = std::move(token);
        else
            take(token);
    };
    qsizetype i = 0;
    while (i < n) {
        const QChar c = s[i];
        if (isBlank(c)) {
            ++i;
        } else if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
            // E'...' (an E that starts a word, just cut as a word) takes backslash escapes.
            const bool escapes = c == QLatin1Char('\'') && heldE && heldE->end == i && startsIdentifier(i - 1);
            const qsizetype start = escapes ? i - 1 : i;
            if (escapes)
                heldE.reset();
            QString value;
            qsizetype j = i + 1;
            for (;;) {
                if (j >= n)
                    return false;
                if (escapes && s[j] == QLatin1Char('\\')) {
                    if (j + 1 >= n)
                        return false;
                    value += s[j + 1];
                    j += 2;
                    continue;
                }
                if (s[j] == c) {
                    if (j + 1 < n && s[j + 1] == c) {
                        value += c;
                        j += 2;
                        continue;
                    }
                    break;
                }
                value += s[j++];
            }
            i = j + 1;
            hand({c == QLatin1Char('"') ? SqlToken::Kind::QuotedName : SqlToken::Kind::String, value, !escapes, start,
                  i});
        } else if (c == QLatin1Char('-') && i + 1 < n && s[i + 1] == QLatin1Char('-')) {
            const qsizetype start = i;
            while (i < n && s[i] != QLatin1Char('\n') && s[i] != QLatin1Char('\r'))
                ++i;
            if (keepComments)
                hand({SqlToken::Kind::Comment, QString(), true, start, i});
        } else if (c == QLatin1Char('/') && i + 1 < n && s[i + 1] == QLatin1Char('*')) {
            const qsizetype start = i;
            int depth = 1;
            i += 2;
            while (i < n && depth > 0) {
                if (s[i] == QLatin1Char('/') && i + 1 < n && s[i + 1] == QLatin1Char('*')) {
                    ++depth;
                    i += 2;
                } else if (s[i] == QLatin1Char('*') && i + 1 < n && s[i + 1] == QLatin1Char('/')) {
                    --depth;
                    i += 2;
                } else {
                    ++i;
                }
            }
            if (keepComments)
                hand({SqlToken::Kind::Comment, QString(), true, start, i});
            if (depth > 0)
                return false;
        } else if (c == QLatin1Char('$') && startsIdentifier(i)) {
            qsizetype j = i + 1;
            while (j < n && isTagChar(s[j], j == i + 1))
                ++j;
            if (j < n && s[j] == QLatin1Char('$')) {
                const qsizetype tag = j + 1 - i;
                const qsizetype end = endOfDollarQuote(sql, i, tag);
                if (end < 0)
                    return false;
                hand({SqlToken::Kind::String, sql.mid(i + tag, end - tag - (i + tag)), false, i, end});
                i = end;
            } else {
                hand({SqlToken::Kind::Symbol, QString(c), true, i, i + 1}); // a parameter such as $1
                ++i;
            }
        } else if (c.isDigit() || (c == QLatin1Char('.') && i + 1 < n && s[i + 1].isDigit())) {
            qsizetype j = i;
            while (j < n &&
                   (s[j].isLetterOrNumber() || s[j] == QLatin1Char('.') || s[j] == QLatin1Char('_') ||
                    ((s[j] == QLatin1Char('+') || s[j] == QLatin1Char('-')) && s[j - 1].toLower() == QLatin1Char('e'))))
                ++j;
            hand({SqlToken::Kind::Number, sql.mid(i, j - i), true, i, j});
            i = j;
        } else if (isIdentifierChar(c)) {
            qsizetype j = i;
            while (j < n && isIdentifierChar(s[j]))
                ++j;
            hand({SqlToken::Kind::Word, sql.mid(i, j - i).toLower(), true, i, j});
            i = j;
        } else {
            hand({SqlToken::Kind::Symbol, QString(c), true, i, i + 1});
            ++i;
        }
    }
    if (heldE)
        take(*heldE);
    return true;
}

bool sqlTokens(const QString &sql, QList<SqlToken> &tokens, bool keepComments)
{
    tokens.clear();
    return scanSqlTokens(sql, keepComments, [&](const SqlToken &token) { tokens.append(token); });
}

bool isSingleStatementWithBackslashEscapesEverywhere(const QString &sql)
{
    bool unterminated = false;
    const QString code = blankOutLiterals(sql, &unterminated);
    if (unterminated)
        return true; // the database parses the whole text first and runs none of it
    const qsizetype semicolon = code.indexOf(QLatin1Char(';'));
    return semicolon < 0 || QStringView(code).mid(semicolon + 1).trimmed().isEmpty();
}

} // namespace zav::server
