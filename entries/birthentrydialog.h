#pragma once

#include <QDateTime>
#include <QDialog>

#include <array>

#include "pendingentry.h"

class MarkingsPage;
class ProposedNamesCheck;
class UploadProgressPage;
class QLabel;
class QPushButton;
class RegistrySession;
namespace zav {
class ClientDataSet;
class DataGrid;
class DbComboList;
class DbDateEdit;
class DbEdit;
class FarmChooser;
class FtpUpload;
class PageControl;
} // namespace zav

// The editors of a birth's own data, bound to the pending row. The list page and the birth
// data page each have a set.
struct BirthEditors
{
    zav::DbComboList *sex = nullptr;
    zav::DbComboList *coat = nullptr;
    zav::DbDateEdit *birthDate = nullptr;
    zav::DbEdit *place = nullptr;
    zav::DbEdit *municipality = nullptr;
    zav::DbEdit *state = nullptr;
    std::array<zav::DbEdit *, 4> names{};
    std::array<QLabel *, 4> nameMarks{}; // free, registered or repeated, once typing pauses
    zav::DbEdit *remarks = nullptr;
};

// Births of a farm's foals, left pending in ZQPADREACAOtemp until paid. A birth is filed
// against one of the registry's recorded coverings of a farm's mare, priced by how late it
// is communicated, and carries the foal's markings drawing.
//
// Pages: the farm's pending births with the record buttons; the choice of mare and covering;
// the foal's data; the markings drawing; the upload of the drawing. A new birth goes from the
// list to the choice of covering, the foal's data and the drawing, and comes back to the list
// only through a successful upload or a cancel button, so every new birth is saved with its
// drawing.
class BirthEntryDialog : public QDialog
{
    Q_OBJECT
public:
    explicit BirthEntryDialog(RegistrySession &session, QWidget *parent = nullptr);

    // The form's parts, named as their objectName; public so tests can drive them.
    zav::PageControl *pages;
    QWidget *entriesPage;
    QWidget *coveringChooserPage;
    QWidget *birthDataPage;
    MarkingsPage *markingsPage;
    QWidget *transmittedPage; // passed through after a successful upload
    UploadProgressPage *uploadPage;

    zav::FarmChooser *farmChooser;
    zav::DataGrid *pendingGrid;
    zav::DbEdit *mareNameEdit;
    zav::DbEdit *stallionNameEdit;
    BirthEditors listEditors; // on the list page, for changing a saved birth
    RecordButtons recordButtons;

    zav::DataGrid *maresGrid;
    zav::DataGrid *coveringsGrid;
    QPushButton *cancelChoiceButton;

    BirthEditors dataEditors; // on the birth data page
    ProposedNamesCheck *listNamesCheck;
    ProposedNamesCheck *dataNamesCheck;
    QPushButton *cancelDataButton;
    QPushButton *drawMarkingsButton;

    QPushButton *cancelMarkingsButton;
    QPushButton *transmitButton;

    zav::FtpUpload *ftp; // sends the markings picture to the registry

    zav::ClientDataSet *pendingBirths;     // ZQPADREACAOtemp
    zav::ClientDataSet *mares;             // the farm's mares in reproduction
    zav::ClientDataSet *coverings;         // the current mare's recorded coverings
    zav::ClientDataSet *recordedBirths;    // ZQPADREACAO4, for the duplicate check
    zav::ClientDataSet *pendingOfCovering; // the farm's open births of one covering
    zav::ClientDataSet *farmStanding;      // whether the farm pays the member price
    zav::ClientDataSet *feeTable;
    zav::ClientDataSet *numberQuery; // the farm's highest sequence number

    bool paysMemberPrice = false;
    QString feeCode; // of the birth being entered
    double feeAmount = 0;
    QString markingsFileName; // set when the drawing is sent; empty until then
    QString workingFolder;    // where the markings files are written, with a trailing separator

public slots:
    void reject() override;
    void chooseFarm();
    void followCurrentMare();
    void chooseCovering();
    void addBirth();
    void changeBirth();
    void deleteBirth();
    void saveBirth();
    void cancelBirth();
    void cancelEntry();
    void drawMarkings();
    void transmitMarkings();

private:
    QWidget *buildEntriesPage();
    QWidget *buildCoveringChooserPage();
    QWidget *buildBirthDataPage();
    BirthEditors createEditors(QWidget *page, const QString &prefix);
    // The fee rule for the row's date of birth on `today`: sets feeCode and feeAmount, or
    // tells the member why the birth cannot be filed (no date, a date after today, out of
    // term) and returns false.
    // Prices the birth on the server's date from the fee table read; false, with the member
    // told why, when it cannot be filed.
    bool priceBirth(const QDate &today);
    void removeMarkingsFile();

    RegistrySession &m_session;
};
