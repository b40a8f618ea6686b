#pragma once

#include <QString>
#include <QStringList>

namespace zav::server {

// True when sql holds at most one statement: no ';' outside quotes and comments, except
// one at the very end.
bool isSingleStatement(const QString &sql);

// The table of a plain single-table SELECT ("select ... from T [where|order|group ...]"),
// or an empty string when the text is anything else.
QString singleTableOf(const QString &sql);

// The longest run of operator characters outside quotes and line comments. PostgreSQL's
// scanner reads such a run again for each token it cuts from it (inside a block comment, for
// each "/*"), so a long run costs it time growing with the square of the run's length, in a
// loop that no time limit or cancel request reaches.
qsizetype longestOperatorRun(const QString &sql);
inline constexpr qsizetype kMaxOperatorRun = 256;

// Both checks above, as every text the server runs passes them. Where the text holds no
// backslash and no block comment, as most do, all their readings of it are one, read once.
struct StatementChecks
{
    bool singleStatement = false;
    qsizetype longestOperatorRun = 0;
};
StatementChecks statementChecks(const QString &sql);

// One token of a SQL text as the database's scanner cuts it: a word (lower case), a
// double-quoted name, a string literal (its value), a number, one other character, or (when
// asked for) a comment. A string literal written other than as plain '...' (E'...' with its
// backslash escapes, or $tag$...$tag$) is not `plain`.
struct SqlToken
{
    enum class Kind { Word, QuotedName, String, Number, Symbol, Comment };
    Kind kind;
    QString text;
    bool plain = true;
};

// Cuts sql into tokens, leaving out blanks and, unless keepComments, comments (a kept comment
// is a Comment token without text). False when a quote or a comment runs to the end of the
// text. Linear in the text's length.
bool sqlTokens(const QString &sql, QList<SqlToken> &tokens, bool keepComments = false);

// The text with each string literal that follows a comparison operator ('=', '<', '>' and
// their pairs) replaced by a '?' parameter, and the literals' values in `literals`, so that
// point queries differing only in their keys share one prepared statement. The text as it
// stands, with no literals, when it holds parameter marks of its own.
QString withComparedLiteralsAsParameters(const QString &sql, QStringList &literals);

// Names of the registry tables that the text mentions as whole words.
QStringList tablesMentioned(const QString &sql);

} // namespace zav::server
