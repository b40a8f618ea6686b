/*
 * Builds the radio buttons of a RadioGroup and registers each in a button group under its item
 * index, so the group's checked id is the chosen item.
 */
#include "radiogroup.h"

#include <QButtonGroup>
#include <QRadioButton>
#include <QVBoxLayout>

namespace zav {

RadioGroup::RadioGroup(const QString &caption, const QStringList &items, int initialIndex, QWidget *parent)
    : QGroupBox(caption, parent), m_group(new QButtonGroup(this))
{
    auto *layout = new QVBoxLayout(this);
    layout->setSpacing(2);
    for (int i = 0; i < items.size(); ++i) {
        auto *radio = new QRadioButton(items.at(i), this);
        radio->setObjectName(QStringLiteral("item%1").arg(i));
        m_group->addButton(radio, i);
        m_buttons.append(radio);
        layout->addWidget(radio);
    }
    layout->addStretch();
    // An out-of-range initial index leaves no button checked, and itemIndex then returns -1.
    if (QRadioButton *initial = m_buttons.value(initialIndex))
        initial->setChecked(true);
    // idToggled fires for the button turned off as well as for the one turned on. Only the one
    // turned on emits, so each change gives a single signal.
    connect(m_group, &QButtonGroup::idToggled, this, [this](int id, bool checked) {
        if (checked)
            emit itemIndexChanged(id);
    });
}

int RadioGroup::itemIndex() const
{
    return m_group->checkedId();
}

void RadioGroup::setItemIndex(int index)
{
    if (QRadioButton *radio = m_buttons.value(index))
        radio->setChecked(true);
}

QString RadioGroup::itemText(int index) const
{
    const QRadioButton *radio = m_buttons.value(index);
    return radio ? radio->text() : QString();
}

} // namespace zav
