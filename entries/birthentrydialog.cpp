/*
 * A dialog for filing the foal births of a chosen farm, built as pages of one PageControl: the
 * entries list, a mare and covering chooser, the birth data form, the markings drawing and the
 * upload progress. Every editor on every page is bound to the one pendingBirths data set, and the
 * record buttons follow its edit state. A new birth runs from add, through picking a mare and
 * double-clicking a covering, to filling in the data. drawMarkings then prices it,
 * transmitMarkings uploads the JPEG and stores the fee and picture in the row, and saveBirth
 * prices it again by the server clock before numbering and applying it. Each cancel button cancels
 * the row.
 */
#include "birthentrydialog.h"

#include <QFile>
#include <QFont>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "markingsfilename.h"
#include "markingsfolder.h"
#include "markingspage.h"
#include "platform/dataset/clientdataset.h"
#include "platform/dataset/datagrid.h"
#include "platform/dataset/fieldeditors.h"
#include "platform/ftp/ftpupload.h"
#include "platform/imaging/markingseditor.h"
#include "platform/ui/buddylabel.h"
#include "platform/ui/farmchooser.h"
#include "platform/ui/pagecontrol.h"
#include "proposednamescheck.h"
#include "session/birthterm.h"
#include "session/registrysession.h"
#include "session/registrytext.h"
#include "uploadprogresspage.h"

using zav::buddyLabel;
using zav::ClientDataSet;

namespace {

// Ends in an open where clause with a trailing space, so followCurrentMare can append "and (...)";
// the join adds the zqanimal nome for each row's inscr_pai.
const QString kCoveringsSql =
    QStringLiteral("select a.inscr_mae,a.inscr_pai,a.data_cober,a.resultado,a.nom_aprov,"
                   "a.gemeo,b.nome from zqpadrea a,zqanimal b where (a.inscr_pai=b.inscr_ani) ");
const QString kChooseAMareFirst = QStringLiteral("Primeiro, selecione uma reprodutora ao lado");

// Each DbEdit converts to a QLineEdit pointer, which is the form ProposedNamesCheck takes.
std::array<QLineEdit *, 4> toLineEdits(const std::array<zav::DbEdit *, 4> &edits)
{
    return {edits[0], edits[1], edits[2], edits[3]};
}

QPushButton *button(const QString &text, const QString &objectName, QWidget *parent)
{
    auto *b = new QPushButton(text, parent);
    b->setObjectName(objectName);
    return b;
}

} // namespace

BirthEntryDialog::BirthEntryDialog(RegistrySession &session, QWidget *parent) : QDialog(parent), m_session(session)
{
    setObjectName(QStringLiteral("birthEntryDialog"));
    setWindowTitle(QStringLiteral("Lançamento de Nascimentos"));
    workingFolder = markingsWorkingFolder(session.programFolder());

    // The where clause matches nothing, so the list stays empty until chooseFarm gives it a farm's
    // query.
    pendingBirths = session.createDataSet(this, QStringLiteral("pendingBirths"), QStringLiteral("dasepr_age03"),
                                          QStringLiteral("SELECT * FROM ZQPADREACAOTEMP WHERE 0=1"));
    mares = session.createDataSet(this, QStringLiteral("mares"), QStringLiteral("daseprdin1"),
                                  QStringLiteral("select nome,inscr_ani,sexo,dt_nasc from zqanimal"));
    coverings = session.createDataSet(this, QStringLiteral("coverings"), QStringLiteral("daseprdin2"), kCoveringsSql);
    recordedBirths = session.createDataSet(this, QStringLiteral("recordedBirths"), QStringLiteral("dasepr_age01"),
                                           QStringLiteral("select * from zqpadreacao4 "));
    // This data set, and the three after it, get their command text later, at the point where each
    // is used.
    pendingOfCovering =
        session.createDataSet(this, QStringLiteral("pendingOfCovering"), QStringLiteral("dasepr_age03"));
    farmStanding = session.createDataSet(this, QStringLiteral("farmStanding"), QStringLiteral("daseprdin3"));
    feeTable = session.createDataSet(this, QStringLiteral("feeTable"), QStringLiteral("daseprdin4"));
    numberQuery = session.createDataSet(this, QStringLiteral("numberQuery"), QStringLiteral("dasepr_age02"));

    pages = new zav::PageControl(this);
    pages->setObjectName(QStringLiteral("pages"));
    // The pages are built before the name checks and connections below, because those use the
    // editors, grids, chooser and buttons that the builders create.
    entriesPage = buildEntriesPage();
    birthDataPage = buildBirthDataPage();
    markingsPage = new MarkingsPage(session, pages);
    pages->addWidget(markingsPage);
    // These two buttons belong to the markings page; the dialog keeps pointers only so it can
    // connect them to its own slots.
    cancelMarkingsButton = markingsPage->cancelButton;
    transmitButton = markingsPage->transmitButton;
    transmittedPage = pages->addPage(QStringLiteral("transmittedPage"));
    uploadPage = new UploadProgressPage(pages);
    pages->addWidget(uploadPage);
    ftp = new zav::FtpUpload(this);
    ftp->setObjectName(QStringLiteral("ftp"));
    coveringChooserPage = buildCoveringChooserPage();
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(pages);
    // One name check watches the list page's four name editors and their mark labels, and the
    // other watches the data page's.
    listNamesCheck = new ProposedNamesCheck(session, toLineEdits(listEditors.names), listEditors.nameMarks, this);
    listNamesCheck->setObjectName(QStringLiteral("listNamesCheck"));
    dataNamesCheck = new ProposedNamesCheck(session, toLineEdits(dataEditors.names), dataEditors.nameMarks, this);
    dataNamesCheck->setObjectName(QStringLiteral("dataNamesCheck"));

    connect(pendingBirths, &ClientDataSet::stateChanged, this,
            [this] { recordButtons.follow(pendingBirths->state()); });
    connect(farmChooser, &zav::FarmChooser::farmClicked, this, &BirthEntryDialog::chooseFarm);
    connect(mares, &ClientDataSet::currentRowChanged, this, &BirthEntryDialog::followCurrentMare);
    // activated is what fires on the double-click that the chooser page's label asks for.
    connect(coveringsGrid, &QAbstractItemView::activated, this, &BirthEntryDialog::chooseCovering);
    connect(cancelChoiceButton, &QPushButton::clicked, this, &BirthEntryDialog::cancelEntry);
    // The cancel buttons on the chooser, data and markings pages all lead to cancelEntry, which
    // also goes back to the list.
    connect(cancelDataButton, &QPushButton::clicked, this, &BirthEntryDialog::cancelEntry);
    connect(drawMarkingsButton, &QPushButton::clicked, this, &BirthEntryDialog::drawMarkings);
    connect(cancelMarkingsButton, &QPushButton::clicked, this, &BirthEntryDialog::cancelEntry);
    connect(transmitButton, &QPushButton::clicked, this, &BirthEntryDialog::transmitMarkings);
    connect(ftp, &zav::FtpUpload::statusChanged, uploadPage, &UploadProgressPage::showStatus);
    connect(ftp, &zav::FtpUpload::transferStarted, uploadPage, &UploadProgressPage::beginTransfer);
    connect(ftp, &zav::FtpUpload::transferProgress, uploadPage, &UploadProgressPage::showProgress);
    connect(ftp, &zav::FtpUpload::transferConfirmed, uploadPage, &UploadProgressPage::showConfirmed);
    connect(ftp, &zav::FtpUpload::disconnected, uploadPage, &UploadProgressPage::showDisconnected);
    connect(recordButtons.add, &QPushButton::clicked, this, &BirthEntryDialog::addBirth);
    connect(recordButtons.change, &QPushButton::clicked, this, &BirthEntryDialog::changeBirth);
    connect(recordButtons.remove, &QPushButton::clicked, this, &BirthEntryDialog::deleteBirth);
    connect(recordButtons.save, &QPushButton::clicked, this, &BirthEntryDialog::saveBirth);
    connect(recordButtons.cancel, &QPushButton::clicked, this, &BirthEntryDialog::cancelBirth);
    resize(1000, 680);

    pages->showPage(entriesPage);
    // Sets the buttons once for the initial state, since stateChanged only fires on a later
    // change.
    recordButtons.follow(pendingBirths->state());
}

// Builds one set of editors bound to pendingBirths fields, which is why the list page and the data
// page show the same row. A non-empty prefix is joined in camel case, so prefix list turns
// sexCombo into listSexCombo; an empty prefix leaves sexCombo as it is.
BirthEditors BirthEntryDialog::createEditors(QWidget *page, const QString &prefix)
{
    auto named = [&prefix](QWidget *w, const char *name) {
        QString objectName = QLatin1String(name);
        if (!prefix.isEmpty())
            objectName = prefix + objectName.left(1).toUpper() + objectName.mid(1);
        w->setObjectName(objectName);
    };
    BirthEditors e;
    e.sex = new zav::DbComboList(pendingBirths, QStringLiteral("sexo"),
                                 {QStringLiteral("MACHO"), QStringLiteral("FEMEA")}, page);
    named(e.sex, "sexCombo");
    e.coat = new zav::DbComboList(
        pendingBirths, QStringLiteral("pelagem"),
        {QStringLiteral("ALAZAO"), QStringLiteral("CASTANHO"), QStringLiteral("TORDILHO"), QStringLiteral("PRETO")},
        page);
    named(e.coat, "coatCombo");
    e.birthDate = new zav::DbDateEdit(pendingBirths, QStringLiteral("data_nasc"), page);
    named(e.birthDate, "birthDateEdit");
    e.place = new zav::DbEdit(pendingBirths, QStringLiteral("loc_nasc"), page);
    named(e.place, "placeEdit");
    e.municipality = new zav::DbEdit(pendingBirths, QStringLiteral("mun_nasc"), page);
    named(e.municipality, "municipalityEdit");
    e.state = new zav::DbEdit(pendingBirths, QStringLiteral("est_nasc"), page);
    named(e.state, "stateEdit");
    e.state->setMaximumWidth(60);
    // For i from 0 to 3, the editors bind fields nome1 to nome4 and are named name1Edit to
    // name4Edit, each with a nameNMark label beside it.
    for (int i = 0; i < 4; ++i) {
        e.names[i] = new zav::DbEdit(pendingBirths, QStringLiteral("nome%1").arg(i + 1), page);
        // The temporary byte array lasts until the end of the statement, which is long enough for
        // named to copy it into a QString.
        named(e.names[i], QStringLiteral("name%1Edit").arg(i + 1).toLatin1().constData());
        e.nameMarks[i] = new QLabel(page);
        named(e.nameMarks[i], QStringLiteral("name%1Mark").arg(i + 1).toLatin1().constData());
        e.nameMarks[i]->setMinimumWidth(150);
    }
    e.remarks = new zav::DbEdit(pendingBirths, QStringLiteral("observacao"), page);
    named(e.remarks, "remarksEdit");
    return e;
}

namespace {

// The foal's data in two columns: sex, coat, date and place of birth on the left, the four
// proposed names on the right, remarks across.
QGridLayout *editorsLayout(const BirthEditors &e, QWidget *page)
{
    auto *grid = new QGridLayout;
    grid->addWidget(buddyLabel(QStringLiteral("&Sexo"), e.sex, page), 0, 0);
    grid->addWidget(e.sex, 0, 1);
    grid->addWidget(buddyLabel(QStringLiteral("&Pelagem"), e.coat, page), 1, 0);
    grid->addWidget(e.coat, 1, 1);
    grid->addWidget(buddyLabel(QStringLiteral("&Data do Nascimento"), e.birthDate, page), 2, 0);
    grid->addWidget(e.birthDate, 2, 1, Qt::AlignLeft);
    grid->addWidget(buddyLabel(QStringLiteral("&Local do Nascimento"), e.place, page), 3, 0);
    grid->addWidget(e.place, 3, 1);
    grid->addWidget(buddyLabel(QStringLiteral("&Municipio Nascimento"), e.municipality, page), 4, 0);
    grid->addWidget(e.municipality, 4, 1);
    grid->addWidget(buddyLabel(QStringLiteral("&Estado Nascimento"), e.state, page), 5, 0);
    grid->addWidget(e.state, 5, 1, Qt::AlignLeft);
    // The names fill rows 0 to 3 of columns 2 to 4, next to sex, coat, birth date and place;
    // remarks on row 6 span columns 1 to 4.
    const char *nameCaptions[] = {"&1º Nome Proposto", "&2º Nome Proposto", "&3º Nome Proposto", "&4º Nome Proposto"};
    for (int i = 0; i < 4; ++i) {
        grid->addWidget(buddyLabel(QString::fromUtf8(nameCaptions[i]), e.names[i], page), i, 2);
        grid->addWidget(e.names[i], i, 3);
        grid->addWidget(e.nameMarks[i], i, 4);
    }
    grid->addWidget(buddyLabel(QStringLiteral("&Observações Gerais"), e.remarks, page), 6, 0);
    grid->addWidget(e.remarks, 6, 1, 1, 4);
    // Only the editor columns 1 and 3 stretch, so labels and marks keep their natural width.
    grid->setColumnStretch(1, 1);
    grid->setColumnStretch(3, 1);
    return grid;
}

} // namespace

QWidget *BirthEntryDialog::buildEntriesPage()
{
    // addPage creates the page inside pages; building the layout is left to this method.
    QWidget *page = pages->addPage(QStringLiteral("entriesPage"));
    farmChooser = new zav::FarmChooser(page);
    farmChooser->setObjectName(QStringLiteral("farmChooser"));

    auto *pendingBox =
        new QGroupBox(QStringLiteral("Os Nascimentos Abaixo Foram Lançadas mas ainda não foram cobradas, "
                                     "após terminar os lançamentos entre no menu pagamento"),
                      page);
    pendingBox->setObjectName(QStringLiteral("pendingBox"));
    pendingGrid = new zav::DataGrid(
        pendingBirths,
        {{QStringLiteral("Reprodutora"), QStringLiteral("nom_mae")},
         {QStringLiteral("Reprodutor"), QStringLiteral("nom_pai")},
         {QStringLiteral("Dt.Cobertura"), QStringLiteral("data_cober")},
         {QStringLiteral("Dt. Nascimento"), QStringLiteral("data_nasc")},
         {QStringLiteral("Sexo"), QStringLiteral("sexo")},
         {QStringLiteral("Pelagem"), QStringLiteral("pelagem")},
         {QStringLiteral("Loc.Nascimento"), QStringLiteral("loc_nasc")},
         {QStringLiteral("Mun.Nasc."), QStringLiteral("mun_nasc")},
         {QStringLiteral("UF.Nasc."), QStringLiteral("est_nasc")},
         {QStringLiteral("Nome Proposto 1"), QStringLiteral("nome1")},
         {QStringLiteral("Nome Proposto 2"), QStringLiteral("nome2")},
         {QStringLiteral("Nome Proposto 3"), QStringLiteral("nome3")},
         {QStringLiteral("Nome Proposto 4"), QStringLiteral("nome4")},
         {QStringLiteral("Valor"), QStringLiteral("valor"), QStringLiteral("###,###,###,###,##0.00")}},
        pendingBox);
    pendingGrid->setCountNouns(QStringLiteral("lançamento"), QStringLiteral("lançamentos"));
    pendingGrid->setObjectName(QStringLiteral("pendingGrid"));
    (new QVBoxLayout(pendingBox))->addWidget(pendingGrid);

    // Bound to nom_mae and nom_pai, which chooseCovering fills from the chosen mare and covering.
    mareNameEdit = new zav::DbEdit(pendingBirths, QStringLiteral("nom_mae"), page, true);
    mareNameEdit->setObjectName(QStringLiteral("mareNameEdit"));
    stallionNameEdit = new zav::DbEdit(pendingBirths, QStringLiteral("nom_pai"), page, true);
    stallionNameEdit->setObjectName(QStringLiteral("stallionNameEdit"));
    // These editors are the ones the first name check and changeBirth's focus use.
    listEditors = createEditors(page, QStringLiteral("list"));
    auto *parents = new QHBoxLayout;
    parents->addWidget(buddyLabel(QStringLiteral("&Reprodutora"), mareNameEdit, page));
    parents->addWidget(mareNameEdit, 1);
    parents->addWidget(buddyLabel(QStringLiteral("Repro&dutor"), stallionNameEdit, page));
    parents->addWidget(stallionNameEdit, 1);

    auto *buttons = new QHBoxLayout;
    recordButtons = RecordButtons::create({QStringLiteral("&Novo Nascimento"), QStringLiteral("&Alterar Nascimento"),
                                           QStringLiteral("E&xcluir Nascimento"), QStringLiteral("&Gravar Nascimento"),
                                           QStringLiteral("&Cancelar Nascimento")},
                                          page, buttons);

    auto *layout = new QVBoxLayout(page);
    layout->addWidget(buddyLabel(QStringLiteral("Escolha o &Haras ou Stud Desejado"), farmChooser, page));
    layout->addWidget(farmChooser, 0, Qt::AlignLeft);
    layout->addWidget(pendingBox, 1);
    layout->addLayout(parents);
    layout->addLayout(editorsLayout(listEditors, page));
    layout->addLayout(buttons);
    return page;
}

QWidget *BirthEntryDialog::buildCoveringChooserPage()
{
    QWidget *page = pages->addPage(QStringLiteral("coveringChooserPage"));
    maresGrid = new zav::DataGrid(mares,
                                  {{QStringLiteral("Nome"), QStringLiteral("nome")},
                                   {QStringLiteral("Sexo"), QStringLiteral("sexo")},
                                   {QStringLiteral("Data Nascimento"), QStringLiteral("dt_nasc")}},
                                  page);
    maresGrid->setCountNouns(QStringLiteral("égua"), QStringLiteral("éguas"));
    maresGrid->setObjectName(QStringLiteral("maresGrid"));
    coveringsGrid = new zav::DataGrid(coverings,
                                      {{QStringLiteral("Garanhão"), QStringLiteral("nome")},
                                       {QStringLiteral("Data Cobertura"), QStringLiteral("data_cober")}},
                                      page);
    coveringsGrid->setCountNouns(QStringLiteral("cobertura"), QStringLiteral("coberturas"));
    coveringsGrid->setObjectName(QStringLiteral("coveringsGrid"));
    // Stays until a mare is current; followCurrentMare switches it to a no-coverings text once
    // that mare's coverings are open.
    coveringsGrid->setEmptyText(QStringLiteral("Primeiro, Selecione uma Reprodutora ao Lado"));
    cancelChoiceButton = button(QStringLiteral("&Cancelar Lançamento"), QStringLiteral("cancelChoiceButton"), page);

    auto *layout = new QGridLayout(page);
    layout->addWidget(
        buddyLabel(QStringLiteral("Clique na &Reprodutora Escolhida (Animais oficializados na reprodução)"), maresGrid,
                   page),
        0, 0);
    layout->addWidget(maresGrid, 1, 0);
    layout->addWidget(buddyLabel(QStringLiteral("&Duplo Clique para lançar o Nascimento"), coveringsGrid, page), 0, 1);
    layout->addWidget(coveringsGrid, 1, 1);
    layout->addWidget(cancelChoiceButton, 2, 1, Qt::AlignRight);
    // The mare list takes three fifths of the extra width and the coverings take two fifths.
    layout->setColumnStretch(0, 3);
    layout->setColumnStretch(1, 2);
    return page;
}

QWidget *BirthEntryDialog::buildBirthDataPage()
{
    QWidget *page = pages->addPage(QStringLiteral("birthDataPage"));
    auto *title = new QLabel(QStringLiteral("Informações do Nascimento"), page);
    QFont bold = title->font();
    bold.setBold(true);
    // The title is four points larger than the default font and bold.
    bold.setPointSize(bold.pointSize() + 4);
    title->setFont(bold);
    dataEditors = createEditors(page, QString());
    cancelDataButton = button(QStringLiteral("&Cancelar Lançamento"), QStringLiteral("cancelDataButton"), page);
    drawMarkingsButton = button(QStringLiteral("&Resenhar Produto"), QStringLiteral("drawMarkingsButton"), page);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(cancelDataButton);
    buttons->addWidget(drawMarkingsButton);

    auto *layout = new QVBoxLayout(page);
    layout->addWidget(title);
    layout->addLayout(editorsLayout(dataEditors, page));
    layout->addStretch();
    layout->addLayout(buttons);
    return page;
}

void BirthEntryDialog::chooseFarm()
{
    const QString farm = farmChooser->value();
    // Asked together: the farm's standing, its living, not removed mares in reproduction by
    // name, and its open births, of every member of the farm (an unsaved row is dropped).
    zav::DataSetBatch batch(m_session.registryConnection());
    askFarmStanding(batch, farmStanding, farm);
    // Sex is tested on its first letter only, so both F and FEMEA match.
    mares->setCommandText(QStringLiteral("select nome,inscr_ani,sexo,dt_nasc from zqanimal where inscr_pro=") +
                          sqlQuoted(farm) + QStringLiteral(" and substring(sexo,1,1)=") +
                          sqlQuoted(QStringLiteral("F")) +
                          QStringLiteral(" and (dt_morte is null) and (dt_reprod is not null) and (dt_afast is "
                                         "null) order by nome"));
    batch.open(mares);
    pendingBirths->setCommandText(QStringLiteral("select * from ZQPADREACAOtemp where haras_lanc=") + sqlQuoted(farm) +
                                  QStringLiteral(" and data_fechamento is null"));
    batch.open(pendingBirths);
    batch.run();
    // Read after run, since farmStanding is filled only then; priceBirth uses paysMemberPrice to
    // choose the fee.
    paysMemberPrice = farmPaysMemberPrice(farmStanding);
}

void BirthEntryDialog::followCurrentMare()
{
    // The covering list always belongs to the mare the grid shows as current.
    coverings->close();
    // With no farm chosen yet, or a farm with no mares, the coverings stay closed and the hint
    // stays on screen.
    if (!mares->isActive() || mares->isEmpty()) {
        coveringsGrid->setEmptyText(kChooseAMareFirst);
        return;
    }
    // Appends the mare's inscr_ani and drops coverings whose resultado is PRODUTO; the rest are
    // listed oldest first by data_cober.
    coverings->setCommandText(kCoveringsSql + QStringLiteral("and (a.inscr_mae = ") +
                              sqlQuoted(mares->fieldByName(QStringLiteral("inscr_ani")).asString()) +
                              QStringLiteral(" and a.resultado<>") + sqlQuoted(QStringLiteral("PRODUTO")) +
                              QStringLiteral(") order by a.data_cober"));
    coverings->open();
    coveringsGrid->setEmptyText(QStringLiteral("Não Existem Coberturas para esta Reprodutora"));
}

void BirthEntryDialog::chooseCovering()
{
    // Does nothing unless a covering is current and a birth row is being added or changed.
    if (!coverings->isActive() || coverings->isEmpty() || !isBeingEdited(pendingBirths))
        return;
    auto covering = [this](const char *name) {
        return coverings->fieldByName(QLatin1String(name));
    };

    // A covering whose foal the registry already holds is not filed again.
    recordedBirths->close();
    // The match is on mare, gemeo and covering date together, so two rows of one covering that
    // differ in gemeo are told apart.
    recordedBirths->setCommandText(QStringLiteral("select INCREMENTO from ZQPADREACAO4 where INSCR_ANI=") +
                                   sqlQuoted(covering("inscr_mae").asString()) + QStringLiteral(" AND GEMEO=") +
                                   sqlQuoted(covering("gemeo").asString()) + QStringLiteral(" AND DATA_COBER=") +
                                   sqlQuoted(sqlDate(covering("data_cober").asDateTime())));
    recordedBirths->open();
    if (!recordedBirths->isEmpty()) {
        m_session.dialogs()->message(QStringLiteral("Nascimento já lançado para esta cobertura"));
        return;
    }

    // Nor one whose birth the farm has filed already and not yet paid, by this member or
    // another: paid twice, the registry would hold two foals of one covering.
    pendingOfCovering->close();
    pendingOfCovering->setCommandText(
        QStringLiteral("select INCREMENTO from ZQPADREACAOtemp where HARAS_LANC=") + sqlQuoted(farmChooser->value()) +
        QStringLiteral(" AND INSCR_MAE=") + sqlQuoted(covering("inscr_mae").asString()) +
        QStringLiteral(" AND GEMEO=") + sqlQuoted(covering("gemeo").asString()) + QStringLiteral(" AND DATA_COBER=") +
        sqlQuoted(sqlDate(covering("data_cober").asDateTime())) + QStringLiteral(" AND DATA_FECHAMENTO IS NULL"));
    pendingOfCovering->open();
    // The answer is read before close, so the data set is left closed whichever way the check
    // goes.
    const bool alreadyPending = !pendingOfCovering->isEmpty();
    pendingOfCovering->close();
    if (alreadyPending) {
        m_session.dialogs()->message(QStringLiteral("Já existe um nascimento pendente para esta cobertura: "
                                                    "altere o nascimento já lançado na lista, ou exclua-o antes "
                                                    "de lançar outro"));
        return;
    }

    // The mare, the stallion and the covering go into the birth.
    auto row = [this](const char *name) {
        return pendingBirths->fieldByName(QLatin1String(name));
    };
    // inscr_ani and inscr_mae both take the mare's inscr_ani, and nom_pai takes the nome joined in
    // by kCoveringsSql.
    row("nom_mae").setValue(mares->fieldByName(QStringLiteral("nome")).value());
    row("inscr_ani").setValue(mares->fieldByName(QStringLiteral("inscr_ani")).value());
    row("inscr_mae").setValue(mares->fieldByName(QStringLiteral("inscr_ani")).value());
    row("inscr_pai").setValue(covering("inscr_pai").value());
    row("nom_pai").setValue(covering("nome").value());
    row("data_cober").setValue(covering("data_cober").value());
    row("gemeo").setValue(covering("gemeo").value());
    pages->showPage(birthDataPage);
    // The data page's sex editor gets focus, since it is the first field of the form.
    dataEditors.sex->setFocus();
}

// Checks the row's birth date against today, then finds the fee code and amount. Missing and
// AfterToday leave feeCode and feeAmount untouched; an out-of-term date leaves feeCode empty and
// feeAmount unchanged. Each failure shows a message and returns false.
bool BirthEntryDialog::priceBirth(const QDate &today)
{
    const QDate birth = pendingBirths->fieldByName(QStringLiteral("data_nasc")).asDateTime().date();
    switch (birthTerm::dateProblem(birth, today)) {
    case birthTerm::DateProblem::Missing:
        m_session.dialogs()->message(QStringLiteral("Informe a data de nascimento"));
        return false;
    case birthTerm::DateProblem::AfterToday:
        m_session.dialogs()->message(
            QStringLiteral("Data de nascimento posterior à data de hoje (%1): corrija a data de nascimento")
                .arg(today.toString(QStringLiteral("dd/MM/yyyy"))));
        return false;
    case birthTerm::DateProblem::None:
        break;
    }
    feeCode = birthTerm::feeCode(birth, today);
    if (feeCode.isEmpty()) {
        m_session.dialogs()->message(
            QStringLiteral("Nascimento Fora do Prazo, encaminhe solicitação com Conselho Deliberativo Técnico"));
        return false;
    }
    // feeTable must already hold the fees: both callers fill it with askFees in the same batch and
    // close it afterwards.
    feeAmount = feeOf(feeTable, feeCode, paysMemberPrice);
    return true;
}

void BirthEntryDialog::drawMarkings()
{
    if (!isBeingEdited(pendingBirths))
        return;
    // The server's date and the fee table, asked together.
    QDateTime now;
    zav::DataSetBatch batch(m_session.registryConnection());
    // now is filled only by batch.run, so setServerClock and priceBirth must come after it.
    m_session.askServerTime(batch, now);
    askFees(batch, feeTable);
    batch.run();
    m_session.setServerClock(now);
    const bool priced = priceBirth(now.date());
    // Closed whether or not pricing succeeded, so the next pricing asks the server again.
    feeTable->close();
    if (!priced)
        return;
    // The folder is handed over before prepare runs.
    markingsPage->workingFolder = workingFolder;
    markingsPage->prepare();
    pages->showPage(markingsPage);
}

void BirthEntryDialog::transmitMarkings()
{
    if (!isBeingEdited(pendingBirths))
        return;
    auto row = [this](const char *name) {
        return pendingBirths->fieldByName(QLatin1String(name));
    };

    // The picture is named for the twin flag, the parents and the date of birth, and written
    // as JPEG beside the program.
    markingsFileName = ::markingsFileName(row("gemeo").asString(), row("inscr_pai").asString(),
                                          row("inscr_mae").asString(), row("data_nasc").asDateTime().date());
    const QString localFile = workingFolder + markingsFileName;
    // The result is checked below together with the upload, so a failed save and a failed send
    // give the same message.
    const bool written = markingsPage->editor->saveJpeg(localFile);

    // The progress page, painted before the upload blocks.
    uploadPage->reset();
    pages->showPage(uploadPage);
    pages->repaint();

    const ClientConfiguration &settings = m_session.configuration();
    // The account is taken from the configuration on each transmission.
    ftp->setAccount({settings.ftpHost, settings.ftpPort, settings.ftpUser, settings.ftpPassword});
    if (!written || !ftp->upload(localFile, QLatin1Char('/') + markingsFileName)) {
        // The drawing and the local file stay; the member can send again.
        m_session.dialogs()->message(QStringLiteral("Problemas na Conexão"));
        pages->showPage(markingsPage);
        pages->repaint();
        return;
    }

    // Sent: the fee and the picture go into the row, which waits on the list to be saved.
    pages->showPage(transmittedPage);
    QFile picture(localFile);
    picture.open(QIODevice::ReadOnly);
    // feeAmount and feeCode are the values drawMarkings priced; saveBirth prices again and
    // overwrites them.
    row("valor").setValue(feeAmount);
    row("emolumento").setValue(feeCode);
    // resenha2 takes the JPEG bytes as they were read back from the uploaded local file.
    row("resenha2").setValue(picture.readAll());
    pages->showPage(entriesPage);
}

// Escape and the window's close button both reach reject, so both are ignored while the upload
// page is shown.
void BirthEntryDialog::reject()
{
    // The window answers during an upload, but is not left in the middle of one.
    if (pages->activePage() == uploadPage)
        return;
    QDialog::reject();
}

void BirthEntryDialog::addBirth()
{
    addEntry(m_session, pendingBirths);
    if (!isBeingEdited(pendingBirths))
        return;
    // A new birth starts with no picture name, so removeMarkingsFile deletes only a file made for
    // this birth.
    markingsFileName.clear();
    // The chooser opens only when addEntry has left pendingBirths being edited.
    pages->showPage(coveringChooserPage);
    maresGrid->setFocus();
}

void BirthEntryDialog::changeBirth()
{
    changeEntry(m_session, pendingBirths);
    // A change is made in place on the list page; the covering is not chosen again.
    if (isBeingEdited(pendingBirths))
        listEditors.sex->setFocus();
}

void BirthEntryDialog::deleteBirth()
{
    deleteEntry(m_session, pendingBirths);
}

void BirthEntryDialog::cancelBirth()
{
    // Unlike cancelEntry, this stays on the list page where its button is.
    pendingBirths->cancel();
}

void BirthEntryDialog::cancelEntry()
{
    pendingBirths->cancel();
    pages->showPage(entriesPage);
}

void BirthEntryDialog::saveBirth()
{
    ClientDataSet *row = pendingBirths;
    if (!isBeingEdited(row))
        return;
    const QString farm = farmChooser->value();
    auto field = [row](const char *name) {
        return row->fieldByName(QLatin1String(name));
    };

    // The server's clock dates the entry and prices it anew: a birth accepted at the end of
    // one month may cost more, or be out of term, when it is saved in the next. Both are asked
    // with the farm's next number; then the row is filled in, numbered and applied.
    QDateTime filedAt;
    // Handed to saveWithNextSequenceNumber with complete, so the server time and fees arrive in
    // the same round as the farm's highest INCREMENTO.
    const auto askTogether = [&](zav::DataSetBatch &batch) {
        m_session.askServerTime(batch, filedAt);
        askFees(batch, feeTable);
    };
    // Returning false stops the save with nothing applied; priceBirth has already shown the
    // reason.
    const auto complete = [&] {
        const bool priced = priceBirth(filedAt.date());
        feeTable->close();
        if (!priced)
            return false;
        // dt_lanc and dt_protcnp both take the server time, never the local clock.
        field("dt_lanc").setValue(filedAt);
        field("dt_protcnp").setValue(filedAt);
        field("cod_usu").setValue(m_session.member().code);
        field("nom_usu").setValue(m_session.member().name);
        field("valor").setValue(feeAmount);
        field("emolumento").setValue(feeCode);
        for (const char *farmColumn : {"cod_haras", "haras_lanc", "inscr_c_na"})
            field(farmColumn).setValue(farm);
        // senha gets a new randomProtocolCode(5) on each save attempt.
        field("senha").setValue(randomProtocolCode(5));
        for (const char *flag : {"novo", "push", "antigo"})
            field(flag).setValue(QStringLiteral("N"));

        // Places, names and remarks in capitals (accented letters keep their case).
        for (const char *text : {"loc_nasc", "mun_nasc", "est_nasc", "observacao", "nome1", "nome2", "nome3", "nome4"})
            if (!field(text).isNull())
                field(text).setValue(upperAsciiLetters(field(text).asString()));
        return true;
    };
    const SaveResult saved = saveWithNextSequenceNumber(
        row, numberQuery, QStringLiteral("zqpadreacaotemp"),
        QStringLiteral("SELECT MAX(INCREMENTO) AS CODIGO FROM zqpadreacaotemp WHERE HARAS_LANC="), farm, askTogether,
        complete);
    // NotSaved returns quietly and keeps the picture file, so the save can be tried again.
    if (saved == SaveResult::NotSaved)
        return;
    tellHowTheSaveEnded(m_session, saved);
    // Runs only after a result other than NotSaved has been reported.
    removeMarkingsFile();
}

void BirthEntryDialog::removeMarkingsFile()
{
    // The picture is in the row now; its working copy is no longer needed.
    if (!markingsFileName.isEmpty())
        QFile::remove(workingFolder + markingsFileName);
    markingsFileName.clear();
}
