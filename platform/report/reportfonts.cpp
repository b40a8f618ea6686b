#include "reportfonts.h"

#include <QFile>
#include <QFont>
#include <QFontDatabase>
#include <QStringList>

namespace zav {

namespace {

// Where Debian's fonts-wine puts its faces.
constexpr const char *WineFontDirectory = "/usr/share/wine/fonts/";

void registerWineTahoma()
{
    if (QFontDatabase::hasFamily(QStringLiteral("Tahoma")))
        return;
    for (const char *face : {"tahoma.ttf", "tahomabd.ttf"}) {
        const QString path = QString::fromLatin1(WineFontDirectory) + QString::fromLatin1(face);
        if (QFile::exists(path))
            QFontDatabase::addApplicationFont(path);
    }
}

} // namespace

void installReportFontSubstitutes()
{
    static const bool installed = [] {
        QFont::insertSubstitution(QStringLiteral("Arial"), QStringLiteral("Liberation Sans"));
        QFont::insertSubstitution(QStringLiteral("Arial Narrow"), QStringLiteral("Liberation Sans Narrow"));
        QFont::insertSubstitution(QStringLiteral("Courier New"), QStringLiteral("Liberation Mono"));
        registerWineTahoma();
        // Without Wine's fonts, a sans face of about Tahoma's width is the closest stand-in.
        QFont::insertSubstitution(QStringLiteral("Tahoma"), QStringLiteral("Liberation Sans"));
        return true;
    }();
    Q_UNUSED(installed);
}

} // namespace zav
