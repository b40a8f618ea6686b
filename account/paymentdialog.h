#pragma once

#include <QDialog>

#include <QList>
#include <QVariantMap>

#include <array>
#include <functional>
#include <optional>

#include "platform/remote/wire.h"

class QLabel;
class QPushButton;
class RegistrySession;
namespace zav {
class Browser;
class ClientDataSet;
class DataSetBatch;
class DataGrid;
class PageControl;
class ReportEngine;
class WaitingPage;
} // namespace zav

// Payment of the member's pending entries: he marks them, pays the marked total in the
// embedded checkout, and on his confirmation each marked entry becomes a registry record
// with its protocol number; the protocol and the birth communications are then offered.
class PaymentDialog : public QDialog
{
    Q_OBJECT
public:
    explicit PaymentDialog(RegistrySession &session, QWidget *parent = nullptr);

    // Tests put a recording browser and a stand-in for the print preview here.
    void setBrowser(zav::Browser *browser);
    void setPreview(std::function<void(const zav::ReportEngine &)> preview) { m_preview = std::move(preview); }

    // The form's parts, named as their objectName; public so tests can drive them.
    zav::PageControl *pages;
    QWidget *selectionPage;
    QWidget *checkoutPage;
    zav::WaitingPage *waitingPage;
    zav::DataGrid *birthsGrid;
    zav::DataGrid *passagesGrid;
    zav::DataGrid *coveringsGrid;
    QPushButton *payButton;
    // Shown instead of the lists when one could not be loaded: nothing is offered for payment
    // until every list is loaded again.
    QWidget *loadFailedBox;
    QLabel *loadFailedLabel;
    QPushButton *retryLoadButton;
    QPushButton *leaveWithoutPayingButton;
    QPushButton *paymentFinishedButton;
    zav::Browser *browser;

    // The member's open entries, each with a client-only check mark.
    zav::ClientDataSet *pendingBirths;
    zav::ClientDataSet *pendingPassages;
    zav::ClientDataSet *pendingCoverings;

    double totalAmount = 0;
    QString paymentReference;
    QString checkoutAddress; // as last built

    // Open rows whose payment was confirmed but whose commit was interrupted.
    static int countInterruptedPayments(RegistrySession &session);
    // Whether every list holds the registry's rows as they stood when last loaded.
    bool listsLoaded() const { return m_listsLoaded; }
    // Whether a commit of this form stopped with paid entries it may not have committed.
    bool leftPaidEntries() const { return m_leftPaidEntries; }

public slots:
    void loadPendingEntries();
    // Commits the rows of a confirmed payment whose commit was interrupted, without a new
    // checkout, and offers their protocol.
    void finishInterruptedPayments();
    void payMarkedEntries();
    void leaveWithoutPaying();
    void confirmPayment();

private:
    void buildSelectionPage();
    void buildCheckoutPage();
    // Loads every list with the member's open rows that meet `condition`; when one fails, all
    // are closed and the member is told to try again. False then.
    bool loadLists(const QString &condition);
    // The three lists' rows, read in a batch with other requests and shown afterwards.
    struct ListRows
    {
        QString sql;
        QList<zav::wire::FieldDef> fields;
        QList<QList<QVariant>> rows;
    };
    using ListsRows = std::array<ListRows, 3>; // births, passages, coverings
    void askLists(zav::DataSetBatch &batch, const QString &condition, ListsRows &into) const;
    // Shows them, none marked, and offers them for payment.
    void showLists(ListsRows &lists);
    void recordPaymentReference();
    void commitAndPrint();
    // Keeps marked exactly the marked rows the registry holds closed, with the closing and
    // protocol number it holds, and adds those closed of the entries an earlier payment could
    // not confirm; `left` counts the marked rows not closed (births, coverings, passages).
    // False, with nothing marked and every marked row remembered in the session as not
    // confirmed, when the registry cannot be asked.
    // The lists of unpaid entries are read again with it, into `reloaded`.
    bool keepCommittedRows(int (&left)[3], std::optional<ListsRows> &reloaded);
    void reportInterruptedCommit(const QString &failure, const int (&left)[3], bool known);
    void addMarkedAmounts(zav::ClientDataSet *list);
    // The batch that commits every marked entry of the lists, each in a transaction of its
    // own: begin, the final row, the pending row closed, commit.
    struct EntryCommit
    {
        zav::ClientDataSet *pending;
        QString finalProvider;
        QString finalQuery; // the query through which the final row is inserted
        QVariantMap finalRow;
        QString pendingTable;
        QString finalTable;
        QString finalCondition; // finds the final row just inserted
    };
    void addMarkedCommits(zav::DataSetBatch &batch, zav::ClientDataSet *list,
                          const std::function<void(zav::DataSetBatch &)> &addCommit);
    void addEntryCommit(zav::DataSetBatch &batch, const EntryCommit &entry);
    void addBirthCommit(zav::DataSetBatch &batch);
    void addCoveringCommit(zav::DataSetBatch &batch);
    void addPassageCommit(zav::DataSetBatch &batch);
    void printDocuments(bool hasBirths);
    void offer(const zav::ReportEngine &report, const QString &saveQuestion, const QString &printQuestion);

    RegistrySession &m_session;
    bool m_listsLoaded = false;
    bool m_leftPaidEntries = false;
    std::function<void(const zav::ReportEngine &)> m_preview;
};
