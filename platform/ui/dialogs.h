#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

class QWidget;

namespace zav {

// Every modal box the forms show goes through this service, so tests can answer them and
// read what the member was told.
class Dialogs
{
public:
    virtual ~Dialogs() = default;

    // A plain information box with an OK button.
    virtual void message(const QString &text) = 0;
    // A warning box with an OK button: what failed, in words the member can act on, and the
    // technical detail in its "Detalhes" section.
    virtual void error(const QString &text, const QString &details) = 0;
    // A box titled caption with the question icon and the buttons Yes and No; true on Yes.
    virtual bool question(const QString &caption, const QString &text) = 0;
    // A text prompt; returns false when cancelled. hidden shows '*' for every character.
    virtual bool inputBox(const QString &caption, const QString &prompt, QString &value, bool hidden = false) = 0;
    // File dialogs: an empty result means the member cancelled.
    virtual QString openFile(const QString &caption, const QString &filter) = 0;
    virtual QString saveFile(const QString &caption) = 0;
    // A save dialog opening in folder and offering the filters ("Planilha (*.xlsx);;..."),
    // whose file name takes the chosen filter's extension when the member types none.
    virtual QString saveFileInFolder(const QString &caption, const QString &folder, const QString &filters)
    {
        Q_UNUSED(folder);
        Q_UNUSED(filters);
        return saveFile(caption);
    }
};

// The real boxes, in Portuguese, over the active window.
class WidgetDialogs : public Dialogs
{
public:
    explicit WidgetDialogs(QString title = QString()) : m_title(std::move(title)) {}

    void message(const QString &text) override;
    void error(const QString &text, const QString &details) override;
    bool question(const QString &caption, const QString &text) override;
    bool inputBox(const QString &caption, const QString &prompt, QString &value, bool hidden) override;
    QString openFile(const QString &caption, const QString &filter) override;
    QString saveFile(const QString &caption) override;
    QString saveFileInFolder(const QString &caption, const QString &folder, const QString &filters) override;

private:
    QString m_title; // of the plain message boxes
};

// Answers from a script and records every text shown; for tests.
class ScriptedDialogs : public Dialogs
{
public:
    QStringList messages;  // texts of message and error boxes, in order
    QStringList details;   // the "Detalhes" of each error box, in order
    QStringList questions; // texts of questions, in order
    QStringList questionCaptions;
    QList<bool> answers; // answers to the next questions; Yes when exhausted
    QStringList inputs;  // answers to the next input boxes; cancelled when exhausted
    QStringList files;   // answers to the next file dialogs; cancelled when exhausted
    QStringList folders; // the folder each save dialog opened in, in order

    void message(const QString &text) override { messages << text; }
    void error(const QString &text, const QString &detail) override
    {
        messages << text;
        details << detail;
    }
    bool question(const QString &caption, const QString &text) override
    {
        questionCaptions << caption;
        questions << text;
        return answers.isEmpty() ? true : answers.takeFirst();
    }
    bool inputBox(const QString &, const QString &, QString &value, bool) override
    {
        if (inputs.isEmpty())
            return false;
        value = inputs.takeFirst();
        return true;
    }
    QString openFile(const QString &, const QString &) override
    {
        return files.isEmpty() ? QString() : files.takeFirst();
    }
    QString saveFile(const QString &) override { return files.isEmpty() ? QString() : files.takeFirst(); }
    QString saveFileInFolder(const QString &caption, const QString &folder, const QString &) override
    {
        folders << folder;
        return saveFile(caption);
    }
};

} // namespace zav
