#pragma once

#include <QDateTime>
#include <QElapsedTimer>

namespace zav::server {

// The server's clock: the real local time, or a pinned starting instant that then advances
// in real time (the demo runs in its covering season; tests pin it).
class ServerClock
{
public:
    ServerClock() { m_elapsed.start(); }
    void pin(const QDateTime &start)
    {
        m_pinned = start;
        m_elapsed.restart();
    }
    QDateTime now() const
    {
        const QDateTime t = m_pinned.isValid() ? m_pinned.addMSecs(m_elapsed.elapsed()) : QDateTime::currentDateTime();
        // whole seconds, as the registry stores them
        return QDateTime(t.date(), QTime(t.time().hour(), t.time().minute(), t.time().second()), Qt::UTC);
    }

private:
    QDateTime m_pinned;
    QElapsedTimer m_elapsed;
};

} // namespace zav::server
