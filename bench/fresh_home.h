// A HOME, XDG folders and bus scope of their own for the programs a bench starts: nothing of the
// user's is read or changed, and a program of the user's never answers them.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>

namespace bench {

// Makes a fresh folder below `under` and points this process's HOME, XDG folders, TMPDIR and
// bus scope ("<name>-<pid>") at it, so the children started after take them; returns it.
// Its config/Tavix/ is where a program's settings.ini goes.
inline std::filesystem::path FreshHome(const std::filesystem::path& under, const std::string& name) {
  namespace fs = std::filesystem;
  const fs::path root = under / std::to_string(std::chrono::steady_clock::now().time_since_epoch().count());
  for (const char* f : {"home", "config/Tavix", "data", "run", "tmp"}) fs::create_directories(root / f);
  fs::permissions(root / "run", fs::perms::owner_all);
  setenv("HOME", (root / "home").c_str(), 1);
  setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
  setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
  setenv("XDG_RUNTIME_DIR", (root / "run").c_str(), 1);
  setenv("TMPDIR", (root / "tmp").c_str(), 1);
  setenv("TAVIX_BUS_SCOPE", (name + "-" + std::to_string(getpid())).c_str(), 1);
  return root;
}

}  // namespace bench
