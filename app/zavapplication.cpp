#include "zavapplication.h"

#include <QIcon>
#include <QLibraryInfo>
#include <QLocale>
#include <QStyleFactory>
#include <QTranslator>

#include "builtinpicture.h"
#include "session/registrysession.h"

ZavApplication::ZavApplication(int &argc, char **argv) : QApplication(argc, argv)
{
    // The member's own settings (such as the folder a list was last exported to) are kept
    // under these names.
    setOrganizationName(QStringLiteral("ZAV"));
    setApplicationName(QStringLiteral("zav_online_soc"));
}

bool ZavApplication::notify(QObject *receiver, QEvent *event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception &e) {
        if (m_session)
            m_session->showError(QStringLiteral("Não foi possível concluir a operação"), e);
    }
    return false;
}

void ZavApplication::applyAppearance()
{
    Q_INIT_RESOURCE(resources); // the pictures live in the client library
    QLocale::setDefault(QLocale(QLocale::Portuguese, QLocale::Brazil));
    auto *qtTranslator = new QTranslator(this);
    if (qtTranslator->load(QLocale(QLocale::Portuguese, QLocale::Brazil), QStringLiteral("qtbase"), QStringLiteral("_"),
                           QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        installTranslator(qtTranslator);
    setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    // The icon at the sizes window managers show: each window hands all of them to the display
    // as it is mapped, so the large master picture (icon.png) is not among them.
    QIcon icon;
    for (const int size : {16, 32, 48, 64})
        icon.addPixmap(builtInPicture(QStringLiteral(":/zav/icon-%1.png").arg(size)));
    setWindowIcon(icon);
}
