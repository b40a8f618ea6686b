/*
 * Shows the herd of one farm in a two-page dialog. The farm page must have a farm chosen before
 * the list page opens or a list is made. On the list page, the radio groups and birth-date edits
 * are turned into one VI_PLANTEL query, which Processar sends by reopening the herd data set.
 * Every filter change, date change or farm click closes that data set: the total box goes blank
 * and printing is refused until Processar runs again. Printing lays out the open rows with
 * buildHerdReport, under a subtitle made from the same choices, and hands the report to the
 * preview function.
 */
#include "herddialog.h"

#include <QAction>
#include <QApplication>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "herdreport.h"
#include "platform/dataset/clientdataset.h"
#include "platform/dataset/datagrid.h"
#include "platform/dataset/fieldeditors.h"
#include "platform/report/datasetreportsource.h"
#include "platform/report/reportengine.h"
#include "platform/ui/buddylabel.h"
#include "platform/ui/farmchooser.h"
#include "platform/ui/pagecontrol.h"
#include "platform/ui/radiogroup.h"
#include "session/registrysession.h"
#include "session/registrytext.h"

using zav::buddyLabel;
using zav::ClientDataSet;

namespace {

// The birth-date range of a new form; an emptied date field stands for its open end.
const QDate kEarliestBirth(1900, 1, 1);
const QDate kLatestBirth(2100, 12, 31);

// Each part gets an objectName so it can be found by that name; the helper only saves repeating
// the two steps.
QPushButton *button(const QString &text, const QString &objectName, QWidget *parent)
{
    auto *b = new QPushButton(text, parent);
    b->setObjectName(objectName);
    return b;
}

// The initial index is the position in items that starts checked; callers pass the header's enum
// values, which follow the items' order.
zav::RadioGroup *radioGroup(const QString &caption, const QStringList &items, int initial, const QString &objectName,
                            QWidget *parent)
{
    auto *group = new zav::RadioGroup(caption, items, initial, parent);
    group->setObjectName(objectName);
    return group;
}

// The busy cursor while the window waits for the server, restored however the wait ends.
struct WaitCursor
{
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
    // Copying is deleted so one wait can never restore the cursor twice and pop an override that
    // another wait still holds.
    WaitCursor(const WaitCursor &) = delete;
    WaitCursor &operator=(const WaitCursor &) = delete;
};

// The edit starts with a real date but can be emptied later; dateOrNull then gives an invalid
// date, which bornFrom and bornUntil replace with the open ends.
zav::DateEdit *dateEdit(const QDate &date, const QString &objectName, QWidget *parent)
{
    auto *edit = new zav::DateEdit(parent);
    edit->setObjectName(objectName);
    edit->setDateOrNull(date);
    return edit;
}

} // namespace

HerdDialog::HerdDialog(RegistrySession &session, QWidget *parent) : QDialog(parent), m_session(session)
{
    setObjectName(QStringLiteral("herdDialog"));
    setWindowTitle(QStringLiteral("Plantel"));

    // The condition 0=1 is always false, so the data set gets the view's query but could bring no
    // rows; listHerd replaces this text before it ever opens.
    herd = session.createDataSet(this, QStringLiteral("herd"), QStringLiteral("daseprdin8"),
                                 QStringLiteral("SELECT * FROM VI_PLANTEL WHERE 0=1"));

    pages = new zav::PageControl(this);
    pages->setObjectName(QStringLiteral("pages"));
    buildFarmPage();
    buildListPage();
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(pages);

    // By default the report is previewed with this dialog as parent; setPreview swaps this for
    // another function.
    m_preview = [this](const zav::ReportEngine &report) {
        report.preview(this);
    };

    connect(nextButton, &QPushButton::clicked, this, &HerdDialog::showFilters);
    connect(backButton, &QPushButton::clicked, this, &HerdDialog::showFarms);
    connect(processButton, &QPushButton::clicked, this, &HerdDialog::listHerd);
    connect(printButton, &QPushButton::clicked, this, &HerdDialog::printHerd);
    // A list that no longer matches the choices on screen is taken away at once, so it can be
    // neither read nor printed under the wrong description.
    for (zav::RadioGroup *filter : {sideChoice, orderChoice, lifeChoice, activityChoice, removalChoice})
        connect(filter, &zav::RadioGroup::itemIndexChanged, this, &HerdDialog::closeHerd);
    for (zav::DateEdit *date : {bornFromEdit, bornUntilEdit})
        connect(date, &zav::DateEdit::dateChanged, this, &HerdDialog::closeHerd);
    connect(farmChooser, &zav::FarmChooser::farmClicked, this, &HerdDialog::closeHerd);
    // Both signals refresh the total, so a close blanks it and an open or a reset of the rows
    // shows the new count.
    connect(herd, &ClientDataSet::stateChanged, this, &HerdDialog::showTotal);
    connect(herd, &ClientDataSet::rowsReset, this, &HerdDialog::showTotal);
    resize(1100, 680);

    // The farm page comes first because the list page needs a farm to work.
    pages->showPage(farmPage);
}

void HerdDialog::buildFarmPage()
{
    farmPage = pages->addPage(QStringLiteral("farmPage"));
    farmChooser = new zav::FarmChooser(farmPage);
    farmChooser->setObjectName(QStringLiteral("farmChooser"));
    nextButton = button(QStringLiteral("&Avançar"), QStringLiteral("nextButton"), farmPage);
    // As the default button, Enter on the farm page runs showFilters.
    nextButton->setDefault(true);

    auto *layout = new QVBoxLayout(farmPage);
    layout->addStretch();
    layout->addWidget(buddyLabel(QStringLiteral("&Escolha o Haras ou Stud Desejado"), farmChooser, farmPage), 0,
                      Qt::AlignHCenter);
    layout->addWidget(farmChooser, 0, Qt::AlignHCenter);
    layout->addSpacing(12);
    layout->addWidget(nextButton, 0, Qt::AlignHCenter);
    layout->addStretch();
}

void HerdDialog::buildListPage()
{
    listPage = pages->addPage(QStringLiteral("listPage"));

    // herdQueryText and herdSubtitle index arrays by itemIndex, so the items here, the enums in
    // the header and those arrays must all keep the same order.
    sideChoice = radioGroup(QStringLiteral("&Como"), {QStringLiteral("Criador"), QStringLiteral("Proprietário")},
                            AsBreeder, QStringLiteral("sideChoice"), listPage);
    orderChoice = radioGroup(QStringLiteral("&Ordenar"),
                             {QStringLiteral("Nome"), QStringLiteral("Inscrição"), QStringLiteral("Dt.Nascimento"),
                              QStringLiteral("Garanhão"), QStringLiteral("Reprodutora")},
                             ByName, QStringLiteral("orderChoice"), listPage);
    lifeChoice = radioGroup(QStringLiteral("&Situação"),
                            {QStringLiteral("Vivos"), QStringLiteral("Mortos"), QStringLiteral("Todos")}, Living,
                            QStringLiteral("lifeChoice"), listPage);
    activityChoice = radioGroup(
        QStringLiteral("A&tividade"),
        {QStringLiteral("Atletas"), QStringLiteral("Reprodutor"), QStringLiteral("Potro"), QStringLiteral("Geral")},
        AnyActivity, QStringLiteral("activityChoice"), listPage);
    removalChoice = radioGroup(QStringLiteral("&Incluir"),
                               {QStringLiteral("Afastados"), QStringLiteral("Não Afastados"), QStringLiteral("Todos")},
                               AnyRemoval, QStringLiteral("removalChoice"), listPage);

    auto *bornBox = new QGroupBox(QStringLiteral("Nascidos"), listPage);
    bornBox->setObjectName(QStringLiteral("bornBox"));
    // A new form shows the full range, so a first Processar limits nothing by birth date.
    bornFromEdit = dateEdit(kEarliestBirth, QStringLiteral("bornFromEdit"), bornBox);
    bornUntilEdit = dateEdit(kLatestBirth, QStringLiteral("bornUntilEdit"), bornBox);
    auto *bornLayout = new QGridLayout(bornBox);
    bornLayout->addWidget(buddyLabel(QStringLiteral("&De:"), bornFromEdit, bornBox), 0, 0);
    bornLayout->addWidget(bornFromEdit, 0, 1);
    bornLayout->addWidget(buddyLabel(QStringLiteral("&Até:"), bornUntilEdit, bornBox), 1, 0);
    bornLayout->addWidget(bornUntilEdit, 1, 1);
    bornLayout->setRowStretch(2, 1);

    processButton = button(QStringLiteral("&Processar"), QStringLiteral("processButton"), listPage);
    printButton = button(QStringLiteral("Imp&rimir"), QStringLiteral("printButton"), listPage);
    backButton = button(QStringLiteral("&Voltar"), QStringLiteral("backButton"), listPage);
    exportButton = button(QStringLiteral("E&xportar para planilha"), QStringLiteral("exportButton"), listPage);
    auto *buttons = new QVBoxLayout;
    buttons->addWidget(processButton);
    buttons->addWidget(printButton);
    buttons->addWidget(exportButton);
    buttons->addWidget(backButton);
    buttons->addStretch();

    auto *filters = new QHBoxLayout;
    // The list's type is spelled out because a braced list of RadioGroup and QGroupBox pointers
    // cannot deduce one element type; each radio group is added as a group box.
    for (QGroupBox *box : std::initializer_list<QGroupBox *>{sideChoice, orderChoice, lifeChoice, activityChoice,
                                                             removalChoice, bornBox})
        filters->addWidget(box);
    filters->addLayout(buttons);
    filters->addStretch();

    herdGrid = new zav::DataGrid(herd,
                                 {{QStringLiteral("Inscrição"), QStringLiteral("INSCR_ANI")},
                                  {QStringLiteral("Sexo"), QStringLiteral("SEXO")},
                                  {QStringLiteral("Pelagem"), QStringLiteral("PELAGEM")},
                                  {QStringLiteral("Dt.Nasc."), QStringLiteral("DT_NASC")},
                                  {QStringLiteral("Dt.Morte"), QStringLiteral("DT_MORTE")},
                                  {QStringLiteral("Nome"), QStringLiteral("NOME")},
                                  {QStringLiteral("Dt.Afast."), QStringLiteral("DT_AFAST")},
                                  {QStringLiteral("Ativ.Atual"), QStringLiteral("ATIV_ATUAL")},
                                  {QStringLiteral("Criador"), QStringLiteral("NOME_CRIADOR")},
                                  {QStringLiteral("Proprietário"), QStringLiteral("NOME_PROPRIETARIO")},
                                  {QStringLiteral("Pai"), QStringLiteral("NOME_PAI")},
                                  {QStringLiteral("Mae"), QStringLiteral("NOME_MAE")}},
                                 listPage);
    herdGrid->setObjectName(QStringLiteral("herdGrid"));
    herdGrid->setEmptyText(QStringLiteral("Escolha os filtros e clique em Processar."));
    herdGrid->setCountNouns(QStringLiteral("animal"), QStringLiteral("animais"));
    herdGrid->setDialogs(m_session.dialogs());
    // The button only triggers the grid's own export action, so both ways run the same export.
    connect(exportButton, &QPushButton::clicked, herdGrid->exportAction(), &QAction::trigger);

    totalEdit = new QLineEdit(listPage);
    totalEdit->setObjectName(QStringLiteral("totalEdit"));
    // Read-only because showTotal alone writes it, from the herd's state.
    totalEdit->setReadOnly(true);
    totalEdit->setAlignment(Qt::AlignRight);
    totalEdit->setMaximumWidth(90);
    auto *total = new QHBoxLayout;
    total->addStretch();
    total->addWidget(buddyLabel(QStringLiteral("Total de A&nimais"), totalEdit, listPage));
    total->addWidget(totalEdit);

    auto *layout = new QVBoxLayout(listPage);
    layout->addLayout(filters);
    layout->addWidget(buddyLabel(QStringLiteral("Ani&mais"), herdGrid, listPage));
    layout->addWidget(herdGrid, 1);
    layout->addLayout(total);
}

// Returns true, after telling the member, when the chooser holds an empty value; callers then stop
// before doing anything.
bool HerdDialog::refuseWithoutFarm()
{
    if (!farmChooser->value().isEmpty())
        return false;
    m_session.dialogs()->message(QStringLiteral("Escolha o Haras ou Stud antes de continuar."));
    return true;
}

void HerdDialog::showFilters()
{
    if (refuseWithoutFarm())
        return;
    pages->showPage(listPage);
    processButton->setFocus();
}

void HerdDialog::showFarms()
{
    pages->showPage(farmPage);
    farmChooser->setFocus();
}

QDate HerdDialog::bornFrom() const
{
    // An emptied field reads as an invalid date, so it falls back to the open start, 1900-01-01;
    // bornUntil does the same with 2100-12-31.
    const QDate date = bornFromEdit->dateOrNull();
    return date.isValid() ? date : kEarliestBirth;
}

QDate HerdDialog::bornUntil() const
{
    const QDate date = bornUntilEdit->dateOrNull();
    return date.isValid() ? date : kLatestBirth;
}

QString HerdDialog::herdQueryText() const
{
    // For breeder, Living, Geral activity, all removals, ordered by name and the full date range,
    // the text becomes WHERE (INSCR_CRI=farm) AND (DT_MORTE IS NULL) AND  (DT_NASC>='1900-01-01'
    // AND DT_NASC<='2100-12-31') ORDER BY NOME, with the farm's quoted value in place of farm.
    QString sql = QStringLiteral("SELECT * FROM VI_PLANTEL WHERE");
    // Conditions are joined by " AND "; the first one follows a single space.
    QString separator = QStringLiteral(" ");
    const auto append = [&](const QString &condition) {
        sql += separator + condition;
        separator = QStringLiteral(" AND ");
    };

    // The farm as breeder or as owner.
    const QString farm = sqlQuoted(farmChooser->value());
    // The farm condition is always first, so it takes the single-space separator and every later
    // condition gets " AND ".
    append((sideChoice->itemIndex() == AsOwner ? QStringLiteral("(INSCR_PRO=") : QStringLiteral("(INSCR_CRI=")) + farm +
           QStringLiteral(")"));

    // Alive or dead.
    if (lifeChoice->itemIndex() == Living)
        append(QStringLiteral("(DT_MORTE IS NULL)"));
    else if (lifeChoice->itemIndex() == Dead)
        append(QStringLiteral("(DT_MORTE IS NOT NULL)"));

    // The activity, by how it begins.
    const QString activityPatterns[] = {QStringLiteral("ATLE%"), QStringLiteral("REPRO%"), QStringLiteral("POTRO%")};
    // The guard keeps the index at Athletes, Reproduction or Foals (0 to 2), the only positions
    // the pattern array has; AnyActivity (3) adds no condition.
    if (activityChoice->itemIndex() != AnyActivity)
        append(QStringLiteral("(ATIV_ATUAL LIKE ") + sqlQuoted(activityPatterns[activityChoice->itemIndex()]) +
               QStringLiteral(")"));

    // Removed or not.
    if (removalChoice->itemIndex() == Removed)
        append(QStringLiteral("(DT_AFAST IS NOT NULL)"));
    else if (removalChoice->itemIndex() == NotRemoved)
        append(QStringLiteral("(DT_AFAST IS NULL)"));

    // Always the birth dates; this condition brings its own leading space.
    append(QStringLiteral(" (DT_NASC>=") + sqlQuoted(bornFrom().toString(QStringLiteral("yyyy-MM-dd"))) +
           QStringLiteral(" AND DT_NASC<=") + sqlQuoted(bornUntil().toString(QStringLiteral("yyyy-MM-dd"))) +
           QStringLiteral(")"));

    // The order, with no separator.
    const QString orders[] = {QStringLiteral(" ORDER BY NOME"), QStringLiteral(" ORDER BY INSCR_ANI"),
                              QStringLiteral(" ORDER BY DT_NASC"), QStringLiteral(" ORDER BY NOME_PAI"),
                              QStringLiteral(" ORDER BY NOME_MAE")};
    // Order values 0 to 4 pick one entry each; every entry starts with its own space because it is
    // appended without a separator.
    sql += orders[orderChoice->itemIndex()];
    return sql;
}

QString HerdDialog::herdSubtitle() const
{
    // For farm X as breeder, Living, Geral, all removals and the full range, this gives "Plantel:
    // X(Criador) - Vivos - Nascidos de 01-01-1900 até 31-12-2100"; each "any" choice sits last in
    // its array as an empty string and adds nothing.
    QString subtitle = QStringLiteral("Plantel: ") + farmChooser->description();
    subtitle += sideChoice->itemIndex() == AsOwner ? QStringLiteral("(Proprietário)") : QStringLiteral("(Criador)");
    const QString life[] = {QStringLiteral(" - Vivos"), QStringLiteral(" - Mortos"), QString()};
    subtitle += life[lifeChoice->itemIndex()];
    const QString activity[] = {QStringLiteral(" - Atletas"), QStringLiteral(" - Reprodutor(a)"),
                                QStringLiteral(" - Potro"), QString()};
    subtitle += activity[activityChoice->itemIndex()];
    const QString removal[] = {QStringLiteral(" - Afastados"), QStringLiteral(" - Não Afastados"), QString()};
    subtitle += removal[removalChoice->itemIndex()];
    subtitle += QStringLiteral(" - Nascidos de ") + bornFrom().toString(QStringLiteral("dd-MM-yyyy")) +
                QStringLiteral(" até ") + bornUntil().toString(QStringLiteral("dd-MM-yyyy"));
    return subtitle;
}

void HerdDialog::listHerd()
{
    if (refuseWithoutFarm())
        return;
    // Dates still being typed count as typed (taking them closes the list, so first).
    bornFromEdit->commit();
    bornUntilEdit->commit();
    // Closing first means the next open runs the new text instead of keeping the rows of the last
    // query.
    herd->close();
    herd->setCommandText(herdQueryText());
    // A large herd takes a moment to arrive: the member sees that the form is working.
    const WaitCursor waiting;
    herd->open();
    herdGrid->setFocus();
}

void HerdDialog::printHerd()
{
    // The list prints what the form shows; after a filter change there is nothing to print.
    if (!herd->isActive()) {
        m_session.dialogs()->message(QStringLiteral("Clique em Processar para listar o plantel antes de imprimir."));
        return;
    }
    // The report source reads the herd's open rows, which is why an inactive herd is refused
    // above.
    const zav::DataSetReportSource animals(*herd);
    zav::ReportEngine report;
    // The side picks the report's last column: a breeder's list shows each animal's owner, an
    // owner's list its breeder.
    buildHerdReport(report, animals, herdSubtitle(),
                    sideChoice->itemIndex() == AsOwner ? HerdSide::Owner : HerdSide::Breeder);
    m_preview(report);
}

void HerdDialog::closeHerd()
{
    // Closing sends stateChanged, so showTotal blanks the count and printHerd refuses until
    // Processar runs again.
    herd->close();
}

void HerdDialog::showTotal()
{
    // An inactive herd shows an empty box rather than zero, so a closed list is not read as a farm
    // with no animals.
    totalEdit->setText(herd->isActive() ? QString::number(herd->recordCount()) : QString());
}
