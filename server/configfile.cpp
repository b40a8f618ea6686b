/*
 * Turns a settings file of `key = value` lines into command-line arguments checked against the
 * program's option list. Each line is trimmed and read in turn, and then adds `--key` or
 * `--key=value` to arguments, adds nothing, or stops the read. A stop gives a message naming
 * path:line, and arguments keeps whatever the earlier lines added.
 */
#include "configfile.h"

#include <QFile>

namespace zav::server {

namespace {

// Keys the file may not hold: the file itself, and the options that only print and exit.
bool isCommandLineOnly(const QString &key)
{
    return key == QLatin1String("config") || key == QLatin1String("help") || key == QLatin1String("help-all");
}

// Compares against every name of each option, so any of an option's names serves as a key; the
// first option listed that has it wins.
const QCommandLineOption *findOption(const QList<QCommandLineOption> &options, const QString &key)
{
    for (const QCommandLineOption &option : options)
        if (option.names().contains(key))
            return &option;
    return nullptr;
}

// A value may stand in double quotes, so that it may begin or end with blanks.
QString unquoted(const QString &value)
{
    // The size test keeps a lone '"' from being stripped to nothing: '" a "' gives ' a ', and a
    // value quoted on one side only stays as it stands.
    if (value.size() >= 2 && value.startsWith(QLatin1Char('"')) && value.endsWith(QLatin1Char('"')))
        return value.mid(1, value.size() - 2);
    return value;
}

} // namespace

bool readConfigFile(const QString &path, const QList<QCommandLineOption> &options, QStringList &arguments,
                    QString &error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        error = QStringLiteral("cannot read the configuration file %1: %2").arg(path, file.errorString());
        return false;
    }
    arguments.clear();
    int lineNumber = 0;
    while (!file.atEnd()) {
        ++lineNumber;
        // Trimmed before the '#' test, so an indented comment line is skipped too.
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        const auto where = [&] {
            return QStringLiteral("%1:%2").arg(path).arg(lineNumber);
        };
        // -1 means no '=' at all and 0 means an empty key such as '= 5'; both are refused.
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        if (equals <= 0) {
            error = QStringLiteral("%1: not a setting (key = value): %2").arg(where(), line);
            return false;
        }
        const QString key = line.left(equals).trimmed();
        // Only the first '=' splits the line, so 'name = a=b' gives the value 'a=b'.
        const QString value = unquoted(line.mid(equals + 1).trimmed());
        const QCommandLineOption *option = findOption(options, key);
        if (!option || isCommandLineOnly(key)) {
            error = QStringLiteral("%1: unknown key '%2' (the keys are zav_appserver's options, see --help)")
                        .arg(where(), key);
            return false;
        }
        // An option with no value name is a switch: yes, true or 1 in any letter case add the bare
        // flag, and no, false or 0 add nothing.
        if (option->valueName().isEmpty()) {
            const QString answer = value.toLower();
            if (answer == QLatin1String("yes") || answer == QLatin1String("true") || answer == QLatin1String("1")) {
                arguments << QStringLiteral("--") + key;
            } else if (answer != QLatin1String("no") && answer != QLatin1String("false") &&
                       answer != QLatin1String("0")) {
                error = QStringLiteral("%1: %2 takes yes or no").arg(where(), key);
                return false;
            }
            continue;
        }
        // An empty value leaves the option unset, as a key left out would.
        if (!value.isEmpty())
            arguments << QStringLiteral("--") + key + QLatin1Char('=') + value;
    }
    return true;
}

} // namespace zav::server
