#include "systemfonts.h"

#ifdef ZAV_HAVE_FONTCONFIG
#include <fontconfig/fontconfig.h>
#endif

namespace zav::systemfonts {

bool configurationLoadsAhead()
{
#ifdef ZAV_HAVE_FONTCONFIG
    return true;
#else
    return false;
#endif
}

void loadConfiguration()
{
#ifdef ZAV_HAVE_FONTCONFIG
    // Qt's own FcInit call then finds the configuration loaded; two threads that load it at
    // once are safe, only slower.
    FcInit();
#endif
}

} // namespace zav::systemfonts
