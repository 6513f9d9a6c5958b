/*
 * Finds a path's Content-Type by cutting the extension from its last segment, lowering it and
 * comparing it with a fixed table row by row. The views returned point at string literals, so they
 * outlive the path.
 */
#include "MimeTypes.h"

#include <string>

namespace webserver {
namespace {

struct MimeType {
  std::string_view extension;
  std::string_view type;
};

// What courses hold: pages and their scripts, pictures, players' media and fonts.
constexpr MimeType kTypes[] = {
    {"htm", "text/html"},
    {"html", "text/html"},
    {"css", "text/css"},
    {"js", "text/javascript"},
    {"json", "application/json"},
    {"xml", "text/xml"},
    {"txt", "text/plain"},
    {"vtt", "text/vtt"},
    {"png", "image/png"},
    {"jpg", "image/jpeg"},
    {"jpeg", "image/jpeg"},
    {"gif", "image/gif"},
    {"bmp", "image/bmp"},
    {"ico", "image/x-icon"},
    {"svg", "image/svg+xml"},
    {"webp", "image/webp"},
    {"mp4", "video/mp4"},
    {"m4v", "video/mp4"},
    {"webm", "video/webm"},
    {"ogv", "video/ogg"},
    {"flv", "video/x-flv"},
    {"wmv", "video/x-ms-wmv"},
    {"asf", "video/x-ms-asf"},
    {"rm", "application/vnd.rn-realmedia"},
    {"rmvb", "application/vnd.rn-realmedia-vbr"},
    {"m4a", "audio/mp4"},
    {"mp3", "audio/mpeg"},
    {"wav", "audio/wav"},
    {"ogg", "audio/ogg"},
    {"swf", "application/x-shockwave-flash"},
    {"pdf", "application/pdf"},
    {"zip", "application/zip"},
    {"woff", "font/woff"},
    {"woff2", "font/woff2"},
    {"ttf", "font/ttf"},
};

}  // namespace

std::string_view ContentTypeFor(std::string_view path) {
  // Only the last segment counts: "v1.2/readme" has no extension, although its folder name holds a
  // dot.
  const std::size_t slash = path.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const std::size_t dot = name.rfind('.');
  // The dot is counted too, so at most five letters pass: ".woff2" makes 6 and is looked up,
  // ".backup" makes 7 and is not. A longer extension in the table needs a higher limit here.
  if (dot == std::string_view::npos || dot + 1 == name.size() || name.size() - dot > 6)
    return "application/octet-stream";
  std::string extension(name.substr(dot + 1));
  for (char& c : extension)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c | 0x20);
  // The comparison is exact, so the table's extensions must be in lower case.
  for (const MimeType& entry : kTypes)
    if (entry.extension == extension) return entry.type;
  return "application/octet-stream";
}

}  // namespace webserver
