// The office version a profile records as the one it last ran.
#pragma once

#include <string>

namespace office {

// Records the version of the office in `programFolder` in the profile's settings as the one it
// last ran, as the office itself does after a start with a window. A headless office never
// records it, so without this it runs its graphics self-test, about a second, at every start.
// Other settings of the profile are kept as they are. True when the profile records the version
// now; false, with nothing written, when the office's version cannot be read or the profile's
// settings file is not one the office wrote.
bool RecordOfficeVersion(const std::string& profileFolder, const std::string& programFolder);

}  // namespace office
