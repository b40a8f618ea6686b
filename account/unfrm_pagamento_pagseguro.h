#pragma once

#include <QDialog>
#include <QPointer>

#include <functional>

class QPushButton;
namespace zav {
class Browser;
class ClientDataSet;
class DataGrid;
class PageControl;
class ReportEngine;
class WaitingPage;
} // namespace zav

// Payment of the member's pending entries: he marks them, pays the marked total in the
// embedded checkout, and on his confirmation each marked entry becomes a registry record
// with its protocol number; the protocol and the birth communications are then offered.
class Tfrm_pagamento_pagseguro : public QDialog
{
    Q_OBJECT
public:
    explicit Tfrm_pagamento_pagseguro(QWidget *owner = nullptr);

    // Tests put a recording browser and a stand-in for the print preview here.
    void setBrowser(zav::Browser *browser);
    void setPreview(std::function<void(const zav::ReportEngine &)> preview) { m_preview = std::move(preview); }

    zav::PageControl *PageControl1;
    QWidget *cxTabSheet1;
    QWidget *cxTabSheet2;
    zav::WaitingPage *cxTabSheet3;
    QWidget *cxTabSheet4;
    zav::DataGrid *grid_nascimentos;
    zav::DataGrid *grid_passagens;
    zav::DataGrid *grid_coberturas;
    QPushButton *cxButton1;
    QPushButton *cxButton2;
    QPushButton *cxButton3;
    zav::Browser *WebBrowser1;

    zav::ClientDataSet *cldasenascimento;
    zav::ClientDataSet *cldasepassagem;
    zav::ClientDataSet *cldasecobertura;
    zav::ClientDataSet *cldasepadrea;
    zav::ClientDataSet *cldaselancob;
    zav::ClientDataSet *cldasepass;
    zav::ClientDataSet *CLDASEGEN_AGE;

    double valor_total = 0;
    QString referencia_pagamento;
    QString endereco_pagamento; // the checkout address as last built

public slots:
    void FormCreate();
    void prepara_pagamento();
    void cxButton2Click();
    void cxButton1Click();
    void cxButton3Click();

private:
    void montar_pagina_selecao();
    void montar_pagina_pagamento();
    void carrega_pendentes(zav::ClientDataSet *lista, const QString &sql);
    void soma_marcados(zav::ClientDataSet *lista);
    void efetiva_marcados(zav::ClientDataSet *lista, const std::function<void()> &efetiva_linha);
    void efetiva_nascimento();
    void efetiva_cobertura();
    void efetiva_passagem();
    void efetiva_linha(zav::ClientDataSet *pendente, zav::ClientDataSet *final, const QString &insert,
                       const QString &releitura, const std::function<void()> &copia);
    void imprime(bool haNascimentos);
    void oferece(const zav::ReportEngine &relatorio, const QString &perguntaSalvar, const QString &perguntaImprimir);

    std::function<void(const zav::ReportEngine &)> m_preview;
};

extern QPointer<Tfrm_pagamento_pagseguro> frm_pagamento_pagseguro;
