#pragma once

#include <QString>
#include <QUrl>
#include <QWidget>

class QLabel;
class QVBoxLayout;

namespace zav {

class BrowserView;

// The embedded web browser a form shows a page in.
class Browser : public QWidget
{
    Q_OBJECT
public:
    explicit Browser(QWidget *parent = nullptr) : QWidget(parent) {}
    virtual void navigate(const QUrl &url) = 0;
    virtual QUrl url() const = 0;
};

// The real browser. The web engine is a plugin (zav_webengine) loaded from the program's
// folder when the first page is asked for, so neither it nor its processes start when a form
// is merely created. When the plugin cannot be loaded, the browser says so in its place.
class WebBrowser : public Browser
{
    Q_OBJECT
public:
    explicit WebBrowser(QWidget *parent = nullptr);
    // Looks for the plugin in `engineFolder` instead of the program's folder.
    WebBrowser(const QString &engineFolder, QWidget *parent);
    void navigate(const QUrl &url) override;
    QUrl url() const override;

private:
    void loadEngine();
    void showEngineFailure(const QString &reason);
    void describeFailure(const QUrl &url);

    QString m_engineFolder;
    QVBoxLayout *m_layout;
    BrowserView *m_view = nullptr;
    QLabel *m_failure = nullptr;
    QString m_engineError;
    QUrl m_requested;
};

// Records the addresses it is sent to; for tests.
class RecordingBrowser : public Browser
{
    Q_OBJECT
public:
    using Browser::Browser;
    void navigate(const QUrl &url) override { visited << url; }
    QUrl url() const override { return visited.isEmpty() ? QUrl() : visited.last(); }
    QList<QUrl> visited;
};

} // namespace zav
