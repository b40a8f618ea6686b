#include <QCommandLineParser>

#include "fontpreloader.h"
#include "mainwindow.h"
#include "session/registrysession.h"
#include "startup.h"
#include "zavapplication.h"

int main(int argc, char *argv[])
{
    // On another core meanwhile: the fonts, which the login window is the first to need.
    FontPreloader fonts;
    ZavApplication application(argc, argv);
    fonts.applicationCreated();
    application.applyAppearance();

    QCommandLineParser parser;
    parser.addHelpOption();
    const QCommandLineOption configOption(
        QStringLiteral("config"),
        QStringLiteral("Connection configuration (default: configuracao.xml beside the program)."),
        QStringLiteral("file"));
    parser.addOption(configOption);
    parser.process(application);

    RegistrySession session;
    application.setSession(&session);
    const QString configuration = parser.isSet(configOption)
                                      ? parser.value(configOption)
                                      : session.programFolder() + QStringLiteral("configuracao.xml");
    if (!session.connectToServer(configuration))
        return 1;
    fonts.wait();

    const std::unique_ptr<MainWindow> mainWindow = logInAndOpenMainWindow(session);
    if (!mainWindow)
        return 0;
    mainWindow->show();
    return application.exec();
}
