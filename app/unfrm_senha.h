#pragma once

#include <QDialog>

class QLineEdit;
class QPushButton;

// The login window: user code and password checked against the registry's members; three
// failed attempts end the program, and it cannot be closed without a successful login.
class Tfrm_senha : public QDialog
{
    Q_OBJECT
public:
    explicit Tfrm_senha(QWidget *owner = nullptr);

    QLineEdit *ed_usu;
    QLineEdit *ed_sen;
    QPushButton *BitBtn1;
    QPushButton *BitBtn2;

    bool senha_ok = false;
    int tentativas = 0;

public slots:
    void BitBtn1Click();
    void BitBtn2Click();
    void FormShow();

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void reject() override;
};
