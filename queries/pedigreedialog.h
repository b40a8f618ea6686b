#pragma once

#include <QColor>
#include <QDialog>
#include <QList>

#include <functional>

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
// left, which he can print. The tree is assembled in memory from one lookup per animal; the
// form writes nothing.
class PedigreeDialog : public QDialog
{
    Q_OBJECT
public:
    explicit PedigreeDialog(RegistrySession &session, QWidget *parent = nullptr);

    // Tests put a stand-in for the print preview here.
    void setPreview(std::function<void(const zav::OrgChartPrinter &)> preview) { m_preview = std::move(preview); }

    // An ancestor whose registration number stands more than once in the five generations.
    struct RepeatedAncestor
    {
        QString registrationNumber;
        QString name;
        QList<int> generations;      // of each appearance, ascending: 1 for the parents
        QList<int> nodes;            // the nodes' numbers
        QColor colour;               // that marks each appearance, on screen and in print
        QString description() const; // "NAME 3×4"
    };

    // The form's parts, named as their objectName; public so tests can drive them.
    zav::PageControl *pages;
    QWidget *animalsPage;
    QWidget *chartPage;

    zav::FarmChooser *farmChooser;
    zav::DataGrid *animalsGrid;
    QPushButton *printButton;
    QPushButton *backButton;
    zav::OrgChart *chart;
    QLabel *inbreedingLabel;

    zav::ClientDataSet *animals;      // the farm's animals
    zav::ClientDataSet *animalRecord; // one animal of zqanimal
    // In memory: the tree (one row a node), the generation whose parents are looked up next,
    // and the generation being filled.
    zav::ClientDataSet *pedigree;
    zav::ClientDataSet *currentGeneration;
    zav::ClientDataSet *nextGeneration;

    QList<RepeatedAncestor> repeatedAncestors; // of the tree shown

public slots:
    void listAnimals();
    void showPedigree();
    void printPedigree();
    void showAnimals();

private:
    void buildAnimalsPage();
    void buildChartPage();
    void addGeneration();
    void addParent(const QString &code, qint64 childNode, const QString &unrecordedText);
    void lookUpAnimal(const QString &code);
    void appendNode(qint64 node, const QString &code, const QString &text, const QVariant &parentNode);
    void markRepeatedAncestors();

    RegistrySession &m_session;
    std::function<void(const zav::OrgChartPrinter &)> m_preview;
    int m_lastNode = 0; // the number the last node took
};
