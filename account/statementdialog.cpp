/*
 * Builds the farm statement form and fills it on demand. The constructor creates the statement
 * dataset, builds the single page and wires the signals. processStatement then rebuilds the
 * dataset's query from the chosen farm and period and reopens it. Each reset or state change of
 * the dataset calls showTotal, which sums the amount column of whatever rows are loaded, so the
 * label follows every new query without processStatement touching it. The export button only
 * forwards its click to the grid's own export action.
 */
#include "statementdialog.h"

#include <QAction>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "platform/dataset/clientdataset.h"
#include "platform/dataset/datagrid.h"
#include "platform/dataset/displayformat.h"
#include "platform/dataset/fieldeditors.h"
#include "platform/ui/buddylabel.h"
#include "platform/ui/farmchooser.h"
#include "platform/ui/pagecontrol.h"
#include "session/registrysession.h"
#include "session/registrytext.h"

using zav::buddyLabel;
using zav::ClientDataSet;

namespace {

// Shared by the grid's amount column and by the total label, so the column and its sum are always
// formatted alike; changing it here changes both.
const QString kAmountMask = QStringLiteral("###,###,###,##0.00");

QPushButton *button(const QString &text, const QString &objectName, QWidget *parent)
{
    auto *b = new QPushButton(text, parent);
    b->setObjectName(objectName);
    return b;
}

// A date as the statement's query writes it, with slashes.
QString statementDate(const QDate &date)
{
    return date.toString(QStringLiteral("yyyy/MM/dd"));
}

} // namespace

StatementDialog::StatementDialog(RegistrySession &session, QWidget *parent) : QDialog(parent), m_session(session)
{
    setObjectName(QStringLiteral("statementDialog"));
    setWindowTitle(QStringLiteral("Extrato de Movimentação"));

    // The join here has no farm or period filter; processStatement replaces this text before every
    // open, so it only matters if the dataset is opened before the first processing.
    statement = session.createDataSet(
        this, QStringLiteral("statement"), QStringLiteral("daseprdin1"),
        QStringLiteral("select a.inscr_ani,a.nom_usu,a.dt_lanc,a.valor,a.tipo,b.nome from ZQEXTINT a,zqanimal b where "
                       "(a.inscr_ani=b.inscr_ani)"));

    pages = new zav::PageControl(this);
    pages->setObjectName(QStringLiteral("pages"));
    buildStatementPage();
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(pages);

    // Both signals recompute the total, so the label is refreshed whenever the dataset's rows are
    // replaced or its state changes, not only after processStatement.
    connect(statement, &ClientDataSet::rowsReset, this, &StatementDialog::showTotal);
    connect(statement, &ClientDataSet::stateChanged, this, &StatementDialog::showTotal);
    connect(processButton, &QPushButton::clicked, this, &StatementDialog::processStatement);
    connect(closeButton, &QPushButton::clicked, this, &StatementDialog::close);
    resize(900, 600);

    pages->showPage(statementPage);
    // Before any query the dataset is not active, so the label starts at the mask applied to zero.
    showTotal();
}

void StatementDialog::buildStatementPage()
{
    statementPage = pages->addPage(QStringLiteral("statementPage"));
    farmChooser = new zav::FarmChooser(statementPage);
    farmChooser->setObjectName(QStringLiteral("farmChooser"));
    startDateEdit = new zav::DateEdit(statementPage);
    startDateEdit->setObjectName(QStringLiteral("startDateEdit"));
    endDateEdit = new zav::DateEdit(statementPage);
    endDateEdit->setObjectName(QStringLiteral("endDateEdit"));
    // Both date edits take "today" from the session's server date instead of the local clock.
    for (zav::DateEdit *edit : {startDateEdit, endDateEdit})
        edit->setTodayProvider([this] { return m_session.serverDate(); });
    processButton = button(QStringLiteral("&Processar"), QStringLiteral("processButton"), statementPage);
    // As the default button, pressing Enter in the date fields runs the query.
    processButton->setDefault(true);
    closeButton = button(QStringLiteral("&Fechar"), QStringLiteral("closeButton"), statementPage);
    exportButton = button(QStringLiteral("E&xportar para planilha"), QStringLiteral("exportButton"), statementPage);

    auto *band = new QGridLayout;
    band->addWidget(buddyLabel(QStringLiteral("&Escolha o Haras ou Stud Desejado"), farmChooser, statementPage), 0, 0,
                    1, 4);
    band->addWidget(farmChooser, 1, 0, 1, 4);
    band->addWidget(buddyLabel(QStringLiteral("&Movimentação de:"), startDateEdit, statementPage), 2, 0);
    band->addWidget(startDateEdit, 2, 1);
    band->addWidget(buddyLabel(QStringLiteral("&Até"), endDateEdit, statementPage), 2, 2);
    band->addWidget(endDateEdit, 2, 3);
    band->addWidget(processButton, 2, 4);
    band->addWidget(closeButton, 2, 5);
    band->addWidget(exportButton, 2, 6);
    band->setColumnStretch(7, 1);

    statementGrid = new zav::DataGrid(statement,
                                      {{QStringLiteral("Data"), QStringLiteral("dt_lanc")},
                                       {QStringLiteral("Operação"), QStringLiteral("tipo")},
                                       {QStringLiteral("Animal"), QStringLiteral("nome")},
                                       {QStringLiteral("Valor"), QStringLiteral("valor"), kAmountMask},
                                       {QStringLiteral("Efetuado por"), QStringLiteral("nom_usu")}},
                                      statementPage);
    statementGrid->setObjectName(QStringLiteral("statementGrid"));
    statementGrid->setAccessibleName(QStringLiteral("Lançamentos do período"));
    statementGrid->setCountNouns(QStringLiteral("lançamento"), QStringLiteral("lançamentos"));
    statementGrid->setDialogs(m_session.dialogs());
    // The button has no logic of its own; exporting is whatever the grid's action does with the
    // rows it shows.
    connect(exportButton, &QPushButton::clicked, statementGrid->exportAction(), &QAction::trigger);
    totalLabel = new QLabel(statementPage);
    totalLabel->setObjectName(QStringLiteral("totalLabel"));
    totalLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    QFont bold = totalLabel->font();
    bold.setBold(true);
    totalLabel->setFont(bold);

    auto *layout = new QVBoxLayout(statementPage);
    layout->addLayout(band);
    layout->addWidget(statementGrid, 1);
    layout->addWidget(totalLabel);
}

void StatementDialog::processStatement()
{
    // The query needs a farm and both ends of the period.
    const QString farm = farmChooser->value();
    // Without a farm nothing is queried and the listed rows stay as they were.
    if (farm.isEmpty()) {
        m_session.dialogs()->message(QStringLiteral("Escolha o Haras ou Stud antes de processar"));
        return;
    }
    // Dates still being typed count as typed.
    startDateEdit->commit();
    endDateEdit->commit();
    const QDate start = startDateEdit->dateOrNull();
    const QDate end = endDateEdit->dateOrNull();
    // A date left empty yields an invalid QDate, so this stops with a message before the dataset
    // is touched.
    if (!start.isValid() || !end.isValid()) {
        m_session.dialogs()->message(QStringLiteral("Informe as datas de início e de fim da movimentação"));
        return;
    }

    // The farm's operations of the period, in the order the server returns them. Operations
    // carry their time of day: the period ends before the first instant of the day after its
    // last one, so the whole last day counts. An end before the start simply finds nothing.
    statement->close();
    // Example: with start and end on the same day, the filter runs from that day's first instant
    // up to, but not including, the first instant of the next day, so the whole day is listed.
    statement->setCommandText(
        QStringLiteral("select a.inscr_ani,a.nom_usu,a.dt_lanc,a.valor,a.tipo,b.nome from zqextint a,zqanimal b where "
                       "(a.inscr_ani=b.inscr_ani) and(cod_haras=") +
        sqlQuoted(farm) + QStringLiteral(")") + QStringLiteral("and (a.dt_lanc>=") + sqlQuoted(statementDate(start)) +
        QStringLiteral(")") + QStringLiteral("and (a.dt_lanc<") + sqlQuoted(statementDate(end.addDays(1))) +
        QStringLiteral(")"));
    statement->open();
    // An empty result still replaces the grid's rows; the message only explains the empty list.
    if (statement->isEmpty())
        m_session.dialogs()->message(QStringLiteral("Não Existem Lançamentos neste Período"));
}

// The sum of the listed amounts, below the grid.
void StatementDialog::showTotal()
{
    // An inactive dataset contributes nothing, so the total falls back to zero.
    double total = 0;
    if (statement->isActive()) {
        // Rows are read by index rather than by moving the cursor, so summing never changes the
        // grid's current row; an amount that does not convert adds 0.
        const int amount = statement->fieldIndex(QStringLiteral("valor"));
        for (int row = 0; row < statement->recordCount(); ++row)
            total += statement->valueAt(row, amount).toDouble();
    }
    totalLabel->setText(QStringLiteral("Total: ") + zav::formatForDisplay(total, kAmountMask));
}
