#include "dialogs.h"

#include <QApplication>
#include <QFileDialog>
#include <QInputDialog>
#include <QMessageBox>
#include <QPushButton>

namespace zav {

namespace {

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
