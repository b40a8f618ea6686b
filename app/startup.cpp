/*
 * Runs the login dialog in its own scope, so it is destroyed before the main window exists; a
 * failed beforeShowing or a quitting session yields no window, else the crossing analysis is built
 * at once.
 */
#include "startup.h"

#include <QTimer>

#include "logindialog.h"
#include "mainwindow.h"
#include "session/registrysession.h"

std::unique_ptr<MainWindow> logInAndOpenMainWindow(RegistrySession &session, const std::function<bool()> &beforeShowing)
{
    {
        LoginDialog login(session);
        if (beforeShowing && !beforeShowing())
            return nullptr;
        login.exec();
    }
    if (session.isQuitting())
        return nullptr;
    auto mainWindow = std::make_unique<MainWindow>(session);
    mainWindow->createCrossingAnalysis();
    // Payments confirmed before an interruption are finished once the main window shows.
    QTimer::singleShot(0, mainWindow.get(), &MainWindow::finishInterruptedPayments);
    return mainWindow;
}
