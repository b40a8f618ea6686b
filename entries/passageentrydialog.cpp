/*
 * Dialog for filing passages to reproduction, which stay pending and unpaid, on two pages: the
 * farm with its open passages and the row's editors, and a grid of the farm's eligible animals.
 * chooseFarm loads the farm's standing, its animals and its open passages in one batch and sets
 * paysMemberPrice, which savePassage later uses to price the fee. A row is started or changed
 * through the record buttons, and those buttons follow the row's dataset state. The animal picked
 * on the second page is copied into the row being edited. Saving checks the date, then asks for
 * fees, the server time and the farm's next number together, fills in the row and applies it.
 */
#include "passageentrydialog.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

#include "platform/dataset/clientdataset.h"
#include "platform/dataset/datagrid.h"
#include "platform/dataset/fieldeditors.h"
#include "platform/ui/buddylabel.h"
#include "platform/ui/farmchooser.h"
#include "platform/ui/pagecontrol.h"
#include "session/entryfees.h"
#include "session/registrysession.h"
#include "session/registrytext.h"

using zav::buddyLabel;
using zav::ClientDataSet;

PassageEntryDialog::PassageEntryDialog(RegistrySession &session, QWidget *parent) : QDialog(parent), m_session(session)
{
    setObjectName(QStringLiteral("passageEntryDialog"));
    setWindowTitle(QStringLiteral("Passagem para Reprodução"));

    // The 0=1 conditions match no row; chooseFarm replaces both commands with the farm's own.
    pendingPassages = session.createDataSet(this, QStringLiteral("pendingPassages"), QStringLiteral("dasepr_age03"),
                                            QStringLiteral("SELECT * FROM ZQPASSAGEMTEMP WHERE 0=1"));
    animals = session.createDataSet(this, QStringLiteral("animals"), QStringLiteral("daseprdin1"),
                                    QStringLiteral("SELECT NOME,INSCR_ANI,SEXO,DT_NASC FROM ZQANIMAL WHERE 0=1"));
    // These three have no command here; they are only passed to the helpers in chooseFarm and
    // savePassage.
    farmStanding = session.createDataSet(this, QStringLiteral("farmStanding"), QStringLiteral("daseprdin3"));
    feeTable = session.createDataSet(this, QStringLiteral("feeTable"), QStringLiteral("daseprdin4"));
    numberQuery = session.createDataSet(this, QStringLiteral("numberQuery"), QStringLiteral("dasepr_age02"));

    pages = new zav::PageControl(this);
    pages->setObjectName(QStringLiteral("pages"));
    buildEntriesPage();
    buildAnimalChooserPage();
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(pages);

    // The add, change, remove, save and cancel buttons are enabled by the passages dataset's
    // state, and they are set once more at the end of the constructor for the starting state.
    connect(pendingPassages, &ClientDataSet::stateChanged, this,
            [this] { recordButtons.follow(pendingPassages->state()); });
    connect(farmChooser, &zav::FarmChooser::farmClicked, this, &PassageEntryDialog::chooseFarm);
    connect(chooseAnimalButton, &QPushButton::clicked, this, &PassageEntryDialog::chooseAnimal);
    connect(animalsGrid, &zav::DataGrid::rowChosen, this, &PassageEntryDialog::useChosenAnimal);
    connect(backButton, &QPushButton::clicked, this, &PassageEntryDialog::backToEntries);
    connect(recordButtons.add, &QPushButton::clicked, this, &PassageEntryDialog::addPassage);
    connect(recordButtons.change, &QPushButton::clicked, this, &PassageEntryDialog::changePassage);
    connect(recordButtons.remove, &QPushButton::clicked, this, &PassageEntryDialog::deletePassage);
    connect(recordButtons.save, &QPushButton::clicked, this, &PassageEntryDialog::savePassage);
    connect(recordButtons.cancel, &QPushButton::clicked, this, &PassageEntryDialog::cancelPassage);
    resize(900, 600);

    pages->showPage(entriesPage);
    recordButtons.follow(pendingPassages->state());
}

void PassageEntryDialog::buildEntriesPage()
{
    QWidget *page = entriesPage = pages->addPage(QStringLiteral("entriesPage"));
    farmChooser = new zav::FarmChooser(page);
    farmChooser->setObjectName(QStringLiteral("farmChooser"));
    auto *pendingBox = new QGroupBox(QStringLiteral("As Passagens para Reprodução Abaixo Foram Lançadas mas ainda não "
                                                    "foram cobradas, após terminar os lançamentos entre no menu "
                                                    "pagamento"),
                                     page);
    pendingBox->setObjectName(QStringLiteral("pendingBox"));
    // The third column has no heading and shows the fee with thousands separators and two
    // decimals.
    pendingGrid = new zav::DataGrid(pendingPassages,
                                    {{QStringLiteral("Nome Animal"), QStringLiteral("nom_ani")},
                                     {QStringLiteral("Na Reprodução a Partir de"), QStringLiteral("dt_reprod")},
                                     {QString(), QStringLiteral("valor"), QStringLiteral("###,###,###,###,##0.00")}},
                                    pendingBox);
    pendingGrid->setCountNouns(QStringLiteral("lançamento"), QStringLiteral("lançamentos"));
    pendingGrid->setObjectName(QStringLiteral("pendingGrid"));
    (new QVBoxLayout(pendingBox))->addWidget(pendingGrid);

    animalNameEdit = new zav::DbEdit(pendingPassages, QStringLiteral("nom_ani"), page, true);
    animalNameEdit->setObjectName(QStringLiteral("animalNameEdit"));
    chooseAnimalButton = new QPushButton(QStringLiteral("..."), page);
    chooseAnimalButton->setObjectName(QStringLiteral("chooseAnimalButton"));
    chooseAnimalButton->setAccessibleName(QStringLiteral("Escolher o animal"));
    reproductionDateEdit = new zav::DbDateEdit(pendingPassages, QStringLiteral("dt_reprod"), page);
    reproductionDateEdit->setObjectName(QStringLiteral("reproductionDateEdit"));
    // The date editor's notion of today follows the server's date rather than the local clock.
    reproductionDateEdit->setTodayProvider([this] { return m_session.serverDate(); });
    auto *editors = new QGridLayout;
    editors->addWidget(buddyLabel(QStringLiteral("&Animal"), animalNameEdit, page), 0, 0);
    editors->addWidget(animalNameEdit, 0, 1);
    editors->addWidget(chooseAnimalButton, 0, 2);
    editors->addWidget(buddyLabel(QStringLiteral("Na &Reprodução a Partir de"), reproductionDateEdit, page), 1, 0);
    editors->addWidget(reproductionDateEdit, 1, 1, Qt::AlignLeft);
    editors->setColumnStretch(1, 1);

    auto *buttons = new QHBoxLayout;
    recordButtons = RecordButtons::create({QStringLiteral("&Novo Passagem"), QStringLiteral("A&lterar Passagem"),
                                           QStringLiteral("&Excluir Passagem"), QStringLiteral("&Gravar Passagem"),
                                           QStringLiteral("&Cancelar Passagem")},
                                          page, buttons);

    auto *layout = new QVBoxLayout(page);
    layout->addWidget(buddyLabel(QStringLiteral("Escolha o &Haras ou Stud Desejado"), farmChooser, page));
    layout->addWidget(farmChooser, 0, Qt::AlignLeft);
    layout->addWidget(pendingBox, 1);
    layout->addLayout(editors);
    layout->addLayout(buttons);
}

void PassageEntryDialog::buildAnimalChooserPage()
{
    QWidget *page = animalChooserPage = pages->addPage(QStringLiteral("animalChooserPage"));
    animalsGrid = new zav::DataGrid(animals,
                                    {{QStringLiteral("Nome"), QStringLiteral("NOME")},
                                     {QStringLiteral("Inscrição"), QStringLiteral("INSCR_ANI")},
                                     {QStringLiteral("Sexo"), QStringLiteral("SEXO")},
                                     {QStringLiteral("Dt.Nasc."), QStringLiteral("DT_NASC")}},
                                    page);
    animalsGrid->setCountNouns(QStringLiteral("animal"), QStringLiteral("animais"));
    animalsGrid->setObjectName(QStringLiteral("animalsGrid"));
    auto *layout = new QVBoxLayout(page);
    layout->addWidget(buddyLabel(QStringLiteral("Duplo Click no Animal que deseja solicitar a passagem para "
                                                "reprodução"),
                                 animalsGrid, page));
    layout->addWidget(animalsGrid);
    // Beyond the double click: a way back that keeps the row as it was.
    backButton = new QPushButton(QStringLiteral("&Voltar"), page);
    backButton->setObjectName(QStringLiteral("backButton"));
    layout->addWidget(backButton, 0, Qt::AlignLeft);
}

void PassageEntryDialog::chooseFarm()
{
    const QString farm = farmChooser->value();
    // Asked together: the farm's standing, its living animals not removed and not yet in
    // reproduction, and its open passages.
    zav::DataSetBatch batch(m_session.registryConnection());
    askFarmStanding(batch, farmStanding, farm);
    // Only animals of this farm that are not dead, not removed and not yet in reproduction,
    // ordered by name; the farm goes in through sqlQuoted.
    animals->setCommandText(
        QStringLiteral("select nome,inscr_ani,sexo,dt_nasc from zqanimal where inscr_pro=") + sqlQuoted(farm) +
        QStringLiteral(" and (dt_morte is null) and (dt_afast is null) and (dt_reprod is null) order by nome"));
    batch.open(animals);
    // Open passages are this farm's rows with no closing date, that is, ones not yet paid.
    pendingPassages->setCommandText(QStringLiteral("select * from zqpassagemtemp where haras_lanc=") + sqlQuoted(farm) +
                                    QStringLiteral(" and data_fechamento is null"));
    batch.open(pendingPassages);
    batch.run();
    // Read only after run, because farmStanding has no rows until the batch has run.
    paysMemberPrice = farmPaysMemberPrice(farmStanding);
}

void PassageEntryDialog::chooseAnimal()
{
    // The chooser opens only while a row is being added or changed, so there is always a row to
    // receive the animal.
    if (!isBeingEdited(pendingPassages))
        return;
    pages->showPage(animalChooserPage);
    animalsGrid->setFocus();
}

void PassageEntryDialog::useChosenAnimal()
{
    // An empty or closed grid clears the row's animal, sex and registration to null instead of
    // keeping an old choice.
    const bool hasAnimal = animals->isActive() && !animals->isEmpty();
    auto copy = [this, hasAnimal](const char *target, const char *source) {
        pendingPassages->fieldByName(QLatin1String(target))
            .setValue(hasAnimal ? animals->fieldByName(QLatin1String(source)).value() : QVariant());
    };
    copy("inscr_ani", "INSCR_ANI");
    copy("nom_ani", "NOME");
    copy("sexo", "SEXO");
    // The row stays in edit, so the date can be filled in next.
    pages->showPage(entriesPage);
}

void PassageEntryDialog::backToEntries()
{
    pages->showPage(entriesPage);
}

// Escape on the entries page closes the dialog as usual; on the chooser it only returns.
void PassageEntryDialog::reject()
{
    // Escape on the animal page goes back to the passage being edited, which is kept.
    if (pages->activePage() != entriesPage) {
        backToEntries();
        return;
    }
    QDialog::reject();
}

void PassageEntryDialog::addPassage()
{
    addEntry(m_session, pendingPassages);
}

void PassageEntryDialog::changePassage()
{
    changeEntry(m_session, pendingPassages);
}

void PassageEntryDialog::cancelPassage()
{
    // Discards the edit in progress, whether it was a new row or a change.
    pendingPassages->cancel();
}

void PassageEntryDialog::deletePassage()
{
    deleteEntry(m_session, pendingPassages);
}

void PassageEntryDialog::savePassage()
{
    ClientDataSet *row = pendingPassages;
    if (!isBeingEdited(row))
        return;
    const QString farm = farmChooser->value();
    auto field = [row](const char *name) {
        return row->fieldByName(QLatin1String(name));
    };

    // Whatever is still being typed belongs to the row; a passage needs its date.
    chooseAnimalButton->setFocus();
    reproductionDateEdit->commit();
    // The row stays in edit, so the member can supply the date and save again.
    if (field("dt_reprod").isNull()) {
        m_session.dialogs()->message(
            QStringLiteral("Informe a data a partir da qual o animal está na reprodução (dd/mm/aaaa)"));
        reproductionDateEdit->setFocus();
        return;
    }

    // The fee table and the server's clock are asked with the farm's next number; then the
    // row is filled in, numbered and applied.
    QDateTime filedAt;
    // filedAt is filled in by the batch and read in complete, so complete must run after the
    // batch.
    const auto askTogether = [&](zav::DataSetBatch &batch) {
        askFees(batch, feeTable);
        m_session.askServerTime(batch, filedAt);
    };
    const auto complete = [&] {
        // The fee by sex, at the member or non-member price.
        const QString feeCode = entryFees::passageFeeCode(field("sexo").asString());
        const double fee = feeOf(feeTable, feeCode, paysMemberPrice);
        // Closed after reading, so the next save asks for the fee table again.
        feeTable->close();
        // The server's clock dates the entry.
        field("dt_lanc").setValue(filedAt);
        // Who files it, for which farm, at what price.
        field("cod_usu").setValue(m_session.member().code);
        field("nom_usu").setValue(m_session.member().name);
        field("cod_haras").setValue(farm);
        field("haras_lanc").setValue(farm);
        field("emolumento").setValue(feeCode);
        field("valor").setValue(fee);
        // The three flags of a new passage all start as "N".
        for (const char *flag : {"novo", "antigo", "push"})
            field(flag).setValue(QStringLiteral("N"));
        field("senha").setValue(randomProtocolCode(5));
        return true;
    };
    // Numbers are counted per farm: the query ends at HARAS_LANC= and the farm is passed next to
    // it.
    const SaveResult saved = saveWithNextSequenceNumber(
        row, numberQuery, QStringLiteral("zqpassagemtemp"),
        QStringLiteral("SELECT MAX(INCREMENTO) AS CODIGO FROM zqpassagemtemp WHERE HARAS_LANC="), farm, askTogether,
        complete);
    // Whatever the outcome, the member is told how the save ended.
    tellHowTheSaveEnded(m_session, saved);
}
