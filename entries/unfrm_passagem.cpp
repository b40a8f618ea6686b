/*
 * Builds and drives the passagem dialog. Clicking a farm reloads two datasets: the farm's eligible
 * animals and its still-open pending requests. While a row is in edit, the user picks an animal
 * from the animals page to fill that row. Saving prices the row by sex and stamps it with the
 * server date, user, farm and a generated password, then hands it to grava_com_incremento. The
 * record buttons follow the pending dataset's state and are refreshed on every state change.
 */
#include "unfrm_passagem.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/unbiblioteca.h"
#include "app/undatamodule.h"
#include "platform/dataset/clientdataset.h"
#include "platform/dataset/datagrid.h"
#include "platform/dataset/fieldeditors.h"
#include "platform/ui/farmchooser.h"
#include "platform/ui/pagecontrol.h"
#include "unlancamento_comum.h"

// Global guarded handle; QPointer turns null when the dialog is deleted.
QPointer<Tfrm_passagem> frm_passagem;

using zav::ClientDataSet;

Tfrm_passagem::Tfrm_passagem(QWidget *owner) : QDialog(owner)
{
    setObjectName(QStringLiteral("frm_passagem"));
    setWindowTitle(QStringLiteral("Passagem para Reprodução"));

    // The WHERE 0=1 queries return no rows but give the datasets their columns until a farm is
    // chosen.
    cldasepasstemp = novo_dataset(this, QStringLiteral("cldasepasstemp"), QStringLiteral("dasepr_age03"),
                                  QStringLiteral("SELECT * FROM ZQPASSAGEMTEMP WHERE 0=1"));
    cldaseani = novo_dataset(this, QStringLiteral("cldaseani"), QStringLiteral("daseprdin1"),
                             QStringLiteral("SELECT NOME,INSCR_ANI,SEXO,DT_NASC FROM ZQANIMAL WHERE 0=1"));
    // Scratch datasets handed to the member check, the fee lookup and the numbering helper below.
    cldasegen = novo_dataset(this, QStringLiteral("cldasegen"), QStringLiteral("daseprdin3"));
    cldasegen2 = novo_dataset(this, QStringLiteral("cldasegen2"), QStringLiteral("daseprdin4"));
    CLDASEGEN_AGE = novo_dataset(this, QStringLiteral("CLDASEGEN_AGE"), QStringLiteral("dasepr_age02"));

    PageControl1 = new zav::PageControl(this);
    PageControl1->setObjectName(QStringLiteral("PageControl1"));
    // Page order follows call order: cxTabSheet1 is added inside this builder, then the two empty
    // sheets, then cxTabSheet4 inside montar_pagina_animais, giving tabs 1 to 4.
    montar_pagina_lancamentos();
    cxTabSheet2 = PageControl1->addPage(QStringLiteral("cxTabSheet2"));
    cxTabSheet3 = PageControl1->addPage(QStringLiteral("cxTabSheet3"));
    montar_pagina_animais();
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(PageControl1);

    // Connections come after both builders ran, since they set the widget pointers used here.
    connect(cldasepasstemp, &ClientDataSet::stateChanged, this, &Tfrm_passagem::dasopasstempStateChange);
    connect(combo_haras, &zav::FarmChooser::farmClicked, this, &Tfrm_passagem::combo_harasClick);
    connect(cxButton11, &QPushButton::clicked, this, &Tfrm_passagem::cxButton11Click);
    // Double-click and keyboard activation both pick the current animal.
    connect(cxGrid1, &QAbstractItemView::doubleClicked, this, &Tfrm_passagem::cxGrid1DBTableView1DblClick);
    connect(cxGrid1, &QAbstractItemView::activated, this, &Tfrm_passagem::cxGrid1DBTableView1DblClick);
    connect(btn_inc, &QPushButton::clicked, this, &Tfrm_passagem::btn_incClick);
    connect(btn_edi, &QPushButton::clicked, this, &Tfrm_passagem::btn_ediClick);
    connect(btn_del, &QPushButton::clicked, this, &Tfrm_passagem::btn_delClick);
    connect(btn_gra, &QPushButton::clicked, this, &Tfrm_passagem::btn_graClick);
    connect(btn_can, &QPushButton::clicked, this, &Tfrm_passagem::btn_canClick);
    resize(900, 600);
    // Runs last so the first page shows and the buttons match the dataset's state from the start.
    FormCreate();
}

void Tfrm_passagem::montar_pagina_lancamentos()
{
    cxTabSheet1 = PageControl1->addPage(QStringLiteral("cxTabSheet1"));
    QWidget *page = cxTabSheet1;
    combo_haras = new zav::FarmChooser(page);
    auto *grupo = new QGroupBox(QStringLiteral("As Passagens para Reprodução Abaixo Foram Lançadas mas ainda não foram "
                                               "cobradas, após terminar os lançamentos entre no menu pagamento"),
                                page);
    grupo->setObjectName(QStringLiteral("cxGroupBox1"));
    // The value column has no title and is shown with a grouping mask and two decimals.
    grid_pendentes = new zav::DataGrid(cldasepasstemp,
                                       {{QStringLiteral("Nome Animal"), QStringLiteral("nom_ani")},
                                        {QStringLiteral("Na Reprodução a Partir de"), QStringLiteral("dt_reprod")},
                                        {QString(), QStringLiteral("valor"), QStringLiteral("###,###,###,###,##0.00")}},
                                       grupo);
    grid_pendentes->setObjectName(QStringLiteral("cxGrid2"));
    (new QVBoxLayout(grupo))->addWidget(grid_pendentes);

    ed_nom_ani = new zav::DbEdit(cldasepasstemp, QStringLiteral("nom_ani"), page, true);
    ed_nom_ani->setObjectName(QStringLiteral("cxDBTextEdit1"));
    cxButton11 = new QPushButton(QStringLiteral("..."), page);
    cxButton11->setObjectName(QStringLiteral("cxButton11"));
    cxButton11->setAccessibleName(QStringLiteral("Escolher o animal"));
    de_dt_reprod = new zav::DbDateEdit(cldasepasstemp, QStringLiteral("dt_reprod"), page);
    de_dt_reprod->setObjectName(QStringLiteral("cxDBDateEdit1"));
    auto *editores = new QGridLayout;
    editores->addWidget(rotulo(QStringLiteral("&Animal"), ed_nom_ani, page), 0, 0);
    editores->addWidget(ed_nom_ani, 0, 1);
    editores->addWidget(cxButton11, 0, 2);
    editores->addWidget(rotulo(QStringLiteral("Na &Reprodução a Partir de"), de_dt_reprod, page), 1, 0);
    editores->addWidget(de_dt_reprod, 1, 1, Qt::AlignLeft);
    editores->setColumnStretch(1, 1);

    // Makes a named button parented to the entry page.
    auto botao = [page](const QString &texto, const QString &nome) {
        auto *b = new QPushButton(texto, page);
        b->setObjectName(nome);
        return b;
    };
    btn_inc = botao(QStringLiteral("&Novo Passagem"), QStringLiteral("btn_inc"));
    btn_edi = botao(QStringLiteral("A&lterar Passagem"), QStringLiteral("btn_edi"));
    btn_del = botao(QStringLiteral("&Excluir Passagem"), QStringLiteral("btn_del"));
    btn_gra = botao(QStringLiteral("&Gravar Passagem"), QStringLiteral("btn_gra"));
    btn_can = botao(QStringLiteral("&Cancelar Passagem"), QStringLiteral("btn_can"));
    auto *botoes = new QHBoxLayout;
    for (QPushButton *b : {btn_inc, btn_edi, btn_del, btn_gra, btn_can})
        botoes->addWidget(b);
    botoes->addStretch();

    auto *layout = new QVBoxLayout(page);
    layout->addWidget(rotulo(QStringLiteral("Escolha o &Haras ou Stud Desejado"), combo_haras, page));
    layout->addWidget(combo_haras, 0, Qt::AlignLeft);
    layout->addWidget(grupo, 1);
    layout->addLayout(editores);
    layout->addLayout(botoes);
}

void Tfrm_passagem::montar_pagina_animais()
{
    cxTabSheet4 = PageControl1->addPage(QStringLiteral("cxTabSheet4"));
    cxGrid1 = new zav::DataGrid(cldaseani,
                                {{QStringLiteral("Nome"), QStringLiteral("NOME")},
                                 {QStringLiteral("Inscrição"), QStringLiteral("INSCR_ANI")},
                                 {QStringLiteral("Sexo"), QStringLiteral("SEXO")},
                                 {QStringLiteral("Dt.Nasc."), QStringLiteral("DT_NASC")}},
                                cxTabSheet4);
    cxGrid1->setObjectName(QStringLiteral("cxGrid1"));
    auto *layout = new QVBoxLayout(cxTabSheet4);
    // The label doubles as the instruction for picking an animal.
    layout->addWidget(rotulo(QStringLiteral("Duplo Click no Animal que deseja solicitar a passagem para reprodução"),
                             cxGrid1, cxTabSheet4));
    layout->addWidget(cxGrid1);
}

void Tfrm_passagem::FormCreate()
{
    PageControl1->showPage(cxTabSheet1);
    // Called directly because no stateChanged signal has fired yet; it sets the record buttons for
    // the dataset's current state.
    dasopasstempStateChange();
}

void Tfrm_passagem::dasopasstempStateChange()
{
    atualiza_botoes_registro(cldasepasstemp->state(), btn_inc, btn_edi, btn_del, btn_gra, btn_can);
}

void Tfrm_passagem::combo_harasClick()
{
    // The farm is read once and used for the member check and both queries.
    const QString haras = combo_haras->value();
    // Kept for btn_graClick, which passes it to the fee lookup; it stays "N" until a farm is
    // clicked.
    socio_adimplente =
        verifica_socio_adimplente(cldasegen, cldasegen2, QStringLiteral("select * from socios_haras where cod_haras="),
                                  QStringLiteral("select * from sociostrevux where cod_soc="), haras);
    // Each dataset is closed before its SQL is replaced and reopened to run it. Only this farm's
    // animals with dt_morte, dt_afast and dt_reprod all null are offered, sorted by name.
    cldaseani->close();
    cldaseani->setCommandText(
        QStringLiteral("select nome,inscr_ani,sexo,dt_nasc from zqanimal where inscr_pro=") + quoted(haras) +
        QStringLiteral(" and (dt_morte is null) and (dt_afast is null) and (dt_reprod is null) order by nome"));
    cldaseani->open();
    cldasepasstemp->close();
    // Shows only this farm's requests whose data_fechamento is still null.
    cldasepasstemp->setCommandText(QStringLiteral("select * from zqpassagemtemp where haras_lanc=") + quoted(haras) +
                                   QStringLiteral(" and data_fechamento is null"));
    cldasepasstemp->open();
}

void Tfrm_passagem::cxButton11Click()
{
    // Picking an animal is only allowed when em_edicao accepts the pending row; otherwise the
    // click does nothing.
    if (!em_edicao(cldasepasstemp))
        return;
    PageControl1->showPage(cxTabSheet4);
    cxGrid1->setFocus();
}

void Tfrm_passagem::cxGrid1DBTableView1DblClick()
{
    // When the animal list is closed or empty, the three fields are set to null instead of reading
    // a missing row.
    auto copia = [this](const char *destino, const char *origem) {
        const bool temAnimal = cldaseani->isActive() && !cldaseani->isEmpty();
        cldasepasstemp->fieldByName(QLatin1String(destino))
            .setValue(temAnimal ? cldaseani->fieldByName(QLatin1String(origem)).value() : QVariant());
    };
    // Lower-case destination fields take the upper-case columns of the animal query.
    copia("inscr_ani", "INSCR_ANI");
    copia("nom_ani", "NOME");
    copia("sexo", "SEXO");
    // Returns to the entry page so the chosen name shows in ed_nom_ani.
    PageControl1->showPage(cxTabSheet1);
}

void Tfrm_passagem::btn_incClick()
{
    inclui_lancamento(cldasepasstemp);
}

void Tfrm_passagem::btn_ediClick()
{
    altera_lancamento(cldasepasstemp);
}

void Tfrm_passagem::btn_canClick()
{
    // Discards the pending row's unposted changes.
    cldasepasstemp->cancel();
}

void Tfrm_passagem::btn_delClick()
{
    exclui_lancamento(cldasepasstemp);
}

void Tfrm_passagem::btn_graClick()
{
    ClientDataSet *linha = cldasepasstemp;
    // Saving needs em_edicao to accept the row; otherwise nothing is written.
    if (!em_edicao(linha))
        return;
    // Read once so cod_haras, haras_lanc and the numbering query all get the same farm.
    const QString haras = combo_haras->value();

    // 1 and 2. The fee by sex, at the member or non-member price.
    cod_emolumento = upper_az(linha->fieldByName(QStringLiteral("sexo")).asString()) == QLatin1String("MACHO")
                         ? QStringLiteral("00026")
                         : QStringLiteral("00025");
    // The sex test above works like this: a sex that upper_az turns into MACHO gives code 00026,
    // and any other value, blank included, gives 00025. The price for that code is then read using
    // socio_adimplente.
    valor_emolumento = le_emolumento(cldasegen, QStringLiteral("select * from zqtabemol2 where codemo="),
                                     cod_emolumento, socio_adimplente);

    // 3. The server's clock dates the entry.
    dt_lanc_servidor = dm->SocketConnection1->appServerCall(QStringLiteral("pega_data")).toDateTime();
    // The same server time is kept in dt_lanc_servidor and written to dt_lanc. A reply that cannot
    // convert gives an invalid QDateTime.
    linha->fieldByName(QStringLiteral("dt_lanc")).setValue(dt_lanc_servidor);

    // 4. Who files it, for which farm, at what price.
    linha->fieldByName(QStringLiteral("cod_usu")).setValue(dm->usuario_cod);
    linha->fieldByName(QStringLiteral("nom_usu")).setValue(dm->usuario_nome);
    // cod_haras and haras_lanc both receive the chosen farm.
    linha->fieldByName(QStringLiteral("cod_haras")).setValue(haras);
    linha->fieldByName(QStringLiteral("haras_lanc")).setValue(haras);
    linha->fieldByName(QStringLiteral("emolumento")).setValue(cod_emolumento);
    linha->fieldByName(QStringLiteral("valor")).setValue(valor_emolumento);
    // The three flags are reset to "N" on every save, edits included.
    for (const char *campo : {"novo", "antigo", "push"})
        linha->fieldByName(QLatin1String(campo)).setValue(QStringLiteral("N"));
    // A new gera_senha(5) value is written on each save, so editing a row replaces its earlier
    // one.
    linha->fieldByName(QStringLiteral("senha")).setValue(gera_senha(5));

    // 5 and 6. The farm's next number, then post and apply.
    grava_com_incremento(linha, CLDASEGEN_AGE,
                         QStringLiteral("SELECT MAX(INCREMENTO) AS CODIGO FROM zqpassagemtemp WHERE HARAS_LANC="),
                         haras);
}
