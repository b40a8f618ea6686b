/*
 * Builds the program's main window: greeting labels, a panel warning of unpaid entries, an update
 * button, a tray icon and a menu of entry and query forms. It can run the login from inside the
 * constructor, then starts a timer whose ticks recount the member's unpaid entries and ask the
 * version server for a newer release. Each form opens modally and is deleted once closed, and
 * entry forms trigger a recount. While the update button shows, menu forms are refused; closing
 * with unpaid entries asks before deleting them.
 */
#include "unzav_online.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGroupBox>
#include <QLabel>
#include <QMenuBar>
#include <QProcess>
#include <QPushButton>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QVBoxLayout>

#include "account/unfrm_pagamento_pagseguro.h"
#include "entries/unfrm_lanca_cober.h"
#include "entries/unfrm_passagem.h"
#include "platform/ui/farmchooser.h"
#include "queries/unfrm_cruzamento.h"
#include "unbiblioteca.h"
#include "undatamodule.h"
#include "unfrm_senha.h"

namespace {

// A label with bold text of pointSize points, centred, with name as its object name.
QLabel *boldCentredLabel(const QString &text, const QString &name, QWidget *parent, int pointSize = 14)
{
    auto *label = new QLabel(text, parent);
    label->setObjectName(name);
    QFont font = label->font();
    font.setBold(true);
    font.setPointSize(pointSize);
    label->setFont(font);
    label->setAlignment(Qt::AlignCenter);
    return label;
}

} // namespace

// executarLogin decides whether FormCreate, called at the end, runs the login before the
// constructor returns.
Tfrm_principal::Tfrm_principal(bool executarLogin, QWidget *parent)
    : QMainWindow(parent), m_executarLogin(executarLogin)
{
    setObjectName(QStringLiteral("frm_principal"));
    setWindowTitle(QStringLiteral("Zav Ro Zuzi - Versão 2013 - PagSeguro"));
    auto *central = new QWidget(this);
    setCentralWidget(central);

    lbl_release = new QLabel(central);
    lbl_release->setObjectName(QStringLiteral("lbl_release"));
    lbl_nome = boldCentredLabel(QString(), QStringLiteral("lbl_nome"), central, 16);
    cxLabel1 = boldCentredLabel(QStringLiteral("Bem Vindo ao ZAV Ro Zuzi"), QStringLiteral("cxLabel1"), central, 16);
    cxLabel2 =
        boldCentredLabel(QStringLiteral("Aguarde Verificando Atualização"), QStringLiteral("cxLabel2"), central, 12);

    gr_pagamento = new QGroupBox(QStringLiteral("Lançamentos Pendentes de Pagamento"), central);
    gr_pagamento->setObjectName(QStringLiteral("gr_pagamento"));
    cxButton2 = new QPushButton(QStringLiteral("Efetuar &Pagamento"), gr_pagamento);
    cxButton2->setObjectName(QStringLiteral("cxButton2"));
    cxButton2->setMinimumHeight(40);
    auto *panel = new QVBoxLayout(gr_pagamento);
    panel->addWidget(cxButton2);
    const QStringList linhas{QStringLiteral("Existem Lançamentos que não foram gerados os pagamentos"),
                             QStringLiteral("Se Sair do Sistema sem efetuar o pagamento (PagSeguro)"),
                             QStringLiteral("Esses lançamentos serão perdidos. "),
                             QStringLiteral("Não existe recuperação de lançamento perdido.  "),
                             QStringLiteral("Lançamento perdido deve ser relançado.")};
    // Indices 3 and 4, the last two of the five lines, are red and underlined; the labels are
    // named lbl_pendente1 to lbl_pendente5.
    for (int i = 0; i < linhas.size(); ++i) {
        auto *line = new QLabel(linhas.at(i), gr_pagamento);
        line->setObjectName(QStringLiteral("lbl_pendente%1").arg(i + 1));
        line->setAlignment(Qt::AlignCenter);
        if (i >= 3) {
            line->setStyleSheet(QStringLiteral("color: red;"));
            QFont font = line->font();
            font.setUnderline(true);
            line->setFont(font);
        }
        panel->addWidget(line);
    }
    // The panel stays hidden until verifica_pendentes finds an unpaid entry.
    gr_pagamento->setVisible(false);

    btn_atualiza = new QPushButton(
        QStringLiteral("Existe Atualização Disponível, CLIQUE AQUI para Iniciar a Atualização"), central);
    btn_atualiza->setObjectName(QStringLiteral("btn_atualiza"));
    btn_atualiza->setMinimumHeight(60);
    QFont big = btn_atualiza->font();
    big.setBold(true);
    big.setPointSize(13);
    btn_atualiza->setFont(big);
    // Hidden until a version check finds a newer release; its visibility is also what refuses menu
    // forms and skips the exit question.
    btn_atualiza->setVisible(false);

    auto *layout = new QVBoxLayout(central);
    layout->addWidget(lbl_release, 0, Qt::AlignLeft);
    layout->addSpacing(20);
    layout->addWidget(lbl_nome);
    layout->addWidget(cxLabel1);
    layout->addWidget(cxLabel2);
    layout->addSpacing(20);
    layout->addWidget(gr_pagamento, 0, Qt::AlignHCenter);
    layout->addWidget(btn_atualiza);
    layout->addStretch();

    timer_atualiza = new QTimer(this);
    timer_atualiza->setObjectName(QStringLiteral("timer_atualiza"));
    // The first tick comes one second after the timer starts; the tick itself switches the
    // interval to an hour.
    timer_atualiza->setInterval(1000);
    TrayIcon1 = new QSystemTrayIcon(QApplication::windowIcon(), this);
    TrayIcon1->setObjectName(QStringLiteral("TrayIcon1"));
    TrayIcon1->setToolTip(QStringLiteral("Zav Ro Zuzi"));
    // Shown only where the system has a tray; update notices are sent only while it is visible.
    TrayIcon1->setVisible(QSystemTrayIcon::isSystemTrayAvailable());

    criar_menu();
    connect(timer_atualiza, &QTimer::timeout, this, &Tfrm_principal::timer_atualizaTimer);
    connect(btn_atualiza, &QPushButton::clicked, this, &Tfrm_principal::btn_atualizaClick);
    connect(cxButton2, &QPushButton::clicked, this, &Tfrm_principal::cxButton2Click);
    resize(900, 600);

    // Runs last, once every widget and connection exists, since it may run the login and starts
    // the timer.
    FormCreate();
}

void Tfrm_principal::criar_menu()
{
    auto *lancar = menuBar()->addMenu(QStringLiteral("&Lançar"));
    lancar->setObjectName(QStringLiteral("Lancar1"));
    auto *passagem = lancar->addAction(QStringLiteral("&Passagem para Reprodução"), this,
                                       &Tfrm_principal::PassagemparaReproduo1Click);
    passagem->setObjectName(QStringLiteral("PassagemparaReproduo1"));
    auto *cobertura = lancar->addAction(QStringLiteral("Comunicação de &Cobertura"), this,
                                        &Tfrm_principal::ComunicaodeCobertura1Click);
    cobertura->setObjectName(QStringLiteral("ComunicaodeCobertura1"));

    auto *consultar = menuBar()->addMenu(QStringLiteral("&Consultar"));
    consultar->setObjectName(QStringLiteral("Consultar1"));
    auto *cruzamentos = consultar->addAction(QStringLiteral("&Cruzamentos"), this, &Tfrm_principal::Cruzamentos1Click);
    cruzamentos->setObjectName(QStringLiteral("Cruzamentos1"));
}

void Tfrm_principal::FormCreate()
{
    if (m_executarLogin) {
        Tfrm_senha login(this);
        login.exec();
        // If the login ended the program, nothing is greeted and the timer is not started.
        if (dm->encerrando())
            return;
    }
    lbl_nome->setText(QStringLiteral("Sr(a) ") + dm->usuario_nome);
    timer_atualiza->start();
    lbl_release->setText(QStringLiteral("Release: ") + QString::number(Tdm::release));
}

bool Tfrm_principal::recusa_se_atualizando(const QString &recusa)
{
    // A hidden update button means no update is pending and the form may open.
    if (btn_atualiza->isHidden())
        return false;
    dm->dialogs()->message(recusa);
    return true;
}

void Tfrm_principal::preenche_haras(zav::FarmChooser *combo)
{
    combo->clearFarms();
    // Relies on haras_cod and haras_nome having the same length, as the login fills them in step;
    // each name is added with its code.
    for (int i = 0; i < dm->haras_cod.size(); ++i)
        combo->addFarm(dm->haras_nome.at(i), dm->haras_cod.at(i));
}

template <typename Form>
void Tfrm_principal::abrir_formulario(QPointer<Form> &instancia, const QString &recusa, bool recontar)
{
    if (recusa_se_atualizando(recusa))
        return;
    // The QPointer is null on the first call and after each delete below, so a fresh form is built
    // every time.
    if (!instancia)
        instancia = new Form(this);
    // Only forms with a child named combo_haras get the member's farms.
    if (auto *combo = instancia->template findChild<zav::FarmChooser *>(QStringLiteral("combo_haras")))
        preenche_haras(combo);
    instancia->exec();
    // Deleting the form resets the QPointer to null, so no closed form is kept.
    delete instancia.data();
    if (recontar)
        verifica_pendentes();
}

void Tfrm_principal::PassagemparaReproduo1Click()
{
    abrir_formulario(frm_passagem, QStringLiteral("Primeiro Atualize o Sistema"), true);
}

void Tfrm_principal::ComunicaodeCobertura1Click()
{
    abrir_formulario(frm_lanca_cober, QStringLiteral("Primeiro Atualize o Sistema"), true);
}

void Tfrm_principal::Cruzamentos1Click()
{
    if (recusa_se_atualizando(QStringLiteral("Primeiro atualize o sistema")))
        return;
    // The crossing form gets no farm list and no recount afterwards, unlike the entry forms.
    if (!frm_cruzamento)
        frm_cruzamento = new Tfrm_cruzamento(this);
    frm_cruzamento->exec();
    delete frm_cruzamento.data();
}

void Tfrm_principal::cxButton2Click()
{
    // Payment is offered even while an update is pending; prepara_pagamento runs before the form
    // shows, and the panel is recounted once it closes.
    if (!frm_pagamento_pagseguro)
        frm_pagamento_pagseguro = new Tfrm_pagamento_pagseguro(this);
    frm_pagamento_pagseguro->prepara_pagamento();
    frm_pagamento_pagseguro->exec();
    delete frm_pagamento_pagseguro.data();
    verifica_pendentes();
}

void Tfrm_principal::verifica_pendentes()
{
    // The shared dataset is closed first, since conta_registros sets its command and opens it.
    dm->cldase_ag_seguro->close();
    const QString usuario = quoted(dm->usuario_cod);
    // Each table counts the member's rows with no data_fechamento; counts of 0, 2 and 0 still show
    // the panel.
    const int nascimentos = dm->conta_registros(QStringLiteral("select * from ZQPADREACAOtemp where cod_usu=") +
                                                usuario + QStringLiteral(" and data_fechamento is null"));
    const int passagens = dm->conta_registros(QStringLiteral("select * from zqpassagemtemp where cod_usu=") + usuario +
                                              QStringLiteral(" and data_fechamento is null"));
    const int coberturas = dm->conta_registros(QStringLiteral("select * from lan_cob_temp where cod_usu=") + usuario +
                                               QStringLiteral(" and data_fechamento is null"));
    gr_pagamento->setVisible(nascimentos > 0 || passagens > 0 || coberturas > 0);
}

void Tfrm_principal::apaga_pendentes()
{
    dm->cldase_ag_seguro->close();
    const QString usuario = quoted(dm->usuario_cod);
    // The three deletes run one after another; if a later one throws, the earlier tables are
    // already cleared.
    dm->executa_sql(QStringLiteral("DELETE from ZQPADREACAOtemp where cod_usu=") + usuario +
                    QStringLiteral(" and data_fechamento is null"));
    dm->executa_sql(QStringLiteral("DELETE from zqpassagemtemp where cod_usu=") + usuario +
                    QStringLiteral(" and data_fechamento is null"));
    dm->executa_sql(QStringLiteral("DELETE from lan_cob_temp where cod_usu=") + usuario +
                    QStringLiteral(" and data_fechamento is null"));
}

void Tfrm_principal::timer_atualizaTimer()
{
    // Stopped during the check and restarted at its end, so the next check comes an hour after
    // this one finishes, not after it began.
    timer_atualiza->stop();
    verifica_pendentes();
    timer_atualiza->setInterval(3600000);
    try {
        dm->SocketConnection2->open();
        dm->ClientDataSet1->close();
        dm->ClientDataSet1->setCommandText(QStringLiteral("SELECT * FROM VERSAO WHERE SOFTWARE=") +
                                           quoted(QStringLiteral("ZAV_ONLINE_SOC")));
        dm->ClientDataSet1->open();
        dm->ClientDataSet1->first();
        // The VERSAO row for this program's software name is compared with Tdm::release: a VERSAO
        // of 21 against release 20 shows the button.
        if (dm->ClientDataSet1->fieldByName(QStringLiteral("VERSAO")).asInteger() > Tdm::release) {
            btn_atualiza->setVisible(true);
            if (TrayIcon1->isVisible())
                TrayIcon1->showMessage(QStringLiteral("Zav Ro Zuzi"),
                                       QStringLiteral("Existe Atualização para o Sistema"), QSystemTrayIcon::NoIcon,
                                       3000);
        }
        dm->ClientDataSet1->close();
        dm->SocketConnection2->close();
    } catch (const std::exception &) {
        // The version server is optional: a failed check is silent and retried in an hour.
        dm->ClientDataSet1->close();
        dm->SocketConnection2->close();
    }
    timer_atualiza->start();
    // Blanking the waiting label and repainting at once shows the check has ended before control
    // returns to the event loop.
    cxLabel2->setText(QStringLiteral("   "));
    cxLabel2->repaint();
}

void Tfrm_principal::btn_atualizaClick()
{
    // The updater is started detached from the program's folder, so it keeps running after this
    // program ends.
    QProcess::startDetached(dm->caminho_programa() + QLatin1String(programa_atualizacao), {});
    dm->encerrar_programa();
}

void Tfrm_principal::closeEvent(QCloseEvent *event)
{
    // Unpaid entries are lost on exit, so the member is asked first; not while an update
    // is pending, when the program ends for the updater.
    if (!gr_pagamento->isHidden() && btn_atualiza->isHidden() && !dm->encerrando()) {
        // The question is skipped when the program itself ordered the close, since
        // dm->encerrando() is then true.
        if (!dm->dialogs()->question(QStringLiteral("Aviso"),
                                     QStringLiteral("Lançamentos não pagos serão perdidos, confirma"))) {
            event->ignore();
            return;
        }
        try {
            // If a delete fails, its error text is shown and the window stays open, so the member
            // can try again or pay.
            apaga_pendentes();
        } catch (const std::exception &e) {
            dm->dialogs()->message(QString::fromUtf8(e.what()));
            event->ignore();
            return;
        }
    }
    event->accept();
}
