// A new office profile made ready for its first start.
#pragma once

#include <string>

namespace office {

// On a profile folder without a user installation yet, records the build of the office in
// `programFolder` as the one the profile's extensions were set up for (what the office itself
// records on a first start, and then starts over once). True when it did; false, with nothing
// written, when the profile already has its "user" folder or the office's build cannot be read:
// the office then makes it on its own, with its restart.
bool PrepareFreshProfile(const std::string& profileFolder, const std::string& programFolder);

}  // namespace office
