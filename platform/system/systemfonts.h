#pragma once

// The system's font library, as far as the program's start-up deals with it.
namespace zav::systemfonts {

// Whether the system's fonts are found through a configuration that can be read on a thread
// of its own while the program starts (fontconfig, on Linux and the BSDs); elsewhere Qt asks
// the system for its fonts directly and there is nothing to read ahead.
bool configurationLoadsAhead();

// Reads that configuration, so that Qt finds it loaded; nothing where there is none.
void loadConfiguration();

} // namespace zav::systemfonts
