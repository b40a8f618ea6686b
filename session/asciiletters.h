#pragma once

#include <QString>

// Upper-cases only the letters a to z; accented letters keep their case. The registry's fixed
// words (a covering's result, an animal's sex) and the names it compares are matched this way.
QString upperAsciiLetters(const QString &value);
