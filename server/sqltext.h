#pragma once

#include <QString>

namespace zav::server {

// True when sql holds at most one statement: no ';' outside quotes and comments, except
// one at the very end.
bool isSingleStatement(const QString &sql);

// The table of a plain single-table SELECT ("select ... from T [where|order|group ...]"),
// or an empty string when the text is anything else.
QString singleTableOf(const QString &sql);

// Names of the registry tables that the text mentions as whole words.
QStringList tablesMentioned(const QString &sql);

} // namespace zav::server
