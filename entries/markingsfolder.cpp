/*
 * Picks the folder for the markings working files: the given program folder if it is a writable
 * directory, otherwise the application's local data folder, created when missing.
 */
#include "markingsfolder.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

QString markingsWorkingFolder(const QString &programFolder)
{
    const QFileInfo program(programFolder);
    if (program.isDir() && program.isWritable())
        return QDir(programFolder).absolutePath() + QLatin1Char('/');
    const QString own = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
    QDir().mkpath(own);
    return QDir(own).absolutePath() + QLatin1Char('/');
}
