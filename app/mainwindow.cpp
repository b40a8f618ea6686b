/*
 * The member's main window after login: its menus open the entry, query and account forms, all
 * refused while an update is pending, the farm forms given the member's farms. Two panels report
 * his open entries in the registry's three temporary tables: unpaid ones, and paid ones whose
 * commit was interrupted. countPendingEntries rereads those entries in one batch after the entry
 * forms, after each payment and on every update check. The check runs one second after greet and
 * then hourly, revealing the update button when the version server lists a newer release. That
 * button's visibility blocks the forms, and closing the window deletes unpaid entries once the
 * member confirms.
 */
#include "mainwindow.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGroupBox>
#include <QLabel>
#include <QMenuBar>
#include <QProcess>
#include <QPushButton>
#include <QSet>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QVBoxLayout>

#include "account/openslipsdialog.h"
#include "account/paymentdialog.h"
#include "account/statementdialog.h"
#include "entries/birthentrydialog.h"
#include "entries/coveringentrydialog.h"
#include "entries/deathnoticedialog.h"
#include "entries/passageentrydialog.h"
#include "platform/dataset/clientdataset.h"
#include "platform/dataset/datasetbatch.h"
#include "platform/remote/socketconnection.h"
#include "platform/ui/farmchooser.h"
#include "queries/crossinganalysisdialog.h"
#include "queries/herddialog.h"
#include "queries/pedigreedialog.h"
#include "queries/plannedmatingdialog.h"
#include "session/registrysession.h"
#include "session/registrytext.h"

namespace {

// Makes a centred child label whose own font is made bold at pointSize, 14 unless told otherwise.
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

MainWindow::MainWindow(RegistrySession &session, QWidget *parent) : QMainWindow(parent), m_session(session)
{
    setObjectName(QStringLiteral("mainWindow"));
    setWindowTitle(QStringLiteral("Zav Ro Zuzi - Versão 2013 - PagSeguro"));
    // One dataset per temporary table, named openEntries0, openEntries1 and so on.
    // countPendingEntries pairs them by index with its table names, so there must be no more
    // datasets than names.
    for (size_t t = 0; t < m_openEntries.size(); ++t)
        m_openEntries[t] =
            session.createDataSet(this, QStringLiteral("openEntries%1").arg(t), QStringLiteral("dasepr_ag_seguro"));
    auto *central = new QWidget(this);
    setCentralWidget(central);

    releaseLabel = new QLabel(central);
    releaseLabel->setObjectName(QStringLiteral("releaseLabel"));
    memberNameLabel = boldCentredLabel(QString(), QStringLiteral("memberNameLabel"), central, 16);
    welcomeLabel =
        boldCentredLabel(QStringLiteral("Bem Vindo ao ZAV Ro Zuzi"), QStringLiteral("welcomeLabel"), central, 16);
    updateCheckLabel = boldCentredLabel(QStringLiteral("Aguarde Verificando Atualização"),
                                        QStringLiteral("updateCheckLabel"), central, 12);

    // Shown by countPendingEntries only while unpaid entries exist; its visibility is also what
    // makes closeEvent ask before deleting them.
    pendingPanel = new QGroupBox(QStringLiteral("Lançamentos Pendentes de Pagamento"), central);
    pendingPanel->setObjectName(QStringLiteral("pendingPanel"));
    payButton = new QPushButton(QStringLiteral("Efetuar &Pagamento"), pendingPanel);
    payButton->setObjectName(QStringLiteral("payButton"));
    payButton->setMinimumHeight(40);
    auto *panel = new QVBoxLayout(pendingPanel);
    panel->addWidget(payButton);
    const QStringList warnings{QStringLiteral("Existem Lançamentos que não foram gerados os pagamentos"),
                               QStringLiteral("Se Sair do Sistema sem efetuar o pagamento (PagSeguro)"),
                               QStringLiteral("Esses lançamentos serão perdidos. "),
                               QStringLiteral("Não existe recuperação de lançamento perdido.  "),
                               QStringLiteral("Lançamento perdido deve ser relançado.")};
    for (int i = 0; i < warnings.size(); ++i) {
        auto *line = new QLabel(warnings.at(i), pendingPanel);
        line->setObjectName(QStringLiteral("pendingWarning%1").arg(i + 1));
        line->setAlignment(Qt::AlignCenter);
        // The last two warning lines, indexes 3 and 4, are red and underlined.
        if (i >= 3) {
            line->setStyleSheet(QStringLiteral("color: red;"));
            QFont font = line->font();
            font.setUnderline(true);
            line->setFont(font);
        }
        panel->addWidget(line);
    }
    pendingPanel->setVisible(false);

    // Shown while paid entries await their commit; its button opens the same payment form as
    // payButton.
    awaitingCommitPanel = new QGroupBox(QStringLiteral("Lançamentos Pagos"), central);
    awaitingCommitPanel->setObjectName(QStringLiteral("awaitingCommitPanel"));
    awaitingCommitLabel = new QLabel(awaitingCommitPanel);
    awaitingCommitLabel->setObjectName(QStringLiteral("awaitingCommitLabel"));
    awaitingCommitLabel->setAlignment(Qt::AlignCenter);
    finishPaymentsButton = new QPushButton(QStringLiteral("E&fetivar lançamentos pagos"), awaitingCommitPanel);
    finishPaymentsButton->setObjectName(QStringLiteral("finishPaymentsButton"));
    finishPaymentsButton->setMinimumHeight(40);
    auto *awaiting = new QVBoxLayout(awaitingCommitPanel);
    awaiting->addWidget(awaitingCommitLabel);
    awaiting->addWidget(finishPaymentsButton);
    awaitingCommitPanel->setVisible(false);

    // Hidden until checkForUpdate finds a newer release, and nothing here hides it again;
    // refuseWhileUpdating and closeEvent test its visibility.
    updateButton = new QPushButton(
        QStringLiteral("Existe Atualização Disponível, CLIQUE AQUI para Iniciar a Atualização"), central);
    updateButton->setObjectName(QStringLiteral("updateButton"));
    updateButton->setMinimumHeight(60);
    QFont big = updateButton->font();
    big.setBold(true);
    big.setPointSize(13);
    updateButton->setFont(big);
    updateButton->setVisible(false);

    auto *layout = new QVBoxLayout(central);
    layout->addWidget(releaseLabel, 0, Qt::AlignLeft);
    layout->addSpacing(20);
    layout->addWidget(memberNameLabel);
    layout->addWidget(welcomeLabel);
    layout->addWidget(updateCheckLabel);
    layout->addSpacing(20);
    layout->addWidget(pendingPanel, 0, Qt::AlignHCenter);
    layout->addWidget(awaitingCommitPanel, 0, Qt::AlignHCenter);
    layout->addWidget(updateButton);
    layout->addStretch();

    updateTimer = new QTimer(this);
    updateTimer->setObjectName(QStringLiteral("updateTimer"));
    // The first check comes one second after greet starts the timer; checkForUpdate then lengthens
    // the interval.
    updateTimer->setInterval(1000);
    trayIcon = new QSystemTrayIcon(QApplication::windowIcon(), this);
    trayIcon->setObjectName(QStringLiteral("trayIcon"));
    trayIcon->setToolTip(QStringLiteral("Zav Ro Zuzi"));
    // Without a system tray the icon stays hidden, and checkForUpdate then shows no balloon
    // message.
    trayIcon->setVisible(QSystemTrayIcon::isSystemTrayAvailable());

    buildMenu();
    connect(updateTimer, &QTimer::timeout, this, &MainWindow::checkForUpdate);
    connect(updateButton, &QPushButton::clicked, this, &MainWindow::startUpdater);
    connect(payButton, &QPushButton::clicked, this, &MainWindow::openPayment);
    connect(finishPaymentsButton, &QPushButton::clicked, this, &MainWindow::openPayment);
    resize(900, 600);

    // Reads the session's member, so it must be set before the window is constructed.
    greet();
}

void MainWindow::buildMenu()
{
    auto *entries = menuBar()->addMenu(QStringLiteral("&Lançar"));
    entries->setObjectName(QStringLiteral("entriesMenu"));
    entries->addAction(QStringLiteral("&Nascimento"), this, &MainWindow::openBirthEntry)
        ->setObjectName(QStringLiteral("birthEntryAction"));
    entries->addAction(QStringLiteral("&Passagem para Reprodução"), this, &MainWindow::openPassageEntry)
        ->setObjectName(QStringLiteral("passageEntryAction"));
    entries->addAction(QStringLiteral("Comunicações (&Morte/Afastamento)"), this, &MainWindow::openDeathNotice)
        ->setObjectName(QStringLiteral("deathNoticeAction"));
    entries->addAction(QStringLiteral("Comunicação de &Cobertura"), this, &MainWindow::openCoveringEntry)
        ->setObjectName(QStringLiteral("coveringEntryAction"));

    auto *queries = menuBar()->addMenu(QStringLiteral("&Consultar"));
    queries->setObjectName(QStringLiteral("queriesMenu"));
    queries->addAction(QStringLiteral("&Plantel"), this, &MainWindow::openHerd)
        ->setObjectName(QStringLiteral("herdAction"));
    queries->addAction(QStringLiteral("P&edigree"), this, &MainWindow::openPedigree)
        ->setObjectName(QStringLiteral("pedigreeAction"));
    queries->addAction(QStringLiteral("&Cruzamentos"), this, &MainWindow::openCrossingAnalysis)
        ->setObjectName(QStringLiteral("crossingAnalysisAction"));
    queries->addAction(QStringLiteral("&Acasalamento Planejado"), this, &MainWindow::openPlannedMating)
        ->setObjectName(QStringLiteral("plannedMatingAction"));

    auto *account = menuBar()->addMenu(QStringLiteral("&Extrato"));
    account->setObjectName(QStringLiteral("accountMenu"));
    account->addAction(QStringLiteral("&Movimentação"), this, &MainWindow::openStatement)
        ->setObjectName(QStringLiteral("statementAction"));
    account->addAction(QStringLiteral("&Boletos em Aberto"), this, &MainWindow::openOpenSlips)
        ->setObjectName(QStringLiteral("openSlipsAction"));
}

void MainWindow::greet()
{
    memberNameLabel->setText(QStringLiteral("Sr(a) ") + m_session.member().name);
    updateTimer->start();
    releaseLabel->setText(QStringLiteral("Release: ") + QString::number(RegistrySession::release));
}

// Builds the crossing analysis dialog only when none exists yet.
void MainWindow::createCrossingAnalysis()
{
    if (!m_crossingAnalysis)
        m_crossingAnalysis = new CrossingAnalysisDialog(m_session, this);
}

// Returns true, after showing refusal, only while the update button is shown. isHidden is tested
// rather than isVisible, so the answer does not depend on whether the main window itself is on
// screen.
bool MainWindow::refuseWhileUpdating(const QString &refusal)
{
    if (updateButton->isHidden())
        return false;
    m_session.dialogs()->message(refusal);
    return true;
}

// Runs Form modally, with the member's farms added to its chooser in the login's order.
// farmNames.value gives an empty name where the names list is shorter than the codes. Returns
// false only when refused, and true once the form has run, whatever its outcome.
template <typename Form> bool MainWindow::runFarmForm(const QString &refusal)
{
    if (refuseWhileUpdating(refusal))
        return false;
    Form form(m_session, this);
    const Member &member = m_session.member();
    for (int i = 0; i < member.farmCodes.size(); ++i)
        form.farmChooser->addFarm(member.farmNames.value(i), member.farmCodes.at(i));
    form.exec();
    return true;
}

template <typename Form> void MainWindow::runEntryForm(const QString &refusal)
{
    // Entry forms may add open entries, so the panels are recounted after each one that ran.
    if (runFarmForm<Form>(refusal))
        countPendingEntries();
}

void MainWindow::openBirthEntry()
{
    runEntryForm<BirthEntryDialog>(QStringLiteral("Primeiro Atualize o Sistema"));
}

void MainWindow::openPassageEntry()
{
    runEntryForm<PassageEntryDialog>(QStringLiteral("Primeiro Atualize o Sistema"));
}

void MainWindow::openDeathNotice()
{
    // Notices are never pending: nothing to recount afterwards.
    runFarmForm<DeathNoticeDialog>(QStringLiteral("Primeiro Atualize o Sistema"));
}

void MainWindow::openCoveringEntry()
{
    runEntryForm<CoveringEntryDialog>(QStringLiteral("Primeiro Atualize o Sistema"));
}

void MainWindow::openHerd()
{
    runFarmForm<HerdDialog>(QStringLiteral("Primeiro Atualize o Sistema"));
}

void MainWindow::openPedigree()
{
    runFarmForm<PedigreeDialog>(QStringLiteral("Primeiro atualize o sistema"));
}

void MainWindow::openCrossingAnalysis()
{
    if (refuseWhileUpdating(QStringLiteral("Primeiro atualize o sistema")))
        return;
    createCrossingAnalysis();
    m_crossingAnalysis->exec();
    // The dialog lives only for this one run.
    delete m_crossingAnalysis.data();
}

void MainWindow::openPlannedMating()
{
    runFarmForm<PlannedMatingDialog>(QStringLiteral("Primeiro atualize o sistema"));
}

void MainWindow::openStatement()
{
    runFarmForm<StatementDialog>(QStringLiteral("Primeiro atualize o sistema"));
}

void MainWindow::openOpenSlips()
{
    runFarmForm<OpenSlipsDialog>(QStringLiteral("Primeiro Atualize o sistema"));
}

// Reached from both panel buttons and from finishInterruptedPayments.
void MainWindow::openPayment()
{
    PaymentDialog payment(m_session, this);
    payment.loadPendingEntries();
    // Payments confirmed before an interruption are finished first, once the window shows.
    QTimer::singleShot(0, &payment, &PaymentDialog::finishInterruptedPayments);
    // The queued finishInterruptedPayments call has payment as its context: it runs from this
    // exec's event loop and is dropped should the dialog be destroyed first.
    payment.exec();
    // A recount that throws leaves the panels as they were. The one exception is when the payment
    // left paid entries: the awaiting panel then shows the uncounted -1 message.
    try {
        countPendingEntries();
    } catch (const std::exception &) {
        // The server is away: paid entries the payment left are still shown, to be finished
        // once it is back.
        if (payment.leftPaidEntries())
            showAwaitingCommit(-1);
    }
}

// An open row that carries a payment reference was paid: its commit was interrupted and the
// payment form finishes it. It is neither counted as unpaid nor deleted on exit.
const QString MainWindow::unpaidCondition =
    QStringLiteral(" and data_fechamento is null and documento_cobranca is null");

// Returns only the paid rows found in the registry, leaving out the session's unconfirmed entries;
// finishInterruptedPayments decides on that number, while the awaiting panel counts both.
int MainWindow::countPendingEntries()
{
    // His open entries of the three tables, read together: the unpaid ones, and the paid ones
    // whose commit was interrupted. Entries a payment could not confirm wait for their
    // protocol the same way, once each.
    const QString member = sqlQuoted(m_session.member().code);
    // Indexed by the same t as m_openEntries; each name is also the first part of every awaiting
    // key built from its rows.
    const QString tables[]{QStringLiteral("ZQPADREACAOtemp"), QStringLiteral("zqpassagemtemp"),
                           QStringLiteral("lan_cob_temp")};
    zav::DataSetBatch batch(m_session.registryConnection());
    for (size_t t = 0; t < m_openEntries.size(); ++t) {
        m_openEntries[t]->setCommandText(
            QStringLiteral("select haras_lanc, incremento, documento_cobranca from %1 where cod_usu=").arg(tables[t]) +
            member + QStringLiteral(" and data_fechamento is null"));
        batch.open(m_openEntries[t]);
    }
    // All the queries go to the server together in this one batch.
    batch.run();

    int unpaid = 0, awaiting = 0;
    QSet<QString> awaitingKeys;
    for (size_t t = 0; t < m_openEntries.size(); ++t) {
        zav::ClientDataSet *entries = m_openEntries[t];
        for (entries->first(); !entries->eof(); entries->next()) {
            // A null documento_cobranca means no payment reference yet, so the row is unpaid; any
            // other open row was paid but not committed.
            if (entries->fieldByName(QStringLiteral("documento_cobranca")).isNull()) {
                ++unpaid;
                continue;
            }
            ++awaiting;
            // The key is table/farm/number with the farm trimmed, and unconfirmed session entries
            // below are matched in the same form, so a paid row known to both is counted once.
            // Example: two paid rows in lan_cob_temp, and a session list holding one of them plus
            // one other, give awaiting 3 and a return of 2.
            awaitingKeys << tables[t] + QLatin1Char('/') +
                                entries->fieldByName(QStringLiteral("haras_lanc")).asString().trimmed() +
                                QLatin1Char('/') + entries->fieldByName(QStringLiteral("incremento")).asString();
        }
        entries->close();
    }
    const int paidInRegistry = awaiting;
    for (const RegistrySession::PaidEntry &entry : m_session.unconfirmedPaidEntries())
        if (!awaitingKeys.contains(entry.table + QLatin1Char('/') + entry.farm + QLatin1Char('/') +
                                   QString::number(entry.number)))
            ++awaiting;
    // Unpaid entries show the warning panel, which closeEvent then checks; the paid ones, each
    // counted once, go to the awaiting panel.
    pendingPanel->setVisible(unpaid > 0);
    showAwaitingCommit(awaiting);
    return paidInRegistry;
}

// A negative count means an unknown number and shows a general sentence, zero hides the panel and
// one takes the singular; 4 gives "4 lançamentos pagos aguardando efetivação".
void MainWindow::showAwaitingCommit(int entries)
{
    awaitingCommitPanel->setVisible(entries != 0);
    awaitingCommitLabel->setText(entries < 0 ? QStringLiteral("Há lançamentos pagos aguardando efetivação")
                                 : entries == 1
                                     ? QStringLiteral("1 lançamento pago aguardando efetivação")
                                     : QStringLiteral("%1 lançamentos pagos aguardando efetivação").arg(entries));
}

// One statement per table, in order: an exception from one statement leaves the later tables
// untouched.
void MainWindow::deletePendingEntries()
{
    const QString member = sqlQuoted(m_session.member().code);
    // unpaidCondition begins with " and", so it extends the cod_usu condition; rows that are
    // closed or carry a payment reference are kept.
    m_session.executeSql(QStringLiteral("DELETE from ZQPADREACAOtemp where cod_usu=") + member + unpaidCondition);
    m_session.executeSql(QStringLiteral("DELETE from zqpassagemtemp where cod_usu=") + member + unpaidCondition);
    m_session.executeSql(QStringLiteral("DELETE from lan_cob_temp where cod_usu=") + member + unpaidCondition);
}

// Runs the payment form only when the registry holds paid rows left open; unconfirmed session
// entries alone do not trigger it.
void MainWindow::finishInterruptedPayments()
{
    // The panels show at once; paid entries left open are finished now.
    if (countPendingEntries() == 0)
        return;
    m_session.dialogs()->message(QStringLiteral("Há lançamentos com pagamento confirmado que ainda não foram "
                                                "efetivados. Eles serão efetivados agora, sem nova cobrança."));
    openPayment();
}

// The timer is stopped for the check and restarted at its end, so the hour counts from when this
// check finished. The panels are recounted on every tick.
void MainWindow::checkForUpdate()
{
    updateTimer->stop();
    countPendingEntries();
    updateTimer->setInterval(3600000);
    zav::ClientDataSet *versions = m_session.versionQuery();
    try {
        m_session.versionConnection()->open();
        versions->close();
        versions->setCommandText(QStringLiteral("SELECT * FROM VERSAO WHERE SOFTWARE=") +
                                 sqlQuoted(QStringLiteral("ZAV_ONLINE_SOC")));
        versions->open();
        versions->first();
        // Only the first row's VERSAO is read; a value above this program's release reveals the
        // update button.
        if (versions->fieldByName(QStringLiteral("VERSAO")).asInteger() > RegistrySession::release) {
            updateButton->setVisible(true);
            if (trayIcon->isVisible())
                trayIcon->showMessage(QStringLiteral("Zav Ro Zuzi"),
                                      QStringLiteral("Existe Atualização para o Sistema"), QSystemTrayIcon::NoIcon,
                                      3000);
        }
        versions->close();
        m_session.versionConnection()->close();
    } catch (const std::exception &) {
        // The version server is optional: a failed check is silent and retried in an hour.
        versions->close();
        m_session.versionConnection()->close();
    }
    updateTimer->start();
    // Blanks the "checking" label, and repaint paints it at once rather than at the next pass of
    // the event loop.
    updateCheckLabel->setText(QStringLiteral("   "));
    updateCheckLabel->repaint();
}

void MainWindow::startUpdater()
{
    // The updater is started detached, so it keeps running after this program quits. With the
    // update button shown, closeEvent then skips the question about unpaid entries.
    QProcess::startDetached(m_session.programFolder() + QLatin1String(updaterProgram), {});
    m_session.quitProgram();
}

// Asks only when unpaid entries are shown, no update is pending and the program is not already
// quitting; a refusal keeps the window open.
void MainWindow::closeEvent(QCloseEvent *event)
{
    // Unpaid entries are lost on exit, so the member is asked first; not while an update
    // is pending, when the program ends for the updater.
    if (!pendingPanel->isHidden() && updateButton->isHidden() && !m_session.isQuitting()) {
        if (!m_session.dialogs()->question(QStringLiteral("Aviso"),
                                           QStringLiteral("Lançamentos não pagos serão perdidos, confirma"))) {
            event->ignore();
            return;
        }
        try {
            deletePendingEntries();
        } catch (const zav::RemoteError &e) {
            // With the server out of reach the program still ends; the entries stay there.
            if (e.isConnectionError()) {
                m_session.dialogs()->error(
                    QStringLiteral("Não foi possível falar com o servidor do registro: os lançamentos não pagos "
                                   "continuam no servidor, não foram apagados. O programa será encerrado."),
                    e.detail());
                event->accept();
                return;
            }
            // Any other server error is shown and the window stays open, so the member may try
            // closing again.
            m_session.showError(QStringLiteral("Não foi possível apagar os lançamentos não pagos"), e);
            event->ignore();
            return;
        }
    }
    event->accept();
}
