#pragma once

#include <QString>

namespace zav::system {

// The folder where the system keeps the member's own configuration of this program (named by
// the application's organisation and name), so that it follows the member and not the
// computer's installation: ~/.config/<organisation>/<program> on Linux (or under
// $XDG_CONFIG_HOME), the roaming application data folder
// (%APPDATA%\<organisation>\<program>) on Windows. Ends without a separator; the folder may
// not exist yet.
QString memberConfigurationFolder();

} // namespace zav::system
