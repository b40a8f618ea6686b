#include "fontpreloader.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QStringList>

#include "platform/system/systemfonts.h"

FontPreloader::FontPreloader()
{
    if (!zav::systemfonts::configurationLoadsAhead())
        return;
    m_thread = std::thread([application = m_application.get_future()]() mutable {
        zav::systemfonts::loadConfiguration();
        // Qt's font database serialises its users, and the platform supports fonts on threads
        // other than the main one. Measuring the application's font also matches it and its
        // fallbacks, which Qt keeps for every thread; only its glyph engine is per thread.
        if (application.get()) {
            QFontDatabase::families();
            QFontMetricsF(QGuiApplication::font()).height();
        }
    });
}

FontPreloader::~FontPreloader()
{
    wait();
}

void FontPreloader::applicationCreated()
{
    if (m_applicationTold)
        return;
    m_application.set_value(true);
    m_applicationTold = true;
}

void FontPreloader::wait()
{
    if (!m_applicationTold) {
        m_application.set_value(false);
        m_applicationTold = true;
    }
    if (m_thread.joinable())
        m_thread.join();
}
