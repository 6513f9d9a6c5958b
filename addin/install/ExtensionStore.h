// The teacher's extension store (`user/uno_packages/cache` of her office profile) as our
// registration changes it: on a copy beside it that takes the place of hers in one step, so an
// office she starts meanwhile reads her store whole and a crash leaves it as it was.
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace slidehook {

// Where a private office (or unopkg) of ours works: its profile, and the store it changes.
struct Workplace {
  std::string profile;
  std::string store;
};

// Changes the store of `profile` through `work` on a fresh copy, then puts the copy in place
// once no office runs on `profile` and her store is as it was when copied (every entry's name,
// kind, size and times). Changed meanwhile (her office's start writes into it), the work starts
// again from a fresh copy, a few times at most. False when `work` fails, her office still runs
// after the wait, or her store kept changing: hers is then left as it is.
bool ChangeExtensionStore(const std::string& profile,
                          const std::function<bool(const Workplace&)>& work);

// What the store's guard compares: each entry below `store` with its kind, size, times and
// inode, in name order; nothing when it cannot be read whole. A missing store is "".
std::optional<std::string> StoreState(const std::string& store);

// Waits while an office runs on `profile` (setting "addin.office_wait_seconds", 600): it would
// not see a new extension, and it writes into the store. False when it still runs then.
bool WaitForOfficeEnd(const std::string& profile);

// A new folder of ours in `parent` (the temporary folder by default), removed with everything
// in it at the end of its scope. Its name carries our process id, so that the copies a crash
// leaves are found by RemoveLeftoverCopies.
class ScratchFolder {
 public:
  explicit ScratchFolder(const std::string& parent = {});
  ~ScratchFolder();
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  bool made() const { return !path_.empty(); }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// Removes the scratch folders of registrations that were ended before they could (beside the
// store of `profile` and in the temporary folder); those of a registration still running stay.
void RemoveLeftoverCopies(const std::string& profile);

}  // namespace slidehook
