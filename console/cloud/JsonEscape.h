// The escaping of a value placed between the quotes of a JSON string in a message we build by
// hand: '"', '\' and U+0000 to U+001F become escapes, everything else (UTF-8 included) stays.
#pragma once

#include <string>
#include <string_view>

std::string JsonEscape(std::string_view utf8);
