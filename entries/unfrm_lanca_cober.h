/*
 * Declares a dialog laid out like the passagem dialog. It has a farm chooser, a grid of pending
 * rows bound to record editors, and five record buttons. It also has search fields and grids for
 * picking a reprodutora and a reprodutor. Widgets and datasets are public pointers, and each
 * button or chooser has a matching slot.
 */
#pragma once

#include <QDateTime>
#include <QDialog>
#include <QPointer>

class QGroupBox;
class QLineEdit;
class QPushButton;
namespace zav {
class ClientDataSet;
class DataGrid;
class FarmChooser;
class PageControl;
class DbEdit;
class DbComboList;
class DbDateEdit;
} // namespace zav

// Covering communications of a farm's mares, left pending in lan_cob_temp until paid.
class Tfrm_lanca_cober : public QDialog
{
    Q_OBJECT
public:
    explicit Tfrm_lanca_cober(QWidget *owner = nullptr);

    zav::PageControl *PageControl1;
    QWidget *cxTabSheet1;
    QWidget *cxTabSheet2;
    zav::FarmChooser *combo_haras;
    zav::DataGrid *grid_pendentes;
    zav::DbEdit *ed_nom_mae;
    zav::DbEdit *ed_nom_pai;
    zav::DbComboList *combo_resultado;
    zav::DbDateEdit *de_data_cober;
    zav::DbEdit *ed_loc_cob;
    zav::DbEdit *ed_est_cob;
    QPushButton *cxButton11;
    QPushButton *cxButton12;
    QPushButton *btn_inc;
    QPushButton *btn_edi;
    QPushButton *btn_del;
    QPushButton *btn_gra;
    QPushButton *btn_can;
    QGroupBox *gb_reprodutora;
    QGroupBox *gb_reprodutor;
    QLineEdit *edt_nome;
    QLineEdit *edt_nomgar;
    QPushButton *cxButton2;
    QPushButton *cxButton3;
    QPushButton *cxButton4;
    QPushButton *cxButton5;
    zav::DataGrid *grid_reprodutora;
    zav::DataGrid *grid_reprodutor;

    zav::ClientDataSet *cldaselancobtemp;
    zav::ClientDataSet *cldasegen;
    zav::ClientDataSet *cldasegen2;
    zav::ClientDataSet *cldaseoutrareprodutora;
    zav::ClientDataSet *cldasegaranhao;
    zav::ClientDataSet *cldaselancob;
    zav::ClientDataSet *CLDASEGEN_AGE;

    // Starts as "N" and is held as a string flag, not a bool.
    QString socio_adimplente = QStringLiteral("N");
    QString cod_emolumento;
    double valor_emolumento = 0;
    QDateTime dt_lanc_servidor;

public slots:
    void FormCreate();
    void combo_harasClick();
    void cxButton11Click();
    void cxButton12Click();
    void cxButton2Click();
    void cxButton3Click();
    void cxButton4Click();
    void cxButton5Click();
    void btn_incClick();
    void btn_ediClick();
    void btn_delClick();
    void btn_graClick();
    void btn_canClick();
    void dasolancobtempStateChange();

private:
    // Unlike the passagem dialog's builders, these return the page widget they build.
    QWidget *montar_pagina_lancamentos();
    QWidget *montar_pagina_animais();
    // Takes the dataset to fill, a search name, a sex, and the text to use when nothing is found.
    void pesquisar(zav::ClientDataSet *lista, const QString &nome, const QString &sexo, const QString &nao_achou);
};

// Guarded global: QPointer reads as null once the dialog is destroyed, so check it before use.
extern QPointer<Tfrm_lanca_cober> frm_lanca_cober;
