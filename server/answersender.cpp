#include "answersender.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace zav::server {

int lendSocket(qintptr descriptor)
{
    return descriptor < 0 ? -1 : ::fcntl(int(descriptor), F_DUPFD_CLOEXEC, 0);
}

qsizetype sendNow(int lent, const QByteArray &frame)
{
    if (lent < 0)
        return 0;
    qsizetype sent = 0;
    while (sent < frame.size()) {
        const ssize_t written =
            ::send(lent, frame.constData() + sent, size_t(frame.size() - sent), MSG_DONTWAIT | MSG_NOSIGNAL);
        if (written > 0)
            sent += written;
        else if (written < 0 && errno == EINTR)
            continue;
        else
            break; // full for now, or broken: the connection finds out as it writes the rest
    }
    return sent;
}

} // namespace zav::server
