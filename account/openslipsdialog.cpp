/*
 * Lists a chosen farm's unpaid bank slips in a grid with their total, and shows a chosen slip's
 * bank page in an embedded browser on a second page. The constructor builds both pages and
 * connects the buttons and the grid. processSlips replaces the data set's query with one for the
 * chosen farm and reopens it, and the data set's signals make showTotal sum the new rows.
 * Activating a row reads that slip's number, and showSlip builds its address with slipAddress and
 * navigates to it. backToSlips returns to the list.
 */
#include "openslipsdialog.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "platform/browser/browser.h"
#include "platform/dataset/clientdataset.h"
#include "platform/dataset/datagrid.h"
#include "platform/dataset/displayformat.h"
#include "platform/ui/buddylabel.h"
#include "platform/ui/farmchooser.h"
#include "platform/ui/pagecontrol.h"
#include "session/registrysession.h"
#include "session/registrytext.h"

using zav::buddyLabel;
using zav::ClientDataSet;

namespace {

// One mask serves both the grid's Valor column and the total label, so amounts in the list and in
// the sum are formatted alike.
const QString kAmountMask = QStringLiteral("###,###,###,##0.00");

// Enter on a slip shows it; no button of this form takes Enter as its default, or the
// dialog would press it after the grid has opened the slip.
QPushButton *button(const QString &text, const QString &objectName, QWidget *parent)
{
    auto *b = new QPushButton(text, parent);
    b->setObjectName(objectName);
    b->setAutoDefault(false);
    return b;
}

} // namespace

OpenSlipsDialog::OpenSlipsDialog(RegistrySession &session, QWidget *parent) : QDialog(parent), m_session(session)
{
    setObjectName(QStringLiteral("openSlipsDialog"));
    setWindowTitle(QStringLiteral("Boletos em Aberto"));
    setWindowFlag(Qt::WindowMaximizeButtonHint, true);

    // This query has no farm filter. processSlips replaces it before every open with one limited
    // to the chosen farm and to unpaid slips.
    openSlips = session.createDataSet(this, QStringLiteral("openSlips"), QStringLiteral("daseprdin1"),
                                      QStringLiteral("select datavencimento,boleto,valor from zqbolint2"));

    pages = new zav::PageControl(this);
    pages->setObjectName(QStringLiteral("pages"));
    // The pages are built after pages exists and before the connects below, which need
    // processButton, closeButton, slipsGrid and backButton to exist.
    buildSlipsPage();
    buildSlipPage();
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(pages);

    // The total is redrawn both when the rows are replaced and when the data set changes state. A
    // closed data set makes showTotal show zero.
    connect(openSlips, &ClientDataSet::rowsReset, this, &OpenSlipsDialog::showTotal);
    connect(openSlips, &ClientDataSet::stateChanged, this, &OpenSlipsDialog::showTotal);
    connect(processButton, &QPushButton::clicked, this, &OpenSlipsDialog::processSlips);
    connect(closeButton, &QPushButton::clicked, this, &OpenSlipsDialog::close);
    // A double click on a slip, or Enter on it, shows it.
    connect(slipsGrid, &QAbstractItemView::activated, this, &OpenSlipsDialog::showSlip);
    connect(backButton, &QPushButton::clicked, this, &OpenSlipsDialog::backToSlips);
    resize(900, 640);

    // No data-set signal has fired yet, so showTotal is called once here to put a zero total under
    // the empty grid.
    pages->showPage(slipsPage);
    showTotal();
}

void OpenSlipsDialog::buildSlipsPage()
{
    slipsPage = pages->addPage(QStringLiteral("slipsPage"));
    farmChooser = new zav::FarmChooser(slipsPage);
    farmChooser->setObjectName(QStringLiteral("farmChooser"));
    processButton = button(QStringLiteral("&Processar"), QStringLiteral("processButton"), slipsPage);
    closeButton = button(QStringLiteral("&Fechar"), QStringLiteral("closeButton"), slipsPage);

    auto *band = new QGridLayout;
    // The ampersand gives the label a mnemonic that moves focus to farmChooser.
    band->addWidget(buddyLabel(QStringLiteral("&Escolha o Haras ou Stud Desejado"), farmChooser, slipsPage), 0, 0);
    band->addWidget(farmChooser, 1, 0);
    band->addWidget(processButton, 1, 1);
    band->addWidget(closeButton, 1, 2);
    // The empty stretching column keeps the chooser and both buttons packed to the left.
    band->setColumnStretch(3, 1);

    // Each column pairs a header with a field name. Only the amount column adds the display mask.
    slipsGrid = new zav::DataGrid(openSlips,
                                  {{QStringLiteral("Vencimento"), QStringLiteral("datavencimento")},
                                   {QStringLiteral("Boleto"), QStringLiteral("boleto")},
                                   {QStringLiteral("Valor"), QStringLiteral("valor"), kAmountMask}},
                                  slipsPage);
    slipsGrid->setObjectName(QStringLiteral("slipsGrid"));
    slipsGrid->setAccessibleName(QStringLiteral("Boletos em aberto"));
    slipsGrid->setCountNouns(QStringLiteral("boleto"), QStringLiteral("boletos"));
    slipsGrid->setDialogs(m_session.dialogs());
    slipsGrid->setMinimumWidth(340);
    slipsGrid->horizontalHeader()->setStretchLastSection(true);
    totalLabel = new QLabel(slipsPage);
    totalLabel->setObjectName(QStringLiteral("totalLabel"));
    totalLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    QFont bold = totalLabel->font();
    bold.setBold(true);
    totalLabel->setFont(bold);
    auto *list = new QVBoxLayout;
    // The grid takes the spare height, and the total label stays one line under it.
    list->addWidget(slipsGrid, 1);
    list->addWidget(totalLabel);

    auto *hint = new QLabel(QStringLiteral("Duplo Click para visualizar o Boleto"), slipsPage);
    hint->setObjectName(QStringLiteral("doubleClickHint"));
    QFont large = hint->font();
    large.setBold(true);
    large.setPointSize(16);
    hint->setFont(large);
    hint->setWordWrap(true);
    hint->setAlignment(Qt::AlignCenter);

    auto *body = new QHBoxLayout;
    body->addLayout(list);
    // The hint gets the stretch, so the grid keeps its minimum width and the hint fills the rest.
    body->addWidget(hint, 1);
    auto *layout = new QVBoxLayout(slipsPage);
    layout->addLayout(band);
    layout->addLayout(body, 1);
}

void OpenSlipsDialog::buildSlipPage()
{
    slipPage = pages->addPage(QStringLiteral("slipPage"));
    backButton = button(QStringLiteral("&Voltar"), QStringLiteral("backButton"), slipPage);
    browser = new zav::WebBrowser(slipPage);
    browser->setObjectName(QStringLiteral("browser"));
    auto *bar = new QHBoxLayout;
    bar->addWidget(backButton);
    bar->addStretch();
    auto *layout = new QVBoxLayout(slipPage);
    layout->addLayout(bar);
    layout->addWidget(browser, 1);
}

void OpenSlipsDialog::setBrowser(zav::Browser *replacement)
{
    // The replacement goes into the old browser's layout slot before the old one is deleted.
    // Deleting first would take it out of the layout and leave replaceWidget nothing to find. The
    // objectName is reset so lookups by "browser" still succeed.
    slipPage->layout()->replaceWidget(browser, replacement);
    replacement->setParent(slipPage);
    delete browser;
    browser = replacement;
    browser->setObjectName(QStringLiteral("browser"));
}

QString OpenSlipsDialog::slipAddress(qint64 slipNumber) const
{
    const ClientConfiguration &configuration = m_session.configuration();
    // The merchant is percent-encoded once and used both as a path segment and as the Merchantid
    // value.
    const QString merchant = QString::fromLatin1(QUrl::toPercentEncoding(configuration.bankMerchant));
    // The slip number is written with QString::number, so slip 42 gives orderid=42 with no
    // padding.
    return configuration.bankScheme + QStringLiteral("://") + configuration.bankHost + QStringLiteral("/sepsBoleto/") +
           merchant + QStringLiteral("/prepara_pagto.asp?Merchantid=") + merchant + QStringLiteral("&orderid=") +
           QString::number(slipNumber);
}

void OpenSlipsDialog::processSlips()
{
    const QString farm = farmChooser->value();
    // With no farm chosen, the data set is left as it was and only a message is shown.
    if (farm.isEmpty()) {
        m_session.dialogs()->message(QStringLiteral("Escolha o Haras ou Stud antes de processar"));
        return;
    }
    // The farm's unpaid slips, earliest due date first.
    openSlips->close();
    openSlips->setCommandText(QStringLiteral("select datavencimento,boleto,valor from zqbolint2 where (cod_haras=") +
                              sqlQuoted(farm) + QStringLiteral(")") + QStringLiteral(" and (datapagamento is null)") +
                              QStringLiteral(" order by datavencimento"));
    // Opening fires the signals that recompute the total. An empty result still leaves the data
    // set open with an empty grid and a zero total.
    openSlips->open();
    if (openSlips->isEmpty())
        m_session.dialogs()->message(QStringLiteral("Não existem boletos em aberto"));
}

void OpenSlipsDialog::showSlip()
{
    // Only a listed slip can be shown: with no list, or an empty one, there is nothing to open.
    if (!openSlips->isActive() || openSlips->isEmpty())
        return;
    // The number comes from the data set's current record, not from the index the grid passed with
    // activated.
    const qint64 slipNumber = openSlips->fieldByName(QStringLiteral("boleto")).asInteger();
    pages->showPage(slipPage);
    // StrictMode parsing rejects a malformed address rather than repairing it.
    browser->navigate(QUrl(slipAddress(slipNumber), QUrl::StrictMode));
}

void OpenSlipsDialog::backToSlips()
{
    pages->showPage(slipsPage);
}

// The sum of the listed slips, below the grid.
void OpenSlipsDialog::showTotal()
{
    // The total stays 0 while the data set is not active. Otherwise every row is summed by index
    // through valueAt, without moving the current record.
    double total = 0;
    if (openSlips->isActive()) {
        const int amount = openSlips->fieldIndex(QStringLiteral("valor"));
        for (int row = 0; row < openSlips->recordCount(); ++row)
            total += openSlips->valueAt(row, amount).toDouble();
    }
    totalLabel->setText(QStringLiteral("Total: ") + zav::formatForDisplay(total, kAmountMask));
}
