/*
 * Changes an extension store by working on a copy and swapping it in. ChangeExtensionStore repeats
 * ChangeOnce while the original is found changed, and each attempt begins with new folders and a
 * new copy. StoreState gives the fingerprint that is compared before and after the work, and
 * WaitForOfficeEnd keeps the swap from happening under a running office. ScratchFolder owns the
 * temporary folders, and RemoveLeftoverCopies clears those of runs that ended without doing so.
 */
#include "ExtensionStore.h"

#include <glog/logging.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <thread>
#include <vector>

#include "InstalledExtension.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/running_programs.h"
#include "platform/settings.h"

namespace slidehook {
namespace {

// Used both to name the folders and to find leftovers; the two must match.
constexpr char kScratchBase[] = "slidehook-";
// Her office's start writes into the store once; a store that changes at every try is left.
constexpr int kMostTries = 3;

std::string StoreOf(const std::string& profile) { return profile + "/user/uno_packages/cache"; }
// The copy is made here, beside the store, since a rename or exchange works only within one file
// system.
std::string StoreParentOf(const std::string& profile) { return profile + "/user/uno_packages"; }

// The mode includes the file type. Change time and inode also reveal a file rewritten with equal
// size and a restored modification time, or replaced by another.
std::string EntryState(const std::string& name, const struct stat& st) {
  return name + '\t' + std::to_string(st.st_mode) + '\t' + std::to_string(st.st_size) + '\t' +
         std::to_string(st.st_mtim.tv_sec) + '.' + std::to_string(st.st_mtim.tv_nsec) + '\t' +
         std::to_string(st.st_ctim.tv_sec) + '.' + std::to_string(st.st_ctim.tv_nsec) + '\t' +
         std::to_string(st.st_ino) + '\n';
}

// Only kStoreChanged leads to another attempt; the other two end the loop.
enum class Try { kPlaced, kStoreChanged, kFailed };

Try ChangeOnce(const std::string& profile, const std::function<bool(const Workplace&)>& work) {
  const std::string store = StoreOf(profile);
  // Ours, or after the swap her old store: removed either way.
  const ScratchFolder copy(StoreParentOf(profile));
  const ScratchFolder office;
  if (!copy.made() || !office.made()) {
    LOG(ERROR) << "no folder for the extensions' copy: " << std::strerror(errno);
    return Try::kFailed;
  }
  // Taken before the copy, so a change while copying is seen too.
  const std::optional<std::string> before = StoreState(store);
  std::error_code error;
  // Without a store the copy stays an empty folder and `before` is "", which later selects the
  // plain rename.
  if (std::filesystem::is_directory(store))
    std::filesystem::copy(store, copy.path(), std::filesystem::copy_options::recursive, error);
  if (!before || error) {
    LOG(ERROR) << "the extensions could not be copied: " << error.message();
    return Try::kFailed;
  }
  // The wait follows the work because an office may have started during it. Failed work returns at
  // once without waiting.
  if (!work({office.path() + "/profile", copy.path()}) || !WaitForOfficeEnd(profile))
    return Try::kFailed;
  // A store that cannot be read now gives no value, which differs from `before` and so counts as
  // changed.
  if (StoreState(store) != before) return Try::kStoreChanged;
  // Her office's first start may have made the store meanwhile; then it differs from before.
  const bool placed = before->empty() ? platform::RenameNoReplace(copy.path(), store)
                                      : platform::ExchangeFolders(copy.path(), store);
  if (!placed) LOG(ERROR) << "the extensions could not be put in place: " << std::strerror(errno);
  return placed ? Try::kPlaced : Try::kFailed;
}

}  // namespace

ScratchFolder::ScratchFolder(const std::string& parent)
    : path_(platform::MakeUniqueFolder(parent.empty() ? platform::SystemTempFolder() : parent,
                                       platform::RunFolderPrefix(kScratchBase))) {}

ScratchFolder::~ScratchFolder() {
  // A destructor must not throw, so removal errors are dropped; what remains can be cleared by
  // RemoveLeftoverCopies in a later run.
  std::error_code ignored;
  if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
}

void RemoveLeftoverCopies(const std::string& profile) {
  platform::RemoveFoldersOfEndedRuns(StoreParentOf(profile), kScratchBase);
  platform::RemoveFoldersOfEndedRuns(platform::SystemTempFolder(), kScratchBase);
}

std::optional<std::string> StoreState(const std::string& store) {
  struct stat st {};
  // lstat describes a link itself, not its target, so a redirected link is noticed too.
  if (::lstat(store.c_str(), &st) != 0) {
    if (errno == ENOENT) return std::string();
    return std::nullopt;
  }
  // The store's own entry makes an existing but empty store differ from a missing one, whose state
  // is "".
  std::vector<std::string> entries{EntryState(".", st)};
  std::error_code error;
  // increment(error) reports a failure where ++ would throw. The failure ends the loop and is
  // turned into "no state" below it.
  for (std::filesystem::recursive_directory_iterator it(store, error), end; !error && it != end;
       it.increment(error)) {
    if (::lstat(it->path().c_str(), &st) != 0) return std::nullopt;
    entries.push_back(EntryState(it->path().lexically_relative(store).string(), st));
  }
  if (error) return std::nullopt;
  // Directory order is unspecified, so equal stores could otherwise give different strings.
  std::sort(entries.begin(), entries.end());
  std::string state;
  for (const std::string& entry : entries) state += entry;
  return state;
}

bool WaitForOfficeEnd(const std::string& profile) {
  if (profile.empty() || !OfficeRunsOn(profile)) return true;
  const std::chrono::seconds wait{
      platform::Settings::Instance().GetInt("addin.office_wait_seconds", 600)};
  LOG(INFO) << "an office runs on " << profile << "; the registration waits for its end";
  // The steady clock keeps the wait right when the system time is set. With 600 seconds and pauses
  // of 500 ms, the office is looked for up to about 1200 times.
  const auto deadline = std::chrono::steady_clock::now() + wait;
  while (OfficeRunsOn(profile)) {
    if (std::chrono::steady_clock::now() >= deadline) {
      LOG(WARNING) << "the office still runs after " << wait.count()
                   << " s; the add-in is registered at a later start";
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
  }
  return true;
}

bool ChangeExtensionStore(const std::string& profile,
                          const std::function<bool(const Workplace&)>& work) {
  std::error_code error;
  // The error is not read: without this folder no copy folder can be made, and ChangeOnce fails on
  // that.
  std::filesystem::create_directories(StoreParentOf(profile), error);
  for (int tries = 1;; ++tries) {
    const Try outcome = ChangeOnce(profile, work);
    if (outcome != Try::kStoreChanged) return outcome == Try::kPlaced;
    // The third changed store ends it, so `work` runs three times at most.
    if (tries == kMostTries) {
      LOG(WARNING) << "the profile's extensions keep changing; the add-in is registered at a "
                      "later start";
      return false;
    }
    LOG(INFO) << "the profile's extensions changed meanwhile; starting again from a fresh copy";
  }
}

}  // namespace slidehook
