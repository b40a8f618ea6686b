#pragma once

#include <QObject>

#include "platform/browser/browserengine.h"

namespace zav {

// Qt WebEngine behind the browser engine interface.
class WebEnginePlugin : public QObject, public BrowserEngine
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID ZAV_BROWSER_ENGINE_IID)
    Q_INTERFACES(zav::BrowserEngine)
public:
    BrowserView *createView(QWidget *parent) override;
};

} // namespace zav
