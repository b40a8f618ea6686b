#pragma once

#include <QDialog>

class QLineEdit;
class QPushButton;
class RegistrySession;
struct Member;

// The login window: user code and password checked against the registry's members; three
// failed attempts end the program, and it cannot be closed without a successful login.
class LoginDialog : public QDialog
{
    Q_OBJECT
public:
    explicit LoginDialog(RegistrySession &session, QWidget *parent = nullptr);

    QLineEdit *userEdit;
    QLineEdit *passwordEdit;
    QPushButton *okButton;
    QPushButton *cancelButton;

    bool isLoggedIn() const { return m_loggedIn; }
    int failedAttempts() const { return m_failedAttempts; }

public slots:
    void logIn();
    void cancelLogin();

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void reject() override;

private:
    void takeMemberFarms(Member &member);

    RegistrySession &m_session;
    bool m_loggedIn = false;
    int m_failedAttempts = 0;
};
