#pragma once

#include <QDialog>

#include "racerecord.h"
#include "selectionraces.h"

class AnimalSearchPage;
class QButtonGroup;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class RegistrySession;
namespace zav {
class ClientDataSet;
class DataGrid;
class PageControl;
class WaitingPage;
} // namespace zav

// The crossing analysis: a stallion and a maternal grandsire are looked up by name, and the
// race record of the animals the crossing produced (or of all the stallion's offspring, or
// of all the grandsire's grandchildren through his daughters) is counted by race class, with
// the races each animal finished first to fifth. Registry-wide and read-only: the results
// live only in this window.
class CrossingAnalysisDialog : public QDialog
{
    Q_OBJECT
public:
    explicit CrossingAnalysisDialog(RegistrySession &session, QWidget *parent = nullptr);

    // The form's parts, named as their objectName; public so tests can drive them.
    zav::PageControl *pages;
    QWidget *mainPage;
    QWidget *searchPage;
    zav::WaitingPage *waitingPage;

    // Main page.
    QPushButton *findStallionButton;
    QPushButton *findGrandsireButton;
    QLabel *stallionLabel;  // registration number, "-" and name; "-" alone: none chosen
    QLabel *grandsireLabel; // likewise
    QPushButton *analyseCrossingButton;
    QPushButton *analyseGrandchildrenButton;
    QPushButton *analyseOffspringButton;
    QWidget *resultPanel;
    zav::DataGrid *animalsGrid;
    QList<QLineEdit *> counterBoxes; // bound to the fifteen counters of the current animal
    zav::DataGrid *placedRacesGrid;
    QLabel *selectionRatesLabel;
    QLabel *stallionRatesLabel;
    QLabel *elapsedLabel;

    // Search page; the members below are its parts.
    AnimalSearchPage *animalSearch;
    QButtonGroup *searchKind;
    QRadioButton *exactNameButton;
    QRadioButton *nameStartsButton;
    QRadioButton *nameEndsButton;
    QRadioButton *nameContainsButton;
    QLineEdit *maleNameEdit;
    zav::DataGrid *malesGrid;
    QPushButton *backButton;

    // Waiting page: the step, and the race being read.
    QLabel *stepText;
    QLabel *raceText;

    zav::ClientDataSet *males;            // the male-name search on zqanimal
    zav::ClientDataSet *selectedAnimals;  // the animals an analysis looks at
    zav::ClientDataSet *selectionEntries; // every entry of the selected animals, joined with its race
    zav::ClientDataSet *offspringEntries; // every entry of the stallion's offspring, joined with its race
    zav::ClientDataSet *analysedAnimals;  // in memory: one row per animal with its fifteen counters
    zav::ClientDataSet *placedRaces;      // in memory: races finished first to fifth, detail of analysedAnimals

    // What the last analysis found over its animals, and over all the stallion's offspring
    // when it was an analysis of a crossing.
    StarterRates selectionRates;
    StarterRates stallionRates;
    qint64 elapsedMs = 0;

public slots:
    void findStallion();
    void findGrandsire();
    void searchMales();
    void returnFromSearch();
    void analyseCrossing();
    void analyseGrandchildren();
    void analyseOffspring();

private:
    enum class Analysis { Crossing, Grandchildren, Offspring };
    enum class SearchTarget { Stallion, Grandsire };

    QWidget *buildMainPage();
    QWidget *buildResultPanel(QWidget *parent);
    QWidget *buildSearchPage();
    void buildWaitingPage();

    void openSearch(SearchTarget target);
    QString chosenAnimal(const QLabel *label, const QString &missing);
    void analyse(Analysis analysis, const AnimalSelection &selection);
    void copySelectedAnimals();
    RaceRecord countRacesOfCurrentAnimal(const SelectionRaces &races);
    void addPlacedRace(const QString &animal, const RaceEntry &entry);
    void storeCounters(const RaceRecord &record);
    void countStallionOffspring(const QString &stallion);
    void showRates(Analysis analysis);
    void showWaiting(const QString &step, const QString &raceName);

    RegistrySession &m_session;
    SearchTarget m_searchTarget = SearchTarget::Stallion;
    QWidget *m_returnPage = nullptr;
};
