#pragma once

#include <QDateTime>
#include <QString>

#include "platform/dataset/clientdataset.h"

class QPushButton;
class QWidget;
class QLabel;

// Pieces the entry forms share: their datasets on the registry connection, the member
// standing of a farm, the fee lookup, the record buttons, and saving a pending row under
// the farm's next number.

zav::ClientDataSet *novo_dataset(QObject *owner, const QString &name, const QString &provider,
                                 const QString &commandText = QString());

// "S" when at least one association member linked to the farm is in good standing
// (inadimplente false or null), otherwise "N". The SQL texts name the tables as each form
// writes them.
QString verifica_socio_adimplente(zav::ClientDataSet *cldasegen, zav::ClientDataSet *cldasegen2,
                                  const QString &sqlSociosHaras, const QString &sqlSociosTrevux, const QString &haras);

// The member ("S") or non-member price of a fee code; 0 when the fee table has no row.
double le_emolumento(zav::ClientDataSet *cldasegen, const QString &sqlTabela, const QString &codigo,
                     const QString &socio_adimplente);

// While a row is being inserted or edited, "new", "change" and "delete" are off and "save"
// and "cancel" on; in any other state the reverse.
void atualiza_botoes_registro(zav::ClientDataSet::State state, QPushButton *inc, QPushButton *edi, QPushButton *del,
                              QPushButton *gra, QPushButton *can);

// The record buttons' operations on a form's pending list. Before a farm is chosen the list
// is closed: "new", "change" and "delete" then say so and do nothing; on an empty list
// "change" and "delete" do nothing.
bool haras_escolhido(zav::ClientDataSet *pendente);
bool em_edicao(zav::ClientDataSet *pendente);
void inclui_lancamento(zav::ClientDataSet *pendente);
void altera_lancamento(zav::ClientDataSet *pendente);
// Asks "Confirma a Exclusão deste lançamento"; on Yes deletes the row on the server at once.
void exclui_lancamento(zav::ClientDataSet *pendente);

// Numbers the row being saved with the farm's highest `incremento` plus 1 (closed rows
// count too), posts it and applies it. Two members of one farm saving at the same moment
// may read the same highest number; the unique key on farm and number refuses the second
// apply, and the save reads the number again and retries, so no save is lost or doubled.
void grava_com_incremento(zav::ClientDataSet *pendente, zav::ClientDataSet *CLDASEGEN_AGE, const QString &sqlMaximo,
                          const QString &haras);

// The date part as SQL text "YYYY-MM-DD"; an empty date is the registry's zero date.
QString data_sql_ou_zero(const QDateTime &value);

// A caption label that names its editor for screen readers and keyboard users.
QLabel *rotulo(const QString &texto, QWidget *buddy, QWidget *parent);
