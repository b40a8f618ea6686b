#include "answersender.h"

#include <sys/socket.h>

#include <cerrno>

namespace zav::server {

qsizetype AnswerSender::send(const QByteArray &frame)
{
    QMutexLocker lock(&m_mutex);
    qsizetype sent = 0;
    while (m_descriptor >= 0 && sent < frame.size()) {
        const ssize_t written = ::send(int(m_descriptor), frame.constData() + sent, size_t(frame.size() - sent),
                                       MSG_DONTWAIT | MSG_NOSIGNAL);
        if (written > 0)
            sent += written;
        else if (written < 0 && errno == EINTR)
            continue;
        else
            break; // full for now, or broken: the connection finds out as it writes the rest
    }
    return sent;
}

void AnswerSender::close()
{
    QMutexLocker lock(&m_mutex);
    m_descriptor = -1;
}

} // namespace zav::server
