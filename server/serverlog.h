#pragma once

#include <QElapsedTimer>
#include <QString>

namespace zav::server {

// What the log says of a failed request: names the server itself knows (an operation,
// object or provider the client named but the server does not know is logged as "?") and
// the error, of which only an excerpt is written.
struct RequestFailure
{
    QString operation;
    QString object;
    QString provider;
    QString error;
    // The template of a statement the registry's list refused: what the client sent, with
    // every literal taken out.
    QString statementTemplate = {};

    bool isEmpty() const { return error.isEmpty(); }
};

// The first line of an error message, without what stood inside quotes or brackets there
// (a database quotes the client's text and values back), cut to a bounded length.
QString errorExcerpt(const QString &message);
// A statement's template as the log shows it: one line, printable, of bounded length.
QString loggableTemplate(const QString &statementTemplate);

// The server's log on standard error: one line per event, at most `linesPerMinute` lines in
// any minute; lines beyond that are counted and the count is written once the minute is
// over. Used from the main thread only.
class ServerLog
{
public:
    explicit ServerLog(int linesPerMinute);

    void requestFailed(const QString &peer, const RequestFailure &failure);
    void event(const QString &line);

private:
    bool admit();

    int m_linesPerMinute;
    int m_written = 0;
    qint64 m_suppressed = 0;
    QElapsedTimer m_window;
};

} // namespace zav::server
