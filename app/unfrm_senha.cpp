/*
 * Builds the login dialog and checks the user code and password against socios_net through dm's
 * cldasesenha dataset. On a match it stores the member's code, name and signature in dm, loads his
 * farms into haras_cod and haras_nome, and accepts; each miss counts an attempt, and the third
 * ends the program. senha_ok and dm->encerrando() decide whether closing and Esc are allowed.
 */
#include "unfrm_senha.h"

#include <QCloseEvent>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include "unbiblioteca.h"
#include "undatamodule.h"

// The image, the two labelled fields and OK/Cancel sit side by side; OK is the default button, so
// Enter in either field tries the login.
Tfrm_senha::Tfrm_senha(QWidget *owner) : QDialog(owner)
{
    setObjectName(QStringLiteral("frm_senha"));
    setWindowTitle(QStringLiteral("Zav Ro Zuzi Socios"));
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);

    auto *picture = new QLabel(this);
    picture->setObjectName(QStringLiteral("Image1"));
    picture->setPixmap(
        QPixmap(QStringLiteral(":/zav/login.png")).scaled(120, 120, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    picture->setAlignment(Qt::AlignCenter);

    ed_usu = new QLineEdit(this);
    ed_usu->setObjectName(QStringLiteral("ed_usu"));
    ed_sen = new QLineEdit(this);
    ed_sen->setObjectName(QStringLiteral("ed_sen"));
    ed_sen->setEchoMode(QLineEdit::Password);
    auto *fields = new QFormLayout;
    auto *usuario = new QLabel(QStringLiteral("&Usuário"), this);
    usuario->setBuddy(ed_usu);
    auto *senha = new QLabel(QStringLiteral("&Senha"), this);
    senha->setBuddy(ed_sen);
    fields->addRow(usuario, ed_usu);
    fields->addRow(senha, ed_sen);

    BitBtn1 = new QPushButton(QStringLiteral("OK"), this);
    BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
    BitBtn1->setDefault(true);
    BitBtn2 = new QPushButton(QStringLiteral("Cancel"), this);
    BitBtn2->setObjectName(QStringLiteral("BitBtn2"));
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(BitBtn1);
    buttons->addWidget(BitBtn2);

    auto *right = new QVBoxLayout;
    right->addStretch();
    right->addLayout(fields);
    right->addSpacing(12);
    right->addLayout(buttons);
    right->addStretch();
    auto *layout = new QHBoxLayout(this);
    layout->addWidget(picture);
    layout->addSpacing(12);
    layout->addLayout(right);
    // Tab runs user, password, OK, Cancel.
    setTabOrder(ed_usu, ed_sen);
    setTabOrder(ed_sen, BitBtn1);
    setTabOrder(BitBtn1, BitBtn2);

    connect(BitBtn1, &QPushButton::clicked, this, &Tfrm_senha::BitBtn1Click);
    connect(BitBtn2, &QPushButton::clicked, this, &Tfrm_senha::BitBtn2Click);
    resize(420, 180);
}

void Tfrm_senha::BitBtn1Click()
{
    dm->cldasesenha->close();
    // Only a to z of the password are upper-cased before the compare; the user code goes as typed,
    // and both are quoted as SQL literals.
    dm->cldasesenha->setCommandText(
        QStringLiteral("select cod_net,nom_net,sen_net,asin_net from socios_net where cod_net=") +
        quoted(ed_usu->text()) + QStringLiteral(" and sen_net=") + quoted(upper_az(ed_sen->text())));
    dm->cldasesenha->open();
    // An empty result means no member has this code and password.
    if (dm->cldasesenha->isEmpty()) {
        senha_ok = false;
        dm->dialogs()->message(QStringLiteral("Usuário ou Senha Invalida"));
        ++tentativas;
        // The third miss ends the program before the dialog closes as rejected, so the caller
        // finds dm->encerrando() true.
        if (tentativas == 3) {
            dm->dialogs()->message(QStringLiteral("Limite de Tentativas Excedido"));
            dm->encerrar_programa();
            done(QDialog::Rejected);
        }
        return;
    }
    senha_ok = true;
    // Each value is trimmed before it is kept in the session on dm.
    dm->usuario_cod = dm->cldasesenha->fieldByName(QStringLiteral("cod_net")).asString().trimmed();
    dm->usuario_nome = dm->cldasesenha->fieldByName(QStringLiteral("nom_net")).asString().trimmed();
    dm->usuario_assinatura = dm->cldasesenha->fieldByName(QStringLiteral("asin_net")).asString().trimmed();
    dm->cldasesenha->close();

    // Whatever fails from here on, the login stands and the window closes.
    dm->cldasesenha->setCommandText(QStringLiteral("select * from haras_net where cod_net=") + quoted(dm->usuario_cod));
    // Both lists are cleared and filled together, one entry each per row, so index i of haras_cod
    // and haras_nome names the same farm.
    dm->haras_cod.clear();
    dm->haras_nome.clear();
    try {
        dm->cldasesenha->open();
        for (dm->cldasesenha->first(); !dm->cldasesenha->eof(); dm->cldasesenha->next()) {
            dm->haras_cod << dm->cldasesenha->fieldByName(QStringLiteral("cod_haras")).asString().trimmed();
            dm->haras_nome << dm->cldasesenha->fieldByName(QStringLiteral("nom_haras")).asString().trimmed();
        }
    } catch (...) {
        dm->cldasesenha->close();
        // The dialog is accepted before the exception is rethrown, so a failure reading the farms
        // still leaves the member logged in with the farms read so far.
        done(QDialog::Accepted);
        throw;
    }
    dm->cldasesenha->close();
    done(QDialog::Accepted);
}

void Tfrm_senha::BitBtn2Click()
{
    dm->encerrar_programa();
    done(QDialog::Rejected);
}

void Tfrm_senha::FormShow()
{
    // The main window is not shown yet: the login stands in the middle of the screen.
    if (QScreen *tela = screen())
        move(tela->availableGeometry().center() - rect().center());
    // Focus goes to the user field on each show.
    ed_usu->setFocus();
}

void Tfrm_senha::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    FormShow();
}

void Tfrm_senha::closeEvent(QCloseEvent *event)
{
    // Before a successful login the close button and the system close do nothing.
    if (senha_ok || dm->encerrando())
        event->accept();
    else
        event->ignore();
}

void Tfrm_senha::reject()
{
    // Esc is the Cancel button: it ends the program.
    if (!senha_ok && !dm->encerrando()) {
        BitBtn2Click();
        return;
    }
    // Reached after a login or once the program is ending, when closing as rejected is allowed.
    QDialog::reject();
}
