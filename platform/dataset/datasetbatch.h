#pragma once

#include <QCborMap>
#include <QList>

#include <functional>

#include "clientdataset.h"
#include "platform/remote/socketconnection.h"

namespace zav {

// What several datasets ask of the server together, with the transaction around their
// changes, sent in one frame and answered in one: a single round trip. Each dataset takes its
// answer as its own open(), execute() or applyUpdates() would.
//
//     DataSetBatch batch(connection);
//     batch.begin();
//     batch.applyUpdates(births);
//     batch.applyUpdates(coverings);
//     batch.commit();
//     batch.run();
class DataSetBatch
{
public:
    using Answer = BatchAnswers::Answer;

    explicit DataSetBatch(SocketConnection *connection) : m_connection(connection) {}

    void open(ClientDataSet *dataSet);
    void execute(ClientDataSet *dataSet);
    // Nothing is sent for a dataset without changes.
    void applyUpdates(ClientDataSet *dataSet, int maxErrors = 0);
    void begin();
    void commit();
    // Any other request; `taken` gets its answer.
    void add(const QCborMap &request, std::function<void(Answer &)> taken = {});

    bool isEmpty() const { return m_requests.isEmpty(); }
    qsizetype size() const { return m_requests.size(); }

    // Sends the requests and gives each its answer, in order. When one failed, those before it
    // have taken their answers, and its error is thrown as it would have been alone. The batch
    // is empty afterwards.
    void run();
    // The same, but a failure is returned (its place, and its error) instead of thrown.
    BatchAnswers runAll();

private:
    SocketConnection *m_connection;
    QList<QCborMap> m_requests;
    QList<std::function<void(Answer &)>> m_taken;
};

// A row the server numbers, completed by the program in the same transaction: `writer` runs
// its insert and `row` reads it back, in one round trip with the transaction's begin; then
// `complete` fills the row in (and may change `alsoApplied` too), and the changes are applied
// and committed in a second round trip. Any failure rolls the whole transaction back.
void insertAndComplete(SocketConnection *connection, ClientDataSet *writer, ClientDataSet *row,
                       const std::function<void()> &complete, const QList<ClientDataSet *> &alsoApplied = {});

} // namespace zav
