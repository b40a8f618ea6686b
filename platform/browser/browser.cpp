#include "browser.h"

#include <QVBoxLayout>
#include <QWebEngineView>

namespace zav {

WebBrowser::WebBrowser(QWidget *parent) : Browser(parent), m_layout(new QVBoxLayout(this))
{
    m_layout->setContentsMargins(0, 0, 0, 0);
}

void WebBrowser::navigate(const QUrl &url)
{
    if (!m_view) {
        m_view = new QWebEngineView(this);
        m_view->setObjectName(QStringLiteral("WebEngineView"));
        m_layout->addWidget(m_view);
    }
    m_view->load(url);
}

QUrl WebBrowser::url() const
{
    return m_view ? m_view->url() : QUrl();
}

} // namespace zav
