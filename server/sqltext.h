#pragma once

#include <QList>
#include <QString>

#include <functional>

namespace zav::server {

// One token of a SQL text as the database's scanner cuts it: a word (lower case), a
// double-quoted name, a string literal (its value), a number, one other character, or (when
// asked for) a comment. A string literal written other than as plain '...' (E'...' with its
// backslash escapes, or $tag$...$tag$) is not `plain`. [start, end) is where it stands in the
// text.
struct SqlToken
{
    enum class Kind { Word, QuotedName, String, Number, Symbol, Comment };
    Kind kind;
    QString text;
    bool plain = true;
    qsizetype start = 0;
    qsizetype end = 0;
};

// Cuts sql into tokens, handing each to `take` in order, leaving out blanks and, unless
// keepComments, comments (a kept comment is a Comment token without text). False when a
// quote or a comment runs to the end of the text; a kept block comment that does is handed
// over first. Linear in the text's length, and holds no more than one token at a time.
bool scanSqlTokens(const QString &sql, bool keepComments, const std::function<void(const SqlToken &)> &take);

// The same, into a list.
bool sqlTokens(const QString &sql, QList<SqlToken> &tokens, bool keepComments = false);

// Whether the text is one statement when every '...' takes backslash escapes, as in a
// PostgreSQL session with standard_conforming_strings off: 'a\' then no longer ends where it
// ends by default.
bool isSingleStatementWithBackslashEscapesEverywhere(const QString &sql);

} // namespace zav::server
