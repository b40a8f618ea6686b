/*
 * Shared steps for the entry forms. The ask functions only add a query to a DataSetBatch, so their
 * answers can be read only after the caller runs that batch. The record-button helpers guard add,
 * change and delete behind an open list. saveWithNextSequenceNumber loops over reading the farm's
 * highest number, posting and applying, and passes a dropped connection to settleLostSave, which
 * queries the pending table for the row itself.
 */
#include "pendingentry.h"

#include <algorithm>

#include <QHBoxLayout>
#include <QPushButton>
#include <QRandomGenerator>
#include <QThread>

#include "platform/remote/wire.h"
#include "session/registrysession.h"
#include "session/registrytext.h"

using zav::ClientDataSet;

void askFarmStanding(zav::DataSetBatch &batch, ClientDataSet *standing, const QString &farmCode)
{
    // The farm code is quoted into the SQL; the join gives one row per member linked to the farm,
    // each with its own inadimplente flag.
    standing->setCommandText(
        QStringLiteral("select s.inadimplente from socios_haras h join sociostrevux s on s.cod_soc "
                       "= h.cod_soc where h.cod_haras=") +
        sqlQuoted(farmCode));
    batch.open(standing);
}

bool farmPaysMemberPrice(ClientDataSet *standing)
{
    // Starts false, so a farm with no linked member pays the non-member price; the loop reads
    // every row and does not stop at the first member in good standing.
    bool inGoodStanding = false;
    for (standing->first(); !standing->eof(); standing->next())
        if (!standing->fieldByName(QStringLiteral("inadimplente")).asBoolean())
            inGoodStanding = true;
    // Closing here means the answer is read once; a second call needs the batch asked and run
    // again.
    standing->close();
    return inGoodStanding;
}

void askFees(zav::DataSetBatch &batch, ClientDataSet *fees)
{
    fees->setCommandText(QStringLiteral("select * from zqtabemol2"));
    batch.open(fees);
}

double feeOf(ClientDataSet *fees, const QString &feeCode, bool memberPrice)
{
    const int code = fees->fieldIndex(QStringLiteral("codemo"));
    const int price = fees->fieldIndex(memberPrice ? QStringLiteral("vsocint") : QStringLiteral("vnsocint"));
    // Linear scan with both codes trimmed, so a stored "00012 " matches a requested "00012"; the
    // first matching row wins, and the data set stays open for further lookups.
    for (int row = 0; row < fees->recordCount(); ++row)
        if (fees->valueAt(row, code).toString().trimmed() == feeCode.trimmed())
            return fees->valueAt(row, price).toDouble();
    return 0;
}

RecordButtons RecordButtons::create(const QStringList &captions, QWidget *parent, QHBoxLayout *row)
{
    static const char *const names[] = {"addButton", "changeButton", "deleteButton", "saveButton", "cancelButton"};
    // Filled in the order add, change, remove, save, cancel; captions.value(i) gives an empty
    // caption for any index past the list's end, so a short list leaves the later buttons blank.
    QPushButton *made[5] = {};
    for (int i = 0; i < 5; ++i) {
        made[i] = new QPushButton(captions.value(i), parent);
        made[i]->setObjectName(QLatin1String(names[i]));
        row->addWidget(made[i]);
    }
    row->addStretch();
    return {made[0], made[1], made[2], made[3], made[4]};
}

void RecordButtons::follow(ClientDataSet::State state) const
{
    const bool editing = state == ClientDataSet::State::Insert || state == ClientDataSet::State::Edit;
    add->setEnabled(!editing);
    change->setEnabled(!editing);
    remove->setEnabled(!editing);
    save->setEnabled(editing);
    cancel->setEnabled(editing);
}

bool isFarmChosen(RegistrySession &session, ClientDataSet *entries)
{
    // A farm counts as chosen whenever the list is active, with no check of which farm it holds.
    if (entries->isActive())
        return true;
    session.dialogs()->message(QStringLiteral("Escolha o Haras ou Stud Desejado"));
    return false;
}

bool isBeingEdited(const ClientDataSet *entries)
{
    return entries->state() == ClientDataSet::State::Insert || entries->state() == ClientDataSet::State::Edit;
}

void addEntry(RegistrySession &session, ClientDataSet *entries)
{
    if (isFarmChosen(session, entries))
        entries->append();
}

void changeEntry(RegistrySession &session, ClientDataSet *entries)
{
    if (isFarmChosen(session, entries) && !entries->isEmpty())
        entries->edit();
}

void deleteEntry(RegistrySession &session, ClientDataSet *entries)
{
    if (!isFarmChosen(session, entries) || entries->isEmpty())
        return;
    if (!session.dialogs()->question(QStringLiteral("Aviso"), QStringLiteral("Confirma a Exclusão deste lançamento")))
        return;
    // The delete goes to the server at once instead of waiting for a later save.
    entries->remove();
    entries->applyUpdates(0);
}

namespace {

// The connection fell with the entry sent: the server may hold it all the same. It is looked
// for by its farm, its number and its code, which no other save shares. Found, the save is
// done; not found, nothing was written and the failure stands, so the member may save again;
// not known, he is told how to find out before he files it again.
void settleLostSave(ClientDataSet *entries, ClientDataSet *numberQuery, const QString &pendingTable,
                    const QString &farmCode, qint64 number, const zav::RemoteError &lost)
{
    bool recorded = false;
    try {
        // numberQuery is reused for the lookup, so whatever it held is closed first; the
        // conditions use the number this save sent and the row's own senha.
        numberQuery->close();
        numberQuery->setCommandText(
            QStringLiteral("select INCREMENTO from ") + pendingTable + QStringLiteral(" where HARAS_LANC=") +
            sqlQuoted(farmCode) + QStringLiteral(" AND INCREMENTO=") + sqlQuoted(QString::number(number)) +
            QStringLiteral(" AND SENHA=") + sqlQuoted(entries->fieldByName(QStringLiteral("senha")).asString()));
        numberQuery->open();
        recorded = !numberQuery->isEmpty();
        numberQuery->close();
    } catch (const std::exception &) {
        throw zav::RemoteError(
            QStringLiteral(
                "A conexão com o servidor do registro caiu durante a gravação, e não se sabe se o lançamento "
                "foi gravado. Quando a conexão voltar, feche esta tela e abra-a de novo: se o lançamento "
                "estiver na lista, ele foi gravado; lance-o de novo só se não estiver."),
            lost.code(), lost.detail());
    }
    if (!recorded)
        throw lost;
    // Reached only when the row was found on the server, so the caller can report
    // FoundAfterTheAnswerWasLost.
    entries->mergeChangeLog();
}

} // namespace

SaveResult saveWithNextSequenceNumber(ClientDataSet *entries, ClientDataSet *numberQuery, const QString &pendingTable,
                                      const QString &sqlHighestNumber, const QString &farmCode,
                                      const std::function<void(zav::DataSetBatch &)> &askTogether,
                                      const std::function<bool()> &complete)
{
    // Enough tries for a farm whose members all save at once on a saturated server: each
    // waits a random time that grows with the tries, so savers that met on one number spread
    // out instead of meeting again.
    constexpr int attempts = 25;
    constexpr unsigned longestWaitMs = 250;
    for (int attempt = 1;; ++attempt) {
        numberQuery->close();
        numberQuery->setCommandText(sqlHighestNumber + sqlQuoted(farmCode));
        zav::DataSetBatch batch(numberQuery->remoteServer());
        // Only the first attempt carries the caller's extra queries and runs complete; retries ask
        // for the highest number alone.
        if (attempt == 1 && askTogether)
            askTogether(batch);
        batch.open(numberQuery);
        batch.run();
        // A refusal returns before the row is numbered or posted, so the row keeps its state.
        if (attempt == 1 && complete && !complete()) {
            numberQuery->close();
            return SaveResult::NotSaved;
        }
        const qint64 next = numberQuery->fieldByName(QStringLiteral("CODIGO")).asInteger() + 1;
        numberQuery->close();
        // After a refused apply the row has been posted and is browsing, so it goes back into edit
        // to take the fresh number; on the first attempt it is still being inserted or edited.
        if (entries->state() == ClientDataSet::State::Browse)
            entries->edit();
        entries->fieldByName(QStringLiteral("incremento")).setValue(next);
        entries->post();
        try {
            entries->applyUpdates(0);
            return SaveResult::Saved;
        } catch (const zav::RemoteError &e) {
            if (e.isConnectionError()) {
                settleLostSave(entries, numberQuery, pendingTable, farmCode, next, e);
                return SaveResult::FoundAfterTheAnswerWasLost;
            }
            // Only a unique-key clash is retried; any other server error leaves the loop at once.
            if (e.code() != zav::wire::code::UniqueViolation)
                throw;
            if (attempt == attempts) {
                // Nothing was saved: the row waits, being edited, to be saved again.
                entries->edit();
                throw zav::RemoteError(QStringLiteral("Outros lançamentos deste haras estão sendo gravados neste "
                                                      "momento e este não pôde ser numerado; nada foi gravado. "
                                                      "Clique em gravar de novo em alguns instantes."),
                                       zav::wire::code::Limit, e.detail());
            }
            // The ceiling doubles from 20 ms on the first retry (10 << 1) to 40, 80 and 160, and
            // from the fifth on is 10 << 5 = 320, cut to 250; bounded(1, ceiling + 1) picks from 1
            // to the ceiling.
            const unsigned ceiling = std::min(longestWaitMs, 10u << std::min(attempt, 5));
            QThread::msleep(QRandomGenerator::global()->bounded(1u, ceiling + 1));
        }
    }
}

void tellHowTheSaveEnded(RegistrySession &session, SaveResult result)
{
    // Saved and NotSaved show nothing here.
    if (result == SaveResult::FoundAfterTheAnswerWasLost)
        session.dialogs()->message(
            QStringLiteral("A conexão com o servidor do registro caiu, mas o lançamento foi gravado."));
}
