/*
 * Builds the strip under a grid: the row-count label on the left and, pushed to the right edge, a
 * filter bar that stays hidden until openFindBar() is called. Typing in the filter edit is passed
 * on as findTextChanged. An event filter on the edit turns Esc into closeFindBar(), and Return,
 * Enter or Down into backToGrid. Closing clears the edit before it hides the bar, so listeners get
 * an empty findTextChanged before findBarClosed.
 */
#include "gridfooter.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>

namespace zav {

GridFooter::GridFooter(QWidget *parent)
    : QWidget(parent), m_count(new QLabel(this)), m_findBar(new QWidget(this)), m_findEdit(new QLineEdit(m_findBar)),
      m_closeButton(new QToolButton(m_findBar))
{
    setObjectName(QStringLiteral("gridFooter"));
    m_count->setObjectName(QStringLiteral("rowCountLabel"));
    m_count->setAccessibleName(QStringLiteral("Quantidade de linhas da lista"));

    m_findEdit->setObjectName(QStringLiteral("findEdit"));
    m_findEdit->setAccessibleName(QStringLiteral("Filtrar a lista"));
    m_findEdit->setPlaceholderText(QStringLiteral("texto em qualquer coluna"));
    m_findEdit->setClearButtonEnabled(true);
    m_findEdit->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // Wide enough for about thirty average characters of the edit's own font, so the placeholder
    // text shows in full.
    m_findEdit->setMinimumWidth(m_findEdit->fontMetrics().averageCharWidth() * 30);
    // The keys go through eventFilter() first, so Esc, Enter and Down can be taken before the line
    // edit handles them.
    m_findEdit->installEventFilter(this);
    auto *findLabel = new QLabel(QStringLiteral("Filtrar:"), m_findBar);
    findLabel->setBuddy(m_findEdit);
    m_closeButton->setObjectName(QStringLiteral("closeFindButton"));
    m_closeButton->setText(QStringLiteral("×"));
    m_closeButton->setAutoRaise(true);
    m_closeButton->setToolTip(QStringLiteral("Fechar o filtro e mostrar todas as linhas (Esc)"));
    m_closeButton->setAccessibleName(QStringLiteral("Fechar o filtro"));

    auto *findLayout = new QHBoxLayout(m_findBar);
    findLayout->setContentsMargins(0, 0, 0, 0);
    findLayout->addWidget(findLabel);
    findLayout->addWidget(m_findEdit);
    findLayout->addWidget(m_closeButton);
    // Hidden until openFindBar(). Because of the stretch before it, showing it does not move the
    // count label.
    m_findBar->hide();

    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_count);
    layout->addStretch(1);
    layout->addWidget(m_findBar, 0);

    connect(m_findEdit, &QLineEdit::textChanged, this, &GridFooter::findTextChanged);
    connect(m_closeButton, &QToolButton::clicked, this, &GridFooter::closeFindBar);
}

void GridFooter::openFindBar()
{
    m_findBar->show();
    // The text is selected so that typing replaces the previous filter, while the old text stays
    // there if the member only looks.
    m_findEdit->setFocus(Qt::ShortcutFocusReason);
    m_findEdit->selectAll();
}

void GridFooter::closeFindBar()
{
    // clear() emits textChanged with an empty string, so the filter is already removed when
    // findBarClosed goes out.
    m_findEdit->clear();
    m_findBar->hide();
    emit findBarClosed();
}

bool GridFooter::eventFilter(QObject *watched, QEvent *event)
{
    // Only key presses on the edit are handled here; every other event and object goes to the base
    // class.
    if (watched == m_findEdit && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Escape) {
            closeFindBar();
            // Consumed, so Esc goes no further than the filter bar.
            return true;
        }
        // The footer only signals; moving the focus back is up to whoever listens to backToGrid.
        if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Down) {
            emit backToGrid();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace zav
