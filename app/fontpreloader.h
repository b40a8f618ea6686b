#pragma once

#include <future>
#include <thread>

// Reads the system's fonts on a thread of its own from the program's first instant, so that
// the login window is laid out as soon as the program has reached the server. Before the first
// window with text Qt needs the font configuration and its own list of the fonts; on a Linux
// desktop reading them (some tens of XML files, the font caches) costs about as much as
// connecting to the display and loading the platform plugin. The configuration does not depend
// on the display: it is read on another core meanwhile. Once the application exists, Qt's list
// of fonts is made and the application's font matched on the same thread, while the program
// reads its connection file and starts connecting to the server. Where Qt does not use
// fontconfig it does nothing.
class FontPreloader
{
public:
    FontPreloader();
    ~FontPreloader();
    FontPreloader(const FontPreloader &) = delete;
    FontPreloader &operator=(const FontPreloader &) = delete;

    // Called once the QGuiApplication exists: Qt's list of fonts may be made now.
    void applicationCreated();
    // Waits until the fonts are read (without an application, the configuration alone): called
    // before the first text is laid out, so that Qt does not read them a second time meanwhile.
    void wait();

private:
    std::promise<bool> m_application;
    bool m_applicationTold = false;
    std::thread m_thread;
};
