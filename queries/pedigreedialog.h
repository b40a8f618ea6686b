#pragma once

#include <QDialog>
#include <QList>

#include <functional>

#include "pedigreetree.h"

class Ancestry;
struct AncestorRecord;
class QLabel;
class QPushButton;
class RegistrySession;
namespace zav {
class ClientDataSet;
class DataGrid;
class FarmChooser;
class OrgChart;
class OrgChartPrinter;
class PageControl;
} // namespace zav

// The pedigree of one of a farm's animals: the member picks the farm, double-clicks an animal
// of its list, and sees its ancestors over five generations as a tree with the animal at the
// left, with the ancestors that repeat and the coefficient of inbreeding, which he can print.
// The ancestors come in one query; the form writes nothing.
class PedigreeDialog : public QDialog
{
    Q_OBJECT
public:
    explicit PedigreeDialog(RegistrySession &session, QWidget *parent = nullptr);

    // Tests put a stand-in for the print preview here.
    void setPreview(std::function<void(const zav::OrgChartPrinter &)> preview) { m_preview = std::move(preview); }

    // An ancestor whose registration number stands more than once in the five generations.
    using RepeatedAncestor = ::RepeatedAncestor;

    // The form's parts, named as their objectName; public so tests can drive them.
    zav::PageControl *pages;
    QWidget *animalsPage;
    QWidget *chartPage;

    zav::FarmChooser *farmChooser;
    zav::DataGrid *animalsGrid;
    QPushButton *printButton;
    QPushButton *backButton;
    zav::OrgChart *chart;
    QLabel *inbreedingLabel;  // the repeated ancestors
    QLabel *coefficientLabel; // beside them, the coefficient of inbreeding

    zav::ClientDataSet *animals;       // the farm's animals
    zav::ClientDataSet *ancestryQuery; // an animal's ancestors in zqanimal
    zav::ClientDataSet *pedigree;      // in memory: the tree, one row a node

    QList<RepeatedAncestor> repeatedAncestors; // of the tree shown
    // The animal's coefficient of inbreeding over the tree's five generations and over every
    // generation the registry holds.
    double fiveGenerationCoefficient = 0;
    double allGenerationsCoefficient = 0;

public slots:
    void listAnimals();
    void showPedigree();
    void printPedigree();
    void showAnimals();

private:
    void buildAnimalsPage();
    void buildChartPage();
    void showInbreeding(const Ancestry &allGenerations, const AncestorRecord *animal);

    RegistrySession &m_session;
    std::function<void(const zav::OrgChartPrinter &)> m_preview;
};
