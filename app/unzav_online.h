#pragma once

#include <QMainWindow>
#include <QPointer>

class QGroupBox;
class QLabel;
class QPushButton;
class QSystemTrayIcon;
class QTimer;
namespace zav {
class FarmChooser;
}

// The program's shell: greets the member, offers every function through its menu, shows
// the pending-payment panel, checks hourly for a newer release and cleans up on exit.
class Tfrm_principal : public QMainWindow
{
    Q_OBJECT
public:
    // With executarLogin false the login is left to the caller (tests fill the session).
    explicit Tfrm_principal(bool executarLogin = true, QWidget *parent = nullptr);

    QLabel *lbl_release;
    QLabel *lbl_nome;
    QLabel *cxLabel1;
    QLabel *cxLabel2;
    QGroupBox *gr_pagamento;
    QPushButton *cxButton2;
    QPushButton *btn_atualiza;
    QTimer *timer_atualiza;
    QSystemTrayIcon *TrayIcon1;

    // The program file the update button starts, in the program's folder.
    static constexpr const char *programa_atualizacao = "VOVAVAZE_VARIZI.EXE";

public slots:
    void FormCreate();
    void verifica_pendentes();
    void apaga_pendentes();
    void timer_atualizaTimer();
    void btn_atualizaClick();
    void cxButton2Click();
    void PassagemparaReproduo1Click();
    void ComunicaodeCobertura1Click();
    void Cruzamentos1Click();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void criar_menu();
    // Steps shared by every menu entry: the refusal while an update is pending, the form's
    // one instance, its farm chooser, the modal run and the recount afterwards.
    template <typename Form> void abrir_formulario(QPointer<Form> &instancia, const QString &recusa, bool recontar);
    bool recusa_se_atualizando(const QString &recusa);
    void preenche_haras(zav::FarmChooser *combo);

    bool m_executarLogin;
};
