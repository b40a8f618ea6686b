#pragma once

#include <QStackedWidget>

namespace zav {

// Pages whose tab headers are hidden: the form moves between them itself.
class PageControl : public QStackedWidget
{
    Q_OBJECT
public:
    explicit PageControl(QWidget *parent = nullptr) : QStackedWidget(parent) {}

    // Adds an empty page named objectName and returns it for the form to fill.
    QWidget *addPage(const QString &objectName)
    {
        auto *page = new QWidget(this);
        page->setObjectName(objectName);
        addWidget(page);
        return page;
    }
    void showPage(QWidget *page) { setCurrentWidget(page); }
    QWidget *activePage() const { return currentWidget(); }
};

} // namespace zav
