/*
 * Exercises ClientDataSet, an in-memory table built from field definitions. It has a current-row
 * cursor and moves between the Inactive, Browse, Insert and Edit states, and it refuses writes and
 * moves that its state does not allow. animals() builds a fresh five-field table and add() appends
 * and posts one row. names() walks the cursor from first to eof and collects the nome column.
 * Later tests bind a DataGrid, the Db* field editors and a GridFooter to a dataset. They check
 * that edits and cursor moves pass both ways between each widget and the dataset.
 */
#include <QtTest>

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QGridLayout>
#include <QLabel>

#include "platform/dataset/clientdataset.h"
#include "platform/dataset/datagrid.h"
#include "platform/dataset/fieldeditors.h"
#include "platform/dataset/gridfooter.h"

using namespace zav;
using State = ClientDataSet::State;

namespace {

// Each field entry gives name, type, size and two flags. inscr_ani is the only field with the last
// flag set, and the tests below treat it as the required field that post() insists on.
std::unique_ptr<ClientDataSet> animals()
{
    auto ds = std::make_unique<ClientDataSet>();
    ds->setObjectName("animals");
    ds->setFieldDefs({{"inscr_ani", wire::FieldType::String, 8, false, true},
                      {"nome", wire::FieldType::String, 25, false, false},
                      {"colocacao", wire::FieldType::String, 2, false, false},
                      {"marcado", wire::FieldType::Boolean, 0, false, false},
                      {"dt_nasc", wire::FieldType::DateTime, 0, false, false}});
    // createDataSet must follow setFieldDefs; it opens the table in Browse with no rows.
    ds->createDataSet();
    return ds;
}

// Leaves the cursor on the row it posted, with dt_nasc still null. The default placing {} is an
// empty string, which the dataset stores as null (see typedAccessAndNulls).
void add(ClientDataSet &ds, const QString &registration, const QString &name, const QString &placing = {},
         bool marked = false)
{
    ds.append();
    ds.fieldByName("inscr_ani").setValue(registration);
    ds.fieldByName("nome").setValue(name);
    ds.fieldByName("colocacao").setValue(placing);
    ds.fieldByName("marcado").setValue(marked);
    ds.post();
}

QStringList names(ClientDataSet &ds)
{
    QStringList out;
    // Moves the cursor, so a caller that depends on the current row must reposition afterwards.
    // Under a filter or a master link, only the rows that are visible are walked.
    for (ds.first(); !ds.eof(); ds.next())
        out << ds.fieldByName("nome").asString();
    return out;
}

} // namespace

class TstClientDataSet : public QObject
{
    Q_OBJECT
private slots:
    void statesFollowEditing();
    void cancelRestoresTheRow();
    void typedAccessAndNulls();
    void requiredFieldsAndWrongStatesAreRefused();
    void filterOnABooleanField();
    void masterDetailWithAnIndex();
    void gridModelShowsMasksAndCheckBoxes();
    void editorsWriteOnlyWhileEditing();
    void gridSearchesAsTheMemberTypes();
    void gridFooterGoesUnderTheGridInAnyLayout_data();
    void gridFooterGoesUnderTheGridInAnyLayout();
};

void TstClientDataSet::statesFollowEditing()
{
    auto ds = animals();
    // Four changes are expected: Browse to Insert, Insert to Browse on post, Browse to Edit, and
    // Edit to Browse. close() then adds a fifth, into Inactive.
    QSignalSpy states(ds.get(), &ClientDataSet::stateChanged);
    QCOMPARE(ds->state(), State::Browse);
    ds->append();
    QCOMPARE(ds->state(), State::Insert);
    ds->fieldByName("inscr_ani").setValue("1.000001");
    ds->post();
    ds->edit();
    QCOMPARE(ds->state(), State::Edit);
    ds->post();
    QCOMPARE(ds->state(), State::Browse);
    QCOMPARE(states.size(), 4);
    QCOMPARE(ds->recordCount(), 1);
    ds->close();
    QCOMPARE(ds->state(), State::Inactive);
    QCOMPARE(states.size(), 5);
}

void TstClientDataSet::cancelRestoresTheRow()
{
    auto ds = animals();
    add(*ds, "1.000001", "ALFA");
    ds->edit();
    ds->fieldByName("nome").setValue("BETA");
    ds->cancel();
    QCOMPARE(ds->fieldByName("nome").asString(), QStringLiteral("ALFA"));
    ds->append();
    QCOMPARE(ds->recordCount(), 2);
    // Cancelling an append drops the row that was never posted, so the count goes from 2 back to 1
    // and the cursor lands on the remaining row.
    ds->cancel();
    QCOMPARE(ds->recordCount(), 1);
    QCOMPARE(ds->fieldByName("nome").asString(), QStringLiteral("ALFA"));
    ds->remove();
    QVERIFY(ds->isEmpty());
    QVERIFY(!ds->hasChanges()); // a row that never reached the server leaves nothing to apply
}

void TstClientDataSet::typedAccessAndNulls()
{
    auto ds = animals();
    ds->append();
    QVERIFY(ds->fieldByName("NOME").isNull()); // names are case-insensitive
    QCOMPARE(ds->fieldByName("nome").asString(), QString());
    QCOMPARE(ds->fieldByName("marcado").asBoolean(), false);
    // Thirty characters are written into a string field of size 25.
    ds->fieldByName("nome").setValue(QString(30, 'X'));
    QCOMPARE(ds->fieldByName("nome").asString().size(), 25); // held to the column's size
    // An empty string is stored as null rather than as "".
    ds->fieldByName("nome").setValue("");
    QVERIFY(ds->fieldByName("nome").isNull());
    ds->fieldByName("dt_nasc").setValue(QDate(2011, 9, 1));
    QCOMPARE(ds->fieldByName("dt_nasc").asDateTime().date(), QDate(2011, 9, 1));
    // Dates render as day/month/year with four-digit years.
    QCOMPARE(ds->fieldByName("dt_nasc").asString(), QStringLiteral("01/09/2011"));
    // An unknown name throws DataSetError rather than giving back a null field.
    QVERIFY_THROWS_EXCEPTION(DataSetError, ds->fieldByName("nao_existe"));
}

void TstClientDataSet::requiredFieldsAndWrongStatesAreRefused()
{
    auto ds = animals();
    ds->append();
    // A refused post leaves the dataset in Insert, so the row can still be completed or cancelled.
    QVERIFY_THROWS_EXCEPTION(DataSetError, ds->post()); // inscr_ani is required
    QCOMPARE(ds->state(), State::Insert);
    ds->cancel();
    add(*ds, "1.000001", "ALFA");
    // Writing a field outside Insert or Edit throws.
    QVERIFY_THROWS_EXCEPTION(DataSetError, ds->fieldByName("nome").setValue("X")); // not editing
    // emptyDataSet removes every row, so there is no current row for edit or remove, and both
    // throw.
    ds->emptyDataSet();
    QVERIFY_THROWS_EXCEPTION(DataSetError, ds->edit());
    QVERIFY_THROWS_EXCEPTION(DataSetError, ds->remove());
}

void TstClientDataSet::filterOnABooleanField()
{
    auto ds = animals();
    add(*ds, "1", "ALFA", {}, true);
    add(*ds, "2", "BETA", {}, false);
    add(*ds, "3", "GAMA", {}, true);
    // The filter compares the Boolean field with the literal true, but setting the text alone
    // changes nothing until setFiltered(true).
    ds->setFilter("marcado=true");
    QCOMPARE(ds->recordCount(), 3); // not yet switched on
    ds->setFiltered(true);
    QCOMPARE(names(*ds), (QStringList{"ALFA", "GAMA"}));
    ds->setFiltered(false);
    QCOMPARE(names(*ds), (QStringList{"ALFA", "BETA", "GAMA"}));
}

void TstClientDataSet::masterDetailWithAnIndex()
{
    auto master = animals();
    add(*master, "1", "ALFA");
    add(*master, "2", "BETA");
    auto detail = animals();
    add(*detail, "2", "B-03", "03");
    add(*detail, "1", "A-02", "02");
    add(*detail, "2", "B-01", "01");
    add(*detail, "1", "A-01", "01");
    // The index sorts by inscr_ani, then by colocacao. So rows inserted as 03, 02, 01, 01 come
    // back as A-01, A-02 for master 1 and B-01, B-03 for master 2.
    detail->setIndexFieldNames("inscr_ani;colocacao");
    // Links the detail's inscr_ani to the master's inscr_ani. The detail then shows only rows
    // matching the master's current row, and it is refreshed whenever the master's cursor moves.
    detail->setMasterSource(master.get(), "inscr_ani", "inscr_ani");
    master->first();
    QCOMPARE(names(*detail), (QStringList{"A-01", "A-02"}));
    master->next();
    QCOMPARE(names(*detail), (QStringList{"B-01", "B-03"}));
}

void TstClientDataSet::gridModelShowsMasksAndCheckBoxes()
{
    // No field here is required, so post accepts the row as filled below.
    auto ds = std::make_unique<ClientDataSet>();
    ds->setFieldDefs({{"valor", wire::FieldType::Float, 0, false, false},
                      {"vit", wire::FieldType::Integer, 0, false, false},
                      {"dt", wire::FieldType::DateTime, 0, false, false},
                      {"marcado", wire::FieldType::Boolean, 0, false, false}});
    ds->createDataSet();
    ds->append();
    ds->fieldByName("valor").setValue(1234567.5);
    ds->fieldByName("vit").setValue(12345);
    ds->fieldByName("dt").setValue(wire::naiveDateTime(QDate(2013, 2, 15)));
    ds->fieldByName("marcado").setValue(false);
    ds->post();

    // Each column gives caption, field, display mask and a checkbox flag; only Marcado sets the
    // flag.
    DataGrid grid(ds.get(), {{"Marcado", "marcado", {}, true},
                             {"Valor", "valor", "###,###,###,##0.00"},
                             {"", "vit", "###,##0"},
                             {"Data", "dt"}});
    // The tester checks the model's structural contracts for as long as it lives and reports any
    // breach as a QtTest failure.
    QAbstractItemModelTester tester(grid.model(), QAbstractItemModelTester::FailureReportingMode::QtTest);
    QAbstractItemModel *model = grid.model();
    // With the mask ###,###,###,##0.00, the value 1234567.5 shows with dots between thousands and
    // a comma before the decimals: 1.234.567,50.
    QCOMPARE(model->data(model->index(0, 1)).toString(), QStringLiteral("1.234.567,50"));
    QCOMPARE(model->data(model->index(0, 2)).toString(), QStringLiteral("12.345"));
    QCOMPARE(model->data(model->index(0, 3)).toString(), QStringLiteral("15/02/2013"));
    // The column given an empty caption is headed with its field name.
    QCOMPARE(model->headerData(2, Qt::Horizontal).toString(), QStringLiteral("vit"));
    QVERIFY(model->flags(model->index(0, 0)) & Qt::ItemIsUserCheckable);
    QVERIFY(!(model->flags(model->index(0, 1)) & Qt::ItemIsEditable));
    // Ticking the box writes the field and posts it at once, so the dataset ends in Browse.
    // Columns without a checkbox refuse setData.
    QVERIFY(model->setData(model->index(0, 0), Qt::Checked, Qt::CheckStateRole));
    QCOMPARE(ds->fieldByName("marcado").asBoolean(), true);
    QCOMPARE(ds->state(), State::Browse);
    QVERIFY(!model->setData(model->index(0, 1), 5.0, Qt::EditRole));

    grid.setEmptyText("Primeiro, Selecione uma Reprodutora ao Lado");
    // The empty text does not count as a row; the model drops to zero rows only once the dataset
    // is emptied.
    QVERIFY(model->rowCount() == 1);
    ds->emptyDataSet();
    QCOMPARE(model->rowCount(), 0);
}

void TstClientDataSet::editorsWriteOnlyWhileEditing()
{
    auto ds = animals();
    add(*ds, "1.000001", "ALFA");
    add(*ds, "1.000002", "BETA");
    // Each editor follows the dataset's cursor and shows the current row's field. The editors are
    // read-only or disabled unless the dataset is being edited.
    DbEdit edit(ds.get(), "nome");
    DbDateEdit date(ds.get(), "dt_nasc");
    DbComboList combo(ds.get(), "colocacao", {"01", "02"});
    ds->first();
    QCOMPARE(edit.text(), QStringLiteral("ALFA"));
    QVERIFY(edit.isReadOnly());
    QVERIFY(!combo.isEnabled());
    ds->next();
    QCOMPARE(edit.text(), QStringLiteral("BETA"));

    ds->edit();
    QVERIFY(!edit.isReadOnly());
    edit.selectAll();
    // Each typed key writes through to the field straight away, before any post.
    QTest::keyClicks(&edit, "GAMA");
    QCOMPARE(ds->fieldByName("nome").asString(), QStringLiteral("GAMA"));
    date.setDateOrNull(QDate(2010, 5, 4));
    QCOMPARE(ds->fieldByName("dt_nasc").asDateTime().date(), QDate(2010, 5, 4));
    combo.setCurrentIndex(1);
    // setCurrentIndex alone does not emit activated, which is the signal the combo writes on, so
    // it is emitted by hand. Index 1 is "02".
    emit combo.activated(1);
    QCOMPARE(ds->fieldByName("colocacao").asString(), QStringLiteral("02"));
    ds->post();
    QVERIFY(edit.isReadOnly());
    // After post, the date editor still shows BETA's date. Moving to ALFA, whose dt_nasc was never
    // set, makes it show a null date as an invalid QDate.
    QVERIFY(!date.dateOrNull().isNull());
    ds->first();
    QVERIFY(!date.dateOrNull().isValid());
}

void TstClientDataSet::gridSearchesAsTheMemberTypes()
{
    auto ds = animals();
    // Each row uses its name as its registration as well.
    for (const char *name : {"ALFA", "BETA", "BRAVO", "GAMA"})
        add(*ds, name, name);
    DataGrid grid(ds.get(), {{"Nome", "nome"}, {"Inscrição", "inscr_ani"}});
    ds->first();
    // Typing "BR" matches by prefix in the first column and lands on BRAVO, passing BETA.
    grid.keyboardSearch("BR");
    QCOMPARE(ds->fieldByName("nome").asString(), QStringLiteral("BRAVO")); // the dataset follows the grid
    ds->last();
    QCOMPARE(grid.currentIndex().row(), 3); // and the grid follows the dataset
}

void TstClientDataSet::gridFooterGoesUnderTheGridInAnyLayout_data()
{
    // Kind 0 puts the grid above the caption in a vertical box. Kind 1 puts the caption and the
    // grid side by side in a horizontal box nested in a vertical one. Kind 2 puts them in
    // different cells of a grid layout.
    QTest::addColumn<int>("layoutKind");
    QTest::newRow("vertical box") << 0;
    QTest::newRow("horizontal box, beside a caption") << 1;
    QTest::newRow("cell of a grid layout") << 2;
}

// The row count goes under its list whatever layout the form put the list in, and the form's
// other widgets keep their places.
void TstClientDataSet::gridFooterGoesUnderTheGridInAnyLayout()
{
    QFETCH(int, layoutKind);
    auto ds = animals();
    add(*ds, "1.000001", "ALFA");
    add(*ds, "1.000002", "BETA");
    QWidget window;
    // The test never adds the footer to any layout: it is reached only through grid->footer().
    auto *grid = new DataGrid(ds.get(), {{"Nome", "nome"}}, &window);
    auto *caption = new QLabel("Animais", &window);
    if (layoutKind == 0) {
        auto *layout = new QVBoxLayout(&window);
        layout->addWidget(grid, 1);
        layout->addWidget(caption);
    } else if (layoutKind == 1) {
        auto *outer = new QVBoxLayout(&window);
        auto *row = new QHBoxLayout;
        outer->addLayout(row);
        row->addWidget(caption);
        row->addWidget(grid, 1);
    } else {
        auto *layout = new QGridLayout(&window);
        layout->addWidget(caption, 0, 0);
        layout->addWidget(grid, 1, 1);
    }
    window.resize(400, 300);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    GridFooter *footer = grid->footer();
    QVERIFY(footer);
    QVERIFY(footer->isVisible());
    // Two rows read as "2 linhas".
    QCOMPARE(footer->countLabel()->text(), QStringLiteral("2 linhas"));
    QCOMPARE(footer->geometry().left(), grid->geometry().left());
    QVERIFY(footer->geometry().top() > grid->geometry().bottom());
    // In the vertical box, the caption was added after the grid and must sit below the footer. In
    // the other layouts, the caption must stay to the grid's left.
    if (layoutKind == 0)
        QVERIFY(caption->geometry().top() > footer->geometry().bottom());
    else
        QVERIFY(caption->geometry().right() < grid->geometry().left());
}

// QTEST_MAIN creates a full QApplication, which the widget tests need.
QTEST_MAIN(TstClientDataSet)
#include "tst_clientdataset.moc"
