#pragma once

#include <QDialog>

#include "pendingentry.h"

class QPushButton;
class RegistrySession;
namespace zav {
class ClientDataSet;
class DataGrid;
class DbDateEdit;
class DbEdit;
class FarmChooser;
class PageControl;
} // namespace zav

// Requests to enter a farm's animals into reproduction, priced by sex and left pending in
// zqpassagemtemp until paid. The first page lists the farm's pending passages and edits one;
// the second chooses its animal.
class PassageEntryDialog : public QDialog
{
    Q_OBJECT
public:
    explicit PassageEntryDialog(RegistrySession &session, QWidget *parent = nullptr);

    // The form's parts, named as their objectName; public so tests can drive them.
    zav::PageControl *pages;
    QWidget *entriesPage;
    QWidget *animalChooserPage;
    zav::FarmChooser *farmChooser;
    zav::DataGrid *pendingGrid;
    zav::DbEdit *animalNameEdit;
    zav::DbDateEdit *reproductionDateEdit;
    QPushButton *chooseAnimalButton;
    RecordButtons recordButtons;
    zav::DataGrid *animalsGrid;
    QPushButton *backButton;

    zav::ClientDataSet *pendingPassages; // zqpassagemtemp
    zav::ClientDataSet *animals;         // the farm's animals not yet in reproduction
    zav::ClientDataSet *farmStanding;    // whether the farm pays the member price
    zav::ClientDataSet *feeTable;
    zav::ClientDataSet *numberQuery;

    bool paysMemberPrice = false;

public slots:
    void chooseFarm();
    void chooseAnimal();
    void useChosenAnimal();
    void backToEntries();
    void addPassage();
    void changePassage();
    void deletePassage();
    void savePassage();
    void cancelPassage();

protected:
    void reject() override;

private:
    void buildEntriesPage();
    void buildAnimalChooserPage();

    RegistrySession &m_session;
};
