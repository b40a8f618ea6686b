/*
 * Keeps one synchronous connection to a named server object. open() builds a plain TCP or
 * plugin-provided TLS transport and sends a hello the server must accept. Each later request goes
 * through exchange(): it first checks the idle socket for loss and reopens it once outside a
 * transaction. roundTrip() then writes the frame and blocks until a whole answer frame is read.
 * m_inTransaction decides whether a fallen connection is reopened or reported as TransactionLost,
 * and m_shapes caches column descriptions by shape id, cleared with every new socket. batch()
 * sends many requests in one frame and splits the reply into one answer per request.
 */
#include "socketconnection.h"

#include <QCborArray>
#include <QCoreApplication>
#include <QPluginLoader>
#include <QThread>

#include "answerreader.h"
#include "batchanswer.h"
#include "framewriter.h"
#include "platform/system/netsocket.h"
#include "tcptransport.h"
#include "wire.h"

namespace zav {

SocketConnection::SocketConnection(QObject *parent) : QObject(parent) {}

SocketConnection::~SocketConnection() = default;

void SocketConnection::setAddress(const QString &address)
{
    // A non-empty address wins over the host; an empty one leaves the host as it was, so
    // connectSocket() falls back to it.
    m_address = address;
    if (!address.isEmpty())
        m_host.clear();
}

void SocketConnection::setHost(const QString &host)
{
    m_host = host;
    if (!host.isEmpty())
        m_address.clear();
}

namespace {

// Shared ending of the messages about fallen connections and answers that cannot be read.
const QString kCheckConnection =
    QStringLiteral("Verifique sua conexão com a internet e tente novamente; se o problema continuar, avise o "
                   "registro.");

} // namespace

bool RemoteError::isConnectionError() const
{
    // True only for the two codes this file gives when the socket fails or falls; Failed, given
    // when a batch was not answered in full, does not count.
    return m_code == wire::code::ConnectionLost || m_code == wire::code::TransactionLost;
}

void SocketConnection::setTls(bool on, const QByteArray &authoritiesPem)
{
    m_useTls = on;
    m_authoritiesPem = authoritiesPem;
}

bool SocketConnection::isConnected() const
{
    return m_socket && m_socket->isConnected();
}

void SocketConnection::open()
{
    // Opening a connection that is already open does nothing, so no second hello is sent.
    if (isConnected())
        return;
    connectSocket();
    // The server checks that the named object exists before anything else is asked of it.
    // Sent straight away: whatever waits already on a new connection is the server's refusal,
    // which is the answer to read, not a leftover to drop.
    try {
        // Goes through roundTrip() directly, not exchange(), so no loss check or reopen runs while
        // opening, and the ok flag is checked here instead.
        const QCborMap answer = roundTrip(wire::encodeFrame(QCborMap{{QLatin1String("op"), wire::op::Hello},
                                                                     {QLatin1String("version"), wire::kProtocolVersion},
                                                                     {QLatin1String("object"), m_serverName}}),
                                          nullptr);
        if (!answer.value(QLatin1String("ok")).toBool())
            throw RemoteError(answer.value(QLatin1String("error")).toString(),
                              answer.value(QLatin1String("code")).toString());
    } catch (...) {
        // Whether the server refused or the socket fell, the new socket is dropped before
        // rethrowing, so isConnected() is false afterwards and connectedChanged(true) is only
        // emitted after acceptance.
        m_socket.reset();
        throw;
    }
    emit connectedChanged(true);
}

namespace {

// The TLS transport plugin, from Qt's library paths (the program's folder first). Its library
// stays loaded for the rest of the run, and its root object belongs to the application's thread.
TransportFactory *transportFactory(QString &why)
{
    QPluginLoader loader(QStringLiteral("zav_transport"));
    // The IID is read from the plugin's metadata before instance() is called, so a library holding
    // some other plugin is not instantiated.
    const bool isTransport =
        loader.metaData().value(QLatin1String("IID")).toString() == QLatin1String(ZAV_TRANSPORT_FACTORY_IID);
    QObject *root = isTransport ? loader.instance() : nullptr;
    auto *factory = qobject_cast<TransportFactory *>(root);
    if (!factory) {
        // An empty file name means no library matched the name at all, so the message says the
        // file was not found instead of showing a load error.
        why = loader.fileName().isEmpty() ? QStringLiteral("zav_transport: o arquivo não foi encontrado")
                                          : loader.fileName() + QStringLiteral(": ") + loader.errorString();
        return nullptr;
    }
    const QCoreApplication *application = QCoreApplication::instance();
    // A root created on a worker thread (open() may run on one) is moved to the application's
    // thread, since it outlives the worker; a root living on some third thread is left alone, as
    // only its own thread may move it.
    if (application && root->thread() != application->thread() && root->thread() == QThread::currentThread())
        root->moveToThread(application->thread());
    return factory;
}

} // namespace

void SocketConnection::connectSocket()
{
    const QString target = !m_address.isEmpty() ? m_address : m_host;
    if (target.isEmpty())
        throw RemoteError(QStringLiteral("O endereço do servidor do registro não está configurado."),
                          wire::code::ConnectionLost);
    // A new socket is a new server session: no transaction is open on it and no shape has been
    // described on it, so cached shape ids must not be reused.
    m_inTransaction = false;
    m_shapes.clear();
    std::unique_ptr<Transport> socket;
    if (m_useTls) {
        QString why;
        // A factory given through setTransportFactory skips the plugin; a failed load leaves the
        // pointer null, and the next TLS connection tries loading again.
        if (!m_transportFactory)
            m_transportFactory = transportFactory(why); // loaded once; it stays for the run
        if (!m_transportFactory)
            throw RemoteError(QStringLiteral("O programa não encontrou sua parte de comunicação com o servidor do "
                                             "registro. Instale o programa de novo; se o problema continuar, avise o "
                                             "registro."),
                              wire::code::ConnectionLost, why);
        socket = m_transportFactory->createTransport();
    } else {
        socket = std::make_unique<TcpTransport>();
    }
    QString detail;
    // Only a successful open stores the socket; every other outcome throws, and the local
    // transport is destroyed with it.
    switch (socket->open(target, m_port, m_authoritiesPem, m_timeoutMs, detail)) {
    case Transport::Opened::Yes:
        m_socket = std::move(socket);
        return;
    case Transport::Opened::AuthoritiesUnreadable:
        throw RemoteError(QStringLiteral("O arquivo de certificados do registro não pôde ser lido; a conexão foi "
                                         "recusada por segurança. Avise o registro."),
                          wire::code::ConnectionLost);
    case Transport::Opened::CertificateRefused:
        throw RemoteError(QStringLiteral("O certificado do servidor do registro não confere; a conexão foi "
                                         "recusada por segurança. Avise o registro."),
                          wire::code::ConnectionLost, QStringLiteral("%1:%2: %3").arg(target).arg(m_port).arg(detail));
    // Unreachable falls through to the general error after the switch.
    case Transport::Opened::Unreachable:
        break;
    }
    throw RemoteError(QStringLiteral("Não foi possível conectar ao servidor do registro. ") + kCheckConnection,
                      wire::code::ConnectionLost, QStringLiteral("%1:%2: %3").arg(target).arg(m_port).arg(detail));
}

void SocketConnection::close()
{
    // Cleared even when there is no socket, so after close() no transaction is considered open.
    m_inTransaction = false;
    if (!m_socket)
        return;
    m_socket.reset(); // aborts the connection
    // Emitted only when a socket existed, so repeated close() calls signal once.
    emit connectedChanged(false);
}

bool SocketConnection::isLost()
{
    if (!isConnected())
        return true;
    // Between requests the server sends nothing: whatever waits here is left over from a
    // connection the server is closing, and a closed connection shows up only when looked at.
    if (m_socket->bytesAvailable() == 0) {
        // The usual case, nothing waiting, is asked of the system alone.
        if (net::isQuiet(net::Socket(m_socket->descriptor())))
            return false;
        // Polls without waiting, so that a pending close or leftover bytes reach the transport.
        m_socket->waitForReadyRead(0);
    }
    // Leftover bytes are discarded; reading them also lets the transport notice an end of stream,
    // after which isConnected() reports false.
    m_socket->readAll();
    return !isConnected();
}

QCborMap SocketConnection::roundTrip(const QByteArray &frame, QList<QList<QVariant>> *rows, QByteArray *body)
{
    // Builds the error for a fallen connection and closes it; the transaction flag is read before
    // close() clears it, so a loss inside a transaction gives TransactionLost rather than
    // ConnectionLost.
    auto lost = [this](const QString &why) {
        const bool inTransaction = m_inTransaction;
        close();
        if (inTransaction)
            return RemoteError(QStringLiteral("A conexão com o servidor do registro caiu no meio de uma gravação, "
                                              "que não foi concluída. ") +
                                   kCheckConnection,
                               wire::code::TransactionLost, why);
        return RemoteError(QStringLiteral("A conexão com o servidor do registro caiu antes da resposta. ") +
                               kCheckConnection,
                           wire::code::ConnectionLost, why);
    };
    // Counted before sending, so attempts that fail count as round trips too.
    ++m_roundTrips;
    wire::FrameReader reader;
    QCborMap answer;
    // With `body`, the frame is only cut out, undecoded; otherwise it is decoded into `answer`,
    // its rows going to `rows` when given.
    auto nextFrame = [&] {
        return body ? reader.nextBody(*body) : reader.next(answer, rows);
    };
    // A server that refuses the connection answers and closes at once, maybe before the
    // request is written: what it sent is still read before the connection counts as lost.
    auto lostUnlessAnswered = [&](const QString &why) {
        reader.append(m_socket->readAll());
        // True only when a complete frame arrived; a partial one still ends in the thrown lost
        // error.
        if (nextFrame() == wire::FrameReader::Status::Frame)
            return true;
        throw lost(why);
    };
    m_socket->write(frame);
    // Each wait is bounded by the timeout; when it fails, the result is either an answer already
    // received or a thrown lost error.
    while (m_socket->bytesToWrite() > 0) {
        if (!m_socket->waitForBytesWritten(m_timeoutMs) && lostUnlessAnswered(m_socket->errorString()))
            return answer;
    }
    for (;;) {
        switch (nextFrame()) {
        case wire::FrameReader::Status::Frame:
            return answer;
        case wire::FrameReader::Status::Broken:
            throw lost(QStringLiteral("resposta inválida: ") + reader.error());
        case wire::FrameReader::Status::NeedMore:
            break;
        }
        // Waits only when nothing is buffered; the timeout applies to each wait, not to the whole
        // answer, so a slow but steady answer keeps being read.
        if (m_socket->bytesAvailable() == 0 && !m_socket->waitForReadyRead(m_timeoutMs) &&
            lostUnlessAnswered(m_socket->errorString()))
            return answer;
        reader.append(m_socket->readAll());
    }
}

QCborMap SocketConnection::request(QCborMap message, QList<QList<QVariant>> *rows)
{
    // Set on the caller's copy, replacing any "object" the message already had.
    message[QLatin1String("object")] = m_serverName;
    return exchange(wire::encodeFrame(message), rows);
}

QCborMap SocketConnection::query(const QString &operation, const QString &provider, const QString &sql,
                                 QList<QList<QVariant>> *rows, QList<wire::FieldDef> *fields)
{
    // UTF-8 needs at most 3 bytes per UTF-16 unit, plus room for the keys and the shorter texts: a
    // 200-character statement gives a hint of 664 bytes.
    wire::FrameWriter frame(64 + 3 * sql.size());
    // A map of exactly four entries; adding a key means changing this count.
    frame.beginMap(4);
    frame.key(QLatin1String("op"));
    frame.text(operation);
    frame.key(QLatin1String("provider"));
    frame.text(provider);
    frame.key(QLatin1String("sql"));
    frame.text(sql);
    frame.key(QLatin1String("object"));
    frame.text(m_serverName);
    return exchange(frame.take(), rows, fields);
}

void SocketConnection::reopenIfLost()
{
    // Outside a transaction the connection is reopened without a word; inside one, the server has
    // already lost the transaction's work, so it is closed and reported instead of replayed.
    if (isLost()) {
        if (m_inTransaction) {
            close();
            throw RemoteError(QStringLiteral("A conexão com o servidor do registro caiu no meio de uma gravação, que "
                                             "não foi concluída. ") +
                                  kCheckConnection,
                              wire::code::TransactionLost);
        }
        // Opened again once; when the server cannot be reached, that is the error.
        close();
        // Throws when the server cannot be reached, so the request is not sent; the hook runs only
        // after a successful reopen, before the request.
        open();
        if (m_reopened)
            m_reopened();
    }
}

QCborMap SocketConnection::exchange(const QByteArray &frame, QList<QList<QVariant>> *rows,
                                    QList<wire::FieldDef> *fields)
{
    reopenIfLost();
    QCborMap answer = roundTrip(frame, rows);
    // A refused request throws with the server's message and code; only answers that succeeded get
    // their shape resolved.
    if (!answer.value(QLatin1String("ok")).toBool())
        throw RemoteError(answer.value(QLatin1String("error")).toString(),
                          answer.value(QLatin1String("code")).toString());
    resolveShape(answer, fields);
    return answer;
}

namespace {

QList<wire::FieldDef> decodedFields(const QCborValue &described)
{
    QList<wire::FieldDef> fields;
    // A missing or non-array value gives an empty list.
    const QCborArray list = described.toArray();
    fields.reserve(list.size());
    for (const QCborValue &field : list)
        fields.append(wire::FieldDef::fromCbor(field.toMap()));
    return fields;
}

} // namespace

void SocketConnection::resolveShape(QCborMap &answer, QList<wire::FieldDef> *fields)
{
    const QLatin1String shapeKey("shape"), fieldsKey("fields");
    const QCborValue shape = answer.value(shapeKey);
    const QCborValue described = answer.value(fieldsKey);
    // Without a shape id, the answer carries its fields (or none) in full, and nothing is cached.
    if (!shape.isInteger()) {
        if (fields)
            *fields = decodedFields(described);
        return;
    }
    if (described.isArray()) {
        // A shape sent with its description is stored, replacing an entry with the same id, and
        // decoded once; later answers name only the id.
        const Shape &added = *m_shapes.insert(shape.toInteger(), Shape{described, decodedFields(described)});
        if (fields)
            *fields = added.fields;
        return;
    }
    const auto known = m_shapes.constFind(shape.toInteger());
    if (known == m_shapes.constEnd()) {
        // The server refers to columns it never described: nothing on this connection can
        // be trusted to match any more.
        close();
        throw RemoteError(QStringLiteral("O servidor do registro enviou uma resposta que o programa não entende. ") +
                              kCheckConnection,
                          wire::code::ConnectionLost, QStringLiteral("resposta com formato desconhecido"));
    }
    // The caller gets the cached decoded list; otherwise the raw description is put back into the
    // answer, as if the server had sent it.
    if (fields)
        *fields = known->fields;
    else
        answer.insert(fieldsKey, known->described);
}

RemoteError BatchAnswers::error() const
{
    // A failure index outside the answers received, including -1 on a batch that succeeded, gives
    // the generic Failed error.
    if (failed < 0 || failed >= answers.size())
        return RemoteError(QStringLiteral("O servidor do registro não respondeu a todo o pedido. ") + kCheckConnection,
                           wire::code::Failed);
    const QCborMap &answer = answers.at(failed).answer;
    return RemoteError(answer.value(QLatin1String("error")).toString(), answer.value(QLatin1String("code")).toString());
}

BatchAnswers SocketConnection::batch(const QList<QCborMap> &requests)
{
    BatchAnswers result;
    // An empty list sends nothing and reports success with no answers.
    if (requests.isEmpty())
        return result;
    QCborArray list;
    // Each request is copied, so the object name is set without changing the caller's maps.
    for (QCborMap request : requests) {
        request[QLatin1String("object")] = m_serverName;
        list.append(request);
    }
    const QByteArray frame = wire::encodeFrame(QCborMap{{QLatin1String("op"), wire::op::Batch},
                                                        {QLatin1String("object"), m_serverName},
                                                        {QLatin1String("requests"), list}},
                                               64 * requests.size());
    reopenIfLost();
    // Whether a transaction was open before the batch, so that a failed batch clears only a
    // transaction it began itself.
    const bool inTransactionBefore = m_inTransaction;
    QByteArray body;
    // The answer is kept as raw bytes, so each request's answer can be decoded on its own below.
    roundTrip(frame, nullptr, &body);

    QCborMap head;
    QList<QByteArrayView> bodies;
    QString error;
    auto broken = [this](const QString &why) {
        close();
        return RemoteError(QStringLiteral("O servidor do registro enviou uma resposta que o programa não entende. ") +
                               kCheckConnection,
                           wire::code::ConnectionLost, why);
    };
    if (!wire::splitBatchAnswer(body, head, bodies, error))
        throw broken(error);
    // The batch as a whole refused (too many requests, or a server that does not take them).
    if (bodies.isEmpty() && !head.value(QLatin1String("ok")).toBool() && head.contains(QLatin1String("error")))
        throw RemoteError(head.value(QLatin1String("error")).toString(), head.value(QLatin1String("code")).toString());
    // Three requests of which the second failed arrive as ok false, failed 1 and two bodies; a
    // failure without a "failed" entry becomes -1 and must then answer every request.
    result.failed = head.value(QLatin1String("ok")).toBool() ? -1 : head.value(QLatin1String("failed")).toInteger(-1);
    // A success must answer every request; a failure must include the failing request's answer and
    // no more answers than requests.
    if (result.failed < 0 ? bodies.size() != requests.size()
                          : result.failed >= bodies.size() || bodies.size() > requests.size())
        throw broken(
            QStringLiteral("resposta com %1 respostas para %2 pedidos").arg(bodies.size()).arg(requests.size()));

    result.answers.resize(bodies.size());
    for (qsizetype i = 0; i < bodies.size(); ++i) {
        BatchAnswers::Answer &one = result.answers[i];
        // Requests and answers match by position; the count check above keeps i below the number
        // of requests.
        if (!wire::readAnswer(bodies.at(i), one.answer, one.rows, error))
            throw broken(error);
        const QString op = requests.at(i).value(QLatin1String("op")).toString();
        const bool ok = one.answer.value(QLatin1String("ok")).toBool();
        // A failed answer keeps its map only, with no shape lookup, so error() can read its
        // message and code.
        if (ok)
            resolveShape(one.answer, &one.fields);
        // The transaction as the server left it: begun, or ended whatever the answer.
        if (op == wire::op::Begin && ok)
            m_inTransaction = true;
        else if (op == wire::op::Commit || op == wire::op::Rollback)
            m_inTransaction = false;
    }
    // A transaction the batch began is rolled back when the batch failed.
    if (!result.succeeded() && !inTransactionBefore)
        m_inTransaction = false;
    return result;
}

QVariant SocketConnection::appServerCall(const QString &method)
{
    // A failed call throws from request(); otherwise the answer's "result" is converted by
    // wire::fromCbor.
    const QCborMap answer = request(QCborMap{{QLatin1String("op"), wire::op::Call}, {QLatin1String("method"), method}});
    return wire::fromCbor(answer.value(QLatin1String("result")));
}

void SocketConnection::beginTransaction()
{
    request(QCborMap{{QLatin1String("op"), wire::op::Begin}});
    // Set only after the server accepted the begin, since request() throws otherwise.
    m_inTransaction = true;
}

void SocketConnection::commitTransaction()
{
    // Whatever the answer, the transaction is over: committed, or rolled back by the server.
    struct Ends
    {
        bool &flag;
        ~Ends() { flag = false; }
    } ends{m_inTransaction};
    // Ends clears the flag whether request() returns or throws, so a commit that fails does not
    // leave the connection counting a transaction as open.
    request(QCborMap{{QLatin1String("op"), wire::op::Commit}});
}

void SocketConnection::rollbackTransaction()
{
    // Sends nothing when no transaction is open, so a rollback after a commit or a second rollback
    // does nothing.
    if (!m_inTransaction)
        return;
    // Cleared before the request, so the flag stays false even when the rollback request throws.
    m_inTransaction = false;
    if (isLost()) {
        close(); // the server rolled the transaction back with the connection
        return;
    }
    request(QCborMap{{QLatin1String("op"), wire::op::Rollback}});
}

} // namespace zav
