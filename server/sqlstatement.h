#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include "sqltext.h"

namespace zav::server {

// PostgreSQL's scanner reads a run of operator characters again for each token it cuts from
// it (inside a block comment, for each "/*"), so a long run costs it time growing with the
// square of the run's length, in a loop that no time limit or cancel request reaches. No text
// with a longer run is run.
inline constexpr qsizetype kMaxOperatorRun = 256;

// A client's SQL text as the server reads it: cut into tokens once, as the database's scanner
// cuts them, and all the server asks of the text read from those tokens: whether it is
// complete and one statement, its longest run of operator characters, the table of a plain
// single-table query, the registry tables it names, its compared literals bound as
// parameters, and, for the access check and the statement list, the tokens themselves. The
// guards thus judge the same reading the database gets.
class SqlStatement
{
public:
    // A member's text is small, and the access check reads its tokens: they are kept. The
    // text of an unguarded connection may run to the frame's size and is read without keeping
    // them.
    enum class Tokens { Keep, Drop };
    SqlStatement(QString text, Tokens tokens);

    const QString &text() const { return m_text; }
    // False when a quote or a comment runs to the end of the text.
    bool isComplete() const { return m_complete; }
    // At most one statement: no ';' but one at the very end, also when every '...' takes
    // backslash escapes. An incomplete text counts as one: the database reads the whole text
    // before it runs any of it.
    bool isSingle() const { return m_single; }
    // The longest run of operator characters outside quotes and line comments.
    qsizetype longestOperatorRun() const { return m_longestOperatorRun; }
    // The table of a plain single-table SELECT ("select LIST from T" and then the end of the
    // text or a where, order or group clause; the first "from" after which that holds), as
    // written; empty for any other text.
    const QString &singleTable() const { return m_singleTable; }
    // The registry tables the text names as words, lower case, each once.
    const QStringList &tables() const { return m_tables; }
    // Every token, comments included; empty unless kept.
    const QList<SqlToken> &tokens() const { return m_tokens; }

    // The text with each plain string literal that follows a comparison operator ('=', '<',
    // '>' and their pairs) as a parameter, '?' or $1, $2, ..., so that point queries that
    // differ only in their keys share one prepared statement; the literals' values are
    // comparedLiterals(). A text that holds a parameter mark or a quoting of its own ('?',
    // ':', '@', '$', '[' or '`') has none.
    enum class Marks { Question, Numbered };
    QString withParameters(Marks marks) const;
    const QStringList &comparedLiterals() const { return m_comparedLiterals; }

private:
    struct Literal
    {
        qsizetype start;
        qsizetype end;
    };

    QString m_text;
    bool m_complete = false;
    bool m_single = true;
    qsizetype m_longestOperatorRun = 0;
    QString m_singleTable;
    QStringList m_tables;
    QList<SqlToken> m_tokens;
    QList<Literal> m_compared;
    QStringList m_comparedLiterals;
};

} // namespace zav::server
