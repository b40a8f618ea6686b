#pragma once

#include <QUrl>
#include <QWidget>

class QVBoxLayout;
class QWebEngineView;

namespace zav {

// The embedded web browser a form shows a page in.
class Browser : public QWidget
{
    Q_OBJECT
public:
    explicit Browser(QWidget *parent = nullptr) : QWidget(parent) {}
    virtual void navigate(const QUrl &url) = 0;
    virtual QUrl url() const = 0;
};

// The real browser. The web engine and its processes start only when the first page is
// asked for, never when a form is merely created.
class WebBrowser : public Browser
{
    Q_OBJECT
public:
    explicit WebBrowser(QWidget *parent = nullptr);
    void navigate(const QUrl &url) override;
    QUrl url() const override;

private:
    QVBoxLayout *m_layout;
    QWebEngineView *m_view = nullptr;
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
