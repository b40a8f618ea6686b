/*
 * Queues server requests, each with an optional callback, in two index-aligned lists, then sends
 * them all in one batch call and hands each answered request its answer in order. open, execute
 * and applyUpdates build their request from the dataset and register the callback through which
 * the dataset takes the reply; begin and commit add bare transaction ops. insertAndComplete chains
 * two batches inside one server transaction and rolls it back when anything after the first batch
 * throws.
 */
#include "datasetbatch.h"

namespace zav {

void DataSetBatch::open(ClientDataSet *dataSet)
{
    // The dataset is closed now, when the request is queued, not when the batch runs.
    if (dataSet->isActive())
        dataSet->close();
    add(dataSet->openRequest(),
        [dataSet](Answer &answer) { dataSet->takeOpenAnswer(answer.fields, std::move(answer.rows)); });
}

void DataSetBatch::execute(ClientDataSet *dataSet)
{
    add(dataSet->executeRequest());
}

void DataSetBatch::applyUpdates(ClientDataSet *dataSet, int maxErrors)
{
    const QCborMap request = dataSet->applyRequest(maxErrors);
    // An empty request means the dataset has nothing to apply.
    if (!request.isEmpty())
        add(request, [dataSet](Answer &answer) { dataSet->takeApplyAnswer(answer.answer); });
}

void DataSetBatch::begin()
{
    add(QCborMap{{QLatin1String("op"), wire::op::Begin}});
}

void DataSetBatch::commit()
{
    add(QCborMap{{QLatin1String("op"), wire::op::Commit}});
}

void DataSetBatch::add(const QCborMap &request, std::function<void(Answer &)> taken)
{
    // A request added without a callback stores an empty function, which runAll skips.
    m_requests.append(request);
    m_taken.append(std::move(taken));
}

BatchAnswers DataSetBatch::runAll()
{
    // Both lists are emptied before the connection check, so the batch is empty afterwards even
    // when this throws.
    const QList<QCborMap> requests = std::exchange(m_requests, {});
    const QList<std::function<void(Answer &)>> taken = std::exchange(m_taken, {});
    if (!m_connection)
        throw DataSetError(QStringLiteral("sem conexão com o servidor"));
    BatchAnswers answers = m_connection->batch(requests);
    // On failure only the requests before the failed one take answers: with five requests failing
    // at index 2, callbacks 0 and 1 run.
    const qsizetype answered = answers.succeeded() ? answers.answers.size() : answers.failed;
    for (qsizetype i = 0; i < answered; ++i)
        if (taken.at(i))
            taken.at(i)(answers.answers[i]);
    return answers;
}

void DataSetBatch::run()
{
    runAll().throwIfFailed();
}

void insertAndComplete(SocketConnection *connection, ClientDataSet *writer, ClientDataSet *row,
                       const std::function<void()> &complete, const QList<ClientDataSet *> &alsoApplied)
{
    DataSetBatch inserted(connection);
    inserted.begin();
    inserted.execute(writer);
    inserted.open(row);
    inserted.run();
    // From here the transaction stays open on the server until the second batch ends it.
    try {
        complete();
        DataSetBatch completed(connection);
        completed.applyUpdates(row);
        for (ClientDataSet *other : alsoApplied)
            completed.applyUpdates(other);
        completed.commit();
        completed.run();
    } catch (...) {
        // Rolls back only while the connection still reports an open transaction.
        if (connection->inTransaction()) {
            try {
                connection->rollbackTransaction();
            } catch (...) {
                // the connection is gone: the server rolls back on its own
            }
        }
        // The original failure is rethrown, not the rollback's.
        throw;
    }
}

} // namespace zav
