/*
 * Lets the member pay his pending entries in one embedded checkout and then turns the marked ones
 * into registry records. prepara_pagamento loads the open pending births, passages and coverings
 * of the current user into three lists, and every row starts unmarked. cxButton2Click sums the
 * marked amounts and opens the checkout with that total and a reference that FormCreate fixes when
 * the form is created. On confirmation, cxButton3Click commits each marked row in its own server
 * transaction through efetiva_linha, then prints from the lists filtered to the marked rows and
 * reloads them.
 */
#include "unfrm_pagamento_pagseguro.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <stdexcept>

#include "account/relatorios_pagamento.h"
#include "app/unbiblioteca.h"
#include "app/undatamodule.h"
#include "entries/unlancamento_comum.h"
#include "platform/browser/browser.h"
#include "platform/dataset/clientdataset.h"
#include "platform/dataset/datagrid.h"
#include "platform/report/datasetreportsource.h"
#include "platform/report/reportengine.h"
#include "platform/ui/pagecontrol.h"
#include "platform/ui/waitingpage.h"

// Global handle to the dialog; being a QPointer, it reads null once the dialog is destroyed.
QPointer<Tfrm_pagamento_pagseguro> frm_pagamento_pagseguro;

using zav::ClientDataSet;

namespace {

// The check box column is added to each pending list by lista_pendente; the filter on it selects
// the rows that are printed.
const QString kMarcado = QStringLiteral("marcado");

ClientDataSet *lista_pendente(QObject *owner, const QString &name, const QString &provider, const QString &sql)
{
    ClientDataSet *lista = novo_dataset(owner, name, provider, sql);
    lista->addClientField({kMarcado, zav::wire::FieldType::Boolean, 0, false, false});
    // carrega_pendentes turns filtering off before each load and cxButton3Click turns it on before
    // printing. The grids therefore list every pending row while the member marks, and the reports
    // see only the marked ones.
    lista->setFilter(QStringLiteral("marcado=true"));
    return lista;
}

QString texto(ClientDataSet *ds, const char *campo)
{
    return ds->fieldByName(QLatin1String(campo)).asString();
}

QString data_campo(ClientDataSet *ds, const char *campo)
{
    return data_sql_ou_zero(ds->fieldByName(QLatin1String(campo)).asDateTime());
}

// Copies columns of the same names from one row into another.
void copia_campos(ClientDataSet *destino, ClientDataSet *origem, std::initializer_list<const char *> campos)
{
    // The value is taken from the origin's current row into the destination's current row, so both
    // cursors must already stand on the rows to pair.
    for (const char *campo : campos)
        destino->fieldByName(QLatin1String(campo)).setValue(origem->fieldByName(QLatin1String(campo)).value());
}

// The re-read finds the row just inserted; should an older final row share the same mare
// (or animal) and date, the new one is the one the database numbered last.
void posiciona_na_linha_nova(ClientDataSet *final)
{
    // Throwing here leaves efetiva_linha before its commit, so the pending row stays open.
    if (final->isEmpty())
        throw std::runtime_error("O lançamento gravado não foi encontrado no servidor");
    // Example: increments 5, 12 and 9 pick the second row. Ties keep the earlier row because the
    // test is strict, and if no increment is above -1 the first row is kept.
    int linha = 0;
    qint64 maior = -1;
    for (int i = 0; i < final->recordCount(); ++i) {
        const qint64 incremento = final->valueAt(i, final->fieldIndex(QStringLiteral("incremento"))).toLongLong();
        if (incremento > maior) {
            maior = incremento;
            linha = i;
        }
    }
    final->moveTo(linha);
}

QString numero_protocolo(ClientDataSet *final)
{
    // Example: emolumento E, incremento 42 and senha S give ON., the launch date as yyyyMMdd, then
    // .E.000042.001S. The increment is padded with zeros to six digits but never cut when longer.
    return QStringLiteral("ON.") +
           final->fieldByName(QStringLiteral("dt_lanc")).asDateTime().toString(QStringLiteral("yyyyMMdd")) +
           QLatin1Char('.') + texto(final, "emolumento") + QLatin1Char('.') +
           QStringLiteral("%1").arg(final->fieldByName(QStringLiteral("incremento")).asInteger(), 6, 10,
                                    QLatin1Char('0')) +
           QStringLiteral(".001") + texto(final, "senha");
}

} // namespace

Tfrm_pagamento_pagseguro::Tfrm_pagamento_pagseguro(QWidget *owner) : QDialog(owner)
{
    setObjectName(QStringLiteral("frm_pagamento_pagseguro"));
    setWindowTitle(QStringLiteral("Pagamento de Lançamentos - PagSeguro"));
    setWindowFlag(Qt::WindowMaximizeButtonHint, true);

    // The three pending lists start with queries that match no row; prepara_pagamento replaces
    // their text before loading.
    cldasenascimento = lista_pendente(this, QStringLiteral("cldasenascimento"), QStringLiteral("dasepr_age01"),
                                      QStringLiteral("select * from ZQPADREACAOtemp where 0=1"));
    cldasepassagem = lista_pendente(this, QStringLiteral("cldasepassagem"), QStringLiteral("dasepr_age02"),
                                    QStringLiteral("select * from zqpassagemtemp where 0=1"));
    cldasecobertura = lista_pendente(this, QStringLiteral("cldasecobertura"), QStringLiteral("dasepr_age03"),
                                     QStringLiteral("select * from lan_cob_temp where 0=1"));
    cldasepadrea = novo_dataset(this, QStringLiteral("cldasepadrea"), QStringLiteral("dasepr_age05"),
                                QStringLiteral("select * from zqpadreacao4 "));
    cldaselancob = novo_dataset(this, QStringLiteral("cldaselancob"), QStringLiteral("dasepr_age06"),
                                QStringLiteral("select * from lan_cob2"));
    cldasepass = novo_dataset(this, QStringLiteral("cldasepass"), QStringLiteral("dasepr_age07"),
                              QStringLiteral("SELECT * FROM ZQPASSAGEM3 WHERE 0=1"));
    // Has no query of its own; efetiva_linha sets each insert as its text and executes it.
    CLDASEGEN_AGE = novo_dataset(this, QStringLiteral("CLDASEGEN_AGE"), QStringLiteral("dasepr_age04"));

    PageControl1 = new zav::PageControl(this);
    PageControl1->setObjectName(QStringLiteral("PageControl1"));
    montar_pagina_selecao();
    montar_pagina_pagamento();
    // Shown while the marked rows are committed, which runs without returning to the event loop.
    cxTabSheet3 = new zav::WaitingPage({QStringLiteral("Aguarde..."), QStringLiteral("Lançamentos sendo Transmitidos"),
                                        QStringLiteral("Para o Kelmar")},
                                       PageControl1);
    cxTabSheet3->setObjectName(QStringLiteral("cxTabSheet3"));
    PageControl1->addWidget(cxTabSheet3);
    cxTabSheet4 = PageControl1->addPage(QStringLiteral("cxTabSheet4"));
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(PageControl1);

    // By default a report goes to the engine's preview over this dialog; setPreview replaces this
    // so printing can be observed without a window.
    m_preview = [this](const zav::ReportEngine &relatorio) {
        relatorio.preview(this);
    };
    connect(cxButton1, &QPushButton::clicked, this, &Tfrm_pagamento_pagseguro::cxButton1Click);
    connect(cxButton2, &QPushButton::clicked, this, &Tfrm_pagamento_pagseguro::cxButton2Click);
    connect(cxButton3, &QPushButton::clicked, this, &Tfrm_pagamento_pagseguro::cxButton3Click);
    resize(1100, 700);
    // Runs at construction, so the payment reference exists before any checkout can be opened.
    FormCreate();
}

void Tfrm_pagamento_pagseguro::montar_pagina_selecao()
{
    cxTabSheet1 = PageControl1->addPage(QStringLiteral("cxTabSheet1"));
    auto *layout = new QVBoxLayout(cxTabSheet1);
    auto *aviso =
        new QLabel(QStringLiteral("Marque os lançamentos de deseja efetuar o pagamento, isto permite que se pague "
                                  "alguns lançamentos em um cartão de crédito e outros num outro cartão. "),
                   cxTabSheet1);
    aviso->setWordWrap(true);
    layout->addWidget(aviso);
    const QString valor = QStringLiteral("###,###,###,##0.00");
    // Each group is added with stretch 1, so the three grids share the page's height equally.
    auto grupo = [&](const QString &titulo, const QString &nome, ClientDataSet *lista,
                     const QList<zav::GridColumn> &colunas) {
        auto *box = new QGroupBox(titulo, cxTabSheet1);
        box->setObjectName(nome);
        auto *grid = new zav::DataGrid(lista, colunas, box);
        (new QVBoxLayout(box))->addWidget(grid);
        layout->addWidget(box, 1);
        return grid;
    };
    grid_nascimentos = grupo(QStringLiteral("Nascimentos"), QStringLiteral("cxGroupBox1"), cldasenascimento,
                             {{QStringLiteral("Marcado"), kMarcado, {}, true},
                              {QStringLiteral("Valor"), QStringLiteral("valor"), valor},
                              {QStringLiteral("Reprodutora"), QStringLiteral("nom_mae")},
                              {QStringLiteral("Reprodutor"), QStringLiteral("nom_pai")},
                              {QStringLiteral("Dt.Cobertura"), QStringLiteral("data_cober")},
                              {QStringLiteral("Dt. Nascimento"), QStringLiteral("data_nasc")},
                              {QStringLiteral("Sexo"), QStringLiteral("sexo")},
                              {QStringLiteral("Pelagem"), QStringLiteral("pelagem")},
                              {QStringLiteral("Loc.Nascimento"), QStringLiteral("loc_nasc")},
                              {QStringLiteral("Mun.Nasc."), QStringLiteral("mun_nasc")},
                              {QStringLiteral("UF.Nasc."), QStringLiteral("est_nasc")},
                              {QStringLiteral("Nome Proposto 1"), QStringLiteral("nome1")},
                              {QStringLiteral("Nome Proposto 2"), QStringLiteral("nome2")},
                              {QStringLiteral("Nome Proposto 3"), QStringLiteral("nome3")},
                              {QStringLiteral("Nome Proposto 4"), QStringLiteral("nome4")}});
    grid_passagens = grupo(QStringLiteral("Passagem para Reprodução"), QStringLiteral("cxGroupBox2"), cldasepassagem,
                           {{QStringLiteral("Marcado"), kMarcado, {}, true},
                            {QString(), QStringLiteral("valor"), valor},
                            {QStringLiteral("Nome Animal"), QStringLiteral("nom_ani")},
                            {QStringLiteral("Na Reprodução a Partir de"), QStringLiteral("dt_reprod")}});
    grid_coberturas = grupo(QStringLiteral("Coberturas"), QStringLiteral("cxGroupBox3"), cldasecobertura,
                            {{QStringLiteral("Marcado"), kMarcado, {}, true},
                             {QStringLiteral("Valor"), QStringLiteral("valor"), valor},
                             {QStringLiteral("Reprodutora"), QStringLiteral("nom_mae")},
                             {QStringLiteral("Garanhão"), QStringLiteral("nom_pai")},
                             {QStringLiteral("Dt. Cober./Noticia"), QStringLiteral("data_cober")},
                             {QStringLiteral("Loc. Cobertura"), QStringLiteral("loc_cob")},
                             {QStringLiteral("UF"), QStringLiteral("est_cob")},
                             {QStringLiteral("Resultado"), QStringLiteral("resultado")}});
    for (zav::DataGrid *grid : {grid_nascimentos, grid_passagens, grid_coberturas})
        grid->setEditTriggers(QAbstractItemView::NoEditTriggers); // only the check boxes change
    cxButton2 = new QPushButton(QStringLiteral("&Efetuar Pagamento dos lançamentos marcados"), cxTabSheet1);
    cxButton2->setObjectName(QStringLiteral("cxButton2"));
    cxButton2->setMinimumHeight(36);
    layout->addWidget(cxButton2);
}

void Tfrm_pagamento_pagseguro::montar_pagina_pagamento()
{
    cxTabSheet2 = PageControl1->addPage(QStringLiteral("cxTabSheet2"));
    cxButton3 = new QPushButton(QStringLiteral("Voltar &após pagamento pagseguro"), cxTabSheet2);
    cxButton3->setObjectName(QStringLiteral("cxButton3"));
    cxButton1 = new QPushButton(QStringLiteral("Voltar &sem Pagar"), cxTabSheet2);
    cxButton1->setObjectName(QStringLiteral("cxButton1"));
    auto *barra = new QHBoxLayout;
    barra->addWidget(cxButton3);
    barra->addWidget(cxButton1);
    barra->addStretch();
    WebBrowser1 = new zav::WebBrowser(cxTabSheet2);
    WebBrowser1->setObjectName(QStringLiteral("WebBrowser1"));
    auto *layout = new QVBoxLayout(cxTabSheet2);
    layout->addLayout(barra);
    layout->addWidget(WebBrowser1, 1);
}

void Tfrm_pagamento_pagseguro::setBrowser(zav::Browser *browser)
{
    // The new browser takes the old one's place in the layout and its object name, so lookups by
    // name still find it; the old browser is deleted.
    cxTabSheet2->layout()->replaceWidget(WebBrowser1, browser);
    browser->setParent(cxTabSheet2);
    delete WebBrowser1;
    WebBrowser1 = browser;
    WebBrowser1->setObjectName(QStringLiteral("WebBrowser1"));
}

void Tfrm_pagamento_pagseguro::FormCreate()
{
    PageControl1->showPage(cxTabSheet1);
    // Painted before the server date is read, so the selection page is visible while that call
    // waits.
    cxTabSheet1->repaint();
    dm->ler_data_servidor();
    // Server time as fourteen digits followed by the user code. It is set once per dialog, so
    // every payment made in this dialog shares this reference, and the same server date is later
    // stored as each row's closing date.
    referencia_pagamento = dm->data_servidor.toString(QStringLiteral("yyyyMMddHHmmss")) + dm->usuario_cod;
}

void Tfrm_pagamento_pagseguro::prepara_pagamento()
{
    PageControl1->showPage(cxTabSheet1);
    const QString usuario = quoted(dm->usuario_cod);
    // Only rows without a closing date are loaded; efetiva_linha sets that date, so committed rows
    // drop out on the next load.
    const QString abertos = QStringLiteral(" and data_fechamento is null");
    carrega_pendentes(cldasenascimento,
                      QStringLiteral("select * from ZQPADREACAOtemp where cod_usu=") + usuario + abertos);
    carrega_pendentes(cldasepassagem,
                      QStringLiteral("select * from zqpassagemtemp where cod_usu=") + usuario + abertos);
    carrega_pendentes(cldasecobertura, QStringLiteral("select * from lan_cob_temp where cod_usu=") + usuario + abertos);
}

void Tfrm_pagamento_pagseguro::carrega_pendentes(ClientDataSet *lista, const QString &sql)
{
    lista->close();
    // Filtering is turned off so the grids list every pending row, not just the marked ones left
    // over from printing.
    lista->setFiltered(false);
    lista->setCommandText(sql);
    lista->open();
    // The marks are only set here, so every reload starts with all rows unmarked, even rows the
    // member had marked before.
    for (lista->first(); !lista->eof(); lista->next()) {
        lista->edit();
        lista->fieldByName(kMarcado).setValue(false);
        lista->post();
    }
    lista->first();
}

void Tfrm_pagamento_pagseguro::soma_marcados(ClientDataSet *lista)
{
    // Posts any edit in progress, so a check box just clicked counts before the rows are read.
    lista->post();
    // Adds to valor_total rather than resetting it, so the caller zeroes it once before summing
    // the three lists.
    for (lista->first(); !lista->eof(); lista->next())
        if (lista->fieldByName(kMarcado).asBoolean())
            valor_total += lista->fieldByName(QStringLiteral("valor")).asFloat();
}

void Tfrm_pagamento_pagseguro::cxButton2Click()
{
    valor_total = 0;
    soma_marcados(cldasenascimento);
    soma_marcados(cldasepassagem);
    soma_marcados(cldasecobertura);
    // Marked rows worth nothing also stop here: two marked rows of value 0 sum to 0 and give this
    // message.
    if (!(valor_total > 0)) {
        dm->dialogs()->message(QStringLiteral("Nenhum Lançamento foi marcado para ser pago"));
        return;
    }
    setWindowState(windowState() | Qt::WindowMaximized);
    // The checkout page expects the buyer's name as it is, without URL encoding.
    endereco_pagamento = QStringLiteral("http://") + dm->configuracao().web_host +
                         QStringLiteral("/monta_pagseguro.asp?comprador=") + dm->usuario_nome +
                         QStringLiteral("&referencia=") + referencia_pagamento + QStringLiteral("&valor=") +
                         formata_valor(2, valor_total);
    WebBrowser1->navigate(QUrl(endereco_pagamento, QUrl::TolerantMode));
    // The checkout page is shown once navigation to the built address has started.
    PageControl1->showPage(cxTabSheet2);
}

void Tfrm_pagamento_pagseguro::cxButton1Click()
{
    // Declining keeps the member on the checkout page. Accepting reloads the lists, dropping the
    // marks, and nothing on the server changes.
    if (!dm->dialogs()->question(QStringLiteral("Aviso"),
                                 QStringLiteral("Lançamentos ficarão em aberto, deseja sair do pagamento")))
        return;
    setWindowState(windowState() & ~Qt::WindowMaximized);
    prepara_pagamento();
}

void Tfrm_pagamento_pagseguro::cxButton3Click()
{
    if (!dm->dialogs()->question(QStringLiteral("Aviso"), QStringLiteral("O pagamento pelo pagseguro foi finalizado")))
        return;
    setWindowState(windowState() & ~Qt::WindowMaximized);
    // The waiting page is painted at once, since the commits below do not return to the event loop
    // until they finish.
    PageControl1->showPage(cxTabSheet3);
    cxTabSheet3->paintNow();

    // Each efetiva_* reads the current row of its list, which efetiva_marcados moves. If one row
    // throws, the rows and lists after it are not committed and this method leaves before printing
    // and reloading.
    efetiva_marcados(cldasenascimento, [this] { efetiva_nascimento(); });
    efetiva_marcados(cldasecobertura, [this] { efetiva_cobertura(); });
    efetiva_marcados(cldasepassagem, [this] { efetiva_passagem(); });

    // The filter keeps only marked rows, so the reports and the birth check below see just what
    // was paid.
    cldasepassagem->setFiltered(true);
    cldasecobertura->setFiltered(true);
    cldasenascimento->setFiltered(true);
    const bool haNascimentos = !cldasenascimento->isEmpty();
    cldasenascimento->first();
    imprime(haNascimentos);
    // Reloading turns filtering off, drops the now closed rows and clears every mark.
    prepara_pagamento();
}

void Tfrm_pagamento_pagseguro::efetiva_marcados(ClientDataSet *lista, const std::function<void()> &efetiva_linha)
{
    // Walks the list with its own cursor, so the pending row that efetiva_linha edits is always
    // the marked row just reached.
    for (lista->first(); !lista->eof(); lista->next())
        if (lista->fieldByName(kMarcado).asBoolean())
            efetiva_linha();
}

// Each row is committed in one server transaction: its final row is inserted, read back,
// completed and numbered, and its pending row closed, or nothing of it stays. A failure
// leaves the rows committed before it as they are and this one open, to be paid again.
void Tfrm_pagamento_pagseguro::efetiva_linha(ClientDataSet *pendente, ClientDataSet *final, const QString &insert,
                                             const QString &releitura, const std::function<void()> &copia)
{
    // Every step up to the commit below runs inside this transaction on the shared connection.
    zav::RemoteTransaction transacao(dm->SocketConnection1);
    // 1. The final row with its key columns.
    CLDASEGEN_AGE->setCommandText(insert);
    CLDASEGEN_AGE->execute();
    // 2. Read it back, numbered by the server.
    final->close();
    final->setCommandText(releitura);
    final->open();
    posiciona_na_linha_nova(final);
    final->edit();
    // 3 and 4. Complete it and apply it.
    copia();
    final->post();
    // Applied before the number is built, so the protocol comes from the values just stored.
    final->applyUpdates(0);
    // 5 and 6. Its protocol number.
    const QString protocolo = numero_protocolo(final);
    final->close();
    // 7. Close the pending row.
    pendente->edit();
    pendente->fieldByName(QStringLiteral("protocolo_push")).setValue(protocolo);
    // The server date read in FormCreate, not the moment of this commit, becomes the closing date.
    pendente->fieldByName(QStringLiteral("data_fechamento")).setValue(dm->data_servidor);
    pendente->fieldByName(QStringLiteral("documento_cobranca")).setValue(referencia_pagamento);
    pendente->post();
    pendente->applyUpdates(0);
    transacao.commit();
}

void Tfrm_pagamento_pagseguro::efetiva_nascimento()
{
    ClientDataSet *p = cldasenascimento;
    // The same quoted mare and cover date feed both the insert and the re-read, so the re-read
    // matches the row just inserted.
    const QString mae = quoted(texto(p, "inscr_mae"));
    const QString cobertura = quoted(data_campo(p, "data_cober"));
    efetiva_linha(
        p, cldasepadrea,
        QStringLiteral("INSERT INTO ZQPADREACAO4 (INSCR_ANI,DATA_COBER,GEMEO) VALUES (") + mae + QLatin1Char(',') +
            cobertura + QLatin1Char(',') + quoted(QStringLiteral("X")) + QLatin1Char(')'),
        QStringLiteral("select * from ZQPADREACAO4 where INSCR_ANI=") + mae + QStringLiteral(" AND GEMEO=") +
            quoted(QStringLiteral("X")) + QStringLiteral(" AND DATA_COBER=") + cobertura,
        [this, p] {
            ClientDataSet *f = cldasepadrea;
            // The final row's animal is the mare, taken from the pending row's inscr_mae.
            f->fieldByName(QStringLiteral("inscr_ani")).setValue(p->fieldByName(QStringLiteral("inscr_mae")).value());
            f->fieldByName(QStringLiteral("cod_usu")).setValue(dm->usuario_cod);
            f->fieldByName(QStringLiteral("nom_usu")).setValue(dm->usuario_nome);
            copia_campos(f, p,
                         {"dt_lanc",    "valor", "cod_haras", "inscr_mae",  "data_cober", "gemeo",    "est_nasc",
                          "dt_protcnp", "sexo",  "data_nasc", "pelagem",    "loc_nasc",   "mun_nasc", "nome1",
                          "nome2",      "nome3", "nome4",     "inscr_c_na", "observacao", "senha",    "emolumento"});
            // All three flags start as N on every new record.
            for (const char *flag : {"novo", "push", "antigo"})
                f->fieldByName(QLatin1String(flag)).setValue(QStringLiteral("N"));
        });
}

void Tfrm_pagamento_pagseguro::efetiva_cobertura()
{
    ClientDataSet *p = cldasecobertura;
    const QString mae = quoted(texto(p, "inscr_mae"));
    const QString cobertura = quoted(data_campo(p, "data_cober"));
    // Coverings are keyed by mare and cover date, with no placeholder column.
    efetiva_linha(p, cldaselancob,
                  QStringLiteral("INSERT INTO LAN_COB2 (INSCR_MAE,DATA_COBER) VALUES (") + mae + QLatin1Char(',') +
                      cobertura + QLatin1Char(')'),
                  QStringLiteral("select * from LAN_COB2 where INSCR_MAE=") + mae + QStringLiteral(" AND DATA_COBER=") +
                      cobertura,
                  [this, p] {
                      ClientDataSet *f = cldaselancob;
                      copia_campos(f, p,
                                   {"dt_lanc", "cod_usu", "nom_usu", "valor", "cod_haras", "est_cob", "loc_cob",
                                    "emolumento", "insc_comu", "inscr_mae", "inscr_pai", "data_cober", "data_1_sal",
                                    "data_u_sal", "resultado", "senha"});
                      for (const char *flag : {"novo", "push", "antigo"})
                          f->fieldByName(QLatin1String(flag)).setValue(QStringLiteral("N"));
                  });
}

void Tfrm_pagamento_pagseguro::efetiva_passagem()
{
    ClientDataSet *p = cldasepassagem;
    const QString animal = quoted(texto(p, "inscr_ani"));
    const QString reproducao = quoted(data_campo(p, "dt_reprod"));
    // Passages are keyed by animal and reproduction date.
    efetiva_linha(
        p, cldasepass,
        QStringLiteral("INSERT INTO ZQPASSAGEM3 (INSCR_ANI,DT_REPROD) VALUES (") + animal + QLatin1Char(',') +
            reproducao + QLatin1Char(')'),
        QStringLiteral("select * from ZQPASSAGEM3 where INSCR_ANI=") + animal + QStringLiteral(" AND DT_REPROD=") +
            reproducao,
        [this, p] {
            ClientDataSet *f = cldasepass;
            copia_campos(f, p, {"dt_lanc", "cod_usu", "nom_usu", "cod_haras", "emolumento", "valor", "senha"});
            for (const char *flag : {"novo", "antigo", "push"})
                f->fieldByName(QLatin1String(flag)).setValue(QStringLiteral("N"));
        });
}

void Tfrm_pagamento_pagseguro::imprime(bool haNascimentos)
{
    // The sources wrap the filtered lists and live until this method returns, so they outlive both
    // reports printed inside it.
    const zav::DataSetReportSource ppDBpassagem(*cldasepassagem);
    const zav::DataSetReportSource ppDBcobertura(*cldasecobertura);
    const zav::DataSetReportSource ppDBnascimento(*cldasenascimento);
    zav::ReportEngine ppReport1;
    monta_protocolo(ppReport1, ppDBpassagem, ppDBcobertura, ppDBnascimento, dm->usuario_nome);
    oferece(ppReport1, QStringLiteral("Deseja Salvar o protocolo em PDF"),
            QStringLiteral("Deseja Imprimir o protocolo em sua impressora"));
    // The protocol is always offered; the births document only when a marked birth was paid.
    if (!haNascimentos)
        return;
    zav::ReportEngine ppReport2;
    monta_nascimentos(ppReport2, ppDBnascimento);
    oferece(ppReport2, QStringLiteral("Deseja Salvar os Nascimentos em PDF"),
            QStringLiteral("Deseja Imprimir os Nascimentos em sua impressora"));
}

void Tfrm_pagamento_pagseguro::oferece(const zav::ReportEngine &relatorio, const QString &perguntaSalvar,
                                       const QString &perguntaImprimir)
{
    if (dm->dialogs()->question(QStringLiteral("Aviso"), perguntaSalvar)) {
        // The save question is also the file dialog's caption.
        QString arquivo = dm->dialogs()->saveFile(perguntaSalvar);
        // A cancelled dialog writes nothing and says nothing.
        if (!arquivo.isEmpty()) {
            // A name without .pdf anywhere in it gets the extension appended: relatorio becomes
            // relatorio.pdf, while x.pdf.bak stays as it is.
            if (!arquivo.contains(QLatin1String(".pdf")))
                arquivo += QLatin1String(".pdf");
            QString erro;
            // A failed write throws with the engine's message, so the print question below is
            // never asked.
            if (!relatorio.printToPdf(arquivo, &erro))
                throw std::runtime_error(erro.toStdString());
        }
    }
    // Printing is asked separately from saving, so the member can save, print, do both or do
    // neither.
    if (dm->dialogs()->question(QStringLiteral("Aviso"), perguntaImprimir))
        m_preview(relatorio);
}
