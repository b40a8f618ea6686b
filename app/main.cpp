#include <QCommandLineParser>

#include "queries/unfrm_cruzamento.h"
#include "undatamodule.h"
#include "unzav_online.h"
#include "zavapplication.h"

int main(int argc, char *argv[])
{
    // The embedded browser shares the GL contexts of the widgets it lives in.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    ZavApplication application(argc, argv);
    application.configurar_aparencia();

    QCommandLineParser parser;
    parser.addHelpOption();
    const QCommandLineOption configOption(
        QStringLiteral("config"),
        QStringLiteral("Connection configuration (default: configuracao.xml beside the program)."),
        QStringLiteral("file"));
    parser.addOption(configOption);
    parser.process(application);

    Tdm dataModule;
    dm = &dataModule;
    const QString configuracao = parser.isSet(configOption)
                                     ? parser.value(configOption)
                                     : dataModule.caminho_programa() + QStringLiteral("configuracao.xml");
    if (!dataModule.conectar(configuracao))
        return 1;

    Tfrm_principal principal;
    if (dataModule.encerrando())
        return 0;
    frm_cruzamento = new Tfrm_cruzamento(&principal);
    principal.show();
    return application.exec();
}
