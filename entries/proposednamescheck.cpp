/*
 * Marks each of four name edits with a verdict. Typing clears the edit's mark at once and restarts
 * a single-shot timer. When the timer fires, check normalises the four names, asks the registry
 * once for any already held by animals, and passes each verdict to show. show writes the label's
 * text and colour and the edit's accessible description. Verdicts start Unchecked, the enum's
 * first value.
 */
#include "proposednamescheck.h"

#include <algorithm>

#include <QLabel>
#include <QLineEdit>
#include <QSet>
#include <QTimer>

#include "platform/dataset/clientdataset.h"
#include "session/registrysession.h"
#include "session/registrytext.h"

namespace {

QString asTheRegistryCompares(const QString &name)
{
    return upperAsciiLetters(name.trimmed());
}

} // namespace

ProposedNamesCheck::ProposedNamesCheck(RegistrySession &session, const std::array<QLineEdit *, 4> &edits,
                                       const std::array<QLabel *, 4> &marks, QObject *parent)
    : QObject(parent), m_edits(edits), m_marks(marks), m_pause(new QTimer(this))
{
    registeredNames = session.createDataSet(this, QStringLiteral("registeredNames"), QStringLiteral("daseprdin5"));
    m_pause->setSingleShot(true);
    m_pause->setInterval(pauseMilliseconds);
    connect(m_pause, &QTimer::timeout, this, &ProposedNamesCheck::check);
    for (int i = 0; i < 4; ++i) {
        // A changed name's mark no longer holds; typing checks again once it pauses.
        connect(m_edits[i], &QLineEdit::textChanged, this, [this, i] { show(i, Verdict::Unchecked); });
        connect(m_edits[i], &QLineEdit::textEdited, m_pause, qOverload<>(&QTimer::start));
    }
}

void ProposedNamesCheck::check()
{
    // Stopped so that a pause still running does not repeat a check that was called directly.
    m_pause->stop();
    std::array<QString, 4> names;
    QStringList quoted;
    for (int i = 0; i < 4; ++i) {
        names[i] = asTheRegistryCompares(m_edits[i]->text());
        // Each distinct name enters the IN list once; empty edits add nothing, and with all four
        // empty no query is sent.
        if (!names[i].isEmpty() && !quoted.contains(sqlQuoted(names[i])))
            quoted << sqlQuoted(names[i]);
    }
    QSet<QString> registered;
    if (!quoted.isEmpty()) {
        registeredNames->close();
        registeredNames->setCommandText(QStringLiteral("select nome from zqanimal where upper(trim(nome)) in (") +
                                        quoted.join(QLatin1Char(',')) + QLatin1Char(')'));
        registeredNames->open();
        for (registeredNames->first(); !registeredNames->eof(); registeredNames->next())
            registered << asTheRegistryCompares(registeredNames->fieldByName(QStringLiteral("nome")).asString());
    }
    for (int i = 0; i < 4; ++i) {
        if (names[i].isEmpty())
            show(i, Verdict::Unchecked);
        else if (registered.contains(names[i]))
            show(i, Verdict::Registered);
        else if (std::count(names.begin(), names.end(), names[i]) > 1)
            show(i, Verdict::Repeated);
        else
            show(i, Verdict::Free);
    }
}

void ProposedNamesCheck::show(int index, Verdict verdict)
{
    // Stored before the label changes, so verdict(index) agrees with what is shown.
    m_verdicts[index] = verdict;
    QString text;
    QString colour;
    switch (verdict) {
    case Verdict::Unchecked:
        break;
    case Verdict::Free:
        text = QStringLiteral("Nome livre");
        colour = QStringLiteral("#1b7a1b");
        break;
    case Verdict::Registered:
        text = QStringLiteral("Já registrado");
        colour = QStringLiteral("#c00000");
        break;
    case Verdict::Repeated:
        text = QStringLiteral("Repetido entre os nomes");
        colour = QStringLiteral("#b35900");
        break;
    }
    QLabel *mark = m_marks[index];
    mark->setText(text);
    // Unchecked clears both the text and the style sheet.
    mark->setStyleSheet(colour.isEmpty() ? QString() : QStringLiteral("color: %1; font-weight: bold").arg(colour));
    m_edits[index]->setAccessibleDescription(text);
}
