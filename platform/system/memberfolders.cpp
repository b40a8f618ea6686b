#include "memberfolders.h"

#include <QDir>
#include <QStandardPaths>

namespace zav::system {

QString memberConfigurationFolder()
{
#ifdef Q_OS_WIN
    // Qt's configuration location on Windows is the local (non-roaming) AppData folder; a
    // member's settings belong in the roaming one, which is Qt's application data location.
    const auto location = QStandardPaths::AppDataLocation;
#else
    const auto location = QStandardPaths::AppConfigLocation;
#endif
    return QDir::cleanPath(QStandardPaths::writableLocation(location));
}

} // namespace zav::system
