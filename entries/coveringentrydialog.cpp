/*
 * Files a farm's coverings into lan_cob_temp, where they stay open, with no data_fechamento, until
 * paid, priced by the server's date and the farm's standing. Choosing a farm loads its standing
 * and its open coverings in one batch. The record buttons then add, change, delete, save or cancel
 * the current pendingCoverings row, and the button panel follows that dataset's state. While a row
 * is being edited, the "..." buttons switch to the animal page showing only the mare or the
 * stallion box, and picking an animal copies its registration and name back into the row. Saving
 * checks lan_cob2 for a duplicate, prices and fills the row, and numbers it through
 * saveWithNextSequenceNumber, reading the paysMemberPrice flag that chooseFarm set.
 */
#include "coveringentrydialog.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "platform/dataset/clientdataset.h"
#include "platform/dataset/datagrid.h"
#include "platform/dataset/fieldeditors.h"
#include "platform/remote/wire.h"
#include "platform/ui/buddylabel.h"
#include "platform/ui/farmchooser.h"
#include "platform/ui/pagecontrol.h"
#include "session/coveringseason.h"
#include "session/entryfees.h"
#include "session/registrysession.h"
#include "session/registrytext.h"

using zav::buddyLabel;
using zav::ClientDataSet;

namespace {

// The command both animal datasets are created with, before chooseMare or search replaces it with
// a narrower query over the same four columns.
const QString kSqlAnimals = QStringLiteral("select nome,inscr_ani,sexo,dt_nasc from zqanimal");
// Appended after a where condition, which is why it starts with " and": keeps animals with no
// death date, a reproduction date and no removal date, sorted by name.
const QString kInReproduction =
    QStringLiteral(" and (dt_morte is null) and (dt_reprod is not null) and (dt_afast is null) order by nome");

// Creates a push button with its objectName set, so it can be found by that name like the other
// parts of the form.
QPushButton *button(const QString &text, const QString &objectName, QWidget *parent)
{
    auto *b = new QPushButton(text, parent);
    b->setObjectName(objectName);
    return b;
}

// The columns shared by the mares and stallions grids; in each pair the first string is the
// heading and the second the field shown.
QList<zav::GridColumn> animalColumns()
{
    return {{QStringLiteral("Nome"), QStringLiteral("nome")},
            {QStringLiteral("Sexo"), QStringLiteral("sexo")},
            {QStringLiteral("Data Nascimento"), QStringLiteral("dt_nasc")}};
}

} // namespace

// The datasets are created first because the grids and field editors made by the page builders
// bind to them. The connections come after both builders because they use widgets those builders
// create.
CoveringEntryDialog::CoveringEntryDialog(RegistrySession &session, QWidget *parent)
    : QDialog(parent), m_session(session)
{
    setObjectName(QStringLiteral("coveringEntryDialog"));
    setWindowTitle(QStringLiteral("Lançamento de Coberturas"));

    // Its starting query matches no row, so the list stays empty until chooseFarm replaces the
    // query with the chosen farm's open coverings.
    pendingCoverings = session.createDataSet(this, QStringLiteral("pendingCoverings"), QStringLiteral("dasepr_age03"),
                                             QStringLiteral("select * from lan_cob_temp where 0=1"));
    farmStanding = session.createDataSet(this, QStringLiteral("farmStanding"), QStringLiteral("daseprdin2"));
    feeTable = session.createDataSet(this, QStringLiteral("feeTable"), QStringLiteral("daseprdin3"));
    mares = session.createDataSet(this, QStringLiteral("mares"), QStringLiteral("daseprdin4"), kSqlAnimals);
    stallions = session.createDataSet(this, QStringLiteral("stallions"), QStringLiteral("daseprdin5"), kSqlAnimals);
    // saveCovering later narrows this to one mare and covering date, to find a covering the
    // registry already holds.
    recordedCoverings = session.createDataSet(this, QStringLiteral("recordedCoverings"), QStringLiteral("dasepr_age01"),
                                              QStringLiteral("select * from lan_cob2"));
    // Handed to saveWithNextSequenceNumber, which reads the farm's highest INCREMENTO through it.
    numberQuery = session.createDataSet(this, QStringLiteral("numberQuery"), QStringLiteral("dasepr_age02"));

    pages = new zav::PageControl(this);
    pages->setObjectName(QStringLiteral("pages"));
    entriesPage = buildEntriesPage();
    animalChooserPage = buildAnimalChooserPage();
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(pages);

    // Keeps the record buttons in step with every state change of the pending dataset. The call at
    // the end of the constructor sets them once for the starting state, before any change has been
    // signalled.
    connect(pendingCoverings, &ClientDataSet::stateChanged, this,
            [this] { recordButtons.follow(pendingCoverings->state()); });
    connect(farmChooser, &zav::FarmChooser::farmClicked, this, &CoveringEntryDialog::chooseFarm);
    connect(chooseMareButton, &QPushButton::clicked, this, &CoveringEntryDialog::chooseMare);
    connect(chooseStallionButton, &QPushButton::clicked, this, &CoveringEntryDialog::chooseStallion);
    connect(searchMaresButton, &QPushButton::clicked, this, &CoveringEntryDialog::searchMares);
    connect(searchStallionsButton, &QPushButton::clicked, this, &CoveringEntryDialog::searchStallions);
    connect(useChosenAnimalButton, &QPushButton::clicked, this, &CoveringEntryDialog::useChosenAnimal);
    connect(backButton, &QPushButton::clicked, this, &CoveringEntryDialog::backToEntries);
    connect(mareSearchEdit, &QLineEdit::returnPressed, this, &CoveringEntryDialog::searchMares);
    connect(stallionSearchEdit, &QLineEdit::returnPressed, this, &CoveringEntryDialog::searchStallions);
    connect(recordButtons.add, &QPushButton::clicked, this, &CoveringEntryDialog::addCovering);
    connect(recordButtons.change, &QPushButton::clicked, this, &CoveringEntryDialog::changeCovering);
    connect(recordButtons.remove, &QPushButton::clicked, this, &CoveringEntryDialog::deleteCovering);
    connect(recordButtons.save, &QPushButton::clicked, this, &CoveringEntryDialog::saveCovering);
    connect(recordButtons.cancel, &QPushButton::clicked, this, &CoveringEntryDialog::cancelCovering);
    resize(1000, 640);

    pages->showPage(entriesPage);
    recordButtons.follow(pendingCoverings->state());
}

// Lays out the farm chooser, the grid of open coverings, the editors bound to the current pending
// row and, at the bottom, the five record buttons.
QWidget *CoveringEntryDialog::buildEntriesPage()
{
    QWidget *page = pages->addPage(QStringLiteral("entriesPage"));
    farmChooser = new zav::FarmChooser(page);
    farmChooser->setObjectName(QStringLiteral("farmChooser"));

    auto *pendingBox = new QGroupBox(QStringLiteral("As Coberturas Abaixo Foram Lançadas mas ainda não foram cobradas, "
                                                    "após terminar os lançamentos entre no menu pagamento"),
                                     page);
    pendingBox->setObjectName(QStringLiteral("pendingBox"));
    pendingGrid =
        new zav::DataGrid(pendingCoverings,
                          {{QStringLiteral("Reprodutora"), QStringLiteral("nom_mae")},
                           {QStringLiteral("Garanhão"), QStringLiteral("nom_pai")},
                           {QStringLiteral("Dt. Cober./Noticia"), QStringLiteral("data_cober")},
                           {QStringLiteral("Loc. Cobertura"), QStringLiteral("loc_cob")},
                           {QStringLiteral("UF"), QStringLiteral("est_cob")},
                           {QStringLiteral("Resultado"), QStringLiteral("resultado")},
                           {QStringLiteral("Valor"), QStringLiteral("valor"), QStringLiteral("###,###,###,##0.00")}},
                          pendingBox);
    pendingGrid->setCountNouns(QStringLiteral("lançamento"), QStringLiteral("lançamentos"));
    pendingGrid->setObjectName(QStringLiteral("pendingGrid"));
    (new QVBoxLayout(pendingBox))->addWidget(pendingGrid);

    // The mare and stallion names are written by useChosenAnimal after a pick on the animal page,
    // together with the registration numbers the grid does not show.
    mareNameEdit = new zav::DbEdit(pendingCoverings, QStringLiteral("nom_mae"), page, true);
    mareNameEdit->setObjectName(QStringLiteral("mareNameEdit"));
    chooseMareButton = button(QStringLiteral("..."), QStringLiteral("chooseMareButton"), page);
    chooseMareButton->setAccessibleName(QStringLiteral("Escolher a reprodutora"));
    stallionNameEdit = new zav::DbEdit(pendingCoverings, QStringLiteral("nom_pai"), page, true);
    stallionNameEdit->setObjectName(QStringLiteral("stallionNameEdit"));
    chooseStallionButton = button(QStringLiteral("..."), QStringLiteral("chooseStallionButton"), page);
    chooseStallionButton->setAccessibleName(QStringLiteral("Escolher o reprodutor"));
    // The result chosen here steers saveCovering: kNotCoveredResult makes the covering free and
    // stallion-less, and entryFees::coveringResultIsCharged decides whether any other result pays.
    resultCombo = new zav::DbComboList(pendingCoverings, QStringLiteral("resultado"),
                                       {QStringLiteral("CHEIA"), QStringLiteral("VAZIA"), QStringLiteral("ABORTO"),
                                        entryFees::kNotCoveredResult, QStringLiteral("SEM NOTICIA")},
                                       page);
    resultCombo->setObjectName(QStringLiteral("resultCombo"));
    coveringDateEdit = new zav::DbDateEdit(pendingCoverings, QStringLiteral("data_cober"), page);
    coveringDateEdit->setObjectName(QStringLiteral("coveringDateEdit"));
    // The date editor's "today" is the server's date, the same clock saveCovering prices by, not
    // the local machine's.
    coveringDateEdit->setTodayProvider([this] { return m_session.serverDate(); });
    placeEdit = new zav::DbEdit(pendingCoverings, QStringLiteral("loc_cob"), page);
    placeEdit->setObjectName(QStringLiteral("placeEdit"));
    stateEdit = new zav::DbEdit(pendingCoverings, QStringLiteral("est_cob"), page);
    stateEdit->setObjectName(QStringLiteral("stateEdit"));
    stateEdit->setMaximumWidth(60);

    auto *editors = new QGridLayout;
    editors->addWidget(buddyLabel(QStringLiteral("&Reprodutora"), mareNameEdit, page), 0, 0);
    editors->addWidget(mareNameEdit, 0, 1);
    editors->addWidget(chooseMareButton, 0, 2);
    editors->addWidget(buddyLabel(QStringLiteral("Re&produtor"), stallionNameEdit, page), 1, 0);
    editors->addWidget(stallionNameEdit, 1, 1);
    editors->addWidget(chooseStallionButton, 1, 2);
    editors->addWidget(buddyLabel(QStringLiteral("&Situação"), resultCombo, page), 0, 3);
    editors->addWidget(resultCombo, 0, 4);
    editors->addWidget(buddyLabel(QStringLiteral("&Data Cobertura"), coveringDateEdit, page), 1, 3);
    editors->addWidget(coveringDateEdit, 1, 4);
    editors->addWidget(buddyLabel(QStringLiteral("&Local Cobertura"), placeEdit, page), 2, 0);
    editors->addWidget(placeEdit, 2, 1);
    editors->addWidget(buddyLabel(QStringLiteral("&UF"), stateEdit, page), 2, 3);
    editors->addWidget(stateEdit, 2, 4, Qt::AlignLeft);
    editors->setColumnStretch(1, 1);

    auto *buttons = new QHBoxLayout;
    // Five buttons in the order add, change, delete, save and cancel; the constructor connects
    // each one to the matching slot.
    recordButtons = RecordButtons::create({QStringLiteral("&Nova Cobertura"), QStringLiteral("&Alterar Cobertura"),
                                           QStringLiteral("&Excluir Cobertura"), QStringLiteral("&Gravar Cobertura"),
                                           QStringLiteral("&Cancelar Cobertura")},
                                          page, buttons);

    auto *layout = new QVBoxLayout(page);
    layout->addWidget(buddyLabel(QStringLiteral("Escolha o &Haras ou Stud Desejado"), farmChooser, page));
    layout->addWidget(farmChooser, 0, Qt::AlignLeft);
    layout->addWidget(pendingBox, 1);
    layout->addLayout(editors);
    layout->addLayout(buttons);
    return page;
}

// Two search boxes side by side, of which chooseMare and chooseStallion show only one at a time.
// useChosenAnimal tells which pick to copy by whether the stallion box is hidden.
QWidget *CoveringEntryDialog::buildAnimalChooserPage()
{
    QWidget *page = pages->addPage(QStringLiteral("animalChooserPage"));

    mareBox = new QGroupBox(QStringLiteral("Reprodutora"), page);
    mareBox->setObjectName(QStringLiteral("mareBox"));
    mareSearchEdit = new QLineEdit(mareBox);
    mareSearchEdit->setObjectName(QStringLiteral("mareSearchEdit"));
    searchMaresButton = button(QStringLiteral("&Pesquisar"), QStringLiteral("searchMaresButton"), mareBox);
    maresGrid = new zav::DataGrid(mares, animalColumns(), mareBox);
    maresGrid->setCountNouns(QStringLiteral("égua"), QStringLiteral("éguas"));
    maresGrid->setObjectName(QStringLiteral("maresGrid"));
    auto *mareLayout = new QGridLayout(mareBox);
    mareLayout->addWidget(
        buddyLabel(QStringLiteral("Digite o &nome ou parte do nome de uma égua e depois click em pesquisar"),
                   mareSearchEdit, mareBox),
        0, 0, 1, 2);
    mareLayout->addWidget(mareSearchEdit, 1, 0);
    mareLayout->addWidget(searchMaresButton, 1, 1);
    mareLayout->addWidget(buddyLabel(QStringLiteral("Clique na Reprodutora Escolhida (Animais oficializados na "
                                                    "reprodução)"),
                                     maresGrid, mareBox),
                          2, 0, 1, 2);
    mareLayout->addWidget(maresGrid, 3, 0, 1, 2);

    stallionBox = new QGroupBox(QStringLiteral("Reprodutor"), page);
    stallionBox->setObjectName(QStringLiteral("stallionBox"));
    stallionSearchEdit = new QLineEdit(stallionBox);
    stallionSearchEdit->setObjectName(QStringLiteral("stallionSearchEdit"));
    searchStallionsButton = button(QStringLiteral("&Pesquisar"), QStringLiteral("searchStallionsButton"), stallionBox);
    stallionsGrid = new zav::DataGrid(stallions, animalColumns(), stallionBox);
    stallionsGrid->setCountNouns(QStringLiteral("garanhão"), QStringLiteral("garanhões"));
    stallionsGrid->setObjectName(QStringLiteral("stallionsGrid"));
    auto *stallionLayout = new QGridLayout(stallionBox);
    stallionLayout->addWidget(
        buddyLabel(QStringLiteral("Digite o &nome ou parte do nome de um reprodutor e depois click em pesquisar"),
                   stallionSearchEdit, stallionBox),
        0, 0, 1, 2);
    stallionLayout->addWidget(stallionSearchEdit, 1, 0);
    stallionLayout->addWidget(searchStallionsButton, 1, 1);
    stallionLayout->addWidget(buddyLabel(QStringLiteral("Clique no Reprodutor Escolhido (Animais oficializados na "
                                                        "reprodução)"),
                                         stallionsGrid, stallionBox),
                              2, 0, 1, 2);
    stallionLayout->addWidget(stallionsGrid, 3, 0, 1, 2);

    useChosenAnimalButton = button(QStringLiteral("&Lançar a Cobertura com o Animal Selecionado"),
                                   QStringLiteral("useChosenAnimalButton"), page);
    backButton = button(QStringLiteral("&Voltar "), QStringLiteral("backButton"), page);
    auto *side = new QVBoxLayout;
    side->addWidget(useChosenAnimalButton);
    side->addWidget(backButton);
    side->addStretch();
    auto *layout = new QHBoxLayout(page);
    layout->addWidget(mareBox, 1);
    layout->addWidget(stallionBox, 1);
    layout->addLayout(side);
    return page;
}

// The standing and the open coverings are asked in one batch, and the member price flag is read
// only once run() has filled farmStanding.
void CoveringEntryDialog::chooseFarm()
{
    const QString farm = farmChooser->value();
    // The farm's standing and its open coverings, asked together.
    zav::DataSetBatch batch(m_session.registryConnection());
    askFarmStanding(batch, farmStanding, farm);
    // Lists only the chosen farm's coverings that are not yet closed.
    pendingCoverings->setCommandText(QStringLiteral("select * from lan_cob_temp where haras_lanc=") + sqlQuoted(farm) +
                                     QStringLiteral(" and data_fechamento is null"));
    batch.open(pendingCoverings);
    batch.run();
    // saveCovering prices every covering by this flag until another farm is chosen, so it must be
    // set before any save.
    paysMemberPrice = farmPaysMemberPrice(farmStanding);
    pages->showPage(entriesPage);
}

// Only works while a covering is being added or changed, because the pick is written into that
// row.
void CoveringEntryDialog::chooseMare()
{
    if (!isBeingEdited(pendingCoverings))
        return;
    // The farm's own mares in reproduction are offered first.
    mares->close();
    // Starts from the chosen farm's own female animals in reproduction, replacing any earlier
    // search result; a name search on the page can widen the list later.
    mares->setCommandText(QStringLiteral("select nome,inscr_ani,sexo,dt_nasc from ZQANIMAL where inscr_pro=") +
                          sqlQuoted(farmChooser->value()) + QStringLiteral(" and substring(sexo,1,1)=") +
                          sqlQuoted(QStringLiteral("F")) + kInReproduction);
    mares->open();
    stallionBox->setVisible(false);
    mareBox->setVisible(true);
    pages->showPage(animalChooserPage);
    mareSearchEdit->setFocus();
}

// Unlike chooseMare, the stallions list is not reloaded here, so it still shows the last search or
// its starting query.
void CoveringEntryDialog::chooseStallion()
{
    if (!isBeingEdited(pendingCoverings))
        return;
    mareBox->setVisible(false);
    stallionBox->setVisible(true);
    pages->showPage(animalChooserPage);
    stallionSearchEdit->setFocus();
}

// Searches by name prefix: the typed text gets a trailing %, so typing ALE lists every name
// starting with ALE. sexCondition ends in = or <> and is always followed by the quoted F, so mares
// are animals whose sex starts with F and stallions are all others.
void CoveringEntryDialog::search(ClientDataSet *list, const QString &name, const QString &sexCondition,
                                 const QString &notFound)
{
    list->close();
    list->setCommandText(QStringLiteral("select nome,inscr_ani,sexo,dt_nasc from ZQANIMAL where nome like ") +
                         sqlQuoted(name + QLatin1Char('%')) + sexCondition + sqlQuoted(QStringLiteral("F")) +
                         kInReproduction);
    list->open();
    // On no match the member is told why, and the list is left open and empty.
    if (list->isEmpty())
        m_session.dialogs()->message(notFound);
}

void CoveringEntryDialog::searchMares()
{
    search(mares, mareSearchEdit->text(), QStringLiteral(" and substring(sexo,1,1)="),
           QStringLiteral("Reprodutora não localizada ou não oficializada na reprodução"));
}

void CoveringEntryDialog::searchStallions()
{
    search(stallions, stallionSearchEdit->text(), QStringLiteral(" and substring(sexo,1,1)<>"),
           QStringLiteral("Garanhão não localizado ou não oficializado na reprodução"));
}

// Applies the current row of the shown list to the covering being edited, then goes back to the
// entries page.
void CoveringEntryDialog::useChosenAnimal()
{
    // Copies one field from the list's current row into the pending row. When the list is not
    // active the target gets a null value instead, clearing any earlier choice.
    auto copy = [this](const char *target, ClientDataSet *list, const char *source) {
        pendingCoverings->fieldByName(QLatin1String(target))
            .setValue(list->isActive() ? list->fieldByName(QLatin1String(source)).value() : QVariant());
    };
    // The stallion box is hidden only after chooseMare, so a visible stallion box means the
    // stallion was being chosen.
    if (!stallionBox->isHidden()) {
        copy("inscr_pai", stallions, "inscr_ani");
        copy("nom_pai", stallions, "nome");
    } else {
        copy("inscr_mae", mares, "inscr_ani");
        copy("nom_mae", mares, "nome");
    }
    pages->showPage(entriesPage);
}

void CoveringEntryDialog::backToEntries()
{
    pages->showPage(entriesPage);
}

void CoveringEntryDialog::reject()
{
    // Escape on the animal page goes back to the covering being edited, which is kept.
    if (pages->activePage() != entriesPage) {
        backToEntries();
        return;
    }
    // Only on the entries page does Escape close the dialog.
    QDialog::reject();
}

void CoveringEntryDialog::addCovering()
{
    addEntry(m_session, pendingCoverings);
    // Focus moves to the result only if addEntry actually left the row in edit mode.
    if (isBeingEdited(pendingCoverings))
        resultCombo->setFocus();
}

void CoveringEntryDialog::changeCovering()
{
    changeEntry(m_session, pendingCoverings);
}

// Drops the row's unsaved edits, for a new covering as well as a changed one.
void CoveringEntryDialog::cancelCovering()
{
    pendingCoverings->cancel();
}

void CoveringEntryDialog::deleteCovering()
{
    deleteEntry(m_session, pendingCoverings);
}

// Does nothing unless the pending row is being added or changed.
void CoveringEntryDialog::saveCovering()
{
    ClientDataSet *row = pendingCoverings;
    if (!isBeingEdited(row))
        return;
    const QString farm = farmChooser->value();
    auto field = [row](const char *name) {
        return row->fieldByName(QLatin1String(name));
    };

    // Whatever is still being typed belongs to the row.
    chooseMareButton->setFocus();
    // The date is committed explicitly, so the duplicate query and the season check below read the
    // covering date as typed.
    coveringDateEdit->commit();

    // Asked together with the farm's next number: whether the registry already holds this
    // covering, the fee table, and the server's clock. Then the row is filled in, numbered and
    // applied.
    QDateTime filedAt;
    const auto askTogether = [&](zav::DataSetBatch &batch) {
        // A duplicate means a lan_cob2 row with the same mare registration and the same covering
        // date.
        recordedCoverings->setCommandText(QStringLiteral("select INCREMENTO from LAN_COB2 where INSCR_MAE=") +
                                          sqlQuoted(field("inscr_mae").asString()) +
                                          QStringLiteral(" AND DATA_COBER=") +
                                          sqlQuoted(sqlDateOrZero(field("data_cober").asDateTime())));
        batch.open(recordedCoverings);
        askFees(batch, feeTable);
        // filedAt is only filled once the batch runs, and complete reads it afterwards.
        m_session.askServerTime(batch, filedAt);
    };
    const auto complete = [&] {
        // Closed right after the check, so no rows from this lookup are kept between saves.
        const bool recorded = !recordedCoverings->isEmpty();
        recordedCoverings->close();
        // A covering the registry already holds is not filed twice.
        if (recorded) {
            m_session.dialogs()->message(QStringLiteral("Cobertura Já Lançada"));
            return false;
        }
        m_session.setServerClock(filedAt);
        if (field("resultado").asString() == entryFees::kNotCoveredResult) {
            // Not covered: free, no stallion, dated 1 July of the server's year.
            field("inscr_pai").setValue(QStringLiteral("0.000000"));
            field("nom_pai").clear();
            field("valor").setValue(0.0);
            field("emolumento").setValue(QLatin1String(coveringSeason::notCoveredFeeCode));
            // Whatever date was typed is replaced: a server date in year Y gives 1 July of Y.
            field("data_cober").setValue(zav::wire::naiveDateTime(QDate(filedAt.date().year(), 7, 1)));
        } else {
            // The season's date rules, then the fee of the window the server's date falls in.
            if (field("data_cober").asDateTime().date().year() != coveringSeason::coveringYear) {
                // A covering date outside coveringSeason::coveringYear is refused before any fee
                // is looked up, and the row is left as it was.
                m_session.dialogs()->message(QStringLiteral("Data de cobertura invalida"));
                return false;
            }
            // The fee window is chosen by the day the server says the covering is filed, not by
            // the covering date. An empty code means no window holds that day.
            const QString feeCode = coveringSeason::feeCodeFiledOn(filedAt.date());
            if (feeCode.isEmpty()) {
                m_session.dialogs()->message(QStringLiteral("Cobertura Fora de Prazo de Lançamento"));
                return false;
            }
            // The member or non-member price, according to the flag chooseFarm set for this farm.
            double fee = feeOf(feeTable, feeCode, paysMemberPrice);
            if (!entryFees::coveringResultIsCharged(field("resultado").asString()))
                fee = 0; // "VAZIA" and "ABORTO" are free; the fee code is still recorded
            field("valor").setValue(fee);
            field("emolumento").setValue(feeCode);
        }
        feeTable->close();

        // The server's clock dates the entry.
        field("dt_lanc").setValue(filedAt);

        // Who files it, for which farm.
        field("cod_usu").setValue(m_session.member().code);
        field("nom_usu").setValue(m_session.member().name);
        field("cod_haras").setValue(farm);
        field("haras_lanc").setValue(farm);
        field("insc_comu").setValue(farm);
        for (const char *flag : {"novo", "push", "antigo"})
            field(flag).setValue(QStringLiteral("N"));

        // First and last service on the covering date.
        field("data_1_sal").setValue(field("data_cober").value());
        // Copied after the not-covered branch, so for such a covering the first and last service
        // also fall on 1 July.
        field("data_u_sal").setValue(field("data_cober").value());

        // The code that ends the protocol number.
        field("senha").setValue(randomProtocolCode(5));

        // Place and state in capitals.
        field("loc_cob").setValue(upperAsciiLetters(field("loc_cob").asString()));
        field("est_cob").setValue(upperAsciiLetters(field("est_cob").asString()));
        return true;
    };
    // Numbers the row from the farm's highest INCREMENTO in LAN_COB_TEMP. askTogether and complete
    // are passed so the duplicate check, the pricing and the filling happen around that lookup;
    // complete returns false on a duplicate, a date outside the season's year or a late filing.
    const SaveResult saved = saveWithNextSequenceNumber(
        row, numberQuery, QStringLiteral("LAN_COB_TEMP"),
        QStringLiteral("SELECT MAX(INCREMENTO) AS CODIGO FROM LAN_COB_TEMP WHERE HARAS_LANC="), farm, askTogether,
        complete);
    // The outcome of the save, whatever it was, is told to the member through the session.
    tellHowTheSaveEnded(m_session, saved);
}
