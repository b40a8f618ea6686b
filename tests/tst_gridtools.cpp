// The tools every list has, through the real grid of two forms: the herd (names, dates) and
// the statement (dates, names, amounts).
#include <QtTest>

#include <QAction>
#include <QClipboard>
#include <QHeaderView>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>

#include "account/statementdialog.h"
#include "platform/dataset/clientdataset.h"
#include "platform/dataset/datagrid.h"
#include "platform/dataset/dateedit.h"
#include "platform/dataset/gridfooter.h"
#include "platform/ui/farmchooser.h"
#include "queries/herddialog.h"
#include "support/clientsession.h"
#include "support/registrydata.h"

using namespace zav;
using test::ClientSession;
using test::day;
using test::RegistryFixture;

namespace {

// The farm code used for the login, the chooser and the cod_haras of every charge.
const QString kFarm = QStringLiteral("H00001");

// Five charges of January and February 2013 whose dates, animals' names and amounts each sort
// otherwise as text: "02/02/2013" comes before "05/01/2013", "1.234,50" before "9,50", and
// byte order puts "ÁGUIA" and "ÉBANO" after "ZÉFIRO". The animals belong to another farm, so
// they stay out of the herd.
void seedStatement(RegistryFixture &registry)
{
    // The last kind holds a semicolon and double quotes, so the CSV export has to quote it and
    // double the quotes, while the clipboard copy leaves it as it is.
    const struct
    {
        const char *registration, *name;
        QDateTime date;
        double amount;
        const char *kind;
    } charges[] = {{"1.000001", "ÉBANO", day(2013, 2, 2), 1234.5, "COMUNICACAO DE COBERTURA"},
                   {"1.000002", "ABELHA", day(2013, 1, 15), 9.5, "REGISTRO DE NOME"},
                   {"1.000003", "ZÉFIRO", day(2013, 1, 28), 100, "COMUNICACAO DE MORTE"},
                   {"1.000004", "ÁGUIA", day(2013, 1, 5), 10, "PASSAGEM PARA REPRODUCAO"},
                   {"1.000005", "ESTRELA", day(2013, 2, 10), 45, "TRANSF.; \"PROPRIEDADE\""}};
    for (const auto &charge : charges) {
        test::addAnimal(registry, charge.registration, charge.name, "FEMEA", "H00009", day(2009, 1, 1));
        // Each charge row carries kFarm, which is what puts it in the statement queried for that
        // farm.
        registry.insert("zqextint", {{"inscr_ani", charge.registration},
                                     {"nom_usu", "ANA"},
                                     {"dt_lanc", charge.date},
                                     {"valor", charge.amount},
                                     {"tipo", charge.kind},
                                     {"cod_haras", kFarm}});
    }
}

void seedHerd(RegistryFixture &registry)
{
    // The member 000201 that the tests log in as, linked to kFarm so the herd query finds the five
    // mares below.
    registry.insert("socios_net", {{"cod_net", "000201"}, {"nom_net", "BRUNO"}, {"sen_net", "X"}});
    registry.insert("haras_net", {{"cod_net", "000201"}, {"cod_haras", kFarm}, {"nom_haras", "HARAS SANTA MARIA"}});
    const struct
    {
        const char *registration, *name;
        QDateTime born;
    } horses[] = {{"2.000001", "ÓPERA", day(2010, 3, 5)},
                  {"2.000002", "ANDORINHA", day(2008, 1, 20)},
                  {"2.000003", "ÍNDIO", day(2012, 12, 1)},
                  {"2.000004", "ÁTILA", day(2009, 11, 30)},
                  {"2.000005", "IPÊ", day(2011, 2, 14)}};
    for (const auto &horse : horses)
        registry.insert("zqanimal", {{"inscr_ani", horse.registration},
                                     {"inscr_pai", "0.000000"},
                                     {"inscr_mae", "0.000000"},
                                     {"inscr_cri", kFarm},
                                     {"inscr_pro", kFarm},
                                     {"sexo", "FEMEA"},
                                     {"pelagem", "TORDILHO"},
                                     {"inscr_avo", "0.000000"},
                                     {"nome", horse.name},
                                     {"ativ_atual", "REPRODUCAO"},
                                     {"ocorrencia", false},
                                     {"dt_nasc", horse.born}});
}

// QVERIFY and QCOMPARE in a void helper return only from the helper; QTest still records the
// failure. The range from 1 January to 28 February 2013 covers all five charges.
void showStatement(StatementDialog &form)
{
    form.farmChooser->addFarm("HARAS SANTA MARIA", kFarm);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QVERIFY(form.farmChooser->chooseValue(kFarm));
    form.startDateEdit->setDateOrNull(QDate(2013, 1, 1));
    form.endDateEdit->setDateOrNull(QDate(2013, 2, 28));
    form.processButton->click();
    QCOMPARE(form.statement->recordCount(), 5);
}

void showHerd(HerdDialog &form)
{
    form.farmChooser->addFarm("HARAS SANTA MARIA", kFarm);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QVERIFY(form.farmChooser->chooseValue(kFarm));
    form.nextButton->click();
    form.processButton->click();
    QCOMPARE(form.herd->recordCount(), 5);
}

// A column as the member reads it, top to bottom.
QStringList columnTexts(const DataGrid *grid, int column)
{
    // Reads through grid->model(), the view the member sees after sorting and filtering; trimmed
    // drops any padding around the cell text.
    QStringList texts;
    for (int row = 0; row < grid->model()->rowCount(); ++row)
        texts << grid->model()->index(row, column).data().toString().trimmed();
    return texts;
}

// The same column in the dataset's own order, the one the form gave it.
QStringList datasetTexts(const DataGrid *grid, int column)
{
    QStringList texts;
    // dataSetModel keeps the rows in the query's order, untouched by clicks on the headings.
    const DataSetModel *model = grid->dataSetModel();
    for (int row = 0; row < model->rowCount(); ++row)
        texts << model->index(row, column).data().toString().trimmed();
    return texts;
}

void clickHeading(DataGrid *grid, int column)
{
    QHeaderView *header = grid->horizontalHeader();
    // sectionViewportPosition accounts for horizontal scrolling, so the click lands on the middle
    // of the section as long as it is visible.
    const QPoint centre(header->sectionViewportPosition(column) + header->sectionSize(column) / 2,
                        header->height() / 2);
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, centre);
}

QStringList reversed(QStringList list)
{
    std::reverse(list.begin(), list.end());
    return list;
}

// Keeps the form's order until a heading is clicked, then sorts up and, clicked again, down.
void checkHeadingSorts(DataGrid *grid, int column, const QStringList &ascending)
{
    // Before any click the view matches the dataset row for row, and section -1 means no sort
    // indicator is set.
    QCOMPARE(columnTexts(grid, column), datasetTexts(grid, column));
    QCOMPARE(grid->horizontalHeader()->sortIndicatorSection(), -1);

    clickHeading(grid, column);
    QCOMPARE(columnTexts(grid, column), ascending);
    QVERIFY(grid->horizontalHeader()->isSortIndicatorShown());
    QCOMPARE(grid->horizontalHeader()->sortIndicatorSection(), column);
    QCOMPARE(grid->horizontalHeader()->sortIndicatorOrder(), Qt::AscendingOrder);

    clickHeading(grid, column);
    QCOMPARE(columnTexts(grid, column), reversed(ascending));
    QCOMPARE(grid->horizontalHeader()->sortIndicatorOrder(), Qt::DescendingOrder);

    // The dataset's cursor is the row the member has chosen, wherever sorting put it.
    grid->setCurrentIndex(grid->model()->index(1, column));
    // recNo is used directly as a row of dataSetModel, so the dataset's cursor must point at the
    // source row behind row 1 of the descending view.
    QCOMPARE(grid->dataSetModel()->index(grid->dataSetModel()->dataSet()->recNo(), column).data().toString().trimmed(),
             reversed(ascending).at(1));
}

// The .xlsx's first sheet, read by openpyxl: every cell's type and value, the heading's
// boldness, the number formats and the column widths.
QJsonObject readWorkbook(const QString &path)
{
    // The script prints one JSON object: each cell's Python type name, its value (dates as
    // yyyy-mm-dd) and its number format, the bold flags of row 1, and each column's width.
    const char *script = R"(
import json, sys, openpyxl
sheet = openpyxl.load_workbook(sys.argv[1]).worksheets[0]
def cell(c):
    v = c.value
    kind = type(v).__name__
    return {"type": kind, "value": v.strftime("%Y-%m-%d") if kind == "datetime" else v, "format": c.number_format}
print(json.dumps({
    "rows": [[cell(c) for c in row] for row in sheet.iter_rows()],
    "bold": [c.font.b for c in sheet[1]],
    "widths": [sheet.column_dimensions[openpyxl.utils.get_column_letter(i + 1)].width for i in range(sheet.max_column)],
}))
)";
    QProcess python;
    // Debian's interpreter, which python3-openpyxl installs for.
    python.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), QString::fromLatin1(script), path});
    // On a timeout or a non-zero exit, stderr is logged and an empty object comes back, so the
    // checks that follow fail on sizes instead of reading missing data.
    if (!python.waitForFinished(60000) || python.exitCode() != 0) {
        qWarning() << python.readAllStandardError();
        return {};
    }
    return QJsonDocument::fromJson(python.readAllStandardOutput()).object();
}

// The CSV's heading line, in the column order of the statement grid.
const QString kCaptions = QStringLiteral("Data;Operação;Animal;Valor;Efetuado por");

} // namespace

class TstGridTools : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void statementSortsByEachKindOfColumn_data();
    void statementSortsByEachKindOfColumn();
    void herdSortsByEachKindOfColumn_data();
    void herdSortsByEachKindOfColumn();
    void typingFindsARowByTheSortedColumn();
    void findBarFiltersAndTheCountFollows();
    void copiesTheSelectedRowsWithHeadings();
    void exportsTheShownRowsToXlsx();
    void exportsTheShownRowsToCsvAndRemembersTheFolder();
    void exportSaysWhatWentWrong();
};

void TstGridTools::initTestCase()
{
    // The remembered export folder goes to a settings file of the tests' own.
    QStandardPaths::setTestModeEnabled(true);
    // Clearing removes any export folder saved by an earlier run, so the folder offered by the
    // first export does not depend on it.
    QSettings().clear();
}

void TstGridTools::statementSortsByEachKindOfColumn_data()
{
    QTest::addColumn<int>("column");
    QTest::addColumn<QStringList>("ascending");
    // As text, "02/02/2013" would come before "05/01/2013"; the expected order is by the real
    // dates.
    QTest::newRow("dates") << 0 << QStringList{"05/01/2013", "15/01/2013", "28/01/2013", "02/02/2013", "10/02/2013"};
    // Accents are set aside: ABELHA and ÁGUIA sort together under A, and ÉBANO before ESTRELA
    // because EB comes before ES.
    QTest::newRow("accented names") << 2 << QStringList{"ABELHA", "ÁGUIA", "ÉBANO", "ESTRELA", "ZÉFIRO"};
    // Numeric order 9.5 < 10 < 45 < 100 < 1234.5, whereas as text "1.234,50" would come first.
    QTest::newRow("amounts") << 3 << QStringList{"9,50", "10,00", "45,00", "100,00", "1.234,50"};
}

void TstGridTools::statementSortsByEachKindOfColumn()
{
    QFETCH(int, column);
    QFETCH(QStringList, ascending);
    RegistryFixture registry;
    ZAV_REQUIRE_REGISTRY(registry);
    seedStatement(registry);
    ClientSession client(registry);
    client.login("000201", "BRUNO", {kFarm}, {"HARAS SANTA MARIA"});
    StatementDialog form(client.session);
    showStatement(form);
    checkHeadingSorts(form.statementGrid, column, ascending);
    // 1234.5 + 9.5 + 100 + 10 + 45 = 1399, shown with a dot for thousands and a comma for
    // decimals.
    QCOMPARE(form.totalLabel->text(), QStringLiteral("Total: 1.399,00")); // the form's own total, untouched
}

void TstGridTools::herdSortsByEachKindOfColumn_data()
{
    QTest::addColumn<int>("column");
    QTest::addColumn<QStringList>("ascending");
    // ANDORINHA before ÁTILA (AN before AT) and ÍNDIO before IPÊ (IN before IP), with the accents
    // set aside.
    QTest::newRow("accented names") << 5 << QStringList{"ANDORINHA", "ÁTILA", "ÍNDIO", "IPÊ", "ÓPERA"};
    QTest::newRow("birth dates") << 3
                                 << QStringList{"20/01/2008", "30/11/2009", "05/03/2010", "14/02/2011", "01/12/2012"};
}

void TstGridTools::herdSortsByEachKindOfColumn()
{
    QFETCH(int, column);
    QFETCH(QStringList, ascending);
    RegistryFixture registry;
    ZAV_REQUIRE_REGISTRY(registry);
    seedHerd(registry);
    ClientSession client(registry);
    client.login("000201", "BRUNO", {kFarm}, {"HARAS SANTA MARIA"});
    HerdDialog form(client.session);
    showHerd(form);
    checkHeadingSorts(form.herdGrid, column, ascending);
    // The form's count of five animals is unchanged by sorting the view.
    QCOMPARE(form.totalEdit->text(), QStringLiteral("5"));
}

void TstGridTools::typingFindsARowByTheSortedColumn()
{
    RegistryFixture registry;
    ZAV_REQUIRE_REGISTRY(registry);
    seedStatement(registry);
    ClientSession client(registry);
    client.login("000201", "BRUNO", {kFarm}, {"HARAS SANTA MARIA"});
    StatementDialog form(client.session);
    showStatement(form);
    DataGrid *grid = form.statementGrid;
    grid->setFocus();
    const auto chosenAnimal = [&] {
        return form.statement->fieldByName("nome").asString().trimmed();
    };
    const auto pause = [] {
        // Waiting longer than the keyboard interval ends the typed prefix, so the next keys start
        // a new search.
        QTest::qWait(QApplication::keyboardInputInterval() + 100);
    };

    // Unsorted, typing looks in the first column: the dates.
    QTest::keyClicks(grid, "28");
    // "28" matches only 28/01/2013, the charge for ZÉFIRO.
    QCOMPARE(chosenAnimal(), QStringLiteral("ZÉFIRO"));
    pause();

    // Sorted by the animal (from the keyboard), typing looks there, accents and case set aside.
    grid->setCurrentIndex(grid->model()->index(0, 2));
    QTest::keyClick(grid, Qt::Key_O, Qt::ControlModifier | Qt::ShiftModifier);
    QCOMPARE(grid->horizontalHeader()->sortIndicatorSection(), 2);
    QCOMPARE(grid->horizontalHeader()->sortIndicatorOrder(), Qt::AscendingOrder);
    QTest::keyClicks(grid, "eb");
    QCOMPARE(chosenAnimal(), QStringLiteral("ÉBANO"));
    pause();
    QTest::keyClicks(grid, "a");
    // In sorted order the rows after ÉBANO are ESTRELA and ZÉFIRO, neither starting with A, so the
    // search wraps round to ABELHA.
    QCOMPARE(chosenAnimal(), QStringLiteral("ABELHA")); // from the next row on, round to the top
    pause();
    QTest::keyClicks(grid, "a");
    QCOMPARE(chosenAnimal(), QStringLiteral("ÁGUIA")); // the same letter again: the next one
    pause();
    QTest::keyClicks(grid, "x");
    QCOMPARE(chosenAnimal(), QStringLiteral("ÁGUIA")); // nothing found: the row stays
}

void TstGridTools::findBarFiltersAndTheCountFollows()
{
    RegistryFixture registry;
    ZAV_REQUIRE_REGISTRY(registry);
    seedHerd(registry);
    seedStatement(registry);
    ClientSession client(registry);
    client.login("000201", "BRUNO", {kFarm}, {"HARAS SANTA MARIA"});

    StatementDialog statement(client.session);
    showStatement(statement);
    DataGrid *grid = statement.statementGrid;
    GridFooter *footer = grid->footer();
    QVERIFY(footer);
    QVERIFY(footer->isVisible());
    // Under the list, in the form's layout.
    QVERIFY(footer->geometry().top() >= grid->geometry().bottom());
    // With no filter the label shows only the total and the statement's plural noun.
    QCOMPARE(footer->countLabel()->text(), QStringLiteral("5 lançamentos"));
    QVERIFY(!footer->findEdit()->isVisible());

    grid->setFocus();
    // Ctrl+F on the grid opens the find field in the footer and gives it focus.
    QTest::keyClick(grid, Qt::Key_F, Qt::ControlModifier);
    QVERIFY(footer->findEdit()->isVisible());
    QVERIFY(footer->findEdit()->hasFocus());

    // Any column, as the member reads it: accents and case set aside, amounts with their comma.
    const struct
    {
        const char *typed;
        QStringList animals;
        const char *count;
    } filters[] = {{"zefiro", {"ZÉFIRO"}, "1 de 5 lançamentos"},
                   {"/02/", {"ÉBANO", "ESTRELA"}, "2 de 5 lançamentos"},
                   {"1.234,5", {"ÉBANO"}, "1 de 5 lançamentos"},
                   {"ana", {"ÉBANO", "ABELHA", "ZÉFIRO", "ÁGUIA", "ESTRELA"}, "5 lançamentos"},
                   {"nada assim", {}, "0 de 5 lançamentos"}};
    for (const auto &filter : filters) {
        footer->findEdit()->clear();
        QTest::keyClicks(footer->findEdit(), QString::fromUtf8(filter.typed));
        QStringList expected = filter.animals;
        QStringList shown = columnTexts(grid, 2);
        // Both lists are sorted, so only which rows are shown is compared, not their order.
        expected.sort();
        shown.sort();
        QCOMPARE(shown, expected);
        QCOMPARE(footer->countLabel()->text(), QString::fromUtf8(filter.count));
    }

    // A new query keeps the filter; Esc clears it and goes back to the list.
    QTest::keyClick(footer->findEdit(), Qt::Key_Backspace);
    // Backspace turns "nada assim" into "nada assi", and the added "a" makes "nada assia", which
    // still matches nothing.
    QTest::keyClicks(footer->findEdit(), "a");
    QCOMPARE(footer->countLabel()->text(), QStringLiteral("0 de 5 lançamentos"));
    QTest::keyClick(footer->findEdit(), Qt::Key_Escape);
    QVERIFY(!footer->findEdit()->isVisible());
    QVERIFY(grid->hasFocus());
    QCOMPARE(grid->model()->rowCount(), 5);
    QCOMPARE(footer->countLabel()->text(), QStringLiteral("5 lançamentos"));
    QVERIFY(statement.isVisible()); // Esc closed the filter, not the form

    // The herd counts animals, one of them in the singular.
    HerdDialog herd(client.session);
    showHerd(herd);
    QCOMPARE(herd.herdGrid->footer()->countLabel()->text(), QStringLiteral("5 animais"));
    herd.herdGrid->setFocus();
    QTest::keyClick(herd.herdGrid, Qt::Key_F, Qt::ControlModifier);
    QTest::keyClicks(herd.herdGrid->footer()->findEdit(), "indio");
    QCOMPARE(herd.herdGrid->footer()->countLabel()->text(), QStringLiteral("1 de 5 animais"));
    QCOMPARE(columnTexts(herd.herdGrid, 5), QStringList{"ÍNDIO"});
    herd.bornFromEdit->setDateOrNull(QDate(2012, 1, 1)); // the form's own filter empties the list
    herd.processButton->click();
    // With the find filter cleared, only the form's own result remains: ÍNDIO, born 1 December
    // 2012, the one mare born after 1 January 2012, hence the singular label.
    QTest::keyClick(herd.herdGrid->footer()->findEdit(), Qt::Key_Escape);
    QCOMPARE(herd.herdGrid->footer()->countLabel()->text(), QStringLiteral("1 animal"));
}

void TstGridTools::copiesTheSelectedRowsWithHeadings()
{
    RegistryFixture registry;
    ZAV_REQUIRE_REGISTRY(registry);
    seedStatement(registry);
    ClientSession client(registry);
    client.login("000201", "BRUNO", {kFarm}, {"HARAS SANTA MARIA"});
    StatementDialog form(client.session);
    showStatement(form);
    DataGrid *grid = form.statementGrid;
    clickHeading(grid, 3); // by amount: 9,50 10,00 45,00 100,00 1.234,50

    // In amount order, row 4 is ÉBANO's 1.234,50 and row 2 is ESTRELA's 45,00; row 4 is chosen
    // first, yet the copy lists ESTRELA first.
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->visualRect(grid->model()->index(4, 0)).center());
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, Qt::ControlModifier,
                      grid->visualRect(grid->model()->index(2, 0)).center());
    QTest::keyClick(grid, Qt::Key_C, Qt::ControlModifier);
    // In the grid's order, whatever order they were chosen in; a quote stays as it is.
    QCOMPARE(QApplication::clipboard()->text(),
             QStringLiteral("Data\tOperação\tAnimal\tValor\tEfetuado por\n"
                            "10/02/2013\tTRANSF.; \"PROPRIEDADE\"\tESTRELA\t45,00\tANA\n"
                            "02/02/2013\tCOMUNICACAO DE COBERTURA\tÉBANO\t1.234,50\tANA\n"));
}

void TstGridTools::exportsTheShownRowsToXlsx()
{
    RegistryFixture registry;
    ZAV_REQUIRE_REGISTRY(registry);
    seedStatement(registry);
    ClientSession client(registry);
    client.login("000201", "BRUNO", {kFarm}, {"HARAS SANTA MARIA"});
    StatementDialog form(client.session);
    showStatement(form);
    DataGrid *grid = form.statementGrid;
    clickHeading(grid, 0); // by date
    grid->setFocus();
    QTest::keyClick(grid, Qt::Key_F, Qt::ControlModifier);
    // Only COMUNICACAO DE COBERTURA (02/02) and COMUNICACAO DE MORTE (28/01) match; the date sort
    // puts MORTE first.
    QTest::keyClicks(grid->footer()->findEdit(), "comunicacao"); // two of the five

    QTemporaryDir folder;
    // The name holds a space and a non-ASCII letter, so the path has to reach the writer intact.
    const QString path = folder.filePath(QStringLiteral("extrato março.xlsx"));
    // The session's dialogs answer the save dialog with this path, and any message shown is
    // collected in messages.
    client.dialogs.files = {path};
    form.exportButton->click();
    QVERIFY2(client.dialogs.messages.isEmpty(), qPrintable(client.dialogs.messages.join('|')));

    const QJsonObject book = readWorkbook(path);
    const QJsonArray rows = book.value("rows").toArray();
    QCOMPARE(rows.size(), 3);
    const auto row = [&](int r) {
        QStringList cells;
        for (const QJsonValue &cell : rows.at(r).toArray())
            cells << QStringLiteral("%1:%2").arg(cell["type"].toString(), cell["value"].toVariant().toString());
        return cells;
    };
    QCOMPARE(row(0), (QStringList{"str:Data", "str:Operação", "str:Animal", "str:Valor", "str:Efetuado por"}));
    // Amounts are numeric cells and dates real date cells, not text, so a spreadsheet can sum and
    // sort them.
    QCOMPARE(row(1),
             (QStringList{"datetime:2013-01-28", "str:COMUNICACAO DE MORTE", "str:ZÉFIRO", "int:100", "str:ANA"}));
    QCOMPARE(row(2), (QStringList{"datetime:2013-02-02", "str:COMUNICACAO DE COBERTURA", "str:ÉBANO", "float:1234.5",
                                  "str:ANA"}));
    QCOMPARE(rows.at(1)[0]["format"].toString(), QStringLiteral("dd/mm/yyyy"));
    QCOMPARE(rows.at(2)[3]["format"].toString(), QStringLiteral("#,##0.00"));
    for (const QJsonValue &bold : book.value("bold").toArray())
        QVERIFY(bold.toBool());
    // Each column as wide as its longest text: the kind of operation is the widest.
    const QJsonArray widths = book.value("widths").toArray();
    QCOMPARE(widths.size(), 5);
    // "COMUNICACAO DE COBERTURA" is 24 characters, so the width must be at least 24.
    QVERIFY(widths.at(1).toDouble() >= QStringLiteral("COMUNICACAO DE COBERTURA").size());
    QVERIFY(widths.at(1).toDouble() > widths.at(2).toDouble());
    QVERIFY(widths.at(0).toDouble() >= QStringLiteral("02/02/2013").size());
}

void TstGridTools::exportsTheShownRowsToCsvAndRemembersTheFolder()
{
    RegistryFixture registry;
    ZAV_REQUIRE_REGISTRY(registry);
    seedStatement(registry);
    seedHerd(registry);
    ClientSession client(registry);
    client.login("000201", "BRUNO", {kFarm}, {"HARAS SANTA MARIA"});
    StatementDialog form(client.session);
    showStatement(form);
    DataGrid *grid = form.statementGrid;
    clickHeading(grid, 2);
    // The second click reverses the order, giving ZÉFIRO, ESTRELA, ÉBANO, ÁGUIA, ABELHA, the order
    // of the lines below.
    clickHeading(grid, 2); // by animal, Z to A

    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("extrato.csv"));
    client.dialogs.files = {path};
    // From the grid's context menu, by its shortcut.
    grid->setFocus();
    QTest::keyClick(grid, Qt::Key_E, Qt::ControlModifier | Qt::ShiftModifier);
    QVERIFY2(client.dialogs.messages.isEmpty(), qPrintable(client.dialogs.messages.join('|')));
    // ActionsContextMenu shows the widget's own actions as its context menu, so the export action
    // must be among them.
    QVERIFY(grid->actions().contains(grid->exportAction()));
    QCOMPARE(grid->contextMenuPolicy(), Qt::ActionsContextMenu);

    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    // A UTF-8 byte order mark opens the file before the text.
    QVERIFY(bytes.startsWith("\xEF\xBB\xBF"));
    // Every line ends with CRLF, so splitting leaves a final empty string. Amounts carry no
    // thousands dot here (1234,50), and the field with a semicolon is quoted with its quotes
    // doubled.
    QCOMPARE(QString::fromUtf8(bytes.mid(3)).split(QStringLiteral("\r\n")),
             (QStringList{kCaptions, "28/01/2013;COMUNICACAO DE MORTE;ZÉFIRO;100,00;ANA",
                          "10/02/2013;\"TRANSF.; \"\"PROPRIEDADE\"\"\";ESTRELA;45,00;ANA",
                          "02/02/2013;COMUNICACAO DE COBERTURA;ÉBANO;1234,50;ANA",
                          "05/01/2013;PASSAGEM PARA REPRODUCAO;ÁGUIA;10,00;ANA",
                          "15/01/2013;REGISTRO DE NOME;ABELHA;9,50;ANA", ""}));

    // The next export, from another list, opens where the last one went.
    HerdDialog herd(client.session);
    showHerd(herd);
    client.dialogs.files = {folder.filePath(QStringLiteral("plantel"))};
    herd.exportButton->click();
    // Each save dialog records the folder it opened in; the second, for the herd, opened where the
    // CSV was written.
    QCOMPARE(client.dialogs.folders.size(), 2);
    QCOMPARE(client.dialogs.folders.at(1), QFileInfo(path).absolutePath());
    QVERIFY(QFile::exists(folder.filePath(QStringLiteral("plantel.xlsx")))); // no extension typed: a workbook
}

void TstGridTools::exportSaysWhatWentWrong()
{
    RegistryFixture registry;
    ZAV_REQUIRE_REGISTRY(registry);
    seedStatement(registry);
    ClientSession client(registry);
    client.login("000201", "BRUNO", {kFarm}, {"HARAS SANTA MARIA"});
    StatementDialog form(client.session);
    form.farmChooser->addFarm("HARAS SANTA MARIA", kFarm);

    // Nothing listed yet: nothing asked, and the member is told why.
    client.dialogs.files = {QStringLiteral("/tmp/never.xlsx")};
    form.exportButton->click();
    QCOMPARE(client.dialogs.messages,
             QStringList{"Esta lista não tem linhas para exportar. Faça a consulta antes de exportar."});
    QVERIFY(client.dialogs.folders.isEmpty());

    showStatement(form);
    QTemporaryDir folder;
    // The subfolder falta does not exist, so writing fails for both formats and the message names
    // the path in native separators.
    for (const QString &name : {QStringLiteral("falta/extrato.xlsx"), QStringLiteral("falta/extrato.csv")}) {
        const QString path = folder.filePath(name);
        client.dialogs.messages.clear();
        client.dialogs.files = {path};
        form.exportButton->click();
        QCOMPARE(client.dialogs.messages,
                 QStringList{QStringLiteral("Não foi possível gravar %1. Verifique se o arquivo não está aberto em "
                                            "outro programa e se a pasta permite gravação, e exporte de novo.")
                                 .arg(QDir::toNativeSeparators(path))});
        QVERIFY(!QFile::exists(path));
    }
    // The failed exports leave the temporary folder empty, without a falta folder or a partial
    // file.
    QCOMPARE(QDir(folder.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList{});
}

// Unlike the FTP test, this one shows windows and uses the clipboard, so it needs a full
// QApplication.
QTEST_MAIN(TstGridTools)
#include "tst_gridtools.moc"
