/*
 * Fills a combo box with farms and leaves no farm chosen after each fill. farmClicked comes either
 * from the member's activation or from chooseValue.
 */
#include "farmchooser.h"

namespace zav {

FarmChooser::FarmChooser(QWidget *parent) : QComboBox(parent)
{
    setObjectName(QStringLiteral("combo_haras"));
    setMinimumContentsLength(30);
    setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    // activated fires only on the member's choice, not on setCurrentIndex, so chooseValue emits
    // farmClicked itself.
    connect(this, &QComboBox::activated, this, &FarmChooser::farmClicked);
}

void FarmChooser::clearFarms()
{
    clear();
    setCurrentIndex(-1);
}

void FarmChooser::addFarm(const QString &description, const QString &value)
{
    addItem(description, value);
    // A combo box selects the first item added to it, so the choice is reset after each addition.
    setCurrentIndex(-1);
}

QString FarmChooser::value() const
{
    return currentIndex() < 0 ? QString() : currentData().toString();
}

QString FarmChooser::description() const
{
    return currentIndex() < 0 ? QString() : currentText();
}

bool FarmChooser::chooseValue(const QString &value)
{
    const int index = findData(value);
    if (index < 0)
        return false;
    setCurrentIndex(index);
    emit farmClicked();
    return true;
}

} // namespace zav
