// The few text rules of HTTP fields: ASCII letters compared without case, blanks (SP, HTAB)
// around values.
#pragma once

#include <string_view>

namespace webserver {

bool EqualsNoCase(std::string_view a, std::string_view b);
std::string_view TrimBlanks(std::string_view text);

}  // namespace webserver
