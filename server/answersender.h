#pragma once

#include <QByteArray>
#include <QMutex>

namespace zav::server {

// A plain TCP connection's socket, lent to the worker that answers its request: the worker
// sends the answer itself the moment it is made, instead of handing it to the main thread and
// waiting for that thread's next turn. What the socket does not take at once goes the usual
// way, through the connection. The connection closes the sender before its socket goes, so
// that a worker never writes to a descriptor that now belongs to something else. Any thread.
class AnswerSender
{
public:
    explicit AnswerSender(qintptr descriptor) : m_descriptor(descriptor) {}
    AnswerSender(const AnswerSender &) = delete;
    AnswerSender &operator=(const AnswerSender &) = delete;

    // Writes what the socket takes of `frame` now, without waiting; returns the bytes written.
    qsizetype send(const QByteArray &frame);
    void close();

private:
    QMutex m_mutex;
    qintptr m_descriptor;
};

} // namespace zav::server
