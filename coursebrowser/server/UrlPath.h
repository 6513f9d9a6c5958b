// The file a request names, from its target: the path is percent-decoded once and must stay a
// plain relative path below the served folder, so no spelling of it can climb out.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace webserver {

struct RequestPath {
  std::string relative;     // decoded, '/'-separated, no empty, "." or ".." segment; "" is the root
  bool folderForm = false;  // the path ended with '/'
};

// Nothing (400 "Invalid URL") for a target that is not "/…", a bad or encoded '/' or '\'
// ("%2F", "%5C"), a '\', a NUL, or a "." or ".." segment, raw or encoded. The query is dropped.
std::optional<RequestPath> DecodeRequestPath(std::string_view target);

// A relative path written back as a URL path: "/" then each segment percent-encoded.
std::string EncodeUrlPath(std::string_view relative);

}  // namespace webserver
