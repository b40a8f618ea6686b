#include "sqltext.h"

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

// Replaces string literals, quoted identifiers and comments by blanks, keeping the length.
// The rules are PostgreSQL's, which runs every statement of a text it is given; Qt's SQLite
// driver refuses a text of more than one statement by itself.
enum class BlockComments { Blank, Keep };

QString blankOutLiterals(const QString &sql, Backslashes backslashes = Backslashes::InEscapeStrings,
                         bool *unterminated = nullptr, BlockComments blockComments = BlockComments::Blank)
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
        if (unterminated)
            *unterminated = true;
    };
    while (i < n) {
        const QChar c = s[i];
        if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
            // E'...' (an E that starts a word) takes backslash escapes such as \'.
            const bool escapes = c == QLatin1Char('\'') &&
                                 (backslashes == Backslashes::Everywhere ||
                                  (i > 0 && s[i - 1].toLower() == QLatin1Char('e') && startsIdentifier(i - 1)));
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
            if (blockComments == BlockComments::Blank)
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

// True when the code (a text with its literals and comments blanked out) has no ';' except
// one at the very end.
bool singleStatementIn(const QString &code, bool unterminated)
{
    if (unterminated)
        return true; // the database parses the whole text first and runs none of it
    const qsizetype semicolon = code.indexOf(QLatin1Char(';'));
    if (semicolon < 0)
        return true;
    return QStringView(code).mid(semicolon + 1).trimmed().isEmpty();
}

// True when the text, read with the given backslash rule, is one statement.
bool singleStatementUnder(const QString &sql, Backslashes backslashes)
{
    bool unterminated = false;
    const QString code = blankOutLiterals(sql, backslashes, &unterminated);
    return singleStatementIn(code, unterminated);
}

// The longest run of operator characters in the code (a text with its literals and line
// comments blanked out).
qsizetype longestOperatorRunIn(const QString &code)
{
    qsizetype longest = 0, run = 0;
    const QChar *cd = code.constData();
    for (qsizetype i = 0, n = code.size(); i < n; ++i) {
        switch (cd[i].unicode()) {
        case u'~':
        case u'!':
        case u'@':
        case u'#':
        case u'^':
        case u'&':
        case u'|':
        case u'`':
        case u'?':
        case u'+':
        case u'-':
        case u'*':
        case u'/':
        case u'%':
        case u'<':
        case u'>':
        case u'=':
            longest = qMax(longest, ++run);
            break;
        default:
            run = 0;
        }
    }
    return longest;
}

} // namespace

bool isSingleStatement(const QString &sql)
{
    // Any session may turn standard_conforming_strings off, after which 'a\' no longer ends
    // where it ends by default; the text must be one statement under both readings.
    return singleStatementUnder(sql, Backslashes::InEscapeStrings) &&
           singleStatementUnder(sql, Backslashes::Everywhere);
}

namespace {

// Blanks as the database's scanner knows them: space, tab, line feed, vertical tab, form
// feed, carriage return.
bool isBlank(QChar c)
{
    const char16_t u = c.unicode();
    return u == u' ' || (u >= u'\t' && u <= u'\r');
}

bool isWordChar(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9') || u == u'_';
}

bool isWordStart(QChar c)
{
    return isWordChar(c) && !(c >= QLatin1Char('0') && c <= QLatin1Char('9'));
}

// True when the ASCII word `word` (lower case) stands at `at`, in any letter case.
bool hasWordAt(const QString &code, qsizetype at, QLatin1String word)
{
    const QChar *cd = code.constData();
    if (at + word.size() > code.size())
        return false;
    for (qsizetype k = 0; k < word.size(); ++k)
        if (cd[at + k].toLower() != QLatin1Char(word.at(k)))
            return false;
    return true;
}

// True when `word` stands at `at` as a whole word: no word character follows it.
bool hasKeywordAt(const QString &code, qsizetype at, QLatin1String word)
{
    return hasWordAt(code, at, word) &&
           (at + word.size() == code.size() || !isWordChar(code.constData()[at + word.size()]));
}

} // namespace

QString singleTableOf(const QString &sql)
{
    // The shape accepted: blanks, "select", a blank, a non-empty select list, a blank,
    // "from", blanks, one table name, blanks, and then either the end of the text (an optional
    // ';' and blanks) or a where, order or group clause. The first "from" after which that
    // shape holds names the table, so a subquery in the select list is passed over. One pass
    // over the text, each character looked at a bounded number of times.
    const QString code = blankOutLiterals(sql);
    const QChar *cd = code.constData();
    const qsizetype n = code.size();
    qsizetype lastNonBlank = n - 1;
    while (lastNonBlank >= 0 && isBlank(cd[lastNonBlank]))
        --lastNonBlank;

    qsizetype i = 0;
    while (i < n && isBlank(cd[i]))
        ++i;
    if (!hasWordAt(code, i, QLatin1String("select")))
        return {};
    const qsizetype afterSelect = i + 6;
    if (afterSelect >= n || !isBlank(cd[afterSelect]))
        return {};

    // A candidate "from" needs a blank before it, with at least one character of select list
    // between that blank and the blank after "select".
    for (qsizetype from = afterSelect + 3; from + 4 < n; ++from) {
        if ((cd[from].unicode() | 0x20) != u'f' || !isBlank(cd[from - 1]) ||
            !hasWordAt(code, from, QLatin1String("from")))
            continue;
        qsizetype at = from + 4;
        if (!isBlank(cd[at]))
            continue;
        while (at < n && isBlank(cd[at]))
            ++at;
        if (at >= n || !isWordStart(cd[at]))
            continue;
        const qsizetype nameStart = at;
        while (at < n && isWordChar(cd[at]))
            ++at;
        const qsizetype nameEnd = at;
        while (at < n && isBlank(cd[at]))
            ++at;
        const bool endsHere = at >= n || at > lastNonBlank || (cd[at] == QLatin1Char(';') && at == lastNonBlank);
        const bool clauseFollows = hasKeywordAt(code, at, QLatin1String("where")) ||
                                   hasKeywordAt(code, at, QLatin1String("order")) ||
                                   hasKeywordAt(code, at, QLatin1String("group"));
        if (endsHere || clauseFollows)
            return sql.mid(nameStart, nameEnd - nameStart);
        // The blanks just skipped may hold the blank before the next candidate.
        from = nameEnd - 1;
    }
    return {};
}

// No registry table has a longer name; longer words need no look-up.
constexpr qsizetype kLongestTableName = 32;

qsizetype longestOperatorRun(const QString &sql)
{
    return longestOperatorRunIn(blankOutLiterals(sql, Backslashes::InEscapeStrings, nullptr, BlockComments::Keep));
}

StatementChecks statementChecks(const QString &sql)
{
    // Backslashes are what the two readings of isSingleStatement read differently, and block
    // comments what longestOperatorRun reads differently from them.
    if (sql.contains(QLatin1Char('\\')) || sql.contains(QLatin1String("/*")))
        return {isSingleStatement(sql), longestOperatorRun(sql)};
    bool unterminated = false;
    const QString code = blankOutLiterals(sql, Backslashes::InEscapeStrings, &unterminated);
    return {singleStatementIn(code, unterminated), longestOperatorRunIn(code)};
}

QStringList tablesMentioned(const QString &sql)
{
    QStringList names;
    const QString code = blankOutLiterals(sql);
    const QChar *cd = code.constData();
    const qsizetype n = code.size();
    qsizetype i = 0;
    QString word; // reused: no allocation per word
    while (i < n) {
        if (!isWordChar(cd[i])) {
            ++i;
            continue;
        }
        const qsizetype start = i;
        while (i < n && isWordChar(cd[i]))
            ++i;
        if (!isWordStart(cd[start]))
            continue;
        if (i - start > kLongestTableName)
            continue;
        word.resize(i - start);
        for (qsizetype k = start; k < i; ++k)
            word[k - start] = cd[k].toLower();
        if (!names.contains(word) && isRegistryTable(word))
            names << word;
    }
    return names;
}

bool sqlTokens(const QString &sql, QList<SqlToken> &tokens, bool keepComments)
{
    tokens.clear();
    const QChar *s = sql.constData();
    const qsizetype n = sql.size();
    qsizetype i = 0;
    auto startsIdentifier = [&](qsizetype at) {
        return at == 0 || !isIdentifierChar(s[at - 1]);
    };
    while (i < n) {
        const QChar c = s[i];
        if (isBlank(c)) {
            ++i;
        } else if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
            // E'...' (an E that starts a word, already cut as a word) takes backslash escapes.
            const bool escapes = c == QLatin1Char('\'') && !tokens.isEmpty() &&
                                 tokens.last().kind == SqlToken::Kind::Word &&
                                 tokens.last().text == QLatin1String("e") && i > 0 &&
                                 s[i - 1].toLower() == QLatin1Char('e') && startsIdentifier(i - 1);
            if (escapes)
                tokens.removeLast();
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
            tokens.append(
                {c == QLatin1Char('"') ? SqlToken::Kind::QuotedName : SqlToken::Kind::String, value, !escapes});
            i = j + 1;
        } else if (c == QLatin1Char('-') && i + 1 < n && s[i + 1] == QLatin1Char('-')) {
            while (i < n && s[i] != QLatin1Char('\n') && s[i] != QLatin1Char('\r'))
                ++i;
            if (keepComments)
                tokens.append({SqlToken::Kind::Comment, QString()});
        } else if (c == QLatin1Char('/') && i + 1 < n && s[i + 1] == QLatin1Char('*')) {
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
            if (depth > 0)
                return false;
            if (keepComments)
                tokens.append({SqlToken::Kind::Comment, QString()});
        } else if (c == QLatin1Char('$') && startsIdentifier(i)) {
            qsizetype j = i + 1;
            while (j < n && isTagChar(s[j], j == i + 1))
                ++j;
            if (j < n && s[j] == QLatin1Char('$')) {
                const qsizetype tag = j + 1 - i;
                const qsizetype end = endOfDollarQuote(sql, i, tag);
                if (end < 0)
                    return false;
                tokens.append({SqlToken::Kind::String, sql.mid(i + tag, end - tag - (i + tag)), false});
                i = end;
            } else {
                tokens.append({SqlToken::Kind::Symbol, QString(c)}); // a parameter such as $1
                ++i;
            }
        } else if (c.isDigit() || (c == QLatin1Char('.') && i + 1 < n && s[i + 1].isDigit())) {
            qsizetype j = i;
            while (j < n &&
                   (s[j].isLetterOrNumber() || s[j] == QLatin1Char('.') || s[j] == QLatin1Char('_') ||
                    ((s[j] == QLatin1Char('+') || s[j] == QLatin1Char('-')) && s[j - 1].toLower() == QLatin1Char('e'))))
                ++j;
            tokens.append({SqlToken::Kind::Number, sql.mid(i, j - i)});
            i = j;
        } else if (isIdentifierChar(c)) {
            qsizetype j = i;
            while (j < n && isIdentifierChar(s[j]))
                ++j;
            tokens.append({SqlToken::Kind::Word, sql.mid(i, j - i).toLower()});
            i = j;
        } else {
            tokens.append({SqlToken::Kind::Symbol, QString(c)});
            ++i;
        }
    }
    return true;
}

QString withComparedLiteralsAsParameters(const QString &sql, QStringList &literals)
{
    literals.clear();
    for (const QChar mark : {u'?', u':', u'@', u'$'})
        if (sql.contains(mark))
            return sql;
    QString out;
    out.reserve(sql.size());
    QChar lastSignificant;
    const QStringView text(sql);
    const qsizetype n = sql.size();
    qsizetype i = 0;
    while (i < n) {
        // Characters that open nothing are copied a run at a time.
        const qsizetype run = i;
        for (; i < n; ++i) {
            const QChar c = text[i];
            const bool opens = c == u'"' || c == u'`' || c == u'[' || c == u'\'' ||
                               (c == u'-' && i + 1 < n && text[i + 1] == u'-') ||
                               (c == u'/' && i + 1 < n && text[i + 1] == u'*');
            if (opens)
                break;
            if (!c.isSpace())
                lastSignificant = c;
        }
        out += text.mid(run, i - run);
        if (i == n)
            break;
        const QChar c = text[i];
        if (c == u'-') {
            const qsizetype end = sql.indexOf(u'\n', i);
            const qsizetype stop = end < 0 ? n : end;
            out += text.mid(i, stop - i);
            i = stop;
            continue;
        }
        if (c == u'/') {
            const qsizetype end = sql.indexOf(QLatin1String("*/"), i + 2);
            const qsizetype stop = end < 0 ? n : end + 2;
            out += text.mid(i, stop - i);
            i = stop;
            continue;
        }
        if (c == u'"' || c == u'`' || c == u'[') {
            const QChar close = c == u'[' ? u']' : c;
            const qsizetype end = sql.indexOf(close, i + 1);
            const qsizetype stop = end < 0 ? n : end + 1;
            out += text.mid(i, stop - i);
            lastSignificant = close;
            i = stop;
            continue;
        }
        // A '...' literal: its value runs to the next quote that is not doubled.
        QString value;
        qsizetype j = i + 1;
        bool closed = false;
        while (j < n) {
            const qsizetype quote = sql.indexOf(u'\'', j);
            value += text.mid(j, (quote < 0 ? n : quote) - j);
            if (quote < 0) {
                j = n;
                break;
            }
            if (quote + 1 < n && text[quote + 1] == u'\'') {
                value += u'\'';
                j = quote + 2;
                continue;
            }
            closed = true;
            j = quote + 1;
            break;
        }
        const bool compared = lastSignificant == u'=' || lastSignificant == u'<' || lastSignificant == u'>';
        if (closed && compared) {
            out += u'?';
            literals << value;
        } else {
            out += text.mid(i, j - i);
        }
        lastSignificant = u'\'';
        i = j;
    }
    return out;
}

} // namespace zav::server
