#include "platform/shared_memory.h"

#include <fcntl.h>
#include <glog/logging.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "object_names.h"
#include "platform/folders.h"
#include "platform/named_lock.h"

// Each block has two companions in the runtime folder:
// - a guard lock, held while a block is created, sized, checked or removed, so nobody maps a
//   block before its creator has sized it;
// - a users file, on which every open SharedMemory holds a shared flock. A guard holder that can
//   take it exclusively knows that no live process uses the block.

namespace platform {
namespace {

constexpr auto kGuardTimeout = std::chrono::milliseconds(5000);

// The guard and the users file lie in the runtime folder, so the block's name carries it too:
// openers with another runtime folder would find nobody in its users file and zero a block in
// use.
std::string ShmName(const std::string& name) {
  std::uint64_t hash = 14695981039346656037ull;  // FNV-1a
  for (unsigned char c : RuntimeFolder()) hash = (hash ^ c) * 1099511628211ull;
  char folder[17];
  std::snprintf(folder, sizeof folder, "%016llx", static_cast<unsigned long long>(hash));
  return "/tavix-" + std::to_string(geteuid()) + "-" + folder + "-" + ObjectFileName(name);
}

std::string GuardName(const std::string& name) { return "shm/" + name; }

std::string UsersPath(const std::string& name) {
  const std::string folder = RuntimeFolder();
  return folder.empty() ? std::string() : folder + ObjectFileName(name) + ".shm-users";
}

}  // namespace

struct SharedMemory::State {
  std::string name;
  int fd = -1;
  int usersFd = -1;
  void* data = nullptr;
  std::size_t size = 0;
  bool created = false;

  bool Open(std::size_t wanted);
  void Close();
};

bool SharedMemory::State::Open(std::size_t wanted) {
  const std::string shm = ShmName(name);
  const std::string usersPath = UsersPath(name);
  if (usersPath.empty()) return false;
  usersFd = open(usersPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (usersFd < 0) {
    LOG(ERROR) << "cannot open " << usersPath << ": " << std::strerror(errno);
    return false;
  }
  const bool alone = flock(usersFd, LOCK_EX | LOCK_NB) == 0;

  bool sized = false;
  fd = shm_open(shm.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd >= 0) {
    created = true;
  } else if (errno == EEXIST) {
    fd = shm_open(shm.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW, 0);
    struct stat st;
    if (fd < 0 || fstat(fd, &st) != 0) {
      LOG(ERROR) << "cannot open shared memory " << name << ": " << std::strerror(errno);
      return false;
    }
    if (st.st_uid != geteuid()) {
      LOG(ERROR) << "refusing shared memory " << name << ": owned by user " << st.st_uid;
      return false;
    }
    if (alone) {
      // Left by processes that are gone: start it afresh, zeroed, as its creator.
      if (ftruncate(fd, 0) != 0 || fchmod(fd, 0600) != 0) {
        LOG(ERROR) << "cannot reset shared memory " << name << ": " << std::strerror(errno);
        return false;
      }
      created = true;
    } else if (static_cast<std::size_t>(st.st_size) != wanted) {
      LOG(ERROR) << "refusing shared memory " << name << ": " << st.st_size << " bytes, not "
                 << wanted;
      return false;
    } else {
      sized = true;
    }
  } else {
    LOG(ERROR) << "cannot create shared memory " << name << ": " << std::strerror(errno);
    return false;
  }

  if (!sized && ftruncate(fd, static_cast<off_t>(wanted)) != 0) {
    LOG(ERROR) << "cannot size shared memory " << name << ": " << std::strerror(errno);
    if (created) shm_unlink(shm.c_str());
    return false;
  }
  void* mapped = mmap(nullptr, wanted, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (mapped == MAP_FAILED) {
    LOG(ERROR) << "cannot map shared memory " << name << ": " << std::strerror(errno);
    return false;
  }
  data = mapped;
  size = wanted;
  flock(usersFd, LOCK_SH);  // now a user like any other
  return true;
}

void SharedMemory::State::Close() {
  if (data) munmap(data, size);
  if (fd >= 0) close(fd);
  if (usersFd >= 0) close(usersFd);
  data = nullptr;
  fd = usersFd = -1;
}

SharedMemory::SharedMemory(const std::string& name, std::size_t size)
    : state_(std::make_unique<State>()) {
  state_->name = name;
  if (size == 0) {
    LOG(ERROR) << "shared memory " << name << " of no size";
    return;
  }
  NamedLock guard(GuardName(name));
  if (!guard.Lock(kGuardTimeout)) {
    LOG(ERROR) << "shared memory " << name << ": its guard lock was not free in time";
    return;
  }
  if (!state_->Open(size)) {
    state_->Close();
    state_->created = false;
  }
  guard.Unlock();
}

SharedMemory::~SharedMemory() {
  if (!valid()) return;
  munmap(state_->data, state_->size);
  state_->data = nullptr;
  NamedLock guard(GuardName(state_->name));
  if (guard.Lock(kGuardTimeout)) {
    // The last user leaving removes the block, as a file mapping goes with its last handle.
    if (flock(state_->usersFd, LOCK_EX | LOCK_NB) == 0) shm_unlink(ShmName(state_->name).c_str());
    state_->Close();
    guard.Unlock();
  } else {
    state_->Close();
  }
}

bool SharedMemory::valid() const { return state_->data != nullptr; }

bool SharedMemory::created() const { return state_->created; }

void* SharedMemory::data() const { return state_->data; }

std::size_t SharedMemory::size() const { return state_->size; }

void SharedMemory::Remove(const std::string& name) { shm_unlink(ShmName(name).c_str()); }

std::string SharedMemory::SystemName(const std::string& name) { return ShmName(name); }

}  // namespace platform
