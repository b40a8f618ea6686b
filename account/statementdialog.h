#pragma once

#include <QDialog>

class QLabel;
class QPushButton;
class RegistrySession;
namespace zav {
class ClientDataSet;
class DataGrid;
class DateEdit;
class FarmChooser;
class PageControl;
} // namespace zav

// The statement of a farm: what the registry charged to one of the member's farms over a
// period, each operation with its date, kind, animal, amount and the user who made it. It
// only reads.
class StatementDialog : public QDialog
{
    Q_OBJECT
public:
    explicit StatementDialog(RegistrySession &session, QWidget *parent = nullptr);

    // The form's parts, named as their objectName; public so tests can drive them.
    zav::PageControl *pages;
    QWidget *statementPage;
    zav::FarmChooser *farmChooser;
    zav::DateEdit *startDateEdit;
    zav::DateEdit *endDateEdit;
    QPushButton *processButton;
    QPushButton *closeButton;
    QPushButton *exportButton;
    zav::DataGrid *statementGrid;
    QLabel *totalLabel;

    zav::ClientDataSet *statement; // ZQEXTINT joined with the animals' names

public slots:
    void processStatement();

private:
    void buildStatementPage();
    void showTotal();

    RegistrySession &m_session;
};
