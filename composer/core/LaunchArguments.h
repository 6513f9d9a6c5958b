// The composer's command line: "<path>###LOADMAKE" (make a new course in that folder) or
// "<course folder>###LOADREMAKE" (re-time that course).
#pragma once

#include <string>

#include "ComposerState.h"

namespace composer {

// argv[1..] joined by one blank, as the command line arrives from the console.
std::wstring JoinArguments(int argc, const char* const* argv);

// The path is the text before the first "###" and must exist; the mode, everything after it,
// must be "LOADMAKE" or "LOADREMAKE" exactly. On success the state takes path, mode and the
// remake flag, and its slides are emptied. The command line is kept in any case.
bool ParseLaunchArguments(const std::wstring& commandLine, ComposerState& state);

}  // namespace composer
