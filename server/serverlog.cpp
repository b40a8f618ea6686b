/*
 * Writes the server's log lines to standard error, at most a set number per minute, and turns
 * request failures into lines that carry little of the client's own text. errorExcerpt keeps the
 * first line of a message and puts "..." in place of whatever stood inside quotes or brackets, and
 * loggableTemplate keeps a template printable and bounded. Both requestFailed and event pass
 * through admit, which counts lines in a one-minute window and reports how many it suppressed once
 * a later window begins.
 */
#include "serverlog.h"

#include <cstdio>

namespace zav::server {

namespace {

// Once the excerpt reaches this length it stops growing. A quote opened at 159 characters adds
// itself and "..." (163 characters), and then its closer (164), which is why the result is cut at
// this length plus 4.
constexpr qsizetype kExcerptLength = 160;
constexpr qsizetype kTemplateLength = 600;
constexpr qint64 kWindowMs = 60000;

// The line is flushed straight away, so it reaches standard error in the order it was written.
void writeLine(const QString &line)
{
    fprintf(stderr, "zav_appserver: %s\n", qPrintable(line));
    fflush(stderr);
}

} // namespace

QString errorExcerpt(const QString &message)
{
    QString excerpt;
    // Holds the character that ends the quoted or bracketed run being skipped, and is null outside
    // such a run. For example, "no such table 'abc' here" becomes "no such table '...' here".
    QChar closing;
    for (const QChar c : message) {
        if (c == QLatin1Char('\n') || c == QLatin1Char('\r'))
            break;
        // Inside a run, every character is dropped except its closer, which ends the run and is
        // kept.
        if (!closing.isNull()) {
            if (c == closing) {
                excerpt += c;
                closing = QChar();
            }
            continue;
        }
        if (c == QLatin1Char('\'') || c == QLatin1Char('"') || c == QLatin1Char('(') || c == QLatin1Char('[')) {
            closing = c == QLatin1Char('(') ? QLatin1Char(')') : c == QLatin1Char('[') ? QLatin1Char(']') : c;
            excerpt += c;
            excerpt += QStringLiteral("...");
        } else if (c.isPrint()) {
            excerpt += c;
        }
        if (excerpt.size() >= kExcerptLength)
            break;
    }
    // A message that ends inside an open quote or bracket still gets its closer, so the excerpt
    // stays balanced.
    if (!closing.isNull())
        excerpt += closing;
    return excerpt.left(kExcerptLength + 4).trimmed();
}

QString loggableTemplate(const QString &statementTemplate)
{
    // A template holds no literal, but its names and symbols are the client's: one line of
    // printable characters, cut to a bounded length.
    QString out;
    for (const QChar c : statementTemplate) {
        // Characters that are not printable, such as a newline or a tab, become U+FFFD, so the
        // template stays on one log line.
        out += c.isPrint() ? c : QChar(QChar::ReplacementCharacter);
        if (out.size() >= kTemplateLength) {
            out += QStringLiteral(" ...");
            break;
        }
    }
    return out;
}

// qMax keeps at least one line a minute, even for a setting of zero or less.
ServerLog::ServerLog(int linesPerMinute) : m_linesPerMinute(qMax(1, linesPerMinute))
{
    m_window.start();
}

// The window restarts lazily, on the first call after the minute has passed. The suppressed-count
// line uses up one of the new minute's lines. With 120 lines a minute, a 121st line is dropped;
// the next call after 60 s writes "1 log lines suppressed…" and then its own line, leaving
// m_written at 2.
bool ServerLog::admit()
{
    if (m_window.elapsed() >= kWindowMs) {
        m_window.restart();
        m_written = 0;
        if (m_suppressed > 0) {
            ++m_written;
            writeLine(QStringLiteral("%1 log lines suppressed in the last minute").arg(m_suppressed));
            m_suppressed = 0;
        }
    }
    if (m_written >= m_linesPerMinute) {
        ++m_suppressed;
        return false;
    }
    ++m_written;
    return true;
}

void ServerLog::requestFailed(const QString &peer, const RequestFailure &failure)
{
    if (!admit())
        return;
    // An empty name, meaning one the server did not know, is shown as "?".
    auto name = [](const QString &n) {
        return n.isEmpty() ? QStringLiteral("?") : n;
    };
    QString line = QStringLiteral("request failed from %1: %2 %3 %4: %5")
                       .arg(peer, name(failure.operation), name(failure.object), name(failure.provider),
                            errorExcerpt(failure.error));
    if (!failure.statementTemplate.isEmpty())
        line += QStringLiteral(" [template: %1]").arg(loggableTemplate(failure.statementTemplate));
    writeLine(line);
}

void ServerLog::event(const QString &line)
{
    if (admit())
        writeLine(line);
}

} // namespace zav::server
