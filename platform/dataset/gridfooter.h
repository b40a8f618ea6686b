#pragma once

#include <QWidget>

class QLabel;
class QLineEdit;
class QToolButton;

namespace zav {

// The line under a grid: how many rows it shows and, after Ctrl+F, the filter bar. The grid
// places it under itself in its parent's layout.
class GridFooter : public QWidget
{
    Q_OBJECT
public:
    explicit GridFooter(QWidget *parent = nullptr);

    QLabel *countLabel() const { return m_count; }
    QLineEdit *findEdit() const { return m_findEdit; }

    // Shows the filter bar and puts the cursor in it, its text selected.
    void openFindBar();

signals:
    void findTextChanged(const QString &text);
    // Esc, the close button, or Enter / Down arrow: the focus goes back to the grid; closing
    // also clears the filter.
    void findBarClosed();
    void backToGrid();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void closeFindBar();

    QLabel *m_count;
    QWidget *m_findBar;
    QLineEdit *m_findEdit;
    QToolButton *m_closeButton;
};

} // namespace zav
