#include "systemfonts.h"

// One branch for each kind of system: Windows (and a system built without fontconfig), where
// Qt asks the system for its fonts directly and nothing is read ahead; and the POSIX systems
// whose fonts fontconfig configures.
#if defined(_WIN32) || !defined(ZAV_HAVE_FONTCONFIG)

namespace zav::systemfonts {

bool configurationLoadsAhead()
{
    return false;
}

void loadConfiguration() {}

} // namespace zav::systemfonts

#else

#include <fontconfig/fontconfig.h>

namespace zav::systemfonts {

bool configurationLoadsAhead()
{
    return true;
}

void loadConfiguration()
{
    // Qt's own FcInit call then finds the configuration loaded; two threads that load it at
    // once are safe, only slower.
    FcInit();
}

} // namespace zav::systemfonts

#endif
