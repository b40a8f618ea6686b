/*
 * Builds the by-name search page the forms share and runs its query. The constructor lays out the
 * kind buttons, the captioned name box, the grid over the form's dataset and "Voltar". setSex
 * picks the caption and the sex queried, open resets the page, search fills the dataset and
 * chosenText reads its current row. The form wires Enter and "Voltar" itself, and listens to the
 * three signals to show a waiting state and take the result.
 */
#include "animalsearchpage.h"

#include <QButtonGroup>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "animalchoice.h"
#include "animalnamesearch.h"
#include "platform/dataset/clientdataset.h"
#include "platform/dataset/datagrid.h"
#include "platform/ui/buddylabel.h"
#include "platform/ui/pagecontrol.h"
#include "session/registrysession.h"

AnimalSearchPage::AnimalSearchPage(RegistrySession &session, zav::ClientDataSet *found,
                                   const QList<zav::GridColumn> &columns, const QString &hint, zav::PageControl *pages)
    : QWidget(pages), m_session(session), m_found(found), m_pages(pages)
{
    setObjectName(QStringLiteral("searchPage"));
    // The page control is both the parent and the container, so open can bring the page up with
    // showPage.
    pages->addWidget(this);

    auto *kindBox = new QGroupBox(QStringLiteral("Tipo de Pesquisa"), this);
    kindBox->setObjectName(QStringLiteral("searchKindBox"));
    searchKind = new QButtonGroup(kindBox);
    exactNameButton = new QRadioButton(QStringLiteral("Nome &Exato"), kindBox);
    exactNameButton->setObjectName(QStringLiteral("exactNameButton"));
    nameStartsButton = new QRadioButton(QStringLiteral("Nome &iniciado por"), kindBox);
    nameStartsButton->setObjectName(QStringLiteral("nameStartsButton"));
    nameEndsButton = new QRadioButton(QStringLiteral("Nome &terminado por"), kindBox);
    nameEndsButton->setObjectName(QStringLiteral("nameEndsButton"));
    nameContainsButton = new QRadioButton(QStringLiteral("Nome em &qualquer posição"), kindBox);
    nameContainsButton->setObjectName(QStringLiteral("nameContainsButton"));
    auto *kinds = new QGridLayout(kindBox);
    // Two columns, filled column by column; each button's id is its kind of search.
    const QList<std::pair<QRadioButton *, NameSearchKind>> choices{{exactNameButton, NameSearchKind::Exact},
                                                                   {nameStartsButton, NameSearchKind::StartsWith},
                                                                   {nameEndsButton, NameSearchKind::EndsWith},
                                                                   {nameContainsButton, NameSearchKind::Contains}};
    for (int i = 0; i < choices.size(); ++i) {
        searchKind->addButton(choices.at(i).first, int(choices.at(i).second));
        // i % 2 is the row and i / 2 the column: Exact at (0,0), StartsWith at (1,0), EndsWith at
        // (0,1), Contains at (1,1).
        kinds->addWidget(choices.at(i).first, i % 2, i / 2);
    }
    // Matches the kind search() falls back to when no button is checked.
    nameStartsButton->setChecked(true);

    nameEdit = new QLineEdit(this);
    nameEdit->setToolTip(QStringLiteral("Escolha um nome e tecla enter"));
    nameEdit->setPlaceholderText(QStringLiteral("Escolha um nome e tecla enter"));
    // The caption stays empty until setSex gives it its text and mnemonic.
    nameCaption = zav::buddyLabel(QString(), nameEdit, this);

    foundGrid = new zav::DataGrid(found, columns, this);
    foundGrid->setCountNouns(QStringLiteral("animal"), QStringLiteral("animais"));
    foundGrid->setAccessibleName(QStringLiteral("Animais encontrados"));

    backButton = new QPushButton(QStringLiteral("&Voltar"), this);
    // Enter in the name box runs the search; it must not also press the button.
    backButton->setAutoDefault(false);
    auto *bottom = new QHBoxLayout;
    bottom->addWidget(new QLabel(hint, this));
    bottom->addStretch();
    bottom->addWidget(backButton);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(kindBox);
    layout->addWidget(nameCaption);
    layout->addWidget(nameEdit);
    layout->addWidget(foundGrid, 1);
    layout->addLayout(bottom);
}

void AnimalSearchPage::setSex(Sex sex)
{
    // Kept for search(), which queries MACHO or FEMEA by it; Male is the default until this is
    // called.
    m_sex = sex;
    nameCaption->setText(sex == Sex::Male ? QStringLiteral("Nome do &Animal (Macho)")
                                          : QStringLiteral("Nome do &Animal (Fêmea)"));
}

void AnimalSearchPage::open()
{
    // Closing the dataset empties the grid, so an earlier search does not show on reopening, and
    // chosenText answers "-" until a new search finds something.
    m_found->close();
    m_pages->showPage(this);
    nameEdit->clear();
    nameEdit->setFocus();
}

void AnimalSearchPage::search()
{
    // Trimmed before the length check: "  Ro " counts as two letters and is refused with a
    // message, leaving the dataset as it was.
    const QString name = nameEdit->text().trimmed();
    if (name.size() < MinimumSearchLength) {
        m_session.dialogs()->message(shortSearchMessage());
        return;
    }
    // "Nome iniciado por" is the initial choice.
    const int kind = searchKind->checkedId();
    // checkedId is -1 when no button is checked; any other id is a NameSearchKind, as the
    // constructor registered each button.
    const QString pattern = nameSearchPattern(kind >= 0 ? NameSearchKind(kind) : NameSearchKind::StartsWith, name);

    // queryStarted comes only after the length check, so a refused name never brings up a waiting
    // state.
    emit queryStarted();
    try {
        m_found->close();
        m_found->setCommandText(
            animalsByNameStatement(m_sex == Sex::Male ? QStringLiteral("MACHO") : QStringLiteral("FEMEA"), pattern));
        m_found->open();
    } catch (...) {
        emit queryEnded();
        throw;
    }
    emit queryEnded();
    // Shown whatever the number of rows found, zero included.
    m_session.dialogs()->message(QStringLiteral("Pesquisa Concluída"));
    emit searchDone();
}

QString AnimalSearchPage::chosenText() const
{
    // With no current row just "-", which is no choice.
    if (!m_found->isActive() || m_found->isEmpty())
        return animalchoice::NoChoice;
    return animalchoice::textOf(*m_found);
}
