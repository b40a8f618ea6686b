#pragma once

#include <QDialog>
#include <QList>

#include <functional>

#include "nick.h"
#include "pedigreetree.h"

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
class FarmChooser;
class OrgChart;
class OrgChartPrinter;
class PageControl;
} // namespace zav

// The planned mating: the member chooses a stallion (by name) and a mare (one of his farms'
// mares, or any mare by name) and sees the foal they would have: its five-generation pedigree
// as a tree, with the stallion and the mare as its parents and the repeated ancestors marked,
// its coefficient of inbreeding, and the nick, how the stallion's foals out of daughters of
// the mare's sire did on the track against all his foals. The tree can be printed and saved as
// PDF. Registry-wide and read-only.
class PlannedMatingDialog : public QDialog
{
    Q_OBJECT
public:
    explicit PlannedMatingDialog(RegistrySession &session, QWidget *parent = nullptr);

    // Tests put a stand-in for the print preview here.
    void setPreview(std::function<void(const zav::OrgChartPrinter &)> preview) { m_preview = std::move(preview); }

    // The form's parts, named as their objectName; public so tests can drive them.
    zav::PageControl *pages;
    QWidget *choicePage;
    QWidget *searchPage;
    QWidget *chartPage;

    // Choice page.
    QPushButton *findStallionButton;
    QLabel *stallionLabel; // registration number, "-" and name; "-" alone: none chosen
    zav::FarmChooser *farmChooser;
    zav::DataGrid *maresGrid; // the farm's mares: Enter or a double click chooses one
    QPushButton *findMareButton;
    QLabel *mareLabel; // like stallionLabel
    QPushButton *showMatingButton;

    // Search page, for a stallion or a mare by name; the members below are its parts.
    AnimalSearchPage *animalSearch;
    QButtonGroup *searchKind;
    QRadioButton *exactNameButton;
    QRadioButton *nameStartsButton;
    QRadioButton *nameEndsButton;
    QRadioButton *nameContainsButton;
    QLabel *nameCaption;
    QLineEdit *nameEdit;
    zav::DataGrid *foundGrid;
    QPushButton *searchBackButton;

    // Chart page.
    QPushButton *printButton;
    QPushButton *pdfButton;
    QPushButton *backButton;
    zav::OrgChart *chart;
    QLabel *inbreedingLabel;  // the repeated ancestors
    QLabel *coefficientLabel; // the coefficient of inbreeding
    QLabel *nickLabel;        // the cross's figures
    QLabel *stallionFiguresLabel;

    zav::ClientDataSet *mares;            // the farm's mares in reproduction
    zav::ClientDataSet *found;            // the name search on zqanimal
    zav::ClientDataSet *ancestryQuery;    // the stallion's and the mare's ancestors
    zav::ClientDataSet *offspringEntries; // the stallion's foals with their race entries
    zav::ClientDataSet *pedigree;         // in memory: the foal's tree, one row a node

    // What the last planned mating showed.
    QList<RepeatedAncestor> repeatedAncestors;
    double fiveGenerationCoefficient = 0;
    double allGenerationsCoefficient = 0;
    Nick nick;
    QString maresSire; // the mare's sire's registration number; empty when unrecorded

public slots:
    void findStallion();
    void findMare();
    void searchAnimals();
    void returnFromSearch();
    void listMares();
    void chooseListedMare();
    void showMating();
    void printMating();
    void saveMatingPdf();
    void showChoices();

private:
    enum class SearchTarget { Stallion, Mare };

    void buildChoicePage();
    void buildSearchPage();
    void buildChartPage();
    void openSearch(SearchTarget target);
    QString chosenAnimal(const QLabel *label, const QString &missing);
    void showInbreeding(const Ancestry &allGenerations);
    void showNick(const QString &stallionName);
    zav::OrgChartPrinter printer() const;

    RegistrySession &m_session;
    std::function<void(const zav::OrgChartPrinter &)> m_preview;
    SearchTarget m_searchTarget = SearchTarget::Stallion;
    QString m_stallion;
    QString m_mare;
    QString m_foalText; // the root's text: " PRODUTO DE <GARANHÃO> X <ÉGUA>"
};
