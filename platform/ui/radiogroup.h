#pragma once

#include <QGroupBox>
#include <QList>
#include <QStringList>

class QButtonGroup;
class QRadioButton;

namespace zav {

// A captioned box of mutually exclusive choices, one radio button per item, of which one is
// always chosen. The caption's mnemonic moves the focus into the box; the arrow keys move
// between its items.
class RadioGroup : public QGroupBox
{
    Q_OBJECT
public:
    RadioGroup(const QString &caption, const QStringList &items, int initialIndex, QWidget *parent = nullptr);

    int itemIndex() const;
    void setItemIndex(int index); // emits itemIndexChanged when the choice changes
    QString itemText(int index) const;
    QString currentText() const { return itemText(itemIndex()); }
    int count() const { return int(m_buttons.size()); }
    QRadioButton *button(int index) const { return m_buttons.value(index); }

signals:
    void itemIndexChanged(int index);

private:
    QButtonGroup *m_group;
    QList<QRadioButton *> m_buttons;
};

} // namespace zav
