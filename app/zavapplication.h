#pragma once

#include <QApplication>
#include <QPointer>

#include "session/registrysession.h"

// The application object: an error that an action's handler does not catch ends that
// action and its message is shown in a modal box; the program goes on.
class ZavApplication : public QApplication
{
    Q_OBJECT
public:
    ZavApplication(int &argc, char **argv);
    bool notify(QObject *receiver, QEvent *event) override;

    // Brazilian Portuguese locale, Qt's own translations, style and icon.
    void applyAppearance();
    // The session whose dialogs show the errors no handler caught.
    void setSession(RegistrySession *session) { m_session = session; }

private:
    QPointer<RegistrySession> m_session;
};
