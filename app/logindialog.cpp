#include "logindialog.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProxyStyle>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include "builtinpicture.h"
#include "platform/dataset/clientdataset.h"
#include "platform/dataset/datasetbatch.h"
#include "session/registrysession.h"
#include "session/registrytext.h"

namespace {

// Shows each character of a password as '*'. A style sheet says the same, at the price of
// Qt's style sheet machinery before the login window can show.
class AsteriskPasswordStyle : public QProxyStyle
{
public:
    using QProxyStyle::QProxyStyle;
    int styleHint(StyleHint hint, const QStyleOption *option, const QWidget *widget,
                  QStyleHintReturn *returnData) const override
    {
        if (hint == SH_LineEdit_PasswordCharacter)
            return '*';
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};

} // namespace

LoginDialog::LoginDialog(RegistrySession &session, QWidget *parent) : QDialog(parent), m_session(session)
{
    setObjectName(QStringLiteral("loginDialog"));
    setWindowTitle(QStringLiteral("Zav Ro Zuzi Socios"));
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);

    auto *picture = new QLabel(this);
    picture->setObjectName(QStringLiteral("picture"));
    picture->setPixmap(builtInPicture(QStringLiteral(":/zav/login.png"))); // kept at the size it is shown
    picture->setAlignment(Qt::AlignCenter);

    userEdit = new QLineEdit(this);
    userEdit->setObjectName(QStringLiteral("userEdit"));
    passwordEdit = new QLineEdit(this);
    passwordEdit->setObjectName(QStringLiteral("passwordEdit"));
    passwordEdit->setEchoMode(QLineEdit::Password);
    auto *asterisks = new AsteriskPasswordStyle(QApplication::style()->name());
    asterisks->setParent(this); // after the edit, so that it outlives it
    passwordEdit->setStyle(asterisks);
    auto *fields = new QFormLayout;
    auto *userLabel = new QLabel(QStringLiteral("&Usuário"), this);
    userLabel->setBuddy(userEdit);
    auto *passwordLabel = new QLabel(QStringLiteral("&Senha"), this);
    passwordLabel->setBuddy(passwordEdit);
    fields->addRow(userLabel, userEdit);
    fields->addRow(passwordLabel, passwordEdit);

    okButton = new QPushButton(QStringLiteral("OK"), this);
    okButton->setObjectName(QStringLiteral("okButton"));
    okButton->setDefault(true);
    cancelButton = new QPushButton(QStringLiteral("Cancel"), this);
    cancelButton->setObjectName(QStringLiteral("cancelButton"));
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(okButton);
    buttons->addWidget(cancelButton);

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
    setTabOrder(userEdit, passwordEdit);
    setTabOrder(passwordEdit, okButton);
    setTabOrder(okButton, cancelButton);

    connect(okButton, &QPushButton::clicked, this, &LoginDialog::logIn);
    connect(cancelButton, &QPushButton::clicked, this, &LoginDialog::cancelLogin);
    resize(420, 180);
}

void LoginDialog::logIn()
{
    // The login and his farms are asked together: one round trip. The farms' query names him
    // as he typed his code; should the login find no one, the server refuses it, unanswered.
    zav::ClientDataSet *query = m_session.loginQuery();
    zav::ClientDataSet *farms = m_session.farmsQuery();
    query->setCommandText(QStringLiteral("select cod_net,nom_net,sen_net,asin_net from socios_net where cod_net=") +
                          sqlQuoted(userEdit->text()) + QStringLiteral(" and sen_net=") +
                          sqlQuoted(upperAsciiLetters(passwordEdit->text())));
    farms->setCommandText(QStringLiteral("select * from haras_net where cod_net=") + sqlQuoted(userEdit->text()));
    zav::DataSetBatch batch(m_session.registryConnection());
    batch.open(query);
    batch.open(farms);
    const zav::BatchAnswers answers = batch.runAll();
    if (answers.failed == 0)
        answers.throwIfFailed();
    if (query->isEmpty()) {
        m_loggedIn = false;
        farms->close();
        m_session.dialogs()->message(QStringLiteral("Usuário ou Senha Invalida"));
        if (++m_failedAttempts == 3) {
            m_session.dialogs()->message(QStringLiteral("Limite de Tentativas Excedido"));
            m_session.quitProgram();
            done(QDialog::Rejected);
        }
        return;
    }
    m_loggedIn = true;
    m_session.rememberLogin(query->commandText());
    Member member;
    member.code = query->fieldByName(QStringLiteral("cod_net")).asString().trimmed();
    member.name = query->fieldByName(QStringLiteral("nom_net")).asString().trimmed();
    member.signatureWord = query->fieldByName(QStringLiteral("asin_net")).asString().trimmed();
    query->close();

    // Whatever fails from here on, the login stands and the window closes.
    if (answers.succeeded())
        takeMemberFarms(member);
    m_session.setMember(member);
    done(QDialog::Accepted);
    answers.throwIfFailed();
}

void LoginDialog::takeMemberFarms(Member &member)
{
    zav::ClientDataSet *farms = m_session.farmsQuery();
    for (farms->first(); !farms->eof(); farms->next()) {
        member.farmCodes << farms->fieldByName(QStringLiteral("cod_haras")).asString().trimmed();
        member.farmNames << farms->fieldByName(QStringLiteral("nom_haras")).asString().trimmed();
    }
    farms->close();
}

void LoginDialog::cancelLogin()
{
    m_session.quitProgram();
    done(QDialog::Rejected);
}

void LoginDialog::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // The main window is not shown yet: the login stands in the middle of the screen.
    if (QScreen *screenShown = screen())
        move(screenShown->availableGeometry().center() - rect().center());
    userEdit->setFocus();
}

void LoginDialog::closeEvent(QCloseEvent *event)
{
    // Before a successful login the close button and the system close do nothing.
    if (m_loggedIn || m_session.isQuitting())
        event->accept();
    else
        event->ignore();
}

void LoginDialog::reject()
{
    // Esc is the Cancel button: it ends the program.
    if (!m_loggedIn && !m_session.isQuitting()) {
        cancelLogin();
        return;
    }
    QDialog::reject();
}
