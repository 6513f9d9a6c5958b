/*
 * Keeps settings as text in a map, filled once from "settings.ini" in the user's folder when
 * Instance is first called. Get copies a value out under the mutex, and GetInt and GetBool parse
 * that copy, returning the caller's fallback when it does not fit. Set changes the map alone, so
 * nothing here writes the file.
 */
#include "platform/settings.h"

#include <glog/logging.h>

#include <charconv>

#include "platform/files.h"
#include "platform/folders.h"

namespace platform {
namespace {

std::string_view Trim(std::string_view s) {
  const auto first = s.find_first_not_of(" \t\r");
  if (first == std::string_view::npos) return {};
  const auto last = s.find_last_not_of(" \t\r");
  return s.substr(first, last - first + 1);
}

}  // namespace

Settings& Settings::Instance() {
  static Settings settings(UserFolder() + "settings.ini");
  return settings;
}

Settings::Settings(const std::string& path) {
  const auto content = ReadFile(path);
  if (!content) return;
  std::string_view rest = *content;
  int lineNo = 0;
  while (!rest.empty()) {
    const auto nl = rest.find('\n');
    std::string_view line = Trim(rest.substr(0, nl));
    // A last line without '\n' gives npos: the line is then all that is left, and the empty rest
    // ends the loop.
    rest = nl == std::string_view::npos ? std::string_view() : rest.substr(nl + 1);
    ++lineNo;
    if (line.empty() || line.front() == '#') continue;
    const auto eq = line.find('=');
    if (eq == std::string_view::npos) {
      LOG(WARNING) << path << ":" << lineNo << ": no '=' in the line, ignored";
      continue;
    }
    // The first '=' splits the line: "url = a=b" gives "url" and "a=b". A repeated key takes the
    // later value.
    values_[std::string(Trim(line.substr(0, eq)))] = std::string(Trim(line.substr(eq + 1)));
  }
}

std::string Settings::Get(std::string_view key, std::string_view fallback) const {
  std::lock_guard lock(mutex_);
  const auto it = values_.find(key);
  return it == values_.end() ? std::string(fallback) : it->second;
}

int Settings::GetInt(std::string_view key, int fallback) const {
  const std::string text = Get(key, {});
  int value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // An empty text also makes from_chars fail, so it is sorted out first and gives no warning.
  if (text.empty()) return fallback;
  // "12px" parses as 12 but stops at 'p', so the whole text is refused.
  if (ec != std::errc() || end != text.data() + text.size()) {
    LOG(WARNING) << "setting " << key << " is not a number: " << text;
    return fallback;
  }
  return value;
}

bool Settings::GetBool(std::string_view key, bool fallback) const {
  const std::string text = Get(key, {});
  if (text == "1" || text == "true" || text == "yes" || text == "on") return true;
  if (text == "0" || text == "false" || text == "no" || text == "off") return false;
  if (!text.empty()) LOG(WARNING) << "setting " << key << " is not a yes or no: " << text;
  return fallback;
}

void Settings::Set(std::string_view key, std::string_view value) {
  std::lock_guard lock(mutex_);
  values_[std::string(key)] = std::string(value);
}

}  // namespace platform
