#pragma once

#include <QLabel>
#include <QStringList>
#include <QVBoxLayout>
#include <QWidget>

namespace zav {

// A page of large bold centred lines shown while the window is blocked by long work.
class WaitingPage : public QWidget
{
    Q_OBJECT
public:
    explicit WaitingPage(const QStringList &lines, QWidget *parent = nullptr) : QWidget(parent)
    {
        auto *layout = new QVBoxLayout(this);
        layout->addStretch();
        for (const QString &line : lines) {
            auto *label = new QLabel(line, this);
            QFont font = label->font();
            font.setPointSize(20);
            font.setBold(true);
            label->setFont(font);
            label->setAlignment(Qt::AlignCenter);
            m_labels << label;
            layout->addWidget(label);
        }
        layout->addStretch();
    }
    QLabel *line(int index) const { return m_labels.value(index); }
    // Paints at once: the work that follows keeps the event loop from doing it.
    void paintNow() { repaint(); }

private:
    QList<QLabel *> m_labels;
};

} // namespace zav
