/*
 * Runs a private Xvfb server as a child process, learns which display it chose, and keeps one xcb
 * connection to it that listens on the root window. start must run before waitForWindow, which
 * drains map notifications and reads each mapped window's title through the two atoms that start
 * interns. The destructor closes the connection first, then stops the server, moving from
 * terminate to kill if it has not exited within five seconds.
 */
#include "xvfbdisplay.h"

#include <QElapsedTimer>

#include <poll.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>

namespace zav::bench {

namespace {
// Bounds two waits, each up to 20 seconds: the Xvfb process starting, and Xvfb printing its
// display number.
constexpr int kStartTimeoutMs = 20000;

// xcb returns replies and events in malloc'd memory, so XcbReply releases them with std::free when
// it goes out of scope.
struct FreeDeleter
{
    void operator()(void *p) const { std::free(p); }
};
template <typename T> using XcbReply = std::unique_ptr<T, FreeDeleter>;
} // namespace

XvfbDisplay::XvfbDisplay() = default;

XvfbDisplay::~XvfbDisplay()
{
    if (m_connection)
        xcb_disconnect(m_connection);
    if (m_server.state() != QProcess::NotRunning) {
        m_server.terminate();
        if (!m_server.waitForFinished(5000)) {
            m_server.kill();
            m_server.waitForFinished(5000);
        }
    }
}

void XvfbDisplay::start()
{
    // Xvfb picks a free display itself and writes its number to -displayfd once it accepts
    // connections.
    m_server.setProcessChannelMode(QProcess::SeparateChannels);
    // Only stdout is read, because -displayfd 1 sends the display number there; stderr is
    // discarded.
    m_server.setStandardErrorFile(QProcess::nullDevice());
    m_server.start(QStringLiteral("Xvfb"),
                   {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"), QStringLiteral("0"),
                    QStringLiteral("1366x900x24"), QStringLiteral("-nolisten"), QStringLiteral("tcp")});
    if (!m_server.waitForStarted(kStartTimeoutMs))
        throw std::runtime_error("cannot start Xvfb (apt-get install xvfb): " + m_server.errorString().toStdString());
    while (!m_server.canReadLine()) {
        if (!m_server.waitForReadyRead(kStartTimeoutMs))
            throw std::runtime_error("Xvfb did not report its display");
    }
    // A line such as "5\n" becomes the display name ":5" once trimmed.
    m_name = QLatin1Char(':') + QString::fromLatin1(m_server.readLine()).trimmed();

    m_connection = xcb_connect(m_name.toLatin1().constData(), nullptr);
    // xcb_connect returns a connection object even when it fails, so the error state is what is
    // checked here.
    if (xcb_connection_has_error(m_connection))
        throw std::runtime_error("cannot connect to Xvfb on " + m_name.toStdString());
    xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data;
    const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    // With SubstructureNotify selected on the root, each mapped top-level window produces a
    // MapNotify, which is what waitForWindow looks for.
    xcb_change_window_attributes(m_connection, screen->root, XCB_CW_EVENT_MASK, &mask);
    m_netWmName = atom("_NET_WM_NAME");
    m_utf8String = atom("UTF8_STRING");
    xcb_flush(m_connection);
}

bool XvfbDisplay::waitForWindow(const QProcess &program, const QString &title, int timeoutMs, QStringList *seen)
{
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < timeoutMs && program.state() == QProcess::Running) {
        while (XcbReply<xcb_generic_event_t> event{xcb_poll_for_event(m_connection)}) {
            // The top bit of response_type marks events sent by another client; masking it off
            // lets those count as MapNotify too.
            if ((event->response_type & 0x7f) != XCB_MAP_NOTIFY)
                continue;
            const QString shown = windowTitle(reinterpret_cast<xcb_map_notify_event_t *>(event.get())->window);
            if (shown == title)
                return true;
            // Titles that do not match are collected so the caller can report what appeared
            // instead.
            if (seen)
                seen->append(shown);
        }
        if (xcb_connection_has_error(m_connection))
            throw std::runtime_error("the connection to Xvfb broke");
        // Waits at most 50 ms for the socket to become readable, then loops to check the timer and
        // the program's state again.
        pollfd ready{xcb_get_file_descriptor(m_connection), POLLIN, 0};
        ::poll(&ready, 1, 50); // also notices a program that ended without a window
    }
    return false;
}

QString XvfbDisplay::windowTitle(xcb_window_t window)
{
    XcbReply<xcb_get_property_reply_t> reply{xcb_get_property_reply(
        m_connection, xcb_get_property(m_connection, 0, window, m_netWmName, m_utf8String, 0, 1024), nullptr)};
    // A window with no _NET_WM_NAME, or an empty one, falls back to WM_NAME of type STRING.
    if (!reply || xcb_get_property_value_length(reply.get()) == 0)
        reply.reset(xcb_get_property_reply(
            m_connection, xcb_get_property(m_connection, 0, window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 0, 1024),
            nullptr));
    if (!reply)
        return {};
    return QString::fromUtf8(static_cast<const char *>(xcb_get_property_value(reply.get())),
                             xcb_get_property_value_length(reply.get()));
}

// only_if_exists is 0, so the atom is created if it is missing; a failed request yields
// XCB_ATOM_NONE.
xcb_atom_t XvfbDisplay::atom(const char *name)
{
    XcbReply<xcb_intern_atom_reply_t> reply{
        xcb_intern_atom_reply(m_connection, xcb_intern_atom(m_connection, 0, uint16_t(strlen(name)), name), nullptr)};
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

} // namespace zav::bench
