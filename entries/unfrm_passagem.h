/*
 * Declares the passagem dialog's public widgets, datasets and slots. The constructor builds the
 * pages, wires each slot and calls FormCreate. The pricing members below are filled during a save.
 */
#pragma once

#include <QDateTime>
#include <QDialog>
#include <QPointer>

class QPushButton;
namespace zav {
class ClientDataSet;
class DataGrid;
class DbDateEdit;
class DbEdit;
class FarmChooser;
class PageControl;
} // namespace zav

// Requests to enter a farm's animals into reproduction, priced by sex and left pending in
// zqpassagemtemp until paid.
class Tfrm_passagem : public QDialog
{
    Q_OBJECT
public:
    explicit Tfrm_passagem(QWidget *owner = nullptr);

    zav::PageControl *PageControl1;
    QWidget *cxTabSheet1;
    QWidget *cxTabSheet2;
    QWidget *cxTabSheet3;
    QWidget *cxTabSheet4;
    zav::FarmChooser *combo_haras;
    zav::DataGrid *grid_pendentes;
    zav::DbEdit *ed_nom_ani;
    zav::DbDateEdit *de_dt_reprod;
    QPushButton *cxButton11;
    QPushButton *btn_inc;
    QPushButton *btn_edi;
    QPushButton *btn_del;
    QPushButton *btn_gra;
    QPushButton *btn_can;
    // Animal picker on cxTabSheet4; double-click or activation copies its row into the pending
    // entry.
    zav::DataGrid *cxGrid1;

    zav::ClientDataSet *cldasepasstemp;
    zav::ClientDataSet *cldaseani;
    zav::ClientDataSet *cldasegen;
    zav::ClientDataSet *cldasegen2;
    zav::ClientDataSet *CLDASEGEN_AGE;

    // Replaced by the member check on each farm click; stays "N" until then.
    QString socio_adimplente = QStringLiteral("N");
    // Rewritten on each save and copied into the row's emolumento, valor and dt_lanc fields.
    QString cod_emolumento;
    double valor_emolumento = 0;
    QDateTime dt_lanc_servidor;

public slots:
    void FormCreate();
    void combo_harasClick();
    void cxButton11Click();
    void cxGrid1DBTableView1DblClick();
    void btn_incClick();
    void btn_ediClick();
    void btn_delClick();
    void btn_graClick();
    void btn_canClick();
    void dasopasstempStateChange();

private:
    void montar_pagina_lancamentos();
    void montar_pagina_animais();
};

extern QPointer<Tfrm_passagem> frm_passagem;
