/*
 * Dialog for filing a farm's mare coverings into lan_cob_temp, where they wait unpaid. The first
 * page lists the farm's open pending coverings and edits one; the second searches mares or
 * stallions by name and copies the chosen animal into the row. Choosing a farm stores its member
 * standing and reopens the pending list. Saving checks lan_cob2 for the same covering, applies the
 * season rules of temporada_cobertura, fills the fee, dates and filer fields, and hands the row to
 * grava_com_incremento. The record buttons follow the pending list's state.
 */
#include "unfrm_lanca_cober.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/unbiblioteca.h"
#include "app/undatamodule.h"
#include "platform/dataset/clientdataset.h"
#include "platform/dataset/datagrid.h"
#include "platform/dataset/fieldeditors.h"
#include "platform/ui/farmchooser.h"
#include "platform/ui/pagecontrol.h"
#include "temporada_cobertura.h"
#include "unlancamento_comum.h"

// QPointer turns null when the dialog it points to is destroyed.
QPointer<Tfrm_lanca_cober> frm_lanca_cober;

using zav::ClientDataSet;

namespace {

// Offered in the result list and compared in btn_graClick; both read this one constant, so the
// free not-covered path depends on the text stored in the row.
const QString kResultadoNaoPadreada = QStringLiteral("NÃO PADREADA");
// The four columns that both animal grids show or copy from; kCondicaoReproducao is appended after
// a where clause.
const QString kSqlAnimais = QStringLiteral("select nome,inscr_ani,sexo,dt_nasc from zqanimal");
// Starts with " and" so it can follow any where condition: living animals with dt_reprod set and
// dt_afast empty, ordered by name.
const QString kCondicaoReproducao =
    QStringLiteral(" and (dt_morte is null) and (dt_reprod is not null) and (dt_afast is null) order by nome");

QPushButton *botao(const QString &texto, const QString &nome, QWidget *parent)
{
    auto *b = new QPushButton(texto, parent);
    b->setObjectName(nome);
    return b;
}

// Shared by the mare and stallion grids, which show the same three columns.
QList<zav::GridColumn> colunasAnimais()
{
    return {{QStringLiteral("Nome"), QStringLiteral("nome")},
            {QStringLiteral("Sexo"), QStringLiteral("sexo")},
            {QStringLiteral("Data Nascimento"), QStringLiteral("dt_nasc")}};
}

} // namespace

Tfrm_lanca_cober::Tfrm_lanca_cober(QWidget *owner) : QDialog(owner)
{
    setObjectName(QStringLiteral("frm_lanca_cober"));
    setWindowTitle(QStringLiteral("Lançamento de Coberturas"));

    // The pending list starts with a condition no row meets, so it holds nothing until
    // combo_harasClick sets the farm's query.
    cldaselancobtemp = novo_dataset(this, QStringLiteral("cldaselancobtemp"), QStringLiteral("dasepr_age03"),
                                    QStringLiteral("select * from lan_cob_temp where 0=1"));
    cldasegen = novo_dataset(this, QStringLiteral("cldasegen"), QStringLiteral("daseprdin2"));
    cldasegen2 = novo_dataset(this, QStringLiteral("cldasegen2"), QStringLiteral("daseprdin3"));
    // Both search lists start with kSqlAnimais; pesquisar replaces it with a filtered query, and
    // cxButton11Click does the same for the mare list.
    cldaseoutrareprodutora =
        novo_dataset(this, QStringLiteral("cldaseoutrareprodutora"), QStringLiteral("daseprdin4"), kSqlAnimais);
    cldasegaranhao = novo_dataset(this, QStringLiteral("cldasegaranhao"), QStringLiteral("daseprdin5"), kSqlAnimais);
    cldaselancob = novo_dataset(this, QStringLiteral("cldaselancob"), QStringLiteral("dasepr_age01"),
                                QStringLiteral("select * from lan_cob2"));
    CLDASEGEN_AGE = novo_dataset(this, QStringLiteral("CLDASEGEN_AGE"), QStringLiteral("dasepr_age02"));

    // The data sets already exist here because the grids and field editors bind to them; pages are
    // added in call order, entries first.
    PageControl1 = new zav::PageControl(this);
    PageControl1->setObjectName(QStringLiteral("PageControl1"));
    cxTabSheet1 = montar_pagina_lancamentos();
    cxTabSheet2 = montar_pagina_animais();
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(PageControl1);

    // Connections come after the pages are built, since they use widgets created there; Enter in
    // each search edit runs the same search as its Pesquisar button.
    connect(cldaselancobtemp, &ClientDataSet::stateChanged, this, &Tfrm_lanca_cober::dasolancobtempStateChange);
    connect(combo_haras, &zav::FarmChooser::farmClicked, this, &Tfrm_lanca_cober::combo_harasClick);
    connect(cxButton11, &QPushButton::clicked, this, &Tfrm_lanca_cober::cxButton11Click);
    connect(cxButton12, &QPushButton::clicked, this, &Tfrm_lanca_cober::cxButton12Click);
    connect(cxButton2, &QPushButton::clicked, this, &Tfrm_lanca_cober::cxButton2Click);
    connect(cxButton3, &QPushButton::clicked, this, &Tfrm_lanca_cober::cxButton3Click);
    connect(cxButton4, &QPushButton::clicked, this, &Tfrm_lanca_cober::cxButton4Click);
    connect(cxButton5, &QPushButton::clicked, this, &Tfrm_lanca_cober::cxButton5Click);
    connect(edt_nome, &QLineEdit::returnPressed, this, &Tfrm_lanca_cober::cxButton2Click);
    connect(edt_nomgar, &QLineEdit::returnPressed, this, &Tfrm_lanca_cober::cxButton3Click);
    connect(btn_inc, &QPushButton::clicked, this, &Tfrm_lanca_cober::btn_incClick);
    connect(btn_edi, &QPushButton::clicked, this, &Tfrm_lanca_cober::btn_ediClick);
    connect(btn_del, &QPushButton::clicked, this, &Tfrm_lanca_cober::btn_delClick);
    connect(btn_gra, &QPushButton::clicked, this, &Tfrm_lanca_cober::btn_graClick);
    connect(btn_can, &QPushButton::clicked, this, &Tfrm_lanca_cober::btn_canClick);
    resize(1000, 640);
    // Runs last, after stateChanged is connected, so the entries page shows first and the record
    // buttons start from the list's current state.
    FormCreate();
}

QWidget *Tfrm_lanca_cober::montar_pagina_lancamentos()
{
    QWidget *page = PageControl1->addPage(QStringLiteral("cxTabSheet1"));
    combo_haras = new zav::FarmChooser(page);

    auto *grupo = new QGroupBox(QStringLiteral("As Coberturas Abaixo Foram Lançadas mas ainda não foram cobradas, após "
                                               "terminar os lançamentos entre no menu pagamento"),
                                page);
    grupo->setObjectName(QStringLiteral("cxGroupBox1"));
    // Bound to cldaselancobtemp, so the grid shows whatever query that list last opened; Valor
    // uses a grouped two-decimal format.
    grid_pendentes =
        new zav::DataGrid(cldaselancobtemp,
                          {{QStringLiteral("Reprodutora"), QStringLiteral("nom_mae")},
                           {QStringLiteral("Garanhão"), QStringLiteral("nom_pai")},
                           {QStringLiteral("Dt. Cober./Noticia"), QStringLiteral("data_cober")},
                           {QStringLiteral("Loc. Cobertura"), QStringLiteral("loc_cob")},
                           {QStringLiteral("UF"), QStringLiteral("est_cob")},
                           {QStringLiteral("Resultado"), QStringLiteral("resultado")},
                           {QStringLiteral("Valor"), QStringLiteral("valor"), QStringLiteral("###,###,###,##0.00")}},
                          grupo);
    grid_pendentes->setObjectName(QStringLiteral("cxGrid1"));
    (new QVBoxLayout(grupo))->addWidget(grid_pendentes);

    ed_nom_mae = new zav::DbEdit(cldaselancobtemp, QStringLiteral("nom_mae"), page, true);
    ed_nom_mae->setObjectName(QStringLiteral("cxDBTextEdit1"));
    cxButton11 = botao(QStringLiteral("..."), QStringLiteral("cxButton11"), page);
    cxButton11->setAccessibleName(QStringLiteral("Escolher a reprodutora"));
    ed_nom_pai = new zav::DbEdit(cldaselancobtemp, QStringLiteral("nom_pai"), page, true);
    ed_nom_pai->setObjectName(QStringLiteral("cxDBTextEdit2"));
    cxButton12 = botao(QStringLiteral("..."), QStringLiteral("cxButton12"), page);
    cxButton12->setAccessibleName(QStringLiteral("Escolher o reprodutor"));
    // The five results a row may take; btn_graClick gives NÃO PADREADA its own free path and
    // prices the others by result.
    combo_resultado = new zav::DbComboList(cldaselancobtemp, QStringLiteral("resultado"),
                                           {QStringLiteral("CHEIA"), QStringLiteral("VAZIA"), QStringLiteral("ABORTO"),
                                            kResultadoNaoPadreada, QStringLiteral("SEM NOTICIA")},
                                           page);
    combo_resultado->setObjectName(QStringLiteral("cxDBImageComboBox1"));
    de_data_cober = new zav::DbDateEdit(cldaselancobtemp, QStringLiteral("data_cober"), page);
    de_data_cober->setObjectName(QStringLiteral("cxDBDateEdit1"));
    ed_loc_cob = new zav::DbEdit(cldaselancobtemp, QStringLiteral("loc_cob"), page);
    ed_loc_cob->setObjectName(QStringLiteral("cxDBTextEdit3"));
    ed_est_cob = new zav::DbEdit(cldaselancobtemp, QStringLiteral("est_cob"), page);
    ed_est_cob->setObjectName(QStringLiteral("cxDBTextEdit4"));
    ed_est_cob->setMaximumWidth(60);

    auto *editores = new QGridLayout;
    editores->addWidget(rotulo(QStringLiteral("&Reprodutora"), ed_nom_mae, page), 0, 0);
    editores->addWidget(ed_nom_mae, 0, 1);
    editores->addWidget(cxButton11, 0, 2);
    editores->addWidget(rotulo(QStringLiteral("Re&produtor"), ed_nom_pai, page), 1, 0);
    editores->addWidget(ed_nom_pai, 1, 1);
    editores->addWidget(cxButton12, 1, 2);
    editores->addWidget(rotulo(QStringLiteral("&Situação"), combo_resultado, page), 0, 3);
    editores->addWidget(combo_resultado, 0, 4);
    editores->addWidget(rotulo(QStringLiteral("&Data Cobertura"), de_data_cober, page), 1, 3);
    editores->addWidget(de_data_cober, 1, 4);
    editores->addWidget(rotulo(QStringLiteral("&Local Cobertura"), ed_loc_cob, page), 2, 0);
    editores->addWidget(ed_loc_cob, 2, 1);
    editores->addWidget(rotulo(QStringLiteral("&UF"), ed_est_cob, page), 2, 3);
    editores->addWidget(ed_est_cob, 2, 4, Qt::AlignLeft);
    // Only the editor column stretches, so the labels and the UF field keep their width.
    editores->setColumnStretch(1, 1);

    btn_inc = botao(QStringLiteral("&Nova Cobertura"), QStringLiteral("btn_inc"), page);
    btn_edi = botao(QStringLiteral("&Alterar Cobertura"), QStringLiteral("btn_edi"), page);
    btn_del = botao(QStringLiteral("&Excluir Cobertura"), QStringLiteral("btn_del"), page);
    btn_gra = botao(QStringLiteral("&Gravar Cobertura"), QStringLiteral("btn_gra"), page);
    btn_can = botao(QStringLiteral("&Cancelar Cobertura"), QStringLiteral("btn_can"), page);
    auto *botoes = new QHBoxLayout;
    // Laid out in the order add, change, delete, save, cancel, pushed left by the stretch.
    for (QPushButton *b : {btn_inc, btn_edi, btn_del, btn_gra, btn_can})
        botoes->addWidget(b);
    botoes->addStretch();

    auto *layout = new QVBoxLayout(page);
    layout->addWidget(rotulo(QStringLiteral("&Escolha o Haras ou Stud Desejado"), combo_haras, page));
    layout->addWidget(combo_haras, 0, Qt::AlignLeft);
    layout->addWidget(grupo, 1);
    layout->addLayout(editores);
    layout->addLayout(botoes);
    return page;
}

QWidget *Tfrm_lanca_cober::montar_pagina_animais()
{
    QWidget *page = PageControl1->addPage(QStringLiteral("cxTabSheet2"));

    // Both search boxes share this page; cxButton11Click and cxButton12Click show one and hide the
    // other, and cxButton4Click reads which is visible to know what to copy.
    gb_reprodutora = new QGroupBox(QStringLiteral("Reprodutora"), page);
    gb_reprodutora->setObjectName(QStringLiteral("gb_reprodutora"));
    edt_nome = new QLineEdit(gb_reprodutora);
    edt_nome->setObjectName(QStringLiteral("edt_nome"));
    cxButton2 = botao(QStringLiteral("&Pesquisar"), QStringLiteral("cxButton2"), gb_reprodutora);
    grid_reprodutora = new zav::DataGrid(cldaseoutrareprodutora, colunasAnimais(), gb_reprodutora);
    grid_reprodutora->setObjectName(QStringLiteral("cxGrid2"));
    auto *mare = new QGridLayout(gb_reprodutora);
    mare->addWidget(rotulo(QStringLiteral("Digite o &nome ou parte do nome de uma égua e depois click em pesquisar"),
                           edt_nome, gb_reprodutora),
                    0, 0, 1, 2);
    mare->addWidget(edt_nome, 1, 0);
    mare->addWidget(cxButton2, 1, 1);
    mare->addWidget(rotulo(QStringLiteral("Clique na Reprodutora Escolhida (Animais oficializados na reprodução)"),
                           grid_reprodutora, gb_reprodutora),
                    2, 0, 1, 2);
    mare->addWidget(grid_reprodutora, 3, 0, 1, 2);

    gb_reprodutor = new QGroupBox(QStringLiteral("Reprodutor"), page);
    gb_reprodutor->setObjectName(QStringLiteral("gb_reprodutor"));
    edt_nomgar = new QLineEdit(gb_reprodutor);
    edt_nomgar->setObjectName(QStringLiteral("edt_nomgar"));
    cxButton3 = botao(QStringLiteral("&Pesquisar"), QStringLiteral("cxButton3"), gb_reprodutor);
    grid_reprodutor = new zav::DataGrid(cldasegaranhao, colunasAnimais(), gb_reprodutor);
    grid_reprodutor->setObjectName(QStringLiteral("cxGrid3"));
    auto *stallion = new QGridLayout(gb_reprodutor);
    stallion->addWidget(
        rotulo(QStringLiteral("Digite o &nome ou parte do nome de um reprodutor e depois click em pesquisar"),
               edt_nomgar, gb_reprodutor),
        0, 0, 1, 2);
    stallion->addWidget(edt_nomgar, 1, 0);
    stallion->addWidget(cxButton3, 1, 1);
    stallion->addWidget(rotulo(QStringLiteral("Clique no Reprodutor Escolhido (Animais oficializados na reprodução)"),
                               grid_reprodutor, gb_reprodutor),
                        2, 0, 1, 2);
    stallion->addWidget(grid_reprodutor, 3, 0, 1, 2);

    cxButton4 =
        botao(QStringLiteral("&Lançar a Cobertura com o Animal Selecionado"), QStringLiteral("cxButton4"), page);
    cxButton5 = botao(QStringLiteral("&Voltar "), QStringLiteral("cxButton5"), page);
    auto *lado = new QVBoxLayout;
    lado->addWidget(cxButton4);
    lado->addWidget(cxButton5);
    lado->addStretch();
    auto *layout = new QHBoxLayout(page);
    layout->addWidget(gb_reprodutora, 1);
    layout->addWidget(gb_reprodutor, 1);
    layout->addLayout(lado);
    return page;
}

void Tfrm_lanca_cober::FormCreate()
{
    PageControl1->showPage(cxTabSheet1);
    dasolancobtempStateChange();
}

void Tfrm_lanca_cober::dasolancobtempStateChange()
{
    atualiza_botoes_registro(cldaselancobtemp->state(), btn_inc, btn_edi, btn_del, btn_gra, btn_can);
}

void Tfrm_lanca_cober::combo_harasClick()
{
    // The code read here is quoted into both standing queries and into the pending list's query.
    const QString haras = combo_haras->value();
    // Kept in socio_adimplente and passed to le_emolumento at save, so a save prices by the
    // standing of the farm chosen last.
    socio_adimplente =
        verifica_socio_adimplente(cldasegen, cldasegen2, QStringLiteral("select * from SOCIOS_HARAS where cod_haras="),
                                  QStringLiteral("select * from SOCIOSTREVUX where cod_soc="), haras);
    cldaselancobtemp->close();
    // Only this farm's rows whose data_fechamento is still empty; closed rows drop out of the list
    // but still count in the next-number query at save.
    cldaselancobtemp->setCommandText(QStringLiteral("select * from lan_cob_temp where haras_lanc=") + quoted(haras) +
                                     QStringLiteral(" and data_fechamento is null"));
    cldaselancobtemp->open();
    PageControl1->showPage(cxTabSheet1);
}

void Tfrm_lanca_cober::cxButton11Click()
{
    // Nothing happens unless em_edicao holds for the pending row.
    if (!em_edicao(cldaselancobtemp))
        return;
    cldaseoutrareprodutora->close();
    // Lists the farm's own mares up front: inscr_pro equals the farm code and sex starts with F,
    // followed by the reproduction conditions.
    cldaseoutrareprodutora->setCommandText(
        QStringLiteral("select nome,inscr_ani,sexo,dt_nasc from ZQANIMAL where inscr_pro=") +
        quoted(combo_haras->value()) + QStringLiteral(" and substring(sexo,1,1)=") + quoted(QStringLiteral("F")) +
        kCondicaoReproducao);
    cldaseoutrareprodutora->open();
    // Only the mare box stays visible; cxButton4Click relies on this to copy into the mare's
    // fields.
    gb_reprodutor->setVisible(false);
    gb_reprodutora->setVisible(true);
    PageControl1->showPage(cxTabSheet2);
    edt_nome->setFocus();
}

void Tfrm_lanca_cober::cxButton12Click()
{
    if (!em_edicao(cldaselancobtemp))
        return;
    // Unlike the mare button, this one does not reload its list: it keeps its last search, and
    // pesquisar does not limit stallions to the farm.
    gb_reprodutora->setVisible(false);
    gb_reprodutor->setVisible(true);
    PageControl1->showPage(cxTabSheet2);
    edt_nomgar->setFocus();
}

void Tfrm_lanca_cober::pesquisar(ClientDataSet *lista, const QString &nome, const QString &sexo,
                                 const QString &nao_achou)
{
    // A prefix search, since the typed text gets a trailing %; `sexo` carries the comparison
    // placed before the quoted F, = for mares and <> for stallions, so stallions are any animal
    // whose sex does not start with F.
    lista->close();
    lista->setCommandText(QStringLiteral("select nome,inscr_ani,sexo,dt_nasc from ZQANIMAL where nome like ") +
                          quoted(nome + QLatin1Char('%')) + sexo + quoted(QStringLiteral("F")) + kCondicaoReproducao);
    lista->open();
    // An empty result only tells the member; the list stays open and empty.
    if (lista->isEmpty())
        dm->dialogs()->message(nao_achou);
}

void Tfrm_lanca_cober::cxButton2Click()
{
    pesquisar(cldaseoutrareprodutora, edt_nome->text(), QStringLiteral(" and substring(sexo,1,1)="),
              QStringLiteral("Reprodutora não localizada ou não oficializada na reprodução"));
}

void Tfrm_lanca_cober::cxButton3Click()
{
    pesquisar(cldasegaranhao, edt_nomgar->text(), QStringLiteral(" and substring(sexo,1,1)<>"),
              QStringLiteral("Garanhão não localizado ou não oficializado na reprodução"));
}

void Tfrm_lanca_cober::cxButton4Click()
{
    // Copies one field from the list's current row, or null when the list is not active, so the
    // row's field is cleared rather than left as it was.
    auto copia = [this](const char *destino, ClientDataSet *lista, const char *origem) {
        cldaselancobtemp->fieldByName(QLatin1String(destino))
            .setValue(lista->isActive() ? lista->fieldByName(QLatin1String(origem)).value() : QVariant());
    };
    // isHidden is true only after setVisible(false), which cxButton11Click applies to the stallion
    // box; so a mare choice fills the mother's fields and anything else fills the sire's.
    if (!gb_reprodutor->isHidden()) {
        copia("inscr_pai", cldasegaranhao, "inscr_ani");
        copia("nom_pai", cldasegaranhao, "nome");
    } else {
        copia("inscr_mae", cldaseoutrareprodutora, "inscr_ani");
        copia("nom_mae", cldaseoutrareprodutora, "nome");
    }
    PageControl1->showPage(cxTabSheet1);
}

void Tfrm_lanca_cober::cxButton5Click()
{
    PageControl1->showPage(cxTabSheet1);
}

void Tfrm_lanca_cober::btn_incClick()
{
    inclui_lancamento(cldaselancobtemp);
    // Focus moves to the result only if the add left the row being edited.
    if (em_edicao(cldaselancobtemp))
        combo_resultado->setFocus();
}

void Tfrm_lanca_cober::btn_ediClick()
{
    altera_lancamento(cldaselancobtemp);
}

void Tfrm_lanca_cober::btn_canClick()
{
    cldaselancobtemp->cancel();
}

void Tfrm_lanca_cober::btn_delClick()
{
    exclui_lancamento(cldaselancobtemp);
}

void Tfrm_lanca_cober::btn_graClick()
{
    ClientDataSet *linha = cldaselancobtemp;
    // Saving applies only while em_edicao holds for the row.
    if (!em_edicao(linha))
        return;
    // Read once and written into three of the row's fields and the number query below.
    const QString haras = combo_haras->value();

    // 1. Whatever is still being typed belongs to the row.
    cxButton11->setFocus();

    // 2. A covering the registry already holds is not filed twice.
    cldaselancob->close();
    // The same covering means the same mare registration and covering date; the date goes through
    // data_sql_ou_zero before it is quoted.
    cldaselancob->setCommandText(
        QStringLiteral("select * from LAN_COB2 where INSCR_MAE=") +
        quoted(linha->fieldByName(QStringLiteral("inscr_mae")).asString()) + QStringLiteral(" AND DATA_COBER=") +
        quoted(data_sql_ou_zero(linha->fieldByName(QStringLiteral("data_cober")).asDateTime())));
    cldaselancob->open();
    // A duplicate ends the save with the row still being edited.
    if (!cldaselancob->isEmpty()) {
        dm->dialogs()->message(QStringLiteral("Cobertura Já Lançada"));
        return;
    }

    // An exact comparison, with no trimming or case change, against the constant the result list
    // offers.
    if (linha->fieldByName(QStringLiteral("resultado")).asString() == kResultadoNaoPadreada) {
        // 3. Not covered: free, no stallion, dated 1 July of the server's year.
        dm->ler_data_servidor();
        linha->fieldByName(QStringLiteral("inscr_pai")).setValue(QStringLiteral("0.000000"));
        linha->fieldByName(QStringLiteral("nom_pai")).clear();
        linha->fieldByName(QStringLiteral("valor")).setValue(0.0);
        linha->fieldByName(QStringLiteral("emolumento"))
            .setValue(QLatin1String(temporada_cobertura::codigo_nao_padreada));
        // data_cober is overwritten here, so the first and last service dates set later become 1
        // July as well.
        linha->fieldByName(QStringLiteral("data_cober"))
            .setValue(zav::wire::naiveDateTime(QDate(dm->data_servidor.date().year(), 7, 1)));
    } else {
        // 4. The season's date rules and the fee.
        dm->ler_data_servidor();
        const QDate hoje = dm->data_servidor.date();
        // Only coverings dated in ano_cobertura pass; with the season set to 2012, a covering
        // dated in any other year is refused, and the row stays in edit.
        if (linha->fieldByName(QStringLiteral("data_cober")).asDateTime().date().year() !=
            temporada_cobertura::ano_cobertura) {
            dm->dialogs()->message(QStringLiteral("Data de cobertura invalida"));
            return;
        }
        // The window is chosen by the server's date: a day past the first window's bound but
        // within the second's gets the second window's code, and a day past the last bound gets an
        // empty code.
        cod_emolumento = temporada_cobertura::codigo_emolumento(hoje);
        if (cod_emolumento.isEmpty()) {
            dm->dialogs()->message(QStringLiteral("Cobertura Fora de Prazo de Lançamento"));
            return;
        }
        // Priced with the window's code and the farm standing stored by combo_harasClick.
        valor_emolumento = le_emolumento(cldasegen, QStringLiteral("select * from ZQTABEMOL2 where codemo="),
                                         cod_emolumento, socio_adimplente);
        const QString resultado = linha->fieldByName(QStringLiteral("resultado")).asString();
        // "CHEIA" is compared as stored, while the result goes through upper_az before it is
        // compared with "SEM NOTICIA".
        if (resultado != QLatin1String("CHEIA") && upper_az(resultado) != QLatin1String("SEM NOTICIA"))
            valor_emolumento = 0; // "VAZIA" and "ABORTO" are free; the fee code is still recorded
        linha->fieldByName(QStringLiteral("valor")).setValue(valor_emolumento);
        linha->fieldByName(QStringLiteral("emolumento")).setValue(cod_emolumento);
    }

    // 5. The server's clock dates the entry.
    dt_lanc_servidor = dm->SocketConnection1->appServerCall(QStringLiteral("pega_data")).toDateTime();
    linha->fieldByName(QStringLiteral("dt_lanc")).setValue(dt_lanc_servidor);

    // 6. Who files it, for which farm.
    linha->fieldByName(QStringLiteral("cod_usu")).setValue(dm->usuario_cod);
    linha->fieldByName(QStringLiteral("nom_usu")).setValue(dm->usuario_nome);
    linha->fieldByName(QStringLiteral("cod_haras")).setValue(haras);
    linha->fieldByName(QStringLiteral("haras_lanc")).setValue(haras);
    linha->fieldByName(QStringLiteral("insc_comu")).setValue(haras);
    // novo, push and antigo all start as N.
    for (const char *campo : {"novo", "push", "antigo"})
        linha->fieldByName(QLatin1String(campo)).setValue(QStringLiteral("N"));

    // 7. First and last service on the covering date.
    linha->fieldByName(QStringLiteral("data_1_sal")).setValue(linha->fieldByName(QStringLiteral("data_cober")).value());
    linha->fieldByName(QStringLiteral("data_u_sal")).setValue(linha->fieldByName(QStringLiteral("data_cober")).value());

    // 8. The code that ends the protocol number.
    linha->fieldByName(QStringLiteral("senha")).setValue(gera_senha(5));

    // 10. Place and state in capitals.
    linha->fieldByName(QStringLiteral("loc_cob"))
        .setValue(upper_az(linha->fieldByName(QStringLiteral("loc_cob")).asString()));
    linha->fieldByName(QStringLiteral("est_cob"))
        .setValue(upper_az(linha->fieldByName(QStringLiteral("est_cob")).asString()));

    // 9 and 11. The farm's next number, then post and apply.
    grava_com_incremento(linha, CLDASEGEN_AGE,
                         QStringLiteral("SELECT MAX(INCREMENTO) AS CODIGO FROM LAN_COB_TEMP WHERE HARAS_LANC="), haras);
}
