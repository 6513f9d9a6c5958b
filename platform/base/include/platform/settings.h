// The settings file: addresses, ports and values the programs leave to configuration.
// "settings.ini" in the per-user folder holds "key = value" lines ('#' starts a comment);
// a key that is absent there takes the default compiled into its caller.
#pragma once

#include <map>
#include <mutex>
#include <string>
#include <string_view>

namespace platform {

class Settings {
 public:
  // The process-wide settings, read from UserFolder() + "settings.ini" on first use.
  static Settings& Instance();

  // Reads a settings file; a missing file means every key takes its default.
  explicit Settings(const std::string& path);

  std::string Get(std::string_view key, std::string_view fallback) const;
  int GetInt(std::string_view key, int fallback) const;
  bool GetBool(std::string_view key, bool fallback) const;

  // Changes a value for this process only (tests, command-line overrides).
  void Set(std::string_view key, std::string_view value);

 private:
  mutable std::mutex mutex_;
  std::map<std::string, std::string, std::less<>> values_;
};

}  // namespace platform
