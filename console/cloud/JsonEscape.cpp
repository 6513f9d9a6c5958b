/*
 * Builds the inside of a JSON string literal in one pass, working on the text that SanitizeUtf8
 * returns.
 */
#include "JsonEscape.h"

#include "platform/text.h"

std::string JsonEscape(std::string_view utf8) {
  static const char kHex[] = "0123456789ABCDEF";
  const std::string text = platform::SanitizeUtf8(utf8);  // the message must stay valid UTF-8
  std::string out;
  out.reserve(text.size() + 8);
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (byte < 0x20) {
      out += "\\u00";
      out += kHex[byte >> 4];
      out += kHex[byte & 0xF];
    } else {
      out += c;
    }
  }
  return out;
}
