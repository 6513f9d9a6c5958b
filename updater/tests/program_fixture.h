// A program folder for the updater's tests: the small program folder of the zip fixtures
// written out as the build installs it, a package for it, and a snapshot to tell whether
// anything in it changed.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "ZipFixture.h"
#include "platform/files.h"
#include "platform/folders.h"

namespace program_fixture {

namespace fs = std::filesystem;

// Writes the entries below `folder` with their modes (files and folders only).
inline void WriteEntries(const std::string& folder, const std::vector<zipfixture::Entry>& entries) {
  for (const zipfixture::Entry& e : entries) {
    const fs::path path = fs::path(folder) / e.name;
    if (e.type == zipfixture::Entry::Type::kFolder) {
      fs::create_directories(path);
      continue;
    }
    fs::create_directories(path.parent_path());
    ASSERT_TRUE(platform::WriteFileAtomic(path.string(), e.data, e.mode)) << path;
  }
}

// `base`/tavix holding the program folder labelled "old"; its StudioConsole's path.
inline std::string MakeProgramFolder(const std::string& base) {
  const std::string folder = base + "/tavix";
  fs::create_directories(folder);
  fs::permissions(folder, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
  WriteEntries(folder, zipfixture::SmallProgramFolder("old"));
  return fs::canonical(folder).string() + "/StudioConsole";
}

// Every entry below `folder` with its type, permissions and bytes.
inline std::map<std::string, std::string> Snapshot(const std::string& folder) {
  std::map<std::string, std::string> entries;
  if (!fs::exists(folder)) return entries;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    const fs::file_status status = entry.symlink_status();
    std::string& value = entries[fs::relative(entry.path(), folder).string()];
    value = std::to_string(static_cast<int>(status.type())) + ":" +
            std::to_string(static_cast<unsigned>(status.permissions()));
    if (status.type() == fs::file_type::regular) value += ":" + platform::ReadFile(entry.path()).value_or("?");
  }
  return entries;
}

inline std::string NewBase(const char* prefix) {
  return platform::MakeUniqueFolder(platform::SystemTempFolder(), prefix);
}

}  // namespace program_fixture
