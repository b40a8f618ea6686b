#pragma once

#include <QProcess>
#include <QString>

#include <xcb/xcb.h>

namespace zav::bench {

// A private Xvfb display, watched for the top-level windows that programs map on it. With no
// window manager, a top-level window's mapping reaches the root window's substructure
// listeners the moment the program shows it.
class XvfbDisplay
{
public:
    XvfbDisplay();
    ~XvfbDisplay();
    XvfbDisplay(const XvfbDisplay &) = delete;
    XvfbDisplay &operator=(const XvfbDisplay &) = delete;

    // Starts Xvfb on a free display and connects to it; throws when it does not come up.
    void start();
    QString name() const { return m_name; }

    // Waits until `program` maps a top-level window titled `title`. False (and the titles
    // seen in `seen`) when the program ends or `timeoutMs` passes first.
    bool waitForWindow(const QProcess &program, const QString &title, int timeoutMs, QStringList *seen);

private:
    QString windowTitle(xcb_window_t window);
    xcb_atom_t atom(const char *name);

    QProcess m_server;
    QString m_name;
    xcb_connection_t *m_connection = nullptr;
    xcb_atom_t m_netWmName = 0;
    xcb_atom_t m_utf8String = 0;
};

} // namespace zav::bench
