/*
 * Works out where the program, its user data and its temporary files live, and creates folders.
 * The functions ending in Path only build a name from the environment or a fallback, while
 * UserFolder, UserDataFolder, RuntimeFolder and TempFolder also create the folder through
 * EnsurePrivateFolder and return an empty string when it is refused. Their results end with a
 * slash, so a name can be appended directly; ProgramFolder, HomeFolder, DataHomeFolder and
 * SystemTempFolder strip it.
 */
#include "platform/folders.h"

#include <glog/logging.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "platform/files.h"

namespace platform {
namespace {

std::string Env(const char* name) {
  const char* v = std::getenv(name);
  // A variable that is set but empty counts as unset, so the callers' fallbacks apply.
  return v && *v ? std::string(v) : std::string();
}

std::string WithSlash(std::string path) {
  if (path.empty() || path.back() != '/') path += '/';
  return path;
}

std::string Private(const std::string& path) {
  return EnsurePrivateFolder(path) ? WithSlash(path) : std::string();
}

}  // namespace

std::string ProgramFolder() {
  std::string dir = Env("TAVIX_PROGRAM_DIR");
  if (dir.empty()) {
    char buf[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return ".";
    // readlink does not terminate the text, so the length comes from its result.
    dir.assign(buf, n);
    // Cuts the program's name off: "/opt/x/prog" becomes "/opt/x", and for "/prog" the slash at 0
    // is kept, giving "/".
    dir.erase(dir.rfind('/') == 0 ? 1 : dir.rfind('/'));
  }
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  return dir;
}

std::string HomeFolder() {
  std::string home = Env("HOME");
  if (home.empty()) {
    if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) home = pw->pw_dir;
  }
  while (home.size() > 1 && home.back() == '/') home.pop_back();
  return home.empty() ? "/tmp" : home;
}

std::string UserFolderPath() {
  std::string base = Env("XDG_CONFIG_HOME");
  if (base.empty()) base = HomeFolder() + "/.config";
  return WithSlash(base) + "Tavix/";
}

std::string DataHomeFolder() {
  std::string base = Env("XDG_DATA_HOME");
  if (base.empty()) base = HomeFolder() + "/.local/share";
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  return base;
}

std::string UserDataFolderPath() { return DataHomeFolder() + "/Tavix/"; }

std::string UserFolder() { return Private(UserFolderPath()); }

std::string UserDataFolder() { return Private(UserDataFolderPath()); }

std::string RuntimeFolder() {
  const std::string xdg = Env("XDG_RUNTIME_DIR");
  if (!xdg.empty()) {
    std::string r = Private(WithSlash(xdg) + "tavix");
    // A folder that is refused here is not the end; the one below /tmp, with the user's number in
    // its name, is tried next.
    if (!r.empty()) return r;
  }
  return Private("/tmp/tavix-" + std::to_string(getuid()));
}

std::string TempFolder() {
  const std::string runtime = RuntimeFolder();
  return runtime.empty() ? std::string() : Private(runtime + "tmp");
}

std::string SystemTempFolder() {
  std::string tmp = Env("TMPDIR");
  while (tmp.size() > 1 && tmp.back() == '/') tmp.pop_back();
  return tmp.empty() ? "/tmp" : tmp;
}

std::string MakeUniqueFolder(const std::string& parent, const std::string& prefix) {
  std::string pattern = WithSlash(parent) + prefix + "XXXXXX";
  if (!mkdtemp(pattern.data())) {
    LOG(ERROR) << "cannot create a folder in " << parent << ": " << std::strerror(errno);
    return {};
  }
  return pattern;
}

std::vector<std::string> OwnFoldersStartingWith(const std::string& parent, const std::string& prefix) {
  std::vector<std::string> folders;
  for (const DirEntry& entry : ListFolder(parent)) {
    if (entry.name.compare(0, prefix.size(), prefix) != 0) continue;
    const std::string path = WithSlash(parent) + entry.name;
    struct stat st {};
    // lstat leaves links unfollowed, so only real folders of this user are returned, not a link
    // with a matching name.
    if (::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid())
      folders.push_back(path);
  }
  return folders;
}

bool MakeNewFolder(const std::string& path, unsigned mode) {
  // Unlike MakeFolders, this fails when the path already exists or its parent does not, so success
  // means this call created it.
  return !path.empty() && ::mkdir(path.c_str(), mode_t(mode)) == 0;
}

bool MakeFolders(const std::string& path, unsigned mode) {
  if (path.empty()) return false;
  std::string partial;
  std::size_t pos = 0;
  while (pos != std::string::npos) {
    // The search starts one character on, so a leading slash is never taken as a folder of its
    // own: "/a/b" gives "/a" and then, at npos, the whole path.
    pos = path.find('/', pos + 1);
    partial = path.substr(0, pos);
    if (partial.empty()) continue;
    if (mkdir(partial.c_str(), mode) != 0 && errno != EEXIST) {
      LOG(ERROR) << "cannot create folder " << partial << ": " << std::strerror(errno);
      return false;
    }
  }
  struct stat st;
  // EEXIST was accepted above even if the name belongs to a file, so the end result is checked
  // here.
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool EnsurePrivateFolder(const std::string& path) {
  std::string dir = path;
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  const std::size_t slash = dir.rfind('/');
  // Missing parents are created first; the ownership and mode checks below apply to the last
  // folder only.
  if (slash != std::string::npos && slash > 0 && !MakeFolders(dir.substr(0, slash), 0700)) {
    return false;
  }
  if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
    LOG(ERROR) << "cannot create folder " << dir << ": " << std::strerror(errno);
    return false;
  }
  struct stat st;
  // mkdir also reports EEXIST for a link or a file, so what is there is examined without following
  // a link.
  if (lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    LOG(ERROR) << "refusing " << dir << ": not a folder";
    return false;
  }
  if (st.st_uid != getuid()) {
    LOG(ERROR) << "refusing " << dir << ": owned by user " << st.st_uid;
    return false;
  }
  // A folder that existed before may be open to group or others: 0755 & 077 is 055, so it is set
  // to 0700. The owner check comes first because only the owner or root may change the mode.
  if ((st.st_mode & 077) != 0 && chmod(dir.c_str(), 0700) != 0) {
    LOG(ERROR) << "cannot make " << dir << " private: " << std::strerror(errno);
    return false;
  }
  return true;
}

}  // namespace platform
