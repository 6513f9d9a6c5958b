#include "platform/named_lock.h"

#include <fcntl.h>
#include <glog/logging.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>

#include "object_names.h"
#include "platform/folders.h"

namespace platform {
namespace {

using Clock = std::chrono::steady_clock;

// A probe holds a shared lock for an instant; a take keeps trying at least this long, so it
// never fails because another process happened to probe at the same moment.
constexpr auto kProbeGrace = std::chrono::milliseconds(20);

std::string LockPath(const std::string& name) {
  const std::string folder = RuntimeFolder();
  return folder.empty() ? std::string() : folder + ObjectFileName(name) + ".lock";
}

// What every NamedLock of one name in this process shares: flock belongs to an open file, so
// two files of one name in one process would shut each other out.
struct Shared {
  std::string path;
  int fd = -1;
  std::mutex mutex;
  std::condition_variable released;
  std::thread::id owner;  // the thread holding or taking the file lock; none when free
  int depth = 0;          // Lock() calls of the owner not yet undone

  ~Shared() {
    if (fd >= 0) close(fd);
  }

  // Called with `mutex` held once the last hold is gone.
  void ReleaseFile() {
    flock(fd, LOCK_UN);
    owner = {};
    released.notify_one();
  }
};

std::mutex g_sharedMutex;

std::map<std::string, std::weak_ptr<Shared>>& SharedByName() {
  // Never destroyed: a static NamedLock may outlive every other static.
  static auto* map = new std::map<std::string, std::weak_ptr<Shared>>;
  return *map;
}

std::shared_ptr<Shared> SharedFor(const std::string& name) {
  std::lock_guard<std::mutex> guard(g_sharedMutex);
  std::weak_ptr<Shared>& slot = SharedByName()[name];
  if (auto shared = slot.lock()) return shared;
  auto shared = std::make_shared<Shared>();
  shared->path = LockPath(name);
  if (!shared->path.empty()) {
    shared->fd = open(shared->path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (shared->fd < 0) {
      LOG(ERROR) << "cannot open lock file " << shared->path << ": " << std::strerror(errno);
    }
  }
  slot = shared;
  return shared;
}

void ForgetShared(const std::string& name) {
  std::lock_guard<std::mutex> guard(g_sharedMutex);
  auto& map = SharedByName();
  if (auto it = map.find(name); it != map.end() && it->second.expired()) map.erase(it);
}

bool HeldByAnyProcess(const std::string& path) {
  if (path.empty()) return false;
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return false;  // no lock file: nobody ever took it
  const bool held = flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
  close(fd);
  return held;
}

bool TakeFileLock(int fd, Clock::time_point deadline) {
  auto pause = std::chrono::milliseconds(1);
  for (;;) {
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK) {
      LOG(ERROR) << "flock failed: " << std::strerror(errno);
      return false;
    }
    const auto now = Clock::now();
    if (now >= deadline) return false;
    std::this_thread::sleep_for(std::min<Clock::duration>(pause, deadline - now));
    pause = std::min(pause * 2, std::chrono::milliseconds(10));
  }
}

}  // namespace

struct NamedLock::State {
  std::string name;
  std::shared_ptr<Shared> shared;
  bool alreadyExists = false;
  int depth = 0;  // this object's part of shared->depth
};

NamedLock::NamedLock(const std::string& name) : state_(std::make_unique<State>()) {
  state_->name = name;
  state_->shared = SharedFor(name);
  Shared& shared = *state_->shared;
  bool heldHere;
  {
    std::lock_guard<std::mutex> guard(shared.mutex);
    heldHere = shared.depth > 0;
  }
  state_->alreadyExists = shared.fd >= 0 && (heldHere || HeldByAnyProcess(shared.path));
}

NamedLock::~NamedLock() {
  Shared& shared = *state_->shared;
  {
    std::lock_guard<std::mutex> guard(shared.mutex);
    if (state_->depth > 0) {
      shared.depth -= state_->depth;
      if (shared.depth == 0) shared.ReleaseFile();
    }
  }
  state_->shared.reset();
  ForgetShared(state_->name);
}

bool NamedLock::valid() const { return state_->shared->fd >= 0; }

bool NamedLock::alreadyExists() const { return state_->alreadyExists; }

int NamedLock::descriptor() const { return state_->shared->fd; }

bool NamedLock::Lock(std::chrono::milliseconds timeout) {
  Shared& shared = *state_->shared;
  if (shared.fd < 0) return false;
  const auto start = Clock::now();
  const auto deadline = start + std::max(timeout, std::chrono::milliseconds(0));
  const auto me = std::this_thread::get_id();

  std::unique_lock<std::mutex> lock(shared.mutex);
  if (shared.owner == me) {  // taken again by the thread that holds it
    ++shared.depth;
    ++state_->depth;
    return true;
  }
  if (!shared.released.wait_until(lock, deadline,
                                  [&] { return shared.owner == std::thread::id(); })) {
    return false;
  }
  shared.owner = me;  // the other threads of this process now wait above
  lock.unlock();
  const bool taken = TakeFileLock(shared.fd, std::max(deadline, start + kProbeGrace));
  lock.lock();
  if (!taken) {
    shared.owner = {};
    shared.released.notify_one();
    return false;
  }
  shared.depth = 1;
  ++state_->depth;
  return true;
}

void NamedLock::Unlock() {
  Shared& shared = *state_->shared;
  std::lock_guard<std::mutex> guard(shared.mutex);
  if (state_->depth == 0 || shared.owner != std::this_thread::get_id()) {
    LOG(WARNING) << "unlock of named lock " << state_->name << " that this thread does not hold";
    return;
  }
  --state_->depth;
  if (--shared.depth == 0) shared.ReleaseFile();
}

bool IsNamedLockHeld(const std::string& name) { return HeldByAnyProcess(LockPath(name)); }

}  // namespace platform
