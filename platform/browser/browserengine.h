#pragma once

#include <QUrl>
#include <QtPlugin>

class QWidget;

namespace zav {

// One page view of a web engine: a widget owned by the parent it was created with.
class BrowserView
{
public:
    virtual ~BrowserView() = default;
    virtual QWidget *widget() = 0;
    virtual void navigate(const QUrl &url) = 0;
    virtual QUrl url() const = 0;
};

// The root object of a browser engine plugin. The engine is a plugin so that the program
// maps its libraries (the web engine, Qt Quick, the GL drivers) only when a page is first shown.
class BrowserEngine
{
public:
    virtual ~BrowserEngine() = default;
    virtual BrowserView *createView(QWidget *parent) = 0;
};

} // namespace zav

#define ZAV_BROWSER_ENGINE_IID "br.zav.BrowserEngine/1.0"
Q_DECLARE_INTERFACE(zav::BrowserEngine, ZAV_BROWSER_ENGINE_IID)
