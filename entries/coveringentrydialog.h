#pragma once

#include <QDateTime>
#include <QDialog>

#include "pendingentry.h"

class QGroupBox;
class QLineEdit;
class QPushButton;
class RegistrySession;
namespace zav {
class ClientDataSet;
class DataGrid;
class FarmChooser;
class PageControl;
class DbEdit;
class DbComboList;
class DbDateEdit;
} // namespace zav

// Covering communications of a farm's mares, left pending in lan_cob_temp until paid. The
// first page lists the farm's pending coverings and edits one; the second chooses its mare
// or its stallion.
class CoveringEntryDialog : public QDialog
{
    Q_OBJECT
public:
    explicit CoveringEntryDialog(RegistrySession &session, QWidget *parent = nullptr);

    // The form's parts, named as their objectName; public so tests can drive them.
    zav::PageControl *pages;
    QWidget *entriesPage;
    QWidget *animalChooserPage;

    zav::FarmChooser *farmChooser;
    zav::DataGrid *pendingGrid;
    zav::DbEdit *mareNameEdit;
    zav::DbEdit *stallionNameEdit;
    zav::DbComboList *resultCombo;
    zav::DbDateEdit *coveringDateEdit;
    zav::DbEdit *placeEdit;
    zav::DbEdit *stateEdit;
    QPushButton *chooseMareButton;
    QPushButton *chooseStallionButton;
    RecordButtons recordButtons;

    QGroupBox *mareBox;
    QGroupBox *stallionBox;
    QLineEdit *mareSearchEdit;
    QLineEdit *stallionSearchEdit;
    QPushButton *searchMaresButton;
    QPushButton *searchStallionsButton;
    QPushButton *useChosenAnimalButton;
    QPushButton *backButton;
    zav::DataGrid *maresGrid;
    zav::DataGrid *stallionsGrid;

    zav::ClientDataSet *pendingCoverings; // lan_cob_temp
    zav::ClientDataSet *farmStanding;     // whether the farm pays the member price
    zav::ClientDataSet *feeTable;
    zav::ClientDataSet *mares;
    zav::ClientDataSet *stallions;
    zav::ClientDataSet *recordedCoverings; // LAN_COB2, for the duplicate check
    zav::ClientDataSet *numberQuery;       // the farm's highest sequence number

    bool paysMemberPrice = false;

public slots:
    void chooseFarm();
    void chooseMare();
    void chooseStallion();
    void searchMares();
    void searchStallions();
    void useChosenAnimal();
    void backToEntries();
    void addCovering();
    void changeCovering();
    void deleteCovering();
    void saveCovering();
    void cancelCovering();

protected:
    void reject() override;

private:
    QWidget *buildEntriesPage();
    QWidget *buildAnimalChooserPage();
    void search(zav::ClientDataSet *list, const QString &name, const QString &sexCondition, const QString &notFound);

    RegistrySession &m_session;
};
