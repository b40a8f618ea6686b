#pragma once

#include <QCommandLineOption>
#include <QList>
#include <QString>
#include <QStringList>

namespace zav::server {

// The server's configuration file (/etc/zav_appserver.conf for the packaged service): one
// setting a line, `key = value`, where the key is a command-line option's name without its
// dashes and the value what the option takes; an option without a value (a switch such as
// init-schema) takes yes or no. Blank lines and lines starting with # are ignored.
//
// Reads the file and answers the command-line arguments it stands for, in its order, so that
// they can be put before the real command line: an option given on both takes the command
// line's value. Answers false with a message naming the line for a file that cannot be read,
// a line that is not a setting, an unknown key or a switch that is neither yes nor no.
bool readConfigFile(const QString &path, const QList<QCommandLineOption> &options, QStringList &arguments,
                    QString &error);

} // namespace zav::server
