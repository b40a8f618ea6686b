#include "deathnoticedialog.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QVBoxLayout>

#include <stdexcept>

#include "deathnoticereport.h"
#include "platform/dataset/clientdataset.h"
#include "platform/dataset/datagrid.h"
#include "platform/dataset/datasetbatch.h"
#include "platform/dataset/fieldeditors.h"
#include "platform/remote/socketconnection.h"
#include "platform/report/reportengine.h"
#include "platform/ui/buddylabel.h"
#include "platform/ui/farmchooser.h"
#include "platform/ui/pagecontrol.h"
#include "session/registrysession.h"
#include "session/registrytext.h"

using zav::buddyLabel;
using zav::ClientDataSet;

namespace {

QPushButton *button(const QString &text, const QString &objectName, QWidget *parent)
{
    auto *b = new QPushButton(text, parent);
    b->setObjectName(objectName);
    return b;
}

QString brazilianDate(const QDate &date)
{
    return QLocale(QLocale::Portuguese, QLocale::Brazil).toString(date, QStringLiteral("dd/MM/yyyy"));
}

// "a, b e c"
QString listed(const QStringList &parts)
{
    if (parts.size() < 2)
        return parts.join(QString());
    return parts.mid(0, parts.size() - 1).join(QStringLiteral(", ")) + QStringLiteral(" e ") + parts.last();
}

// Two notices of one animal and date may exist: the registry has always accepted them. The
// row this confirmation inserted is the newest one that is not yet complete: every notice is
// completed in the transaction that inserts it, so another client's notice is complete by the
// time this one can see it.
void moveToInsertedRow(ClientDataSet *notices)
{
    const int numberField = notices->fieldIndex(QStringLiteral("incremento"));
    const int filedField = notices->fieldIndex(QStringLiteral("dt_lanc"));
    int inserted = -1;
    qint64 highest = -1;
    for (int row = 0; row < notices->recordCount(); ++row) {
        const qint64 number = notices->valueAt(row, numberField).toLongLong();
        if (notices->valueAt(row, filedField).isNull() && number > highest) {
            highest = number;
            inserted = row;
        }
    }
    if (inserted < 0)
        throw std::runtime_error("A comunicação gravada não foi encontrada no servidor. Nada foi gravado; "
                                 "tente confirmar de novo.");
    notices->moveTo(inserted);
}

} // namespace

DeathNoticeDialog::DeathNoticeDialog(RegistrySession &session, QWidget *parent) : QDialog(parent), m_session(session)
{
    setObjectName(QStringLiteral("deathNoticeDialog"));
    setWindowTitle(QStringLiteral("Comunicação"));

    animals = session.createDataSet(this, QStringLiteral("animals"), QStringLiteral("daseprdin1"),
                                    QStringLiteral("SELECT NOME,INSCR_ANI,SEXO,DT_NASC FROM ZQANIMAL WHERE 0=1"));
    ownership = session.createDataSet(this, QStringLiteral("ownership"), QStringLiteral("daseprdin1"));
    noticeWriter = session.createDataSet(this, QStringLiteral("noticeWriter"), QStringLiteral("dasepr_age02"));
    notices = session.createDataSet(this, QStringLiteral("notices"), QStringLiteral("dasepr_age01"),
                                    QStringLiteral("SELECT * FROM ZQCOMUNICADO3"));

    pages = new zav::PageControl(this);
    pages->setObjectName(QStringLiteral("pages"));
    buildAnimalPage();
    buildKindAndDatePage();
    buildSignaturePage();
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(pages);

    m_preview = [this](const zav::ReportEngine &report) {
        report.preview(this);
    };
    connect(farmChooser, &zav::FarmChooser::farmClicked, this, &DeathNoticeDialog::chooseFarm);
    // A double click, or Enter, in the list of animals.
    connect(animalsGrid, &zav::DataGrid::rowChosen, this, &DeathNoticeDialog::chooseAnimal);
    connect(summaryButton, &QPushButton::clicked, this, &DeathNoticeDialog::showSummary);
    connect(backButton, &QPushButton::clicked, this, &DeathNoticeDialog::backToAnimals);
    connect(confirmButton, &QPushButton::clicked, this, &DeathNoticeDialog::confirmNotice);
    connect(cancelButton, &QPushButton::clicked, this, &DeathNoticeDialog::backToAnimals);
    resize(760, 520);

    pages->showPage(animalPage);
}

void DeathNoticeDialog::buildAnimalPage()
{
    QWidget *page = animalPage = pages->addPage(QStringLiteral("animalPage"));
    farmChooser = new zav::FarmChooser(page);
    farmChooser->setObjectName(QStringLiteral("farmChooser"));
    animalsGrid = new zav::DataGrid(animals,
                                    {{QStringLiteral("Nome"), QStringLiteral("NOME")},
                                     {QStringLiteral("Inscrição"), QStringLiteral("INSCR_ANI")},
                                     {QStringLiteral("Sexo"), QStringLiteral("SEXO")},
                                     {QStringLiteral("Dt.Nasc."), QStringLiteral("DT_NASC")}},
                                    page);
    animalsGrid->setCountNouns(QStringLiteral("animal"), QStringLiteral("animais"));
    animalsGrid->setObjectName(QStringLiteral("animalsGrid"));
    auto *layout = new QVBoxLayout(page);
    layout->addWidget(buddyLabel(QStringLiteral("&Escolha o Haras ou Stud Desejado"), farmChooser, page));
    layout->addWidget(farmChooser, 0, Qt::AlignLeft);
    layout->addWidget(buddyLabel(QStringLiteral("&Duplo Click no Animal que deseja comunicar a Morte ou Afastamento"),
                                 animalsGrid, page));
    layout->addWidget(animalsGrid, 1);
}

void DeathNoticeDialog::buildKindAndDatePage()
{
    QWidget *page = kindAndDatePage = pages->addPage(QStringLiteral("kindAndDatePage"));
    animalNameLabel = new QLabel(page);
    animalNameLabel->setObjectName(QStringLiteral("animalNameLabel"));
    QFont bold = animalNameLabel->font();
    bold.setBold(true);
    animalNameLabel->setFont(bold);

    kindCombo = new QComboBox(page);
    kindCombo->setObjectName(QStringLiteral("kindCombo"));
    kindCombo->addItem(QStringLiteral("Morto"), QStringLiteral("morto"));
    kindCombo->addItem(QStringLiteral("Afastado das atividades do Turf"), QStringLiteral("afastado"));
    kindCombo->setCurrentIndex(-1); // the member chooses
    effectiveDateEdit = new zav::DateEdit(page);
    effectiveDateEdit->setObjectName(QStringLiteral("effectiveDateEdit"));
    effectiveDateEdit->clearDate();
    effectiveDateEdit->setTodayProvider([this] { return m_session.serverDate(); });

    summaryButton = button(QStringLiteral("C&onfirmar"), QStringLiteral("summaryButton"), page);
    backButton = button(QStringLiteral("&Voltar"), QStringLiteral("backButton"), page);

    auto *fields = new QGridLayout;
    fields->addWidget(new QLabel(QStringLiteral("O Animal"), page), 0, 0);
    fields->addWidget(animalNameLabel, 0, 1);
    fields->addWidget(buddyLabel(QStringLiteral("deve ser &considerado"), kindCombo, page), 1, 0);
    fields->addWidget(kindCombo, 1, 1, Qt::AlignLeft);
    fields->addWidget(buddyLabel(QStringLiteral("a &partir de "), effectiveDateEdit, page), 2, 0);
    fields->addWidget(effectiveDateEdit, 2, 1, Qt::AlignLeft);
    fields->setColumnStretch(1, 1);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(summaryButton);
    buttons->addWidget(backButton);
    buttons->addStretch();
    auto *layout = new QVBoxLayout(page);
    layout->addLayout(fields);
    layout->addSpacing(12);
    layout->addLayout(buttons);
    layout->addStretch();
}

void DeathNoticeDialog::buildSignaturePage()
{
    QWidget *page = signaturePage = pages->addPage(QStringLiteral("signaturePage"));
    summaryLabel = new QLabel(page);
    summaryLabel->setObjectName(QStringLiteral("summaryLabel"));
    summaryLabel->setWordWrap(true);
    signatureEdit = new QLineEdit(page);
    signatureEdit->setObjectName(QStringLiteral("signatureEdit"));
    signatureEdit->setEchoMode(QLineEdit::Password);
    confirmButton = button(QStringLiteral("C&onfirmar"), QStringLiteral("confirmButton"), page);
    cancelButton = button(QStringLiteral("&Cancelar"), QStringLiteral("cancelButton"), page);

    auto *fields = new QGridLayout;
    fields->addWidget(new QLabel(QStringLiteral("Comunicação:"), page), 0, 0, Qt::AlignTop);
    fields->addWidget(summaryLabel, 0, 1);
    fields->addWidget(buddyLabel(QStringLiteral("&Assinatura:"), signatureEdit, page), 1, 0);
    fields->addWidget(signatureEdit, 1, 1, Qt::AlignLeft);
    fields->setColumnStretch(1, 1);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(confirmButton);
    buttons->addWidget(cancelButton);
    buttons->addStretch();
    auto *layout = new QVBoxLayout(page);
    layout->addLayout(fields);
    layout->addSpacing(12);
    layout->addLayout(buttons);
    layout->addStretch();
}

void DeathNoticeDialog::chooseFarm()
{
    // The farm's animals that are neither dead nor removed, by name.
    animals->close();
    animals->setCommandText(QStringLiteral("select nome,inscr_ani,sexo,dt_nasc from zqanimal where inscr_pro=") +
                            sqlQuoted(farmChooser->value()) +
                            QStringLiteral(" and (dt_morte is null) and (dt_afast is null) order by nome"));
    animals->open();
    m_animal = {};
}

void DeathNoticeDialog::chooseAnimal()
{
    // Nothing to choose before a farm is chosen or when it has no living animal.
    if (!animals->isActive() || animals->isEmpty())
        return;
    m_animal = {animals->fieldByName(QStringLiteral("INSCR_ANI")).asString(),
                animals->fieldByName(QStringLiteral("NOME")).asString()};
    animalNameLabel->setText(m_animal.name);
    pages->showPage(kindAndDatePage);
    // Enter on this page confirms it. The focus is placed first: a button that held it only
    // while the page came up gives the default back, as it leaves, to the dialog's last
    // default, which would be the hidden signature page's.
    kindCombo->setFocus();
    summaryButton->setDefault(true);
    animalNameLabel->repaint();
}

void DeathNoticeDialog::showSummary()
{
    effectiveDateEdit->commit(); // a date still being typed counts
    if (refuseIfIncomplete())
        return;
    summaryLabel->setText(QStringLiteral("A partir de: ") + brazilianDate(effectiveDateEdit->dateOrNull()) +
                          QStringLiteral(", o animal ") + m_animal.name + QStringLiteral(" será considerado ") +
                          kindCombo->currentText() + QLatin1Char('.'));
    pages->showPage(signaturePage);
    // Enter after the signature word confirms it (the focus first, as above).
    signatureEdit->setFocus();
    confirmButton->setDefault(true);
    summaryLabel->repaint();
}

void DeathNoticeDialog::backToAnimals()
{
    pages->showPage(animalPage);
}

// A notice names an animal, a kind and a date; without any of them it is not written.
bool DeathNoticeDialog::refuseIfIncomplete()
{
    QStringList missing;
    if (m_animal.registration.isEmpty())
        missing << QStringLiteral("o animal (duplo click na lista de animais)");
    if (kindCombo->currentIndex() < 0)
        missing << QStringLiteral("se o animal deve ser considerado Morto ou Afastado");
    if (!effectiveDateEdit->dateOrNull().isValid())
        missing << QStringLiteral("a data a partir da qual vale a comunicação");
    if (missing.isEmpty())
        return false;
    m_session.dialogs()->message(QStringLiteral("Falta informar ") + listed(missing) + QLatin1Char('.'));
    return true;
}

// The animal may have passed to another owner since the list was read; the registry takes
// notices only of the farm's own animals, so the member is told so, not to try again.
bool DeathNoticeDialog::refuseIfNoLongerOfTheFarm()
{
    // Asked together with the server's time, which dates the notice.
    ownership->close();
    ownership->setCommandText(QStringLiteral("select inscr_ani from zqanimal where inscr_ani=") +
                              sqlQuoted(m_animal.registration) + QStringLiteral(" and inscr_pro=") +
                              sqlQuoted(farmChooser->value()));
    zav::DataSetBatch batch(m_session.registryConnection());
    batch.open(ownership);
    m_session.askServerTime(batch, filedAt);
    batch.run();
    const bool stillOfTheFarm = !ownership->isEmpty();
    ownership->close();
    if (stillOfTheFarm)
        return false;
    m_session.dialogs()->message(QStringLiteral("O animal ") + m_animal.name +
                                 QStringLiteral(" não pertence mais a este haras, e a comunicação não foi gravada. "
                                                "Se ele passou a outro haras seu, escolha esse haras e comunique "
                                                "por ele; a lista de animais foi atualizada."));
    chooseFarm();
    pages->showPage(animalPage);
    animalsGrid->setFocus();
    return true;
}

void DeathNoticeDialog::confirmNotice()
{
    effectiveDateEdit->commit();
    if (refuseIfIncomplete())
        return;

    // The signature word, exactly as the registry holds it: letter case counts and nothing
    // typed is trimmed.
    if (signatureEdit->text() != m_session.member().signatureWord) {
        m_session.dialogs()->message(QStringLiteral("Assinatura Não Confere"));
        return;
    }

    // A notice sent before whose answer was lost may be on record: that is found out
    // before another is written.
    if (m_unsettled && !settleLostAnswer(false))
        return;

    // Dated by the server's clock, then written and completed at once. A failure writes
    // nothing and leaves the member on this page to confirm again.
    try {
        if (refuseIfNoLongerOfTheFarm())
            return;
        m_unsettled = SentNotice{m_animal.registration,
                                 sqlDate(zav::wire::naiveDateTime(effectiveDateEdit->dateOrNull())),
                                 randomProtocolCode(5),
                                 {QString(), filedAt, 0.0, m_session.member().name, kindCombo->currentText(),
                                  m_animal.name, effectiveDateEdit->dateOrNull()}};
        writeNotice(*m_unsettled);
    } catch (const std::exception &e) {
        const auto *remote = dynamic_cast<const zav::RemoteError *>(&e);
        if (m_unsettled && remote && remote->isConnectionError()) {
            // The connection fell: the server may have recorded the notice all the same.
            settleLostAnswer(true);
            return;
        }
        m_unsettled.reset(); // the server answered: nothing was written
        m_session.showError(QStringLiteral("Não foi possível gravar a comunicação"), e);
        return;
    }

    // The notice is final from here on, whatever becomes of its protocol.
    const DeathNoticeProtocol recorded = recordedProtocol();
    offerProtocol(recorded);
    pages->showPage(animalPage);
}

// Looks for the notice whose answer was lost, by its animal, date and code, on the server
// reached again. Recorded, the member is told so and offered its protocol; not recorded, it
// is forgotten, and true tells the caller to go on (when `justLost`, the member is told to
// confirm again). When the server still cannot be reached, the notice stays unsettled and
// nothing else is written.
bool DeathNoticeDialog::settleLostAnswer(bool justLost)
{
    bool recorded = false;
    try {
        notices->close();
        notices->setCommandText(
            QStringLiteral("select * from ZQCOMUNICADO3 where INSCR_ANI=") + sqlQuoted(m_unsettled->registration) +
            QStringLiteral(" AND DATA=") + sqlQuoted(m_unsettled->effectiveFrom) + QStringLiteral(" AND SENHA=") +
            sqlQuoted(m_unsettled->code) + QStringLiteral(" AND COD_USU=") + sqlQuoted(m_session.member().code));
        notices->open();
        recorded = !notices->isEmpty();
    } catch (const std::exception &e) {
        m_session.dialogs()->error(
            QStringLiteral("A conexão com o servidor do registro caiu durante a gravação da comunicação de ") +
                m_unsettled->protocol.animalName +
                QStringLiteral(", e ainda não se sabe se ela foi gravada. Confirme de novo quando a conexão "
                               "voltar: antes de gravar, o programa verifica se ela já está no registro."),
            QString::fromUtf8(e.what()));
        return false;
    }
    if (!recorded) {
        notices->close();
        m_unsettled.reset();
        if (justLost)
            m_session.dialogs()->message(QStringLiteral("A conexão com o servidor do registro caiu e a comunicação "
                                                        "não foi gravada. Confirme de novo."));
        return !justLost;
    }
    const DeathNoticeProtocol protocol = recordedProtocol();
    m_session.dialogs()->message(QStringLiteral("A comunicação de ") + protocol.animalName +
                                 QStringLiteral(" foi gravada com o protocolo ") + protocol.protocolNumber +
                                 QStringLiteral(", embora a resposta do servidor tenha se perdido na conexão."));
    offerProtocol(protocol);
    pages->showPage(animalPage);
    return false;
}

// The notice just recorded, which is the current row of the notices read: its protocol
// number is "WE.", the filing date, the fee code of a notice (none), the server's number of
// the row and the notice's code.
DeathNoticeProtocol DeathNoticeDialog::recordedProtocol()
{
    DeathNoticeProtocol protocol = m_unsettled->protocol;
    filedAt = notices->fieldByName(QStringLiteral("dt_lanc")).asDateTime();
    protocol.filedAt = filedAt;
    protocol.protocolNumber = QStringLiteral("WE.") + filedAt.toString(QStringLiteral("yyyyMMdd")) +
                              QStringLiteral(".00000.") +
                              QStringLiteral("%1").arg(notices->fieldByName(QStringLiteral("incremento")).asInteger(),
                                                       6, 10, QLatin1Char('0')) +
                              QStringLiteral(".001") + notices->fieldByName(QStringLiteral("senha")).asString();
    protocolNumber = protocol.protocolNumber;
    notices->close();
    m_unsettled.reset();
    return protocol;
}

// The notice is inserted, read back and completed in one server transaction: a failure on
// the way leaves no row that holds only the animal and the date.
void DeathNoticeDialog::writeNotice(const SentNotice &notice)
{
    const QString animal = sqlQuoted(notice.registration);
    const QString date = sqlQuoted(notice.effectiveFrom);
    // The new row with its animal and date; the server numbers it.
    noticeWriter->setCommandText(QStringLiteral("INSERT INTO ZQCOMUNICADO3 (INSCR_ANI,DATA) VALUES (") + animal +
                                 QLatin1Char(',') + date + QLatin1Char(')'));
    // Read back, only the row just inserted, which has no farm yet: other farms' notices are
    // never read.
    notices->close();
    notices->setCommandText(QStringLiteral("select * from ZQCOMUNICADO3 where INSCR_ANI=") + animal +
                            QStringLiteral(" AND DATA=") + date + QStringLiteral(" AND COD_HARAS IS NULL"));
    zav::insertAndComplete(m_session.registryConnection(), noticeWriter, notices, [&] {
        moveToInsertedRow(notices);
        notices->edit();
        completeNotice(notice.code);
        notices->post();
    });
}

void DeathNoticeDialog::completeNotice(const QString &code)
{
    auto field = [this](const char *name) {
        return notices->fieldByName(QLatin1String(name));
    };
    field("dt_lanc").setValue(filedAt);
    field("cod_usu").setValue(m_session.member().code);
    field("nom_usu").setValue(m_session.member().name);
    field("valor").setValue(0.0); // a notice is free of charge
    field("cod_haras").setValue(farmChooser->value());
    field("comu").setValue(kindCombo->currentData());
    for (const char *flag : {"push", "novo", "antigo"})
        field(flag).setValue(QStringLiteral("N"));
    field("senha").setValue(code);
}

void DeathNoticeDialog::offerProtocol(const DeathNoticeProtocol &notice)
{
    zav::ReportEngine report;
    buildDeathNoticeProtocolReport(report, notice);

    if (m_session.dialogs()->question(QStringLiteral("Aviso"), QStringLiteral("Deseja Salvar o protocolo em PDF"))) {
        QString file = m_session.dialogs()->saveFile(QStringLiteral("Deseja Salvar o protocolo em PDF"));
        // A cancelled dialog writes nothing and says nothing.
        if (!file.isEmpty()) {
            if (!file.contains(QLatin1String(".pdf")))
                file += QLatin1String(".pdf");
            QString error;
            // The notice is already recorded: the member is told its number, and may still
            // print the protocol.
            if (!report.printToPdf(file, &error))
                m_session.dialogs()->error(QStringLiteral("A comunicação foi gravada com o protocolo ") +
                                               notice.protocolNumber +
                                               QStringLiteral(", mas o protocolo não pôde ser salvo em PDF. "
                                                              "Anote o número ou imprima o protocolo."),
                                           error);
        }
    }
    if (m_session.dialogs()->question(QStringLiteral("Aviso"),
                                      QStringLiteral("Deseja Imprimir o protocolo em sua impressora")))
        m_preview(report);
}
