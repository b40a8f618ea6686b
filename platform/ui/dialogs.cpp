/*
 * Implements the Dialogs service with real widgets. Each call builds a Qt message box, input
 * dialog or file dialog, shows it modally over the window owner() picks, and returns the member's
 * answer. Plain message and error boxes carry the title given at construction; the other boxes
 * take their caption from the caller.
 */
#include "dialogs.h"

#include <QApplication>
#include <QFileDialog>
#include <QInputDialog>
#include <QMessageBox>
#include <QPushButton>

namespace zav {

namespace {

// A box opened from inside another modal dialog stacks over that dialog rather than over the main
// window. With neither, the parent is null and the box is a top-level window.
QWidget *owner()
{
    if (QWidget *modal = QApplication::activeModalWidget())
        return modal;
    return QApplication::activeWindow();
}

} // namespace

void WidgetDialogs::message(const QString &text)
{
    QMessageBox box(QMessageBox::Information, m_title, text, QMessageBox::Ok, owner());
    box.exec();
}

void WidgetDialogs::error(const QString &text, const QString &details)
{
    QMessageBox box(QMessageBox::Warning, m_title, text, QMessageBox::Ok, owner());
    if (!details.isEmpty())
        box.setDetailedText(details);
    box.exec();
}

bool WidgetDialogs::question(const QString &caption, const QString &text)
{
    // Only Yes returns true; any other way of closing the box counts as No.
    QMessageBox box(QMessageBox::Question, caption, text, QMessageBox::Yes | QMessageBox::No, owner());
    box.button(QMessageBox::Yes)->setText(QStringLiteral("&Sim"));
    box.button(QMessageBox::No)->setText(QStringLiteral("&Não"));
    box.setDefaultButton(QMessageBox::Yes);
    return box.exec() == QMessageBox::Yes;
}

bool WidgetDialogs::inputBox(const QString &caption, const QString &prompt, QString &value, bool hidden)
{
    bool ok = false;
    const QString answer =
        QInputDialog::getText(owner(), caption, prompt, hidden ? QLineEdit::Password : QLineEdit::Normal, value, &ok);
    // The caller's text is replaced only on OK, so a cancel leaves it as it was.
    if (ok)
        value = answer;
    return ok;
}

QString WidgetDialogs::openFile(const QString &caption, const QString &filter)
{
    return QFileDialog::getOpenFileName(owner(), caption, QString(), filter);
}

QString WidgetDialogs::saveFile(const QString &caption)
{
    return QFileDialog::getSaveFileName(owner(), caption);
}

} // namespace zav

namespace zav {

QString WidgetDialogs::saveFileInFolder(const QString &caption, const QString &folder, const QString &filters)
{
    QFileDialog dialog(owner(), caption, folder);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setNameFilters(filters.split(QStringLiteral(";;")));
    // A name typed without an extension takes the one of the kind of file chosen.
    const auto suffixOf = [](const QString &filter) {
        const qsizetype star = filter.indexOf(QStringLiteral("*."));
        return star < 0 ? QString()
                        : filter.mid(star + 2).section(QLatin1Char(')'), 0, 0).section(QLatin1Char(' '), 0, 0);
    };
    dialog.setDefaultSuffix(suffixOf(dialog.nameFilters().value(0)));
    // Keeps the default suffix matching whichever filter the member switches to; the connection
    // ends with the dialog.
    QObject::connect(&dialog, &QFileDialog::filterSelected, &dialog,
                     [&dialog, suffixOf](const QString &filter) { dialog.setDefaultSuffix(suffixOf(filter)); });
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return dialog.selectedFiles().constFirst();
}

} // namespace zav
