/*
 * Compares and trims HTTP text byte by byte with no locale involved, so bytes above ASCII match
 * only themselves.
 */
#include "AsciiText.h"

namespace webserver {
namespace {

// Upper and lower case differ only in bit 0x20: 'A' (0x41) becomes 'a' (0x61).
char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c | 0x20) : c; }

}  // namespace

bool EqualsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (Lower(a[i]) != Lower(b[i])) return false;
  return true;
}

std::string_view TrimBlanks(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

}  // namespace webserver
