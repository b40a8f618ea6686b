#include <QCommandLineParser>

#include "fontpreloader.h"
#include "mainwindow.h"
#include "platform/system/memberfolders.h"
#include "session/clientconfiguration.h"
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
        QStringLiteral("Connection configuration (default: configuracao.xml beside the program, else in the "
                       "member's configuration folder)."),
        QStringLiteral("file"));
    parser.addOption(configOption);
    parser.process(application);

    RegistrySession session;
    application.setSession(&session);
    QString configuration = parser.value(configOption);
    if (configuration.isEmpty()) {
        const QString memberFolder = zav::system::memberConfigurationFolder();
        configuration = ClientConfiguration::locateFile(session.programFolder(), memberFolder);
        if (configuration.isEmpty()) {
            session.dialogs()->message(ClientConfiguration::missingFileMessage(session.programFolder(), memberFolder));
            return 1;
        }
    }
    // The connection to the server is made while the login window is built; the window shows
    // once it stands, or the program ends with the message why not.
    session.startConnecting(configuration);
    fonts.wait();
    bool serverReached = false;
    const std::unique_ptr<MainWindow> mainWindow = logInAndOpenMainWindow(
        session, [&session, &serverReached] { return serverReached = session.finishConnecting(); });
    if (!mainWindow)
        return serverReached ? 0 : 1;
    mainWindow->show();
    return application.exec();
}
