/*
 * Turns a request target into a relative path in one pass over its bytes, and a relative path back
 * into a URL path. Decoding splits at raw '/' and judges a segment only when it ends, with its
 * escapes already decoded, so "%2e%2e" is refused just like "..". Encoding does not check its
 * input.
 */
#include "UrlPath.h"

namespace webserver {
namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool IsUnreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_' || c == '~';
}

}  // namespace

std::optional<RequestPath> DecodeRequestPath(std::string_view target) {
  if (target.empty() || target.front() != '/') return std::nullopt;
  target = target.substr(0, target.find_first_of("?#"));

  RequestPath path;
  // Judged after the query is cut, so "/a/?x=1" still has the folder form.
  path.folderForm = target.back() == '/';
  std::string segment;
  auto endSegment = [&path, &segment]() {
    if (segment == "." || segment == "..") return false;
    // Empty segments are dropped: "/a//b" gives "a/b".
    if (!segment.empty()) {
      if (!path.relative.empty()) path.relative += '/';
      path.relative += segment;
    }
    segment.clear();
    return true;
  };
  for (std::size_t i = 0; i < target.size(); ++i) {
    char c = target[i];
    if (c == '\\') return std::nullopt;
    if (c == '/') {
      if (!endSegment()) return std::nullopt;
      continue;
    }
    if (c == '%') {
      // Both digits must lie inside the target: "/%4" has size 3 and i is 1, so 3 < 3 fails and
      // the target is refused.
      const int high = i + 2 < target.size() ? HexValue(target[i + 1]) : -1;
      const int low = high >= 0 ? HexValue(target[i + 2]) : -1;
      if (low < 0) return std::nullopt;
      c = static_cast<char>(high * 16 + low);
      // An encoded separator would let one segment hide a path; decoded once, never again.
      if (c == '/' || c == '\\' || c == '\0') return std::nullopt;
      i += 2;
    }
    segment += c;
  }
  // The last segment has no '/' after it, so "/a/.." is caught here.
  if (!endSegment()) return std::nullopt;
  return path;
}

std::string EncodeUrlPath(std::string_view relative) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string url = "/";
  // Unsigned, so that c >> 4 stays within 0 to 15 for bytes from 0x80 up.
  for (unsigned char c : relative) {
    if (IsUnreserved(c) || c == '/') {
      url += static_cast<char>(c);
    } else {
      url += '%';
      url += kHex[c >> 4];
      url += kHex[c & 15];
    }
  }
  return url;
}

}  // namespace webserver
