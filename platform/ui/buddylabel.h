#pragma once

#include <QLabel>

namespace zav {

// A caption label that names its editor for screen readers and keyboard users: its mnemonic
// moves the focus to the editor.
inline QLabel *buddyLabel(const QString &text, QWidget *buddy, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setBuddy(buddy);
    return label;
}

} // namespace zav
