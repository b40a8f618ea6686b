/*
 * Shared helpers for the entry forms. One group reads through ClientDataSet queries: the member
 * standing of a farm, the fee for a code and the farm's next number. The other group drives a
 * form's pending list and its record buttons: a closed list means no farm has been chosen. The
 * lookups close and reopen the datasets they are given, so a caller must not rely on those
 * datasets keeping their rows across a call. grava_com_incremento is the only step that may throw
 * a remote error back to the form.
 */
#include "unlancamento_comum.h"

#include <QLabel>
#include <QPushButton>
#include <QRandomGenerator>
#include <QThread>

#include "app/unbiblioteca.h"
#include "app/undatamodule.h"
#include "platform/remote/wire.h"

using zav::ClientDataSet;

// The dataset is parented to `owner`, which deletes it with itself.
ClientDataSet *novo_dataset(QObject *owner, const QString &name, const QString &provider, const QString &commandText)
{
    auto *ds = new ClientDataSet(owner);
    ds->setObjectName(name);
    ds->setRemoteServer(dm->SocketConnection1);
    ds->setProviderName(provider);
    ds->setCommandText(commandText);
    return ds;
}

// Walks every member row of the farm and looks each one up in the second query. The answer turns
// to "S" as soon as one member has a row there whose inadimplente is false; a member with no row
// does not count. A farm with no members stays "N". The loop does not stop at the first match, and
// both datasets are left closed.
QString verifica_socio_adimplente(ClientDataSet *cldasegen, ClientDataSet *cldasegen2, const QString &sqlSociosHaras,
                                  const QString &sqlSociosTrevux, const QString &haras)
{
    cldasegen->close();
    cldasegen->setCommandText(sqlSociosHaras + quoted(haras));
    cldasegen->open();
    QString adimplente = QStringLiteral("N");
    for (cldasegen->first(); !cldasegen->eof(); cldasegen->next()) {
        cldasegen2->close();
        cldasegen2->setCommandText(sqlSociosTrevux +
                                   quoted(cldasegen->fieldByName(QStringLiteral("cod_soc")).asString()));
        cldasegen2->open();
        if (cldasegen2->recordCount() > 0 && !cldasegen2->fieldByName(QStringLiteral("inadimplente")).asBoolean())
            adimplente = QStringLiteral("S");
        cldasegen2->close();
    }
    cldasegen->close();
    return adimplente;
}

// The standing picks the column: "S" reads vsocint, anything else reads vnsocint.
double le_emolumento(ClientDataSet *cldasegen, const QString &sqlTabela, const QString &codigo,
                     const QString &socio_adimplente)
{
    cldasegen->close();
    cldasegen->setCommandText(sqlTabela + quoted(codigo));
    cldasegen->open();
    double valor = 0;
    if (!cldasegen->isEmpty())
        valor = cldasegen
                    ->fieldByName(socio_adimplente == QLatin1String("S") ? QStringLiteral("vsocint")
                                                                         : QStringLiteral("vnsocint"))
                    .asFloat();
    cldasegen->close();
    return valor;
}

void atualiza_botoes_registro(ClientDataSet::State state, QPushButton *inc, QPushButton *edi, QPushButton *del,
                              QPushButton *gra, QPushButton *can)
{
    const bool editando = state == ClientDataSet::State::Insert || state == ClientDataSet::State::Edit;
    inc->setEnabled(!editando);
    edi->setEnabled(!editando);
    del->setEnabled(!editando);
    gra->setEnabled(editando);
    can->setEnabled(editando);
}

// An open pending list is what marks a farm as chosen.
bool haras_escolhido(ClientDataSet *pendente)
{
    if (pendente->isActive())
        return true;
    dm->dialogs()->message(QStringLiteral("Escolha o Haras ou Stud Desejado"));
    return false;
}

bool em_edicao(ClientDataSet *pendente)
{
    return pendente->state() == ClientDataSet::State::Insert || pendente->state() == ClientDataSet::State::Edit;
}

void inclui_lancamento(ClientDataSet *pendente)
{
    if (haras_escolhido(pendente))
        pendente->append();
}

void altera_lancamento(ClientDataSet *pendente)
{
    if (haras_escolhido(pendente) && !pendente->isEmpty())
        pendente->edit();
}

// Nothing is asked or removed on a closed or empty list; after confirmation, applyUpdates(0) sends
// the deletion at once.
void exclui_lancamento(ClientDataSet *pendente)
{
    if (!haras_escolhido(pendente) || pendente->isEmpty())
        return;
    if (!dm->dialogs()->question(QStringLiteral("Aviso"), QStringLiteral("Confirma a Exclusão deste lançamento")))
        return;
    pendente->remove();
    pendente->applyUpdates(0);
}

void grava_com_incremento(ClientDataSet *pendente, ClientDataSet *CLDASEGEN_AGE, const QString &sqlMaximo,
                          const QString &haras)
{
    constexpr int tentativas = 10;
    // At most ten tries. Each try reads the highest number again, so a retry never reuses the
    // number that was refused.
    for (int tentativa = 1;; ++tentativa) {
        CLDASEGEN_AGE->close();
        CLDASEGEN_AGE->setCommandText(sqlMaximo + quoted(haras));
        CLDASEGEN_AGE->open();
        // If the highest number comes back with no value, it reads as 0, so the farm's first row
        // gets 1; a highest of 41 gives 42.
        const qint64 proximo = CLDASEGEN_AGE->fieldByName(QStringLiteral("CODIGO")).asInteger() + 1;
        CLDASEGEN_AGE->close();
        // After a refused apply, post has already put the row back in Browse, so it is reopened
        // before being numbered again.
        if (pendente->state() == ClientDataSet::State::Browse)
            pendente->edit();
        pendente->fieldByName(QStringLiteral("incremento")).setValue(proximo);
        pendente->post();
        try {
            pendente->applyUpdates(0);
            return;
        } catch (const zav::RemoteError &e) {
            // Any other remote error, or a refusal on the tenth try, goes back to the caller with
            // the row still posted and unapplied. Otherwise the wait is 5 to 24 ms times the try
            // number; the third try, for example, waits 15 to 72 ms.
            if (e.code() != zav::wire::code::UniqueViolation || tentativa == tentativas)
                throw;
            // Another save of the farm took the number: wait a little, a different little
            // for each client, so two savers do not meet again on the next number.
            QThread::msleep(QRandomGenerator::global()->bounded(5u, 25u) * unsigned(tentativa));
        }
    }
}

QString data_sql_ou_zero(const QDateTime &value)
{
    // An invalid date becomes the fixed zero-date text instead of an empty value.
    return value.isValid() ? data_sql(value) : QStringLiteral("1899-12-30");
}

QLabel *rotulo(const QString &texto, QWidget *buddy, QWidget *parent)
{
    auto *label = new QLabel(texto, parent);
    label->setBuddy(buddy);
    return label;
}
