#pragma once

#include <QString>
#include <QStringList>

#include <functional>

#include "platform/dataset/clientdataset.h"
#include "platform/dataset/datasetbatch.h"

class QHBoxLayout;
class QPushButton;
class QWidget;
class RegistrySession;

// What the entry forms share: the farm's member standing, the fee lookup, the record buttons
// over a form's list of pending entries, and saving a pending row under the farm's next
// sequence number.

// Whether the farm pays the member price: true when at least one association member linked
// to the farm is in good standing (inadimplente false or null). askFarmStanding adds the
// question to a batch, answered into `standing`; farmPaysMemberPrice reads the answer.
void askFarmStanding(zav::DataSetBatch &batch, zav::ClientDataSet *standing, const QString &farmCode);
bool farmPaysMemberPrice(zav::ClientDataSet *standing);

// The fee table, asked in a batch into `fees`; feeOf gives a code's member or non-member price,
// 0 when the table has no row for it.
void askFees(zav::DataSetBatch &batch, zav::ClientDataSet *fees);
double feeOf(zav::ClientDataSet *fees, const QString &feeCode, bool memberPrice);

// The five record buttons under a form's list of pending entries.
struct RecordButtons
{
    QPushButton *add = nullptr;
    QPushButton *change = nullptr;
    QPushButton *remove = nullptr;
    QPushButton *save = nullptr;
    QPushButton *cancel = nullptr;

    // The five buttons with these captions (add, change, remove, save, cancel), named
    // addButton ... cancelButton, in a row of their own that ends in a stretch.
    static RecordButtons create(const QStringList &captions, QWidget *parent, QHBoxLayout *row);

    // While a row is being inserted or edited, add, change and remove are off and save and
    // cancel on; in any other state the reverse.
    void follow(zav::ClientDataSet::State state) const;
};

// The record buttons' operations on a form's list of pending entries. Before a farm is chosen
// the list is closed: add, change and remove then say so and do nothing; on an empty list
// change and remove do nothing.
bool isFarmChosen(RegistrySession &session, zav::ClientDataSet *entries);
bool isBeingEdited(const zav::ClientDataSet *entries);
void addEntry(RegistrySession &session, zav::ClientDataSet *entries);
void changeEntry(RegistrySession &session, zav::ClientDataSet *entries);
// Asks "Confirma a Exclusão deste lançamento"; on Yes deletes the row on the server at once.
void deleteEntry(RegistrySession &session, zav::ClientDataSet *entries);

// Numbers the row being saved with the farm's highest sequence number plus 1 (closed rows
// count too), posts it and applies it. Two members of one farm saving at the same moment may
// read the same highest number; the unique key on farm and number refuses the second apply,
// and the save reads the number again and retries after a random wait, so no save is lost
// or doubled. Should every try meet another save, it throws a RemoteError the member can
// read, nothing is saved, and the row is being edited again.
// `sqlHighestNumber` ends where the quoted farm code follows and names its result CODIGO.
// When the connection falls with the row sent, the row is looked for in `pendingTable` by its
// farm, number and code (senha) before anything else: found, the save is done; otherwise the
// failure is thrown.
// `askTogether` adds what the save needs of the server to the batch that asks the farm's
// highest number, one round trip; `complete` then fills the row in from the answers, or says
// to the member why not and returns false, and nothing is saved. The apply is a second round
// trip.
enum class SaveResult {
    Saved,
    FoundAfterTheAnswerWasLost, // the connection fell, and the server was found to hold the row
    NotSaved                    // `complete` refused it
};
SaveResult saveWithNextSequenceNumber(zav::ClientDataSet *entries, zav::ClientDataSet *numberQuery,
                                      const QString &pendingTable, const QString &sqlHighestNumber,
                                      const QString &farmCode,
                                      const std::function<void(zav::DataSetBatch &)> &askTogether = {},
                                      const std::function<bool()> &complete = {});
// Tells the member a save was done though the server's answer was lost.
void tellHowTheSaveEnded(RegistrySession &session, SaveResult result);
