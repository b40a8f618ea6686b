#pragma once

#include <QHash>
#include <QList>
#include <QMutex>
#include <QSet>
#include <QString>
#include <QStringList>

#include "sqlstatement.h"

namespace zav::server {

// A statement as the registry's list knows it: its template (keywords and names in lower
// case, one blank between tokens, each string and number literal replaced by a numbered
// slot ?1, ?2, ...) and the literals taken out of it, in order. Two texts that differ only
// in their literals, letter case or blanks have one template; what a literal holds never
// changes the template. A comment shows as /**/, and a literal written other than as plain
// '...' (E'...', or dollar quoted) as E?n, so that neither ever matches a listed statement:
// the databases do not agree on how such texts are read.
struct StatementShape
{
    QString text;
    QList<SqlToken> literals;
};

// The shape of a statement read with its tokens kept. False when the text is empty or a quote
// or comment runs to its end.
bool shapeOf(const SqlStatement &statement, StatementShape &shape);
bool shapeOf(const QString &sql, StatementShape &shape);

// The ways a statement reaches the database: opened as a query, executed, or named as the
// query whose rows an apply-update changes; each inside the client's transaction or outside;
// and the version object's query, which may come before the login.
enum class StatementPath : quint8 {
    Open = 1,
    OpenInTransaction = 2,
    Execute = 4,
    ExecuteInTransaction = 8,
    Apply = 16,
    ApplyInTransaction = 32,
    Version = 64,
};
QString pathName(StatementPath path);

// What a slot of a listed statement must hold. Its kind says how the literal is written
// (a plain string, a plain number, a date in a string); its guard says whose it may be:
// `any` (the registry's public data), `member` (the member logged in on the connection),
// `farm` (one of his farms), `login` and `password` (the login statement's, open to a
// connection not logged in), or, for a literal written in the list, exactly that value.
struct SlotRule
{
    enum class Kind { Text, Number, Date };
    enum class Guard { Any, Member, Farm, Login, Password, Fixed };
    Kind kind = Kind::Text;
    Guard guard = Guard::Any;
    QString fixedValue;
};

struct ListedStatement
{
    int line = 0; // in the list's text
    QString text; // the template
    QList<SlotRule> rules;
    unsigned paths = 0; // StatementPath flags

    bool isLogin() const;
};

// Who asks, for the guards.
struct Asker
{
    QString member; // empty before the login
    QStringList farms;
};

// The registry's allow-list: every statement the members' program sends, with the paths it
// comes by and a rule per slot. An entry of the list's text is one line,
//     PATHS : STATEMENT
// where PATHS are words among open, open-in-transaction, execute, execute-in-transaction,
// apply, apply-in-transaction and version, and STATEMENT is SQL whose literals are either
// written out (the slot must hold exactly that) or written ?KIND:GUARD (kind text, number or
// date; guard any, member, farm, login or password). Where the program's text varies,
// [ A | B | ... ] stands for exactly one of the alternatives, any of which may be empty; an
// entry stands for at most kMaxVariants texts. An entry goes on over the indented lines
// after it; '#' starts a comment line.
class StatementList
{
public:
    static constexpr int kMaxVariants = 4096;

    // Reads a list; throws std::runtime_error naming the line of the first malformed entry.
    static StatementList parse(const QString &text, const QString &origin);
    // The registry's list, compiled into the server; throws as parse() does.
    static const StatementList &registry();

    enum class Verdict {
        Admitted,  // listed for this path, every slot as its rule says
        Unlisted,  // no entry has this template
        WrongPath, // listed, but not for this path
        Refused    // listed for this path, a slot breaks its rule (reason says which)
    };
    struct Match
    {
        Verdict verdict = Verdict::Unlisted;
        const ListedStatement *entry = nullptr;
        QString reason;
    };
    Match match(const StatementShape &shape, StatementPath path, const Asker &asker) const;

    int entryCount() const { return m_entries; }
    qsizetype templateCount() const { return m_byTemplate.size(); }

private:
    QHash<QString, QList<ListedStatement>> m_byTemplate;
    int m_entries = 0;
};

// The line capture mode writes for a statement: its path and its template, each slot
// written ?KIND with the kind of the literal it held (never the literal itself). A captured
// line becomes a list entry once a reviewer gives each slot its guard.
QString captureLine(const StatementShape &shape, StatementPath path);

// Capture mode: the statements admitted are appended to a file, each distinct line once per
// server. Any thread.
class StatementCapture
{
public:
    explicit StatementCapture(QString file = {}) : m_file(std::move(file)) {}
    bool isOn() const { return !m_file.isEmpty(); }
    void record(const StatementShape &shape, StatementPath path);

private:
    QString m_file;
    QMutex m_mutex;
    QSet<QString> m_written;
};

} // namespace zav::server
