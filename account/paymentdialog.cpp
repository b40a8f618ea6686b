/*
 * Lets the member mark pending births, passages and coverings, pay their sum on an external
 * checkout page shown in an embedded browser, and then copy each paid entry into the registry's
 * final tables and print a protocol. Three markable data sets hold the member's pending rows, and
 * one batch loads all three (loadLists, askLists, showLists). confirmPayment first stamps the
 * marked rows with paymentReference in a single transaction. commitAndPrint then batches one
 * insert-and-close transaction per entry and asks keepCommittedRows which rows the registry
 * actually closed. Rows whose outcome cannot be read go into the session's unconfirmedPaidEntries.
 * finishInterruptedPayments commits rows that were stamped but never closed.
 */
#include "paymentdialog.h"

#include <QCborArray>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <QSet>

#include <algorithm>
#include <numeric>
#include <stdexcept>

#include "paymentreports.h"
#include "platform/browser/browser.h"
#include "platform/dataset/clientdataset.h"
#include "platform/dataset/datagrid.h"
#include "platform/dataset/datasetbatch.h"
#include "platform/report/datasetreportsource.h"
#include "platform/report/reportengine.h"
#include "platform/ui/pagecontrol.h"
#include "platform/ui/waitingpage.h"
#include "session/registrysession.h"
#include "session/registrytext.h"

using zav::ClientDataSet;

namespace {

// This is a client-only boolean column added to every list. The filter "marcado=true" uses it, and
// it marks which rows are paid, committed and printed.
const QString kMarked = QStringLiteral("marcado");
// Open rows not yet paid, and open rows whose payment was confirmed but not committed.
const QString kUnpaid = QStringLiteral(" and data_fechamento is null and documento_cobranca is null");
// finishInterruptedPayments loads the lists with this condition and marks every row it returns.
const QString kInterrupted = QStringLiteral(" and data_fechamento is null and documento_cobranca is not null");
// A final row read back in its payment's transaction is the one just inserted, which has no
// farm yet: other farms' rows are never read.
const QString kNotYetCompleted = QStringLiteral(" AND COD_HARAS IS NULL");

// The filter text is set here but takes effect only when setFiltered(true) is called in
// commitAndPrint. showLists turns filtering off so every row is shown.
ClientDataSet *markableList(const RegistrySession &session, QObject *owner, const QString &name,
                            const QString &provider, const QString &sql)
{
    ClientDataSet *list = session.createDataSet(owner, name, provider, sql);
    list->addClientField({kMarked, zav::wire::FieldType::Boolean, 0, false, false});
    list->setFilter(QStringLiteral("marcado=true"));
    return list;
}

QString text(ClientDataSet *ds, const char *field)
{
    return ds->fieldByName(QLatin1String(field)).asString();
}

QString sqlDateOf(ClientDataSet *ds, const char *field)
{
    return sqlDateOrZero(ds->fieldByName(QLatin1String(field)).asDateTime());
}

// Rows are read by index through valueAt, so the count does not move the list's current record.
int markedRows(ClientDataSet *list)
{
    const int marked = list->fieldIndex(kMarked);
    int count = 0;
    for (int row = 0; row < list->recordCount(); ++row)
        count += list->valueAt(row, marked).toBool() ? 1 : 0;
    return count;
}

// The providers of the registry's final tables a paid entry is copied into, and of the
// statements that close its pending row.
const QString kFinalBirthsProvider = QStringLiteral("dasepr_age05");
const QString kFinalCoveringsProvider = QStringLiteral("dasepr_age06");
const QString kFinalPassagesProvider = QStringLiteral("dasepr_age07");
const QString kStatementsProvider = QStringLiteral("dasepr_age04");

// The member's pending tables, in the order of the lists (births, passages, coverings).
const std::array<QString, 3> kListTables{QStringLiteral("ZQPADREACAOtemp"), QStringLiteral("zqpassagemtemp"),
                                         QStringLiteral("lan_cob_temp")};

// The member's rows of a pending table that meet `condition`.
QString memberEntries(const QString &table, const RegistrySession &session, const QString &condition)
{
    // The condition must begin with " and". For example, kUnpaid on zqpassagemtemp selects the
    // member's rows with neither a closing date nor a payment reference.
    return QStringLiteral("select * from %1 where cod_usu=").arg(table) + sqlQuoted(session.member().code) + condition;
}

} // namespace

PaymentDialog::PaymentDialog(RegistrySession &session, QWidget *parent) : QDialog(parent), m_session(session)
{
    setObjectName(QStringLiteral("paymentDialog"));
    setWindowTitle(QStringLiteral("Pagamento de Lançamentos - PagSeguro"));
    setWindowFlag(Qt::WindowMaximizeButtonHint, true);

    // "where 0=1" returns no rows, so each list only gets its columns here. loadLists fills it
    // later through takeOpenAnswer.
    pendingBirths = markableList(session, this, QStringLiteral("pendingBirths"), QStringLiteral("dasepr_age01"),
                                 QStringLiteral("select * from ZQPADREACAOtemp where 0=1"));
    pendingPassages = markableList(session, this, QStringLiteral("pendingPassages"), QStringLiteral("dasepr_age02"),
                                   QStringLiteral("select * from zqpassagemtemp where 0=1"));
    pendingCoverings = markableList(session, this, QStringLiteral("pendingCoverings"), QStringLiteral("dasepr_age03"),
                                    QStringLiteral("select * from lan_cob_temp where 0=1"));

    pages = new zav::PageControl(this);
    pages->setObjectName(QStringLiteral("pages"));
    buildSelectionPage();
    buildCheckoutPage();
    // The waiting page is shown while commits run, through pages->showPage followed by paintNow.
    waitingPage = new zav::WaitingPage({QStringLiteral("Aguarde..."), QStringLiteral("Lançamentos sendo Transmitidos"),
                                        QStringLiteral("Para o Kelmar")},
                                       pages);
    waitingPage->setObjectName(QStringLiteral("waitingPage"));
    pages->addWidget(waitingPage);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(pages);

    // Reports are previewed through m_preview. By default it opens the report's preview over this
    // dialog.
    m_preview = [this](const zav::ReportEngine &report) {
        report.preview(this);
    };
    connect(leaveWithoutPayingButton, &QPushButton::clicked, this, &PaymentDialog::leaveWithoutPaying);
    connect(payButton, &QPushButton::clicked, this, &PaymentDialog::payMarkedEntries);
    connect(paymentFinishedButton, &QPushButton::clicked, this, &PaymentDialog::confirmPayment);
    // The interrupted payments are finished only when the unpaid lists have loaded, so a retry
    // that fails again does nothing more.
    connect(retryLoadButton, &QPushButton::clicked, this, [this] {
        loadPendingEntries();
        if (m_listsLoaded)
            finishInterruptedPayments();
    });
    resize(1100, 700);

    // The payment reference: the server's time to the second and the member's code.
    pages->showPage(selectionPage);
    // The selection page is painted at once, before readServerClock's round trip blocks the
    // dialog.
    selectionPage->repaint();
    session.readServerClock();
    // The reference is 14 timestamp digits followed by the member's code. It is set only here, so
    // every checkout from one dialog carries the same reference.
    paymentReference = session.serverClock().toString(QStringLiteral("yyyyMMddHHmmss")) + session.member().code;
}

void PaymentDialog::buildSelectionPage()
{
    selectionPage = pages->addPage(QStringLiteral("selectionPage"));
    auto *layout = new QVBoxLayout(selectionPage);
    auto *hint = new QLabel(QStringLiteral("Marque os lançamentos de deseja efetuar o pagamento, isto permite que se "
                                           "pague alguns lançamentos em um cartão de crédito e outros num outro "
                                           "cartão. "),
                            selectionPage);
    hint->setWordWrap(true);
    layout->addWidget(hint);
    // This box stays hidden until loadLists fails. Its retry button reloads the lists and then
    // finishes interrupted payments.
    loadFailedBox = new QWidget(selectionPage);
    loadFailedBox->setObjectName(QStringLiteral("loadFailedBox"));
    loadFailedLabel = new QLabel(loadFailedBox);
    loadFailedLabel->setObjectName(QStringLiteral("loadFailedLabel"));
    loadFailedLabel->setWordWrap(true);
    loadFailedLabel->setStyleSheet(QStringLiteral("color: red;"));
    retryLoadButton = new QPushButton(QStringLiteral("&Tentar novamente"), loadFailedBox);
    retryLoadButton->setObjectName(QStringLiteral("retryLoadButton"));
    auto *failedRow = new QHBoxLayout(loadFailedBox);
    failedRow->addWidget(loadFailedLabel, 1);
    failedRow->addWidget(retryLoadButton);
    loadFailedBox->hide();
    layout->addWidget(loadFailedBox);
    const QString amount = QStringLiteral("###,###,###,##0.00");
    // The lambda captures layout by reference and adds each box with stretch 1, so the three grids
    // share the spare height in order.
    auto listBox = [&](const QString &title, const QString &objectName, ClientDataSet *list,
                       const QList<zav::GridColumn> &columns) {
        auto *box = new QGroupBox(title, selectionPage);
        box->setObjectName(objectName + QStringLiteral("Box"));
        auto *grid = new zav::DataGrid(list, columns, box);
        grid->setCountNouns(QStringLiteral("lançamento"), QStringLiteral("lançamentos"));
        grid->setObjectName(objectName + QStringLiteral("Grid"));
        (new QVBoxLayout(box))->addWidget(grid);
        layout->addWidget(box, 1);
        return grid;
    };
    // Only the Marcado column passes the fourth item as true.
    birthsGrid = listBox(QStringLiteral("Nascimentos"), QStringLiteral("births"), pendingBirths,
                         {{QStringLiteral("Marcado"), kMarked, {}, true},
                          {QStringLiteral("Valor"), QStringLiteral("valor"), amount},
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
    passagesGrid = listBox(QStringLiteral("Passagem para Reprodução"), QStringLiteral("passages"), pendingPassages,
                           {{QStringLiteral("Marcado"), kMarked, {}, true},
                            {QString(), QStringLiteral("valor"), amount},
                            {QStringLiteral("Nome Animal"), QStringLiteral("nom_ani")},
                            {QStringLiteral("Na Reprodução a Partir de"), QStringLiteral("dt_reprod")}});
    coveringsGrid = listBox(QStringLiteral("Coberturas"), QStringLiteral("coverings"), pendingCoverings,
                            {{QStringLiteral("Marcado"), kMarked, {}, true},
                             {QStringLiteral("Valor"), QStringLiteral("valor"), amount},
                             {QStringLiteral("Reprodutora"), QStringLiteral("nom_mae")},
                             {QStringLiteral("Garanhão"), QStringLiteral("nom_pai")},
                             {QStringLiteral("Dt. Cober./Noticia"), QStringLiteral("data_cober")},
                             {QStringLiteral("Loc. Cobertura"), QStringLiteral("loc_cob")},
                             {QStringLiteral("UF"), QStringLiteral("est_cob")},
                             {QStringLiteral("Resultado"), QStringLiteral("resultado")}});
    for (zav::DataGrid *grid : {birthsGrid, passagesGrid, coveringsGrid})
        grid->setEditTriggers(QAbstractItemView::NoEditTriggers); // only the check boxes change
    payButton = new QPushButton(QStringLiteral("&Efetuar Pagamento dos lançamentos marcados"), selectionPage);
    payButton->setObjectName(QStringLiteral("payButton"));
    payButton->setMinimumHeight(36);
    layout->addWidget(payButton);
}

void PaymentDialog::buildCheckoutPage()
{
    checkoutPage = pages->addPage(QStringLiteral("checkoutPage"));
    paymentFinishedButton = new QPushButton(QStringLiteral("Voltar &após pagamento pagseguro"), checkoutPage);
    paymentFinishedButton->setObjectName(QStringLiteral("paymentFinishedButton"));
    leaveWithoutPayingButton = new QPushButton(QStringLiteral("Voltar &sem Pagar"), checkoutPage);
    leaveWithoutPayingButton->setObjectName(QStringLiteral("leaveWithoutPayingButton"));
    auto *bar = new QHBoxLayout;
    bar->addWidget(paymentFinishedButton);
    bar->addWidget(leaveWithoutPayingButton);
    bar->addStretch();
    browser = new zav::WebBrowser(checkoutPage);
    browser->setObjectName(QStringLiteral("browser"));
    auto *layout = new QVBoxLayout(checkoutPage);
    layout->addLayout(bar);
    layout->addWidget(browser, 1);
}

void PaymentDialog::setBrowser(zav::Browser *replacement)
{
    checkoutPage->layout()->replaceWidget(browser, replacement);
    replacement->setParent(checkoutPage);
    delete browser;
    browser = replacement;
    browser->setObjectName(QStringLiteral("browser"));
}

void PaymentDialog::loadPendingEntries()
{
    // The selection page is shown first, so a load failure is visible in loadFailedBox there.
    // loadLists reports failures on screen and does not throw.
    pages->showPage(selectionPage);
    loadLists(kUnpaid);
}

bool PaymentDialog::loadLists(const QString &condition)
{
    // The callbacks fill lists during batch.run. The data sets are changed only after the whole
    // batch succeeds.
    ListsRows lists;
    try {
        zav::DataSetBatch batch(m_session.registryConnection());
        askLists(batch, condition, lists);
        batch.run();
    } catch (const std::exception &e) {
        // A list that could not be read again is never shown, nor paid, as it stood before.
        for (ClientDataSet *list : {pendingBirths, pendingPassages, pendingCoverings})
            list->close();
        // With m_listsLoaded false, payMarkedEntries refuses to start a payment and the retry
        // handler skips finishing.
        m_listsLoaded = false;
        payButton->setEnabled(false);
        loadFailedLabel->setText(QStringLiteral("Os lançamentos em aberto não puderam ser carregados (%1). Verifique "
                                                "a conexão e clique em \"Tentar novamente\".")
                                     .arg(QString::fromUtf8(e.what())));
        loadFailedBox->show();
        return false;
    }
    showLists(lists);
    return true;
}

// Each list gets the member's open rows of its table that meet `condition`.
void PaymentDialog::askLists(zav::DataSetBatch &batch, const QString &condition, ListsRows &into) const
{
    // The three entries follow kListTables: births, passages, coverings. Each callback captures
    // into by reference, so into must outlive batch.run.
    for (size_t l = 0; l < into.size(); ++l) {
        into[l].sql = memberEntries(kListTables[l], m_session, condition);
        batch.add(QCborMap{{QLatin1String("op"), zav::wire::op::Open},
                           {QLatin1String("provider"), pendingBirths->providerName()},
                           {QLatin1String("sql"), into[l].sql}},
                  [&into, l](zav::DataSetBatch::Answer &answer) {
                      into[l].fields = answer.fields;
                      into[l].rows = std::move(answer.rows);
                  });
    }
}

void PaymentDialog::showLists(ListsRows &lists)
{
    ClientDataSet *shown[]{pendingBirths, pendingPassages, pendingCoverings};
    for (size_t l = 0; l < lists.size(); ++l) {
        ClientDataSet *list = shown[l];
        // Filtering is turned off so unmarked rows show again after a commit has filtered them
        // down.
        list->setFiltered(false);
        list->setCommandText(lists[l].sql);
        // The command text is set before the rows are taken, so the list carries the query its
        // rows came from.
        list->takeOpenAnswer(lists[l].fields, std::move(lists[l].rows));
        // Every row is unmarked through edit and post, so a reload never carries marks over from
        // earlier rows.
        for (list->first(); !list->eof(); list->next()) {
            list->edit();
            list->fieldByName(kMarked).setValue(false);
            list->post();
        }
        list->first();
    }
    m_listsLoaded = true;
    payButton->setEnabled(true);
    loadFailedBox->hide();
}

int PaymentDialog::countInterruptedPayments(RegistrySession &session)
{
    QStringList queries;
    for (const QString &table : kListTables)
        queries << memberEntries(table, session, kInterrupted);
    // countRows gives one count per query, and the three counts are added.
    const QList<int> counts = session.countRows(queries);
    return std::accumulate(counts.begin(), counts.end(), 0);
}

void PaymentDialog::finishInterruptedPayments()
{
    // Counted first, so that the lists the member sees are left alone when there is none.
    // Should the server be away, the lists' own loading has said so.
    try {
        // With no stamped-but-open rows and no unconfirmed entries, the lists the member sees are
        // left alone. Any exception here also returns quietly.
        if (countInterruptedPayments(m_session) == 0 && m_session.unconfirmedPaidEntries().isEmpty())
            return;
    } catch (const std::exception &) {
        return;
    }
    // A failed load has already shown its message box, so there is nothing to commit.
    if (!loadLists(kInterrupted))
        return;
    // Every loaded row already carries a payment reference, so all of them are marked for commit.
    // setValueAt sets the mark without an edit or post.
    for (ClientDataSet *list : {pendingBirths, pendingPassages, pendingCoverings})
        for (int row = 0; row < list->recordCount(); ++row)
            list->setValueAt(row, list->fieldIndex(kMarked), true);
    pages->showPage(waitingPage);
    waitingPage->paintNow();
    // addEntryCommit keeps each row's own documento_cobranca, so these rows close under the
    // reference they were paid with.
    commitAndPrint();
}

void PaymentDialog::addMarkedAmounts(ClientDataSet *list)
{
    // post() ends any edit still open, such as a check box toggled in the grid, so its value is
    // counted.
    list->post();
    for (list->first(); !list->eof(); list->next())
        if (list->fieldByName(kMarked).asBoolean())
            totalAmount += list->fieldByName(QStringLiteral("valor")).asFloat();
}

void PaymentDialog::payMarkedEntries()
{
    if (!m_listsLoaded) {
        m_session.dialogs()->message(
            QStringLiteral("Os lançamentos em aberto não foram carregados. Clique em \"Tentar novamente\"."));
        return;
    }
    totalAmount = 0;
    addMarkedAmounts(pendingBirths);
    addMarkedAmounts(pendingPassages);
    addMarkedAmounts(pendingCoverings);
    // The negated comparison treats zero, a negative sum and NaN all as nothing marked.
    if (!(totalAmount > 0)) {
        m_session.dialogs()->message(QStringLiteral("Nenhum Lançamento foi marcado para ser pago"));
        return;
    }
    setWindowState(windowState() | Qt::WindowMaximized);
    // The checkout page expects the buyer's name as it is, without URL encoding.
    checkoutAddress = QStringLiteral("http://") + m_session.configuration().webHost +
                      QStringLiteral("/monta_pagseguro.asp?comprador=") + m_session.member().name +
                      QStringLiteral("&referencia=") + paymentReference + QStringLiteral("&valor=") +
                      formatAmount(2, totalAmount);
    // TolerantMode is used because the buyer's name goes in unencoded and may hold spaces or other
    // characters a strict parse would reject.
    browser->navigate(QUrl(checkoutAddress, QUrl::TolerantMode));
    pages->showPage(checkoutPage);
}

void PaymentDialog::leaveWithoutPaying()
{
    // Answering no keeps the checkout page open.
    if (!m_session.dialogs()->question(QStringLiteral("Aviso"),
                                       QStringLiteral("Lançamentos ficarão em aberto, deseja sair do pagamento")))
        return;
    // Reloading the unpaid lists unmarks every row, so a new checkout starts from no marks.
    setWindowState(windowState() & ~Qt::WindowMaximized);
    loadPendingEntries();
}

void PaymentDialog::confirmPayment()
{
    if (!m_session.dialogs()->question(QStringLiteral("Aviso"),
                                       QStringLiteral("O pagamento pelo pagseguro foi finalizado")))
        return;
    setWindowState(windowState() & ~Qt::WindowMaximized);
    // paintNow shows the waiting page before the blocking registry calls.
    pages->showPage(waitingPage);
    waitingPage->paintNow();

    // The payment is on record before anything is committed: whatever interrupts the commit,
    // the rows are known as paid and are finished later without a new checkout.
    try {
        recordPaymentReference();
    } catch (const std::exception &e) {
        // Nothing was committed, so the checkout page comes back and the member can confirm again.
        pages->showPage(checkoutPage);
        m_session.showError(QStringLiteral("Não foi possível registrar o pagamento; nada foi efetivado. Tente "
                                           "\"Voltar após pagamento pagseguro\" de novo"),
                            e);
        return;
    }
    commitAndPrint();
}

void PaymentDialog::recordPaymentReference()
{
    // One transaction for the three lists, in one round trip.
    zav::DataSetBatch batch(m_session.registryConnection());
    // begin and commit wrap every list's updates in one transaction. Nothing is sent until run,
    // and any exception from run reaches confirmPayment.
    batch.begin();
    for (ClientDataSet *list : {pendingBirths, pendingPassages, pendingCoverings}) {
        list->post();
        for (list->first(); !list->eof(); list->next()) {
            if (!list->fieldByName(kMarked).asBoolean())
                continue;
            list->edit();
            // Only marked rows get the reference. applyUpdates then adds that list's pending
            // changes to the batch.
            list->fieldByName(QStringLiteral("documento_cobranca")).setValue(paymentReference);
            list->post();
        }
        batch.applyUpdates(list);
    }
    batch.commit();
    batch.run();
}

void PaymentDialog::commitAndPrint()
{
    // Births, then coverings, then passages, each entry in a transaction of its own, all of
    // them in one round trip; the first the registry refuses stops the commit there.
    QString failure;
    try {
        // Each addMarkedCommits call adds one transaction per marked row of its list, in the order
        // births, coverings, passages.
        zav::DataSetBatch batch(m_session.registryConnection());
        addMarkedCommits(batch, pendingBirths, [this](zav::DataSetBatch &b) { addBirthCommit(b); });
        addMarkedCommits(batch, pendingCoverings, [this](zav::DataSetBatch &b) { addCoveringCommit(b); });
        addMarkedCommits(batch, pendingPassages, [this](zav::DataSetBatch &b) { addPassageCommit(b); });
        batch.run();
    } catch (const zav::RemoteError &e) {
        // For a connection error the detail is added on a second line, and for other remote errors
        // only the message is shown.
        failure = e.isConnectionError() ? e.message() + QStringLiteral("\n") + e.detail() : e.message();
    } catch (const std::exception &e) {
        failure = QString::fromUtf8(e.what());
    }

    // What was committed is what the registry holds closed, whatever this form's copy of the
    // rows says: that is what the member is told of and what the protocol lists. The lists
    // to be shown afterwards are read with it.
    int left[3]{};
    std::optional<ListsRows> reloaded;
    const bool known = keepCommittedRows(left, reloaded);
    // The member is warned when what was committed is unknown, or when any marked row stayed open,
    // even if no exception was caught.
    m_leftPaidEntries = !known || left[0] + left[1] + left[2] > 0;
    if (!failure.isEmpty() || m_leftPaidEntries)
        reportInterruptedCommit(failure, left, known);

    // After keepCommittedRows only committed rows stay marked. Filtering on marcado therefore
    // leaves exactly those rows for the emptiness checks and the reports.
    pendingPassages->setFiltered(true);
    pendingCoverings->setFiltered(true);
    pendingBirths->setFiltered(true);
    const bool anyCommitted = !pendingBirths->isEmpty() || !pendingCoverings->isEmpty() || !pendingPassages->isEmpty();
    const bool hasBirths = !pendingBirths->isEmpty();
    pendingBirths->first();
    if (anyCommitted)
        printDocuments(hasBirths);
    // keepCommittedRows read the unpaid lists in its own batch. Only when it failed are they
    // loaded again separately.
    if (reloaded) {
        pages->showPage(selectionPage);
        showLists(*reloaded);
    } else {
        loadPendingEntries();
    }
}

void PaymentDialog::addMarkedCommits(zav::DataSetBatch &batch, ClientDataSet *list,
                                     const std::function<void(zav::DataSetBatch &)> &addCommit)
{
    // The commit builders read the list's current record, so the loop's position decides which
    // entry is added.
    for (list->first(); !list->eof(); list->next())
        if (list->fieldByName(kMarked).asBoolean())
            addCommit(batch);
}

// One entry's commit, in a transaction of its own: its final row inserted complete, and its
// pending row closed with the protocol number the server makes of the final row's number.
void PaymentDialog::addEntryCommit(zav::DataSetBatch &batch, const EntryCommit &entry)
{
    ClientDataSet *pending = entry.pending;
    QCborMap values;
    // The final row's values are converted to the wire format one column at a time.
    for (auto it = entry.finalRow.constBegin(); it != entry.finalRow.constEnd(); ++it)
        values.insert(it.key(), zav::wire::toCbor(it.value()));
    const QLatin1String op("op"), provider("provider"), sql("sql");
    batch.begin();
    // With maxErrors 0 the insert accepts no error, so a refused insert fails this entry's
    // transaction and stops the commit there.
    batch.add(QCborMap{{op, zav::wire::op::Apply},
                       {provider, entry.finalProvider},
                       {sql, entry.finalQuery},
                       {QLatin1String("changes"), QCborArray{QCborMap{{QLatin1String("kind"), QStringLiteral("insert")},
                                                                      {QLatin1String("values"), values}}}},
                       {QLatin1String("maxErrors"), 0}});

    // The protocol number reads "ON.<filing date>.<fee code>.<final row's number>.001<code>";
    // the server writes the final row's number, at least six digits, as the database gave it.
    const QString reference = pending->fieldByName(QStringLiteral("documento_cobranca")).isNull()
                                  ? paymentReference
                                  : text(pending, "documento_cobranca");
    // For example, with emolumento E and a greatest final incremento of 42, the SQL below takes
    // "1000042" from position 2 to give "000042". The result is ON.<yyyyMMdd>.E.000042.001
    // followed by senha. An incremento of 1234567 is kept whole.
    const QString protocolStart =
        QStringLiteral("ON.") +
        pending->fieldByName(QStringLiteral("dt_lanc")).asDateTime().toString(QStringLiteral("yyyyMMdd")) +
        QLatin1Char('.') + text(pending, "emolumento") + QLatin1Char('.');
    const QString protocolEnd = QStringLiteral(".001") + text(pending, "senha");
    // The closing also sets the reference and protocol, and it matches the pending row by
    // haras_lanc and incremento. The protocol's number comes from max(incremento) over the final
    // rows that finalCondition selects.
    const QString closing =
        QStringLiteral("update ") + entry.pendingTable + QStringLiteral(" set data_fechamento = ") +
        sqlQuoted(zav::wire::sqlDateTimeText(m_session.serverClock())) + QStringLiteral(", documento_cobranca = ") +
        sqlQuoted(reference) + QStringLiteral(", protocolo_push = ") + sqlQuoted(protocolStart) +
        QStringLiteral(" || (select case when max(incremento) < 1000000 then substr(cast(1000000 + max(incremento) "
                       "as text), 2) else cast(max(incremento) as text) end from ") +
        entry.finalTable + QStringLiteral(" where ") + entry.finalCondition + QStringLiteral(") || ") +
        sqlQuoted(protocolEnd) + QStringLiteral(" where haras_lanc = ") + sqlQuoted(text(pending, "haras_lanc")) +
        QStringLiteral(" and incremento = ") +
        QString::number(pending->fieldByName(QStringLiteral("incremento")).asInteger());
    // The update runs in the same transaction as the insert, so an entry is either inserted and
    // closed together, or neither.
    batch.add(QCborMap{{op, zav::wire::op::Execute}, {provider, kStatementsProvider}, {sql, closing}});
    batch.commit();
}

namespace {

// The pending row's columns the final row takes as they are, and its flags.
QVariantMap copied(ClientDataSet *from, std::initializer_list<const char *> fields)
{
    // Values are copied as they are. The three flags are always set to "N".
    QVariantMap row;
    for (const char *field : fields)
        row.insert(QLatin1String(field), from->fieldByName(QLatin1String(field)).value());
    for (const char *flag : {"novo", "push", "antigo"})
        row.insert(QLatin1String(flag), QStringLiteral("N"));
    return row;
}

} // namespace

void PaymentDialog::addBirthCommit(zav::DataSetBatch &batch)
{
    ClientDataSet *p = pendingBirths;
    const QString mare = sqlQuoted(text(p, "inscr_mae"));
    const QString covered = sqlQuoted(sqlDateOf(p, "data_cober"));
    QVariantMap row =
        copied(p, {"dt_lanc",    "valor", "cod_haras", "inscr_mae",  "data_cober", "gemeo",    "est_nasc",
                   "dt_protcnp", "sexo",  "data_nasc", "pelagem",    "loc_nasc",   "mun_nasc", "nome1",
                   "nome2",      "nome3", "nome4",     "inscr_c_na", "observacao", "senha",    "emolumento"});
    // The final birth row takes the mare's inscription as inscr_ani. The member's code and name
    // come from the session, while coverings and passages copy them from the pending row.
    row.insert(QStringLiteral("inscr_ani"), p->fieldByName(QStringLiteral("inscr_mae")).value());
    row.insert(QStringLiteral("cod_usu"), m_session.member().code);
    row.insert(QStringLiteral("nom_usu"), m_session.member().name);
    // finalQuery with kNotYetCompleted is the query the insert is applied to. finalCondition picks
    // the final rows whose max(incremento) numbers the protocol.
    addEntryCommit(batch, {p, kFinalBirthsProvider,
                           QStringLiteral("select * from ZQPADREACAO4 where INSCR_ANI=") + mare +
                               QStringLiteral(" AND GEMEO=") + sqlQuoted(QStringLiteral("X")) +
                               QStringLiteral(" AND DATA_COBER=") + covered + kNotYetCompleted,
                           row, QStringLiteral("zqpadreacaotemp"), QStringLiteral("zqpadreacao4"),
                           QStringLiteral("inscr_ani = ") + mare + QStringLiteral(" and data_cober = ") + covered +
                               QStringLiteral(" and gemeo = ") + sqlQuoted(text(p, "gemeo")) +
                               QStringLiteral(" and senha = ") + sqlQuoted(text(p, "senha"))});
}

void PaymentDialog::addCoveringCommit(zav::DataSetBatch &batch)
{
    ClientDataSet *p = pendingCoverings;
    const QString mare = sqlQuoted(text(p, "inscr_mae"));
    const QString covered = sqlQuoted(sqlDateOf(p, "data_cober"));
    addEntryCommit(batch, {p, kFinalCoveringsProvider,
                           QStringLiteral("select * from LAN_COB2 where INSCR_MAE=") + mare +
                               QStringLiteral(" AND DATA_COBER=") + covered + kNotYetCompleted,
                           copied(p, {"dt_lanc", "cod_usu", "nom_usu", "valor", "cod_haras", "est_cob", "loc_cob",
                                      "emolumento", "insc_comu", "inscr_mae", "inscr_pai", "data_cober", "data_1_sal",
                                      "data_u_sal", "resultado", "senha"}),
                           QStringLiteral("lan_cob_temp"), QStringLiteral("lan_cob2"),
                           QStringLiteral("inscr_mae = ") + mare + QStringLiteral(" and data_cober = ") + covered +
                               QStringLiteral(" and senha = ") + sqlQuoted(text(p, "senha"))});
}

void PaymentDialog::addPassageCommit(zav::DataSetBatch &batch)
{
    ClientDataSet *p = pendingPassages;
    const QString animal = sqlQuoted(text(p, "inscr_ani"));
    const QString inReproduction = sqlQuoted(sqlDateOf(p, "dt_reprod"));
    addEntryCommit(batch, {p, kFinalPassagesProvider,
                           QStringLiteral("select * from ZQPASSAGEM3 where INSCR_ANI=") + animal +
                               QStringLiteral(" AND DT_REPROD=") + inReproduction + kNotYetCompleted,
                           copied(p, {"inscr_ani", "dt_reprod", "dt_lanc", "cod_usu", "nom_usu", "cod_haras",
                                      "emolumento", "valor", "senha"}),
                           QStringLiteral("zqpassagemtemp"), QStringLiteral("zqpassagem3"),
                           QStringLiteral("inscr_ani = ") + animal + QStringLiteral(" and dt_reprod = ") +
                               inReproduction + QStringLiteral(" and senha = ") + sqlQuoted(text(p, "senha"))});
}

bool PaymentDialog::keepCommittedRows(int (&left)[3], std::optional<ListsRows> &reloaded)
{
    using PaidEntry = RegistrySession::PaidEntry;
    // Index t follows births, coverings, passages, which matches left and reportInterruptedCommit.
    // It is not the births, passages, coverings order of kListTables.
    const std::pair<ClientDataSet *, QString> tables[]{
        {pendingBirths, kListTables[0]}, {pendingCoverings, kListTables[2]}, {pendingPassages, kListTables[1]}};
    QList<PaidEntry> &unconfirmed = m_session.unconfirmedPaidEntries();
    // For example, a farm value " 12 " and number 345 give the key "12/345". Trimming makes keys
    // from the list and from the registry match.
    const auto keyOf = [](const QVariant &farm, const QVariant &number) {
        return farm.toString().trimmed() + QLatin1Char('/') + QString::number(number.toLongLong());
    };
    try {
        // The payment references of each table's marked rows (this payment's, or those of the
        // interrupted payments being finished) and of the entries not yet confirmed; the rows
        // those references closed, by farm and number, are read for every table and reference
        // together, and the lists to show afterwards with them: one round trip.
        QList<QSet<QString>> references(3), remembered(3);
        QList<QHash<QString, QVariantMap>> closed(3);
        zav::DataSetBatch batch(m_session.registryConnection());
        for (int t = 0; t < 3; ++t) {
            const auto &[list, table] = tables[t];
            const int marked = list->fieldIndex(kMarked);
            for (int row = 0; row < list->recordCount(); ++row)
                if (list->valueAt(row, marked).toBool())
                    references[t] << list->valueAt(row, list->fieldIndex(QStringLiteral("documento_cobranca")))
                                         .toString()
                                         .trimmed();
            for (const PaidEntry &entry : std::as_const(unconfirmed))
                if (entry.table == table) {
                    references[t] << entry.reference;
                    remembered[t] << keyOf(entry.farm, entry.number);
                }
            // One query is made per distinct reference, and it returns only rows the registry has
            // closed.
            for (const QString &reference : std::as_const(references[t]))
                batch.add(QCborMap{{QLatin1String("op"), zav::wire::op::Open},
                                   {QLatin1String("provider"), pendingBirths->providerName()},
                                   {QLatin1String("sql"),
                                    memberEntries(table, m_session,
                                                  QStringLiteral(" and documento_cobranca=") + sqlQuoted(reference) +
                                                      QStringLiteral(" and data_fechamento is not null"))}},
                          [&closed, &keyOf, t](zav::DataSetBatch::Answer &answer) {
                              for (const QList<QVariant> &values : std::as_const(answer.rows)) {
                                  QVariantMap row;
                                  // Values are paired with field names up to the shorter of the
                                  // two lists.
                                  for (qsizetype f = 0; f < answer.fields.size() && f < values.size(); ++f)
                                      row.insert(answer.fields.at(f).name, values.at(f));
                                  closed[t].insert(keyOf(row.value(QStringLiteral("haras_lanc")),
                                                         row.value(QStringLiteral("incremento"))),
                                                   row);
                              }
                          });
        }
        ListsRows lists;
        // The unpaid lists go into the same batch and the same round trip.
        askLists(batch, kUnpaid, lists);
        batch.run();
        // reloaded is set only after run succeeds, so commitAndPrint falls back to
        // loadPendingEntries on failure.
        reloaded = std::move(lists);

        for (int t = 0; t < 3; ++t) {
            const auto &[list, table] = tables[t];
            const int marked = list->fieldIndex(kMarked);
            const int farm = list->fieldIndex(QStringLiteral("haras_lanc"));
            const int number = list->fieldIndex(QStringLiteral("incremento"));
            // Marked rows stay marked only when closed, with the registry's closing.
            for (int row = 0; row < list->recordCount(); ++row) {
                if (!list->valueAt(row, marked).toBool())
                    continue;
                // A remembered entry that is also a list row is dropped from remembered, so it is
                // not appended a second time.
                const QString key = keyOf(list->valueAt(row, farm), list->valueAt(row, number));
                remembered[t].remove(key);
                const auto found = closed[t].constFind(key);
                // A marked row with no closed counterpart is unmarked and counted as left, so it
                // is neither reported nor printed as committed.
                if (found == closed[t].constEnd()) {
                    list->setValueAt(row, marked, false);
                    ++left[t];
                    continue;
                }
                // The registry's closing date and protocol replace the form's copy, so the
                // protocol prints what the registry holds.
                for (const char *column : {"data_fechamento", "protocolo_push"})
                    list->setValueAt(row, list->fieldIndex(QLatin1String(column)), found->value(QLatin1String(column)));
            }
            // Entries an earlier payment could not confirm, closed meanwhile, join the protocol.
            for (const QString &key : std::as_const(remembered[t])) {
                const auto found = closed[t].constFind(key);
                if (found == closed[t].constEnd())
                    continue; // still open and paid: committed when the interrupted payments are
                // An appended row is marked, so the filtered lists and the protocol include it.
                list->append();
                for (auto it = found->constBegin(); it != found->constEnd(); ++it)
                    list->fieldByName(it.key()).setValue(it.value());
                list->fieldByName(kMarked).setValue(true);
                list->post();
            }
            // All of this table's unconfirmed entries are dropped once the registry has answered.
            // Ones still open are picked up through kInterrupted.
            unconfirmed.erase(std::remove_if(unconfirmed.begin(), unconfirmed.end(),
                                             [&](const PaidEntry &entry) { return entry.table == table; }),
                              unconfirmed.end());
        }
    } catch (const std::exception &) {
        // Not known: nothing is reported or printed as committed; the marked rows are
        // remembered, and their protocol offered once the registry can say.
        for (const auto &[list, table] : tables) {
            // Each marked row is remembered by table, farm, number and reference, then unmarked so
            // nothing prints as committed.
            const int marked = list->fieldIndex(kMarked);
            for (int row = 0; row < list->recordCount(); ++row) {
                if (!list->valueAt(row, marked).toBool())
                    continue;
                unconfirmed.append(
                    {table, list->valueAt(row, list->fieldIndex(QStringLiteral("haras_lanc"))).toString().trimmed(),
                     list->valueAt(row, list->fieldIndex(QStringLiteral("incremento"))).toLongLong(),
                     list->valueAt(row, list->fieldIndex(QStringLiteral("documento_cobranca"))).toString().trimmed()});
                list->setValueAt(row, marked, false);
            }
        }
        // false tells commitAndPrint the outcome is unknown, and it reloads the lists separately.
        return false;
    }
    return true;
}

// Tells what was committed and what was not, as the registry holds it.
void PaymentDialog::reportInterruptedCommit(const QString &failure, const int (&left)[3], bool known)
{
    if (!known) {
        m_session.dialogs()->error(
            QStringLiteral("O pagamento foi registrado, mas não foi possível confirmar no registro quais lançamentos "
                           "foram efetivados.\nOs lançamentos pagos e ainda não efetivados serão efetivados, sem nova "
                           "cobrança, pelo botão \"Efetivar lançamentos pagos\" da tela principal assim que a "
                           "conexão com o servidor voltar, e o protocolo dos lançamentos efetivados será oferecido "
                           "então."),
            failure);
        return;
    }
    // The three numbers are always given in the order births, coverings, passages.
    auto counts = [](int b, int c, int p) {
        return QStringLiteral("%1 nascimento(s), %2 cobertura(s), %3 passagem(ns) para reprodução")
            .arg(b)
            .arg(c)
            .arg(p);
    };
    m_session.dialogs()->error(
        QStringLiteral("O pagamento foi registrado, mas a efetivação dos lançamentos parou no meio.\n"
                       "Efetivados: %1.\nNão efetivados: %2.\n"
                       "Os lançamentos não efetivados já estão pagos: serão efetivados, sem nova cobrança, pelo botão "
                       "\"Efetivar lançamentos pagos\" da tela principal ou na próxima vez que esta tela de pagamento "
                       "for aberta.")
            .arg(counts(markedRows(pendingBirths), markedRows(pendingCoverings), markedRows(pendingPassages)),
                 counts(left[0], left[1], left[2])),
        failure);
}

void PaymentDialog::printDocuments(bool hasBirths)
{
    // The sources read the lists as commitAndPrint left them, filtered down to committed rows.
    const zav::DataSetReportSource passages(*pendingPassages);
    const zav::DataSetReportSource coverings(*pendingCoverings);
    const zav::DataSetReportSource births(*pendingBirths);
    zav::ReportEngine protocol;
    // The protocol is always offered. The birth communications are offered only when a birth was
    // committed.
    buildProtocolReport(protocol, passages, coverings, births, m_session.member().name);
    offer(protocol, QStringLiteral("Deseja Salvar o protocolo em PDF"),
          QStringLiteral("Deseja Imprimir o protocolo em sua impressora"));
    if (!hasBirths)
        return;
    zav::ReportEngine communications;
    buildBirthCommunications(communications, births);
    offer(communications, QStringLiteral("Deseja Salvar os Nascimentos em PDF"),
          QStringLiteral("Deseja Imprimir os Nascimentos em sua impressora"));
}

void PaymentDialog::offer(const zav::ReportEngine &report, const QString &saveQuestion, const QString &printQuestion)
{
    // Saving and printing are asked separately, so the member can do either, both or neither.
    if (m_session.dialogs()->question(QStringLiteral("Aviso"), saveQuestion)) {
        QString file = m_session.dialogs()->saveFile(saveQuestion);
        // A cancelled dialog writes nothing and says nothing.
        if (!file.isEmpty()) {
            // Any name that contains ".pdf" anywhere is left as it is. Otherwise the extension is
            // added.
            if (!file.contains(QLatin1String(".pdf")))
                file += QLatin1String(".pdf");
            QString error;
            // A failed write throws, carrying the engine's error text.
            if (!report.printToPdf(file, &error))
                throw std::runtime_error(error.toStdString());
        }
    }
    // The print question goes through m_preview, not straight to a printer.
    if (m_session.dialogs()->question(QStringLiteral("Aviso"), printQuestion))
        m_preview(report);
}
