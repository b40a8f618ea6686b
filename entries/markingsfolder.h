#pragma once

#include <QString>

// The folder the markings page writes its working files to ("res.jpg", "sinal.bmp" and the
// picture being sent): the program's folder while it accepts files, otherwise the member's
// own data folder (an installed program's folder is read-only on Linux and Windows). Always
// ends with a separator.
QString markingsWorkingFolder(const QString &programFolder);
