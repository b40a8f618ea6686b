#include "sqlstatement.h"

#include "schema.h"

namespace zav::server {

namespace {

using Kind = SqlToken::Kind;

bool isOperatorChar(QChar c)
{
    switch (c.unicode()) {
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
        return true;
    default:
        return false;
    }
}

bool isSymbol(const SqlToken &token, char16_t symbol)
{
    return token.kind == Kind::Symbol && token.text.size() == 1 && token.text.at(0) == QChar(symbol);
}

bool isWord(const SqlToken &token, QLatin1String word)
{
    return token.kind == Kind::Word && token.text == word;
}

// A table name as a plain query writes it: ASCII letters, digits and '_', no digit first.
bool isPlainName(const SqlToken &token)
{
    if (token.kind != Kind::Word)
        return false;
    for (const QChar c : token.text) {
        const char16_t u = c.unicode();
        if (!((u >= u'a' && u <= u'z') || (u >= u'0' && u <= u'9') || u == u'_'))
            return false;
    }
    return true;
}

// No registry table has a longer name; longer words need no look-up.
constexpr qsizetype kLongestTableName = 32;

// Finds the table of a plain single-table SELECT as the tokens pass by (comments left out):
// "select", a gap, at least one token of select list, a gap, "from", a gap, a plain name, and
// then the end, a last ';', or where, order or group. A candidate that fails is passed over
// and the search goes on from the token that broke it, so a subquery in the select list is
// passed over.
class SingleTableFinder
{
public:
    void next(const SqlToken &token, qsizetype index, bool gapBefore)
    {
        if (m_found || m_impossible)
            return;
        if (index == 0) {
            m_impossible = !isWord(token, QLatin1String("select"));
            return;
        }
        if (index == 1) {
            m_impossible = !gapBefore;
            return;
        }
        switch (m_state) {
        case State::AwaitName:
            if (gapBefore && isPlainName(token)) {
                m_name = token;
                m_state = State::AwaitEnd;
                return;
            }
            break;
        case State::AwaitEnd:
            if (isSymbol(token, u';')) {
                m_state = State::AwaitEndAfterSemicolon;
                return;
            }
            if (isWord(token, QLatin1String("where")) || isWord(token, QLatin1String("order")) ||
                isWord(token, QLatin1String("group"))) {
                m_found = true;
                return;
            }
            break;
        case State::AwaitEndAfterSemicolon:
        case State::AwaitFrom:
            break;
        }
        // This token breaks the candidate, or there was none: it may start the next one.
        m_state = index >= 2 && gapBefore && isWord(token, QLatin1String("from")) ? State::AwaitName : State::AwaitFrom;
    }

    // The table, once the text has ended: as written in the text.
    QString table(const QString &text)
    {
        if (!m_impossible && (m_state == State::AwaitEnd || m_state == State::AwaitEndAfterSemicolon))
            m_found = true;
        return m_found ? text.mid(m_name.start, m_name.end - m_name.start) : QString();
    }

private:
    enum class State { AwaitFrom, AwaitName, AwaitEnd, AwaitEndAfterSemicolon };
    State m_state = State::AwaitFrom;
    SqlToken m_name;
    bool m_found = false;
    bool m_impossible = false;
};

} // namespace

SqlStatement::SqlStatement(QString text, Tokens tokens) : m_text(std::move(text))
{
    SingleTableFinder singleTable;
    qsizetype index = 0;        // of the token among those that are not comments
    qsizetype previousEnd = -1; // where the last token that is not a comment ended
    qsizetype operatorRun = 0;  // the run of operator characters that ends at operatorRunEnd
    qsizetype operatorRunEnd = -1;
    bool afterSemicolon = false;
    bool afterComparison = false;
    const auto extendOperatorRun = [&](qsizetype from, qsizetype to) {
        for (qsizetype i = from; i < to; ++i) {
            if (!isOperatorChar(m_text.at(i)))
                continue;
            operatorRun = operatorRunEnd == i ? operatorRun + 1 : 1;
            operatorRunEnd = i + 1;
            m_longestOperatorRun = qMax(m_longestOperatorRun, operatorRun);
        }
    };

    m_complete = scanSqlTokens(m_text, true, [&](const SqlToken &token) {
        if (tokens == Tokens::Keep)
            m_tokens.append(token);
        if (token.kind == Kind::Comment) {
            // A block comment's characters count in operator runs; a line comment's do not.
            if (m_text.at(token.start) == QLatin1Char('/'))
                extendOperatorRun(token.start, token.end);
            return;
        }
        if (token.kind == Kind::Symbol)
            extendOperatorRun(token.start, token.end);

        if (afterSemicolon)
            m_single = false;
        afterSemicolon = isSymbol(token, u';');

        singleTable.next(token, index, token.start > previousEnd);

        if (token.kind == Kind::Word && token.text.size() <= kLongestTableName && isRegistryTable(token.text) &&
            !m_tables.contains(token.text))
            m_tables << token.text;

        if (token.kind == Kind::String && token.plain && afterComparison) {
            m_compared.append({token.start, token.end});
            m_comparedLiterals << token.text;
        }
        afterComparison = isSymbol(token, u'=') || isSymbol(token, u'<') || isSymbol(token, u'>');

        previousEnd = token.end;
        ++index;
    });
    if (!m_complete)
        m_single = true;
    else if (m_single && m_text.contains(QLatin1Char('\\')))
        m_single = isSingleStatementWithBackslashEscapesEverywhere(m_text);
    m_singleTable = singleTable.table(m_text);
    // Result columns are described from the queried table before any other.
    if (const qsizetype at = m_tables.indexOf(m_singleTable.toLower()); at > 0)
        m_tables.move(at, 0);

    for (const QChar mark : {u'?', u':', u'@', u'$', u'[', u'`'})
        if (m_text.contains(mark)) {
            m_compared.clear();
            m_comparedLiterals.clear();
            break;
        }
}

QString SqlStatement::withParameters(Marks marks) const
{
    if (m_compared.isEmpty())
        return m_text;
    QString out;
    out.reserve(m_text.size());
    qsizetype from = 0;
    int number = 0;
    for (const Literal &literal : m_compared) {
        out += QStringView(m_text).mid(from, literal.start - from);
        if (marks == Marks::Question) {
            out += QLatin1Char('?');
        } else {
            out += QLatin1Char('$');
            out += QString::number(++number);
        }
        from = literal.end;
    }
    out += QStringView(m_text).mid(from);
    return out;
}

} // namespace zav::server
