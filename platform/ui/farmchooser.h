#pragma once

#include <QComboBox>

namespace zav {

// The farm chooser of every form (`combo_haras`): items carry a description (the farm's
// name) and a value (the farm's code); picking one emits farmClicked.
class FarmChooser : public QComboBox
{
    Q_OBJECT
public:
    explicit FarmChooser(QWidget *parent = nullptr);

    void clearFarms();
    void addFarm(const QString &description, const QString &value);
    // The value of the chosen item; empty while none is chosen.
    QString value() const;
    QString description() const;
    int farmCount() const { return count(); }
    // Chooses the item with this value and runs the form's handler, as a click would.
    bool chooseValue(const QString &value);

signals:
    void farmClicked();
};

} // namespace zav
