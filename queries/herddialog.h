#pragma once

#include <QDialog>

#include <functional>

class QLineEdit;
class QPushButton;
class RegistrySession;
namespace zav {
class ClientDataSet;
class DataGrid;
class DateEdit;
class FarmChooser;
class PageControl;
class RadioGroup;
class ReportEngine;
} // namespace zav

// The herd of one of the member's farms: the animals it bred or owns, filtered by life,
// activity, removal and birth dates, in one of five orders; counted, and printed as a
// landscape list. Read-only: it sends one query and writes nothing.
class HerdDialog : public QDialog
{
    Q_OBJECT
public:
    explicit HerdDialog(RegistrySession &session, QWidget *parent = nullptr);

    // Tests put a stand-in for the print preview here.
    void setPreview(std::function<void(const zav::ReportEngine &)> preview) { m_preview = std::move(preview); }

    // The choices of each filter, in the order the member sees them.
    enum Side { AsBreeder, AsOwner };
    enum Order { ByName, ByRegistrationNumber, ByBirthDate, BySire, ByDam };
    enum Life { Living, Dead, AnyLife };
    enum Activity { Athletes, Reproduction, Foals, AnyActivity };
    enum Removal { Removed, NotRemoved, AnyRemoval };

    // The form's parts, named as their objectName; public so tests can drive them.
    zav::PageControl *pages;
    QWidget *farmPage;
    QWidget *listPage;

    zav::FarmChooser *farmChooser;
    QPushButton *nextButton;

    zav::RadioGroup *sideChoice;
    zav::RadioGroup *orderChoice;
    zav::RadioGroup *lifeChoice;
    zav::RadioGroup *activityChoice;
    zav::RadioGroup *removalChoice;
    zav::DateEdit *bornFromEdit;
    zav::DateEdit *bornUntilEdit;
    QPushButton *processButton;
    QPushButton *printButton;
    QPushButton *backButton;
    QPushButton *exportButton;
    zav::DataGrid *herdGrid;
    QLineEdit *totalEdit;

    zav::ClientDataSet *herd; // VI_PLANTEL

    // What the chosen filters send and print.
    QString herdQueryText() const;
    QString herdSubtitle() const;

public slots:
    void showFilters();
    void showFarms();
    void listHerd();
    void printHerd();
    void closeHerd();

private:
    void buildFarmPage();
    void buildListPage();
    bool refuseWithoutFarm();
    QDate bornFrom() const;
    QDate bornUntil() const;
    void showTotal();

    RegistrySession &m_session;
    std::function<void(const zav::ReportEngine &)> m_preview;
};
