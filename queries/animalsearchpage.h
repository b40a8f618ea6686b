#pragma once

#include <QList>
#include <QWidget>

#include "platform/dataset/datasetmodel.h"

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
} // namespace zav

// The page where the crossing analysis and the planned mating look an animal up by name: the
// kind of search ("Tipo de Pesquisa"), the name box under its caption, the animals found and
// "Voltar". Enter in the name box is the form's to connect to search(), and "Voltar" to its
// return: each form decides what a search shows meanwhile and where the animal found goes.
class AnimalSearchPage : public QWidget
{
    Q_OBJECT
public:
    enum class Sex { Male, Female };

    // Adds itself to `pages` as "searchPage". The search fills `found`, the form's dataset,
    // shown in `columns`; `hint` is the line beside "Voltar". The name box, the grid and the
    // button carry the names the form gives them.
    AnimalSearchPage(RegistrySession &session, zav::ClientDataSet *found, const QList<zav::GridColumn> &columns,
                     const QString &hint, zav::PageControl *pages);

    QButtonGroup *searchKind; // each button's id is its NameSearchKind
    QRadioButton *exactNameButton;
    QRadioButton *nameStartsButton;
    QRadioButton *nameEndsButton;
    QRadioButton *nameContainsButton;
    QLabel *nameCaption; // the name box's buddy: "Nome do &Animal (Macho)" or "(Fêmea)"
    QLineEdit *nameEdit;
    zav::DataGrid *foundGrid;
    QPushButton *backButton;

    // The sex of the animals searched, named in the caption.
    void setSex(Sex sex);
    // Shows the page with nothing found yet and the focus in an empty name box.
    void open();
    // Searches the name typed, of at least MinimumSearchLength letters, by the kind chosen,
    // and says when the search is done. A server failure goes on to the application.
    void search();
    // The current animal found as a choice label shows it (see animalchoice.h).
    QString chosenText() const;

signals:
    // Around the query sent to the server; queryEnded also comes when the query failed.
    void queryStarted();
    void queryEnded();
    // After the member has been told the search is done.
    void searchDone();

private:
    RegistrySession &m_session;
    zav::ClientDataSet *m_found;
    zav::PageControl *m_pages;
    Sex m_sex = Sex::Male;
};
