// What a member waits for on a slow link: the client's real forms (offscreen) against demo
// registries of growing size, through a relay that adds a round-trip time (default 100 ms) on
// the loopback, as a rural or mobile link to the registry does. Per action: the round trips
// that crossed the link, the bytes each way, the connections opened, and the time. The
// server checks the member as it checks every member.
//
// On such a link the time is round trips times the round-trip time, and little else: the
// figure to watch is the number of round trips, and that it does not grow with the registry,
// the herd, the pedigree, the offspring or the number of entries paid.

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

#include "account/openslipsdialog.h"
#include "account/paymentdialog.h"
#include "account/statementdialog.h"
#include "app/logindialog.h"
#include "app/mainwindow.h"
#include "appserverprocess.h"
#include "entries/birthentrydialog.h"
#include "entries/coveringentrydialog.h"
#include "entries/deathnoticedialog.h"
#include "entries/passageentrydialog.h"
#include "latencyproxy.h"
#include "pgcluster.h"
#include "platform/browser/browser.h"
#include "platform/dataset/clientdataset.h"
#include "platform/dataset/dateedit.h"
#include "platform/dataset/fieldeditors.h"
#include "platform/ui/farmchooser.h"
#include "platform/ui/pagecontrol.h"
#include "queries/crossinganalysisdialog.h"
#include "queries/herddialog.h"
#include "queries/pedigreedialog.h"
#include "registrytables.h"
#include "session/registrysession.h"
#include "session/registrytext.h"

using namespace zav::bench;

namespace {

// Runs a fixed script of member actions in the client's real forms against one demo registry per
// requested size, each registry reached through a LatencyProxy that delays traffic. For each
// action it prints the round trips, the connections opened, the bytes up and down, and the wall
// time. main builds the action list once, then for each size creates a SlowLinkRegistry, which
// sets up the server, picks the subjects, seeds pending coverings, serves with member checks, and
// adds the proxy and the client configuration; it then runs every action in list order. The
// actions depend on each other: the session must connect and log in first. A form's later actions
// use the dialog that its opening action stored in a shared pointer captured by each of those
// lambdas.
const QString kMemberCode = QStringLiteral("000101");
const QString kMemberPassword = QStringLiteral("CAVALO");
// Eleven rows are seeded; the first payment marks row 0, and the second marks rows 0 to 9 of the
// ten that remain.
constexpr int kPendingCoverings = 11; // one paid alone, then ten together

void dropWindowManagerNotes(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    // Drops any message that mentions propagateSizeHints and prints every other message with Qt's
    // log formatting on stderr.
    if (!message.contains(QLatin1String("propagateSizeHints")))
        fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, message)));
}

// Each count is the change in the proxy's counters across one action, not a running total.
struct Figures
{
    qint64 roundTrips = 0;
    qint64 bytesUp = 0;
    qint64 bytesDown = 0;
    qint64 connections = 0;
    double ms = 0;
};

// The first row of a query, its values trimmed; empty when there is none.
QStringList firstRow(const RegistryTables &registry, const QString &sql)
{
    const QList<QStringList> rows = registry.select(sql);
    QStringList row;
    // rows.value(0) is an empty list when the query returns nothing, so the result is empty and
    // callers test its size.
    for (const QString &value : rows.value(0))
        row << value.trimmed();
    return row;
}

// One demo registry of one size, served behind the slow link.
class SlowLinkRegistry
{
public:
    // `storage` as the server's --db takes it: a SQLite file, or a PostgreSQL database reached
    // as its owner; the server then runs as an operator runs it, through a login role of
    // zav_writer and reading through one of zav_reader.
    SlowLinkRegistry(const QString &program, const QString &storage, int size, int roundTripMs)
        : size(size), m_server(program)
    {
        // --setup-only builds the schema and demo data of the given size and exits, before the
        // server is started to serve.
        m_server.runSetup({QStringLiteral("--db"), storage, QStringLiteral("--init-schema"),
                           QStringLiteral("--demo-data"), QStringLiteral("--size"), QString::number(size),
                           QStringLiteral("--setup-only")});
        // Reads and writes the storage directly, before the server serves it, so the seeded
        // coverings are present from the first request.
        chooseSubjects(RegistryTables(storage));
        // The demo's day: in the covering season's first filing window.
        QStringList options{QStringLiteral("--clock"), QStringLiteral("2013-02-15T10:00:00")};
        QString served = storage;
        if (storage.startsWith(QLatin1String("postgres:"))) {
            // qstrlen("postgres:") is 9, so mid(9) leaves the owner's conninfo without the prefix.
            const QString owner = storage.mid(int(qstrlen("postgres:")));
            served = QStringLiteral("postgres:") + writerLogin(owner);
            options += readerLoginOptions(owner);
        }
        // Member checks are on, so the measured requests go through the same checks as any
        // member's.
        m_server.serve(served, options, AppServerProcess::MemberChecks::On);
        // The proxy can only be created after serve, because it needs the server's port.
        m_proxy = std::make_unique<LatencyProxy>(m_server.port(), roundTripMs);
        m_configuration = m_folder.filePath(QStringLiteral("configuracao.xml"));
        // The configuration names the proxy's port, not the server's, so every request from the
        // session crosses the delayed link.
        writeClientConfiguration(m_configuration, m_proxy->port());
        // The forms' questions take their answers from dialogs.answers, which the actions set, and
        // the messages collected in dialogs are printed by main.
        session.setDialogs(&dialogs);
    }

    // Runs the action and says what crossed the link meanwhile.
    Figures measure(const std::function<void()> &action)
    {
        // Counts are sampled before and after the action; e.g. 10 round trips before and 13 after
        // report 3.
        const LatencyProxy::Counts before = m_proxy->counts();
        QElapsedTimer clock;
        clock.start();
        action();
        // Runs the events the action posted inside the timed span, so work they trigger is
        // counted.
        QApplication::processEvents();
        const double ms = clock.nsecsElapsed() / 1e6;
        const LatencyProxy::Counts after = m_proxy->counts();
        return {after.roundTrips - before.roundTrips, after.bytesUp - before.bytesUp,
                after.bytesDown - before.bytesDown, after.connections - before.connections, ms};
    }

    void connect()
    {
        // Throws so that a registry which cannot be reached stops the whole benchmark.
        if (!session.connectToServer(m_configuration))
            throw std::runtime_error("cannot connect to the demo registry");
    }
    void logIn()
    {
        // Fills in and submits the login form directly; a successful login then builds the main
        // window and finishes interrupted payments, all inside the login action's measurement.
        LoginDialog login(session);
        login.userEdit->setText(kMemberCode);
        login.passwordEdit->setText(kMemberPassword);
        login.logIn();
        if (!login.isLoggedIn())
            throw std::runtime_error("the demo member cannot log in");
        mainWindow = std::make_unique<MainWindow>(session);
        mainWindow->finishInterruptedPayments();
        // Its hourly look for a new version, whose first comes a second after the login, would
        // fall into another action's figures.
        if (auto *timer = mainWindow->findChild<QTimer *>(QStringLiteral("updateTimer")))
            timer->stop();
    }

    template <typename Form> std::unique_ptr<Form> farmForm()
    {
        // Gives the form's farm chooser a single farm, passing column 1 and then column 0 of the
        // farm row.
        auto form = std::make_unique<Form>(session);
        form->farmChooser->addFarm(farm.at(1), farm.at(0));
        return form;
    }

    const int size;
    // Each row holds code then name, in the order the selecting query lists its columns.
    QStringList farm, stallion, grandsire, livingAnimal;
    // A mare of the farm in reproduction, one with a covering on record whose foal is not, and
    // an animal of the farm not yet in reproduction.
    QStringList mare, coveredMare, youngAnimal;
    // The member's asin_net, typed into the death notice before it is confirmed.
    QString signature;
    zav::ScriptedDialogs dialogs;
    RegistrySession session;
    // Created by logIn and kept for the rest of the actions.
    std::unique_ptr<MainWindow> mainWindow;

private:
    void chooseSubjects(const RegistryTables &registry)
    {
        // Picks, among the member's farms, the one with the most animals registered to it as
        // breeder.
        farm = firstRow(
            registry,
            QStringLiteral("select h.cod_haras, max(h.nom_haras), (select count(*) from zqanimal a where a.inscr_cri = "
                           "h.cod_haras) as animals from haras_net h where h.cod_net=") +
                sqlQuoted(kMemberCode) + QStringLiteral(" group by h.cod_haras order by animals desc limit 1"));
        // The sire with the most offspring; ties go to the lowest code, so the choice is the same
        // on every run.
        stallion = firstRow(
            registry,
            QStringLiteral("select a.inscr_pai, p.nome from zqanimal a join zqanimal p on p.inscr_ani = a.inscr_pai "
                           "group by a.inscr_pai, p.nome order by count(*) desc, a.inscr_pai limit 1"));
        // The maternal-side sire seen most often among that stallion's offspring.
        grandsire =
            firstRow(registry, QStringLiteral("select a.inscr_avo, g.nome from zqanimal a join zqanimal g on "
                                              "g.inscr_ani = a.inscr_avo where a.inscr_pai=") +
                                   sqlQuoted(stallion.at(0)) +
                                   QStringLiteral(" group by a.inscr_avo, g.nome order by count(*) desc limit 1"));
        signature = firstRow(registry,
                             QStringLiteral("select asin_net from socios_net where cod_net=") + sqlQuoted(kMemberCode))
                        .at(0);
        // The first mare by name from the farm that is alive, has a reproduction date and no
        // removal date.
        mare = firstRow(
            registry, QStringLiteral("select inscr_ani, nome from zqanimal where inscr_pro=") + sqlQuoted(farm.at(0)) +
                          QStringLiteral(" and substr(sexo, 1, 1) = 'F' and dt_morte is null and dt_reprod is not "
                                         "null and dt_afast is null order by nome limit 1"));
        // Like mare, but it must also have a covering on record whose result is not PRODUTO.
        coveredMare = firstRow(
            registry,
            QStringLiteral("select m.inscr_ani, m.nome from zqanimal m join zqpadrea c on c.inscr_mae = m.inscr_ani "
                           "where m.inscr_pro=") +
                sqlQuoted(farm.at(0)) +
                QStringLiteral(" and substr(m.sexo, 1, 1) = 'F' and m.dt_morte is null and m.dt_reprod is not null and "
                               "m.dt_afast is null and c.resultado <> 'PRODUTO' order by m.nome limit 1"));
        youngAnimal = firstRow(
            registry, QStringLiteral("select inscr_ani, nome from zqanimal where inscr_pro=") + sqlQuoted(farm.at(0)) +
                          QStringLiteral(" and dt_morte is null and dt_afast is null and dt_reprod is "
                                         "null order by nome limit 1"));
        // Each subject needs at least two columns, code and name, because the actions read both;
        // an empty result throws.
        for (const QStringList *subject : {&farm, &stallion, &grandsire, &mare, &coveredMare, &youngAnimal})
            if (subject->size() < 2)
                throw std::runtime_error("the demo registry lacks an animal or farm to measure with");
        // The member's open coverings, to be paid.
        const QStringList paidMare = firstRow(
            registry, QStringLiteral("select inscr_ani from zqanimal where inscr_pro=") + sqlQuoted(farm.at(0)) +
                          QStringLiteral(" and substr(sexo, 1, 1) = 'F' order by nome limit 1"));
        // Keys run from 9001 to 9011; the month is zero-padded to two digits (i=3 gives 03, i=11
        // gives 11), and the last argument pads i to three digits, giving BW001 to BW011.
        for (int i = 1; i <= kPendingCoverings; ++i)
            registry.exec(
                QStringLiteral(
                    "insert into lan_cob_temp (incremento, haras_lanc, inscr_mae, insc_comu, inscr_pai, data_cober, "
                    "data_1_sal, data_u_sal, loc_cob, est_cob, resultado, cod_usu, cod_haras, nom_usu, valor, novo, "
                    "push, antigo, emolumento, dt_lanc, senha) values (%1, %2, %3, %2, %4, '2012-%5-01 00:00:00', "
                    "'2012-%5-01 00:00:00', '2012-%5-01 00:00:00', 'FAZENDA', 'SP', 'CHEIA', %6, %2, 'SOCIO', 30, "
                    "'N', 'N', 'N', '00012', '2013-01-20 08:00:00', 'BW%7')")
                    .arg(9000 + i)
                    .arg(sqlQuoted(farm.at(0)), sqlQuoted(paidMare.at(0)), sqlQuoted(stallion.at(0)))
                    .arg(i <= 9 ? QStringLiteral("0%1").arg(i) : QString::number(i))
                    .arg(sqlQuoted(kMemberCode))
                    .arg(i, 3, 10, QLatin1Char('0')));
    }

    QTemporaryDir m_folder;
    AppServerProcess m_server;
    // Created in the constructor only after the server is serving.
    std::unique_ptr<LatencyProxy> m_proxy;
    QString m_configuration;
};

// An action of the member: its name, and what it does on a registry (opening the form it
// needs first, unmeasured, when it is the form's main action).
struct Action
{
    QString name;
    // Returns the figures of its one measured step; any preparation runs outside measure.
    std::function<Figures(SlowLinkRegistry &)> run;
};

QList<Action> actions()
{
    using R = SlowLinkRegistry;
    // Each shared pointer is captured by a form's opening action and by its later actions, so they
    // all reach the same dialog; an opening assigns a new dialog, which replaces any dialog left
    // by an earlier size.
    auto herd = std::make_shared<std::unique_ptr<HerdDialog>>();
    auto pedigree = std::make_shared<std::unique_ptr<PedigreeDialog>>();
    auto crossing = std::make_shared<std::unique_ptr<CrossingAnalysisDialog>>();
    auto statement = std::make_shared<std::unique_ptr<StatementDialog>>();
    auto slips = std::make_shared<std::unique_ptr<OpenSlipsDialog>>();
    auto payment = std::make_shared<std::unique_ptr<PaymentDialog>>();
    auto notice = std::make_shared<std::unique_ptr<DeathNoticeDialog>>();
    auto covering = std::make_shared<std::unique_ptr<CoveringEntryDialog>>();
    auto passage = std::make_shared<std::unique_ptr<PassageEntryDialog>>();
    auto birth = std::make_shared<std::unique_ptr<BirthEntryDialog>>();
    // Used twice; the second opening replaces the first dialog, so the ten-entry payment starts
    // from a freshly loaded list.
    auto openPayment = [payment](R &r) {
        return r.measure([&] {
            *payment = std::make_unique<PaymentDialog>(r.session);
            (*payment)->setBrowser(new zav::RecordingBrowser);
            (*payment)->setPreview([](const zav::ReportEngine &) {});
            (*payment)->loadPendingEntries();
            (*payment)->finishInterruptedPayments();
        });
    };
    // Marks rows 0 to entries-1 and calls payMarkedEntries outside the measurement; only
    // confirmPayment is timed.
    auto pay = [payment](R &r, int entries) {
        PaymentDialog &form = **payment;
        for (int row = 0; row < entries; ++row)
            form.pendingCoverings->setValueAt(row, form.pendingCoverings->fieldIndex(QStringLiteral("marcado")), true);
        r.dialogs.answers = {true, false, false}; // paid; the protocol neither saved nor printed
        form.payMarkedEntries();
        return r.measure([&] { form.confirmPayment(); });
    };
    return {
        {QStringLiteral("start-up to the login window"),
         [](R &r) {
             // The first action of each size; the later actions need the connected session.
             return r.measure([&] { r.connect(); });
         }},
        {QStringLiteral("login to the main window"),
         [](R &r) {
             return r.measure([&] { r.logIn(); });
         }},
        {QStringLiteral("herd: opening"),
         [herd](R &r) {
             // Opening the herd form includes choosing the farm and pressing Next.
             return r.measure([&] {
                 *herd = r.farmForm<HerdDialog>();
                 (*herd)->farmChooser->chooseValue(r.farm.at(0));
                 (*herd)->nextButton->click();
             });
         }},
        {QStringLiteral("herd: Processar"),
         [herd](R &r) {
             return r.measure([&] { (*herd)->processButton->click(); });
         }},
        {QStringLiteral("pedigree: opening"),
         [pedigree](R &r) {
             return r.measure([&] {
                 *pedigree = r.farmForm<PedigreeDialog>();
                 (*pedigree)->farmChooser->chooseValue(r.farm.at(0));
             });
         }},
        {QStringLiteral("pedigree: five generations"),
         [pedigree](R &r) {
             return r.measure([&] { (*pedigree)->showPedigree(); });
         }},
        {QStringLiteral("crossing: opening"),
         [crossing](R &r) {
             // The labels take "code-name" text built from the chosen stallion and grandsire.
             return r.measure([&] {
                 *crossing = std::make_unique<CrossingAnalysisDialog>(r.session);
                 (*crossing)->stallionLabel->setText(r.stallion.at(0) + QLatin1Char('-') + r.stallion.at(1));
                 (*crossing)->grandsireLabel->setText(r.grandsire.at(0) + QLatin1Char('-') + r.grandsire.at(1));
             });
         }},
        {QStringLiteral("crossing: stallion's offspring"),
         [crossing](R &r) {
             return r.measure([&] { (*crossing)->analyseOffspringButton->click(); });
         }},
        {QStringLiteral("crossing: with the maternal grandsire"),
         [crossing](R &r) {
             return r.measure([&] { (*crossing)->analyseCrossingButton->click(); });
         }},
        {QStringLiteral("crossing: grandsire's grandchildren"),
         [crossing](R &r) {
             return r.measure([&] { (*crossing)->analyseGrandchildrenButton->click(); });
         }},
        {QStringLiteral("statement: opening"),
         [statement](R &r) {
             // Only the construction is timed; choosing the farm and the dates is left to the next
             // action.
             return r.measure([&] { *statement = r.farmForm<StatementDialog>(); });
         }},
        {QStringLiteral("statement: Processar"),
         [statement](R &r) {
             (*statement)->farmChooser->chooseValue(r.farm.at(0));
             (*statement)->startDateEdit->setDateOrNull(QDate(2012, 1, 1));
             (*statement)->endDateEdit->setDateOrNull(QDate(2013, 12, 31));
             // The farm and date range are set before the timer starts.
             return r.measure([&] { (*statement)->processButton->click(); });
         }},
        {QStringLiteral("open slips: opening"),
         [slips](R &r) {
             return r.measure([&] {
                 *slips = r.farmForm<OpenSlipsDialog>();
                 (*slips)->setBrowser(new zav::RecordingBrowser);
             });
         }},
        {QStringLiteral("open slips: Processar"),
         [slips](R &r) {
             (*slips)->farmChooser->chooseValue(r.farm.at(0));
             return r.measure([&] { (*slips)->processButton->click(); });
         }},
        {QStringLiteral("payment: opening"), openPayment},
        {QStringLiteral("payment: commit of 1 entry"),
         [pay](R &r) {
             return pay(r, 1);
         }},
        {QStringLiteral("payment: opening again"), openPayment},
        {QStringLiteral("payment: commit of 10 entries"),
         [pay](R &r) {
             return pay(r, 10);
         }},
        {QStringLiteral("covering: opening"),
         [covering](R &r) {
             return r.measure([&] {
                 *covering = r.farmForm<CoveringEntryDialog>();
                 (*covering)->farmChooser->chooseValue(r.farm.at(0));
             });
         }},
        {QStringLiteral("covering: save"),
         [covering](R &r) {
             // All the form filling runs untimed; only saveCovering is measured.
             CoveringEntryDialog &form = **covering;
             form.addCovering();
             form.chooseMare();
             // The mare and the stallion are both searched by name, column 1 of their rows.
             form.mareSearchEdit->setText(r.mare.at(1));
             form.searchMares();
             form.useChosenAnimal();
             form.chooseStallion();
             form.stallionSearchEdit->setText(r.stallion.at(1));
             form.searchStallions();
             form.useChosenAnimal();
             form.pendingCoverings->fieldByName(QStringLiteral("resultado")).setValue(QStringLiteral("CHEIA"));
             form.pendingCoverings->fieldByName(QStringLiteral("data_cober"))
                 .setValue(zav::wire::naiveDateTime(QDate(2012, 12, 3)));
             form.placeEdit->setText(QStringLiteral("HARAS"));
             // setText does not emit textEdited, so the signal is emitted by hand for the form to
             // take the typed value.
             emit form.placeEdit->textEdited(form.placeEdit->text());
             form.stateEdit->setText(QStringLiteral("SP"));
             emit form.stateEdit->textEdited(form.stateEdit->text());
             return r.measure([&] { form.saveCovering(); });
         }},
        {QStringLiteral("passage: opening"),
         [passage](R &r) {
             return r.measure([&] {
                 *passage = r.farmForm<PassageEntryDialog>();
                 (*passage)->farmChooser->chooseValue(r.farm.at(0));
             });
         }},
        {QStringLiteral("passage: save"),
         [passage](R &r) {
             PassageEntryDialog &form = **passage;
             form.addPassage();
             form.chooseAnimal();
             // Takes the first animal the chooser lists.
             form.animals->first();
             form.useChosenAnimal();
             form.pendingPassages->fieldByName(QStringLiteral("dt_reprod"))
                 .setValue(zav::wire::naiveDateTime(QDate(2013, 3, 1)));
             return r.measure([&] { form.savePassage(); });
         }},
        {QStringLiteral("birth: opening"),
         [birth](R &r) {
             return r.measure([&] {
                 *birth = r.farmForm<BirthEntryDialog>();
                 (*birth)->farmChooser->chooseValue(r.farm.at(0));
             });
         }},
        {QStringLiteral("birth: the markings' page"),
         [birth](R &r) {
             BirthEntryDialog &form = **birth;
             form.addBirth();
             // Stops on the row whose trimmed code equals coveredMare's; if no row matches, the
             // loop ends at eof.
             for (form.mares->first(); !form.mares->eof(); form.mares->next())
                 if (form.mares->fieldByName(QStringLiteral("inscr_ani")).asString().trimmed() ==
                     r.coveredMare.value(0))
                     break;
             // Takes the first covering of the chosen mare.
             form.coverings->first();
             form.chooseCovering();
             auto field = [&](const char *name) {
                 return form.pendingBirths->fieldByName(QLatin1String(name));
             };
             field("sexo").setValue(QStringLiteral("MACHO"));
             field("pelagem").setValue(QStringLiteral("ALAZÃ"));
             field("data_nasc").setValue(zav::wire::naiveDateTime(QDate(2013, 1, 10)));
             field("loc_nasc").setValue(QStringLiteral("HARAS"));
             field("mun_nasc").setValue(QStringLiteral("BAGE"));
             field("est_nasc").setValue(QStringLiteral("RS"));
             field("nome1").setValue(QStringLiteral("VENTO NOVO"));
             // Only the drawing of the markings page is timed; the birth fields are set
             // beforehand.
             return r.measure([&] { form.drawMarkingsButton->click(); });
         }},
        {QStringLiteral("birth: save with its picture"),
         [birth](R &r) {
             BirthEntryDialog &form = **birth;
             // The drawing went to the registry's FTP server (not through this link); the row
             // carries it as the save sends it.
             QByteArray picture(200 * 1024, '\0');
             for (qsizetype i = 0; i < picture.size(); ++i)
                 picture[i] = char((i * 7919) & 0xff);
             form.pendingBirths->fieldByName(QStringLiteral("resenha2")).setValue(picture);
             // Returns to the entries page before the timed save.
             form.pages->showPage(form.entriesPage);
             return r.measure([&] { form.saveBirth(); });
         }},
        {QStringLiteral("notice: opening"),
         [notice](R &r) {
             return r.measure([&] {
                 *notice = r.farmForm<DeathNoticeDialog>();
                 (*notice)->setPreview([](const zav::ReportEngine &) {});
                 (*notice)->farmChooser->chooseValue(r.farm.at(0));
             });
         }},
        {QStringLiteral("notice: confirmation"),
         [notice](R &r) {
             DeathNoticeDialog &form = **notice;
             // Takes the first animal listed and the kind at combo index 1.
             form.animals->first();
             form.chooseAnimal();
             form.kindCombo->setCurrentIndex(1);
             form.effectiveDateEdit->setDateOrNull(QDate(2013, 2, 10));
             form.showSummary();
             form.signatureEdit->setText(r.signature);
             r.dialogs.answers = {false, false}; // the protocol neither saved nor printed
             return r.measure([&] { form.confirmNotice(); });
         }},
    };
}

} // namespace

int main(int argc, char *argv[])
{
    // Uses offscreen only when QT_QPA_PLATFORM is unset or empty, so the caller can pick another
    // platform.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("bench_wan"));
    qInstallMessageHandler(dropWindowManagerNotes);

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "The client's forms through a relay that adds a round-trip time: round trips, bytes and time per action."));
    parser.addHelpOption();
    const QCommandLineOption sizesOption(QStringLiteral("size"),
                                         QStringLiteral("Demo registry sizes, comma-separated (default 1,50)."),
                                         QStringLiteral("list"), QStringLiteral("1,50"));
    const QCommandLineOption rttOption(QStringLiteral("rtt"), QStringLiteral("Round-trip time in ms (default 100)."),
                                       QStringLiteral("ms"), QStringLiteral("100"));
    const QCommandLineOption backendOption(
        QStringLiteral("backend"),
        QStringLiteral("postgres (default: the cluster in ZAV_BENCH_PG, or a throwaway one) or sqlite."),
        QStringLiteral("name"), QStringLiteral("postgres"));
    parser.addOptions({sizesOption, rttOption, backendOption});
    parser.addPositionalArgument(QStringLiteral("zav_appserver"),
                                 QStringLiteral("The server program (default: the one of this build tree)."));
    parser.process(app);
    // Negative or non-numeric values become 0, which means no added delay.
    const int rtt = qMax(0, parser.value(rttOption).toInt());
    const QString program = parser.positionalArguments().value(
        0, QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("../server/zav_appserver")));

    try {
        const QList<Action> all = actions();
        QList<QList<Figures>> figures; // [size][action]
        QList<int> sizes;
        // Any value other than "sqlite" selects PostgreSQL.
        const bool postgres = parser.value(backendOption) != QLatin1String("sqlite");
        std::optional<PgCluster> cluster;
        QString admin = qEnvironmentVariable("ZAV_BENCH_PG");
        // Without ZAV_BENCH_PG, a cluster is created here and kept until the try block ends,
        // across all sizes.
        if (postgres && admin.isEmpty()) {
            cluster.emplace();
            admin = cluster->conninfo();
        }
        // Empty parts are skipped, e.g. "1,,50" gives two sizes; a non-numeric part becomes size
        // 1.
        for (const QString &text : parser.value(sizesOption).split(QLatin1Char(','), Qt::SkipEmptyParts)) {
            sizes << qMax(1, text.toInt());
            QTemporaryDir folder;
            std::optional<ScratchDatabase> database;
            if (postgres)
                database.emplace(
                    admin, QStringLiteral("zav_wan_%1_%2").arg(QCoreApplication::applicationPid()).arg(sizes.last()));
            const QString storage = postgres
                                        ? QStringLiteral("postgres:") + database->conninfo()
                                        : QStringLiteral("sqlite:") + folder.filePath(QStringLiteral("registry.db"));
            // Declared after folder and database, so it is destroyed before them at the end of
            // each iteration.
            SlowLinkRegistry registry(program, storage, sizes.last(), rtt);
            QList<Figures> row;
            // Runs in list order, which the actions need because each builds on the state the
            // previous ones left.
            for (const Action &action : all)
                row << action.run(registry);
            figures << row;
            if (!registry.dialogs.messages.isEmpty())
                printf("--size %d: the forms said: %s\n", sizes.last(),
                       qPrintable(registry.dialogs.messages.join(QStringLiteral(" | "))));
        }

        printf("%s, round-trip time %d ms; per action: round trips (connections opened), KiB up / down, seconds\n",
               postgres ? "PostgreSQL (a login role of zav_writer, reading as one of zav_reader)" : "SQLite", rtt);
        printf("%-40s", "");
        for (int size : sizes)
            printf(" | %-30s", qPrintable(QStringLiteral("--size %1").arg(size)));
        printf("\n");
        for (qsizetype a = 0; a < all.size(); ++a) {
            printf("%-40s", qPrintable(all.at(a).name));
            for (qsizetype s = 0; s < sizes.size(); ++s) {
                const Figures &f = figures[s][a];
                // The connection count is shown in parentheses only when non-zero, e.g. "3 (1)".
                const QString trips = f.connections ? QStringLiteral("%1 (%2)").arg(f.roundTrips).arg(f.connections)
                                                    : QString::number(f.roundTrips);
                // Bytes are divided by 1024 to print KiB, and milliseconds by 1000 to print
                // seconds.
                printf(" | %7s %8.1f/%-8.1f %5.2f", qPrintable(trips), f.bytesUp / 1024.0, f.bytesDown / 1024.0,
                       f.ms / 1000.0);
            }
            printf("\n");
        }
    } catch (const std::exception &e) {
        fprintf(stderr, "bench_wan: %s\n", e.what());
        return 1;
    }
    return 0;
}
