// The Content-Type of a served file, by its extension (letters in any case).
#pragma once

#include <string_view>

namespace webserver {

// "application/octet-stream" for an extension the table does not know.
std::string_view ContentTypeFor(std::string_view path);

}  // namespace webserver
