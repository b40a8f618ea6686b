/*
 * Reads the registry's allow-list into templates for lookup, gives a client's statement the same
 * template form, and judges it against the listed entries. parse() cuts the text into entries, and
 * an EntryReader turns each one into paths and elements, then expands every [ | ] choice into
 * variants. Each variant's template is filed in m_byTemplate together with its slot rules.
 * shapeOf() builds a client's template through the same tokenText(), so a listed text and a sent
 * text meet in a single hash lookup; match() then checks each literal with brokenRule().
 * captureLine() and StatementCapture::record() write out the templates of admitted statements,
 * naming literal kinds rather than values.
 */
#include "statementlist.h"

#include <QDate>
#include <QFile>
#include <QRegularExpression>

#include <stdexcept>
#include <vector>

namespace zav::server {

namespace {

using Kind = SqlToken::Kind;

// One token of a template as it is written out: the same for a client's text and for a
// list entry, so that both give the same template.
QString tokenText(const SqlToken &token, int &slot)
{
    // Both kinds of literal become a numbered slot, and slot is incremented before use, so the
    // first literal is ?1. In "id = 5 and name = 'x'" the 5 gives ?1 and 'x' gives ?2.
    switch (token.kind) {
    case Kind::String:
    case Kind::Number: {
        const QString number = QString::number(++slot);
        // The E prefix keeps a non-plain string from ever equalling a listed ?n, because list
        // entries only produce plain literals.
        if (token.kind == Kind::String && !token.plain)
            return QStringLiteral("E?") + number; // never listed; see shapeOf()
        return QLatin1Char('?') + number;
    }
    // The name's inner quotes are doubled and the name is quoted again, so the text written out is
    // a valid quoted identifier.
    case Kind::QuotedName: {
        QString name = token.text;
        name.replace(QLatin1Char('"'), QLatin1String("\"\""));
        return QLatin1Char('"') + name + QLatin1Char('"');
    }
    // The comment's content is dropped, so every comment gives the same template token.
    case Kind::Comment:
        return QStringLiteral("/**/");
    case Kind::Word:
    case Kind::Symbol:
        break;
    }
    // Words and symbols are written exactly as the tokenizer gave them.
    return token.text;
}

bool isNumberText(const QString &text)
{
    // Accepts digits with an optional fraction only: "-1", "1e3" and ".5" fail, which brokenRule()
    // reports as a changed number.
    static const QRegularExpression number(QStringLiteral("^[0-9]+(\\.[0-9]+)?$"));
    return number.match(text).hasMatch();
}

bool isDateText(const QString &text)
{
    // As the program writes dates: yyyy-mm-dd or yyyy/mm/dd, perhaps with a time of day.
    static const QRegularExpression date(
        QStringLiteral("^([0-9]{4})([-/])([0-9]{2})\\2([0-9]{2})( [0-9]{2}:[0-9]{2}(:[0-9]{2}(\\.[0-9]{1,6})?)?)?$"));
    const auto m = date.match(text);
    // The back-reference \2 makes both separators the same character, and QDate rejects a day that
    // does not exist. The time part is checked only for its digit pattern.
    return m.hasMatch() && QDate(m.captured(1).toInt(), m.captured(3).toInt(), m.captured(4).toInt()).isValid();
}

// The kind of literal a token is, as capture mode writes it.
SlotRule::Kind literalKind(const SqlToken &token)
{
    // Plainness is not checked here; any string whose text passes isDateText() counts as a date.
    if (token.kind == Kind::Number)
        return SlotRule::Kind::Number;
    return isDateText(token.text) ? SlotRule::Kind::Date : SlotRule::Kind::Text;
}

const char *kindName(SlotRule::Kind kind)
{
    switch (kind) {
    case SlotRule::Kind::Number:
        return "number";
    case SlotRule::Kind::Date:
        return "date";
    case SlotRule::Kind::Text:
        break;
    }
    return "text";
}

// The single table between the list's path words and the StatementPath flags, read by both
// EntryReader::paths() and pathName().
const QList<std::pair<const char *, StatementPath>> &pathNames()
{
    static const QList<std::pair<const char *, StatementPath>> names{
        {"open", StatementPath::Open},       {"open-in-transaction", StatementPath::OpenInTransaction},
        {"execute", StatementPath::Execute}, {"execute-in-transaction", StatementPath::ExecuteInTransaction},
        {"apply", StatementPath::Apply},     {"apply-in-transaction", StatementPath::ApplyInTransaction},
        {"version", StatementPath::Version}};
    return names;
}

// A list entry's statement as written: tokens, slots, and choices among alternatives.
struct Element
{
    // A Token uses only token, a Slot only rule, and a Choice only alternatives.
    enum class Type { Token, Slot, Choice };
    explicit Element(Type t) : type(t) {}
    Type type;
    SqlToken token{Kind::Symbol, QString()};
    SlotRule rule;
    std::vector<std::vector<Element>> alternatives;
};
using Elements = std::vector<Element>;

// One text an entry stands for: its tokens, with a slot's literal standing in for each slot.
struct Variant
{
    // Rules are appended only for slots, and each slot is the only source of a literal, so the
    // i-th rule belongs to the i-th literal token. match() relies on this when it pairs rules with
    // shape.literals.
    QList<SqlToken> tokens;
    QList<SlotRule> rules;
};

// Reads one entry. It keeps the origin and line for messages, and a token cursor (m_tokens, m_at)
// that statement(), sequence() and slot() share.
class EntryReader
{
public:
    EntryReader(const QString &origin, int line) : m_origin(origin), m_line(line) {}

    [[noreturn]] void fail(const QString &why) const
    {
        // parse() does not catch this, so the first malformed entry stops the whole list.
        throw std::runtime_error(QStringLiteral("%1, line %2: %3").arg(m_origin).arg(m_line).arg(why).toStdString());
    }

    // Words are split on blanks or commas and each one's flag is ORed in: "open, execute" gives
    // 1|4 = 5. A repeated word changes nothing.
    unsigned paths(const QString &text) const
    {
        unsigned paths = 0;
        static const QRegularExpression separators(QStringLiteral("[\\s,]+"));
        for (const QString &word : text.split(separators, Qt::SkipEmptyParts)) {
            bool known = false;
            for (const auto &[name, path] : pathNames())
                if (word == QLatin1String(name)) {
                    paths |= unsigned(path);
                    known = true;
                }
            if (!known)
                fail(QStringLiteral("unknown path '%1'").arg(word));
        }
        // Text with no words at all before ':' leaves paths at zero.
        if (paths == 0)
            fail(QStringLiteral("no path before ':'"));
        return paths;
    }

    Elements statement(const QString &text)
    {
        QList<SqlToken> tokens;
        if (!sqlTokens(text, tokens, true))
            fail(QStringLiteral("a quote or comment is not closed"));
        // The trailing ';' is dropped just as shapeOf() drops it for the client, so "x;" and "x"
        // share one template.
        if (!tokens.isEmpty() && tokens.last().kind == Kind::Symbol && tokens.last().text == QLatin1String(";"))
            tokens.removeLast();
        if (tokens.isEmpty())
            fail(QStringLiteral("no statement after ':'"));
        m_tokens = tokens;
        m_at = 0;
        Elements elements = sequence(0);
        if (m_at < m_tokens.size())
            fail(QStringLiteral("'%1' outside [ ]").arg(m_tokens.at(m_at).text));
        return elements;
    }

    QList<Variant> variants(const Elements &elements) const
    {
        // Starts from one empty variant. Tokens and slots are appended to every variant so far,
        // and a choice multiplies them. For example, "a [b | c] d [e | ]" gives a b d e, a c d e,
        // a b d, a c d.
        QList<Variant> done{Variant{}};
        for (const Element &element : elements) {
            if (element.type == Element::Type::Token) {
                for (Variant &v : done)
                    v.tokens << element.token;
            } else if (element.type == Element::Type::Slot) {
                // The literal that stands in the slot's place in the template.
                const SqlToken literal{element.rule.kind == SlotRule::Kind::Number ? Kind::Number : Kind::String,
                                       element.rule.fixedValue, true};
                for (Variant &v : done) {
                    v.tokens << literal;
                    v.rules << element.rule;
                }
            } else {
                QList<Variant> joined;
                for (const Elements &alternative : element.alternatives)
                    for (const Variant &tail : variants(alternative))
                        for (const Variant &head : done) {
                            joined << Variant{head.tokens + tail.tokens, head.rules + tail.rules};
                            // The count is checked inside the innermost loop, so an oversized
                            // entry fails as soon as it passes kMaxVariants instead of being built
                            // in full.
                            if (joined.size() > StatementList::kMaxVariants)
                                fail(QStringLiteral("more than %1 texts").arg(StatementList::kMaxVariants));
                        }
                done = joined;
            }
        }
        return done;
    }

private:
    bool isSymbol(qsizetype at, const char *symbol) const
    {
        return at < m_tokens.size() && m_tokens.at(at).kind == Kind::Symbol &&
               m_tokens.at(at).text == QLatin1String(symbol);
    }

    // Elements up to the end, or (inside [ ]) up to the '|' or ']' that ends an alternative.
    Elements sequence(int depth)
    {
        Elements elements;
        while (m_at < m_tokens.size()) {
            const SqlToken &t = m_tokens.at(m_at);
            // '||' written together is SQL's concatenation, not two alternatives' bars.
            if (isSymbol(m_at, "|") && isSymbol(m_at + 1, "|") && m_tokens.at(m_at + 1).start == t.end) {
                for (int bar = 0; bar < 2; ++bar) {
                    Element element(Element::Type::Token);
                    element.token = m_tokens.at(m_at++);
                    elements.push_back(std::move(element));
                }
                continue;
            }
            // Inside brackets, a bare | or ] ends this alternative. The '[' loop in the caller
            // consumes it.
            if (depth > 0 && (isSymbol(m_at, "|") || isSymbol(m_at, "]")))
                break;
            // Alternatives are read one level deeper and separated by '|' until ']'. An empty
            // alternative, as in "[ x | ]", is an empty Elements that variants() expands to
            // nothing added.
            if (isSymbol(m_at, "[")) {
                ++m_at;
                Element choice(Element::Type::Choice);
                for (;;) {
                    choice.alternatives.push_back(sequence(depth + 1));
                    if (isSymbol(m_at, "|")) {
                        ++m_at;
                        continue;
                    }
                    // Reaching the end of the tokens inside a choice means the ']' is missing.
                    if (!isSymbol(m_at, "]"))
                        fail(QStringLiteral("'[' is not closed"));
                    ++m_at;
                    break;
                }
                elements.push_back(std::move(choice));
            } else if (isSymbol(m_at, "?")) {
                Element element(Element::Type::Slot);
                element.rule = slot();
                elements.push_back(std::move(element));
            } else if (t.kind == Kind::String || t.kind == Kind::Number) {
                if (!t.plain)
                    fail(QStringLiteral("a literal of the list is written as plain '...'"));
                Element element(Element::Type::Slot);
                element.rule = {t.kind == Kind::Number ? SlotRule::Kind::Number : SlotRule::Kind::Text,
                                SlotRule::Guard::Fixed, t.text};
                elements.push_back(std::move(element));
                ++m_at;
            } else if (t.kind == Kind::Comment) {
                fail(QStringLiteral("comments belong on lines of their own"));
            } else if (t.kind == Kind::QuotedName) {
                fail(QStringLiteral("the program sends no double-quoted names"));
            } else if (isSymbol(m_at, "]") || isSymbol(m_at, "|")) {
                fail(QStringLiteral("'%1' outside [ ]").arg(t.text));
            } else {
                Element element(Element::Type::Token);
                element.token = t;
                elements.push_back(std::move(element));
                ++m_at;
            }
        }
        return elements;
    }

    // ?KIND:GUARD
    SlotRule slot()
    {
        // A slot is four tokens: '?', a kind word, ':' and a guard word. The lambda gives an empty
        // string for a token that is not a Word or lies past the end.
        const auto word = [&](qsizetype at) {
            return at < m_tokens.size() && m_tokens.at(at).kind == Kind::Word ? m_tokens.at(at).text : QString();
        };
        const QString kind = word(m_at + 1);
        const QString guard = word(m_at + 3);
        if (kind.isEmpty() || !isSymbol(m_at + 2, ":") || guard.isEmpty())
            fail(QStringLiteral("a slot is written ?KIND:GUARD"));
        // The cursor moves past the four tokens only after their shape has been checked.
        m_at += 4;
        SlotRule rule;
        if (kind == QLatin1String("text"))
            rule.kind = SlotRule::Kind::Text;
        else if (kind == QLatin1String("number"))
            rule.kind = SlotRule::Kind::Number;
        else if (kind == QLatin1String("date"))
            rule.kind = SlotRule::Kind::Date;
        else
            fail(QStringLiteral("unknown slot kind '%1'").arg(kind));
        // Fixed is not among the guard words, so only a literal written out in the list gets it.
        static const QHash<QString, SlotRule::Guard> guards{{QStringLiteral("any"), SlotRule::Guard::Any},
                                                            {QStringLiteral("member"), SlotRule::Guard::Member},
                                                            {QStringLiteral("farm"), SlotRule::Guard::Farm},
                                                            {QStringLiteral("login"), SlotRule::Guard::Login},
                                                            {QStringLiteral("password"), SlotRule::Guard::Password}};
        if (!guards.contains(guard))
            fail(QStringLiteral("unknown guard '%1'").arg(guard));
        rule.guard = guards.value(guard);
        // A placeholder for the template: any literal of the slot's kind gives the same one.
        rule.fixedValue = rule.kind == SlotRule::Kind::Number ? QStringLiteral("0") : QString();
        return rule;
    }

    QString m_origin;
    int m_line;
    QList<SqlToken> m_tokens;
    qsizetype m_at = 0;
};

// Slot numbering restarts at 1 for each statement, and tokens are joined by one blank: "select x
// from t where id = 5" gives "select x from t where id = ?1".
QString templateText(const QList<SqlToken> &tokens)
{
    QStringList parts;
    parts.reserve(tokens.size());
    int slot = 0;
    for (const SqlToken &t : tokens)
        parts << tokenText(t, slot);
    return parts.join(QLatin1Char(' '));
}

// The value is trimmed first, and an empty or blank value never matches.
bool isOneOf(const QString &value, const QStringList &codes)
{
    const QString v = value.trimmed();
    return !v.isEmpty() && codes.contains(v);
}

// Why the literal breaks its slot's rule; empty when it keeps it.
QString brokenRule(const SlotRule &rule, const SqlToken &literal, const Asker &asker)
{
    // The kind is checked before the guard, and the first broken rule's message is returned; these
    // texts are shown to the member.
    const bool isString = literal.kind == Kind::String;
    switch (rule.kind) {
    case SlotRule::Kind::Number:
        if (literal.kind != Kind::Number || !isNumberText(literal.text))
            return QStringLiteral("um número do comando foi trocado");
        break;
    case SlotRule::Kind::Date:
        if (!isString || !literal.plain || !isDateText(literal.text))
            return QStringLiteral("uma data do comando não está escrita como o programa a escreve");
        break;
    case SlotRule::Kind::Text:
        if (!isString || !literal.plain)
            return QStringLiteral("um texto do comando não está escrito como o programa o escreve");
        break;
    }
    switch (rule.guard) {
    case SlotRule::Guard::Fixed:
        if (literal.text != rule.fixedValue)
            return QStringLiteral("um valor fixo do comando foi trocado");
        break;
    case SlotRule::Guard::Member:
        // Before the login the member is empty, so a member slot always refuses. Only the literal
        // is trimmed before the comparison.
        if (asker.member.isEmpty() || literal.text.trimmed() != asker.member)
            return QStringLiteral("só os dados do seu próprio usuário podem ser lidos ou gravados");
        break;
    case SlotRule::Guard::Farm:
        if (!isOneOf(literal.text, asker.farms))
            return QStringLiteral("só os dados das suas fazendas podem ser lidos ou gravados");
        break;
    // These guards add no check beyond the slot's kind.
    case SlotRule::Guard::Any:
    case SlotRule::Guard::Login:
    case SlotRule::Guard::Password:
        break;
    }
    return {};
}

} // namespace

bool shapeOf(const SqlStatement &statement, StatementShape &shape)
{
    // The shape is cleared first, so a caller that gets false sees an empty shape.
    shape = {};
    if (!statement.isComplete())
        return false;
    QList<SqlToken> tokens = statement.tokens();
    if (!tokens.isEmpty() && tokens.last().kind == Kind::Symbol && tokens.last().text == QLatin1String(";"))
        tokens.removeLast();
    if (tokens.isEmpty())
        return false;
    shape.text = templateText(tokens);
    // Literals are collected in the order tokenText() numbered them, so shape.literals[i] is slot
    // ?(i+1).
    for (const SqlToken &t : std::as_const(tokens))
        if (t.kind == Kind::String || t.kind == Kind::Number)
            shape.literals << t;
    return true;
}

bool shapeOf(const QString &sql, StatementShape &shape)
{
    // The tokens are kept because shapeOf() needs them to build the template.
    return shapeOf(SqlStatement(sql, SqlStatement::Tokens::Keep), shape);
}

// A value that is not exactly one listed flag, such as a combination, gives an empty name.
QString pathName(StatementPath path)
{
    for (const auto &[name, p] : pathNames())
        if (p == path)
            return QLatin1String(name);
    return {};
}

bool ListedStatement::isLogin() const
{
    for (const SlotRule &rule : rules)
        if (rule.guard == SlotRule::Guard::Login)
            return true;
    return false;
}

StatementList StatementList::parse(const QString &text, const QString &origin)
{
    StatementList list;
    // An entry is a line and the indented lines after it.
    QList<std::pair<int, QString>> entries;
    // Only '\n' splits lines; trimmed() removes a trailing '\r' from the content.
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (int i = 0; i < lines.size(); ++i) {
        const QString line = lines.at(i).trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        // A non-blank line that starts with whitespace continues the previous entry, joined with
        // one blank, and the entry keeps its first line's number. An indented first entry starts a
        // new entry.
        if (lines.at(i).front().isSpace() && !entries.isEmpty())
            entries.last().second += QLatin1Char(' ') + line;
        else
            entries.append({i + 1, line});
    }
    for (const auto &[lineNumber, line] : entries) {
        EntryReader reader(origin, lineNumber);
        // The first colon separates the paths; the colons of ?KIND:GUARD slots come after it.
        const qsizetype colon = line.indexOf(QLatin1Char(':'));
        if (colon < 0)
            reader.fail(QStringLiteral("an entry is written PATHS : STATEMENT"));
        const unsigned paths = reader.paths(line.left(colon));
        const Elements elements = reader.statement(line.mid(colon + 1));
        bool login = false, password = false;
        // Every variant is filed under its own template, and all of them share the entry's line
        // and paths.
        for (const Variant &v : reader.variants(elements)) {
            ListedStatement entry{lineNumber, templateText(v.tokens), v.rules, paths};
            for (const SlotRule &rule : v.rules) {
                login = login || rule.guard == SlotRule::Guard::Login;
                password = password || rule.guard == SlotRule::Guard::Password;
            }
            // The same template from another line with overlapping paths is refused. For example,
            // "open : X" and "open, execute : X" clash, but "open : X" and "execute : X" do not.
            // Variants of one entry may share a template.
            QList<ListedStatement> &same = list.m_byTemplate[entry.text];
            for (const ListedStatement &other : same)
                if ((other.paths & paths) != 0 && other.line != entry.line)
                    reader.fail(QStringLiteral("the same statement is listed on line %1").arg(other.line));
            same << entry;
        }
        // Login and password are gathered over all of the entry's variants, so an entry must have
        // both slots or neither.
        if (login != password)
            reader.fail(QStringLiteral("the login statement has a login and a password slot"));
        // A login entry's paths must be exactly Open and nothing more.
        if (login && paths != unsigned(StatementPath::Open))
            reader.fail(QStringLiteral("the login statement is only opened"));
        ++list.m_entries;
    }
    return list;
}

const StatementList &StatementList::registry()
{
    // The list is parsed once, on the first call. If parse() throws, C++ leaves the static
    // uninitialized, so the next call tries again.
    static const StatementList list = [] {
        const QString origin = QStringLiteral(":/server/statements.allow");
        QFile file(origin);
        if (!file.open(QIODevice::ReadOnly))
            throw std::runtime_error("the statement list is missing from the server");
        return parse(QString::fromUtf8(file.readAll()), origin);
    }();
    return list;
}

// Without the template the result stays Unlisted. Once the template is found it starts as
// WrongPath, which stays only if no entry lists this path.
StatementList::Match StatementList::match(const StatementShape &shape, StatementPath path, const Asker &asker) const
{
    Match result;
    const auto found = m_byTemplate.constFind(shape.text);
    if (found == m_byTemplate.constEnd())
        return result;
    result.verdict = Verdict::WrongPath;
    for (const ListedStatement &entry : *found) {
        if (!(entry.paths & unsigned(path)))
            continue;
        QString broken;
        // Rules are paired with literals by index, and the loop stops at the first broken rule.
        for (qsizetype i = 0; i < entry.rules.size() && broken.isEmpty(); ++i)
            broken = i < shape.literals.size() ? brokenRule(entry.rules.at(i), shape.literals.at(i), asker)
                                               : QStringLiteral("o comando está incompleto");
        // The first entry whose every rule holds admits at once. The pointer leads into
        // m_byTemplate and stays valid as long as the list does.
        if (broken.isEmpty()) {
            result.verdict = Verdict::Admitted;
            result.entry = &entry;
            result.reason.clear();
            return result;
        }
        // Only the first refusing entry's reason is kept; later refusals do not overwrite it.
        if (result.verdict != Verdict::Refused) {
            result.verdict = Verdict::Refused;
            result.entry = &entry;
            result.reason = broken;
        }
    }
    return result;
}

QString captureLine(const StatementShape &shape, StatementPath path)
{
    // Each ?n or E?n part becomes ?kind or E?kind, taking the literals' kinds in order and
    // dropping the numbers. So "id = ?1" with literal 5 on path Open gives "open : ... id =
    // ?number", which a reviewer turns into ?number:member, for example.
    static const QRegularExpression slotText(QStringLiteral("^(E?\\?)[0-9]+$"));
    QStringList parts = shape.text.split(QLatin1Char(' '));
    int slot = 0;
    for (QString &part : parts)
        if (const auto m = slotText.match(part); m.hasMatch() && slot < shape.literals.size())
            part = m.captured(1) + QLatin1String(kindName(literalKind(shape.literals.at(slot++))));
    return pathName(path) + QStringLiteral(" : ") + parts.join(QLatin1Char(' '));
}

void StatementCapture::record(const StatementShape &shape, StatementPath path)
{
    // With no file name, capture is off and nothing is formatted.
    if (!isOn())
        return;
    const QString line = captureLine(shape, path);
    QMutexLocker lock(&m_mutex);
    // The set and the write are both under the mutex, so two threads recording the same line write
    // it once.
    if (m_written.contains(line))
        return;
    m_written.insert(line);
    QFile file(m_file);
    // Several servers of a test run may append to one file: each line goes in one write.
    if (file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered))
        file.write((line + QLatin1Char('\n')).toUtf8());
}

} // namespace zav::server
