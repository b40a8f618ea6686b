/*
 * Implements the browser engine interface with Qt WebEngine: each view is a QWebEngineView that is
 * its own widget, owned by the parent it was created with.
 */
#include "webengineplugin.h"

#include <QWebEngineView>

namespace zav {

namespace {

class WebEngineBrowserView : public QWebEngineView, public BrowserView
{
public:
    using QWebEngineView::QWebEngineView;
    QWidget *widget() override { return this; }
    void navigate(const QUrl &url) override { load(url); }
    QUrl url() const override { return QWebEngineView::url(); }
};

} // namespace

BrowserView *WebEnginePlugin::createView(QWidget *parent)
{
    auto *view = new WebEngineBrowserView(parent);
    view->setObjectName(QStringLiteral("WebEngineView"));
    return view;
}

} // namespace zav
