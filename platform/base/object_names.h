// File and object names made from the programs' lock and mapping names (private to this library).
#pragma once

#include <string>

namespace platform {

// One path component for `name`: letters, digits, '-', '_' and '.' stay, every other byte
// becomes "%XX", so names with '/' or Chinese texts stay one component and two names never
// meet. A long name keeps its start and gets a hash of the whole name, staying under NAME_MAX.
std::string ObjectFileName(const std::string& name);

}  // namespace platform
