// Named shared memory of one user, standing in for named file mappings: POSIX shm_open with the
// user id and the runtime folder in the name (one block per session, as a session's named
// mappings are). The creator sizes it before anyone else may map it.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

namespace platform {

class SharedMemory {
 public:
  // Opens or creates the block `name` of `size` bytes. The creator zeroes it. An existing block
  // of another owner or another size is refused (valid() is false). Like a file mapping, the
  // block lives while some process has it open: the first opener after every user has gone
  // (crashes included) is its creator again and gets it zeroed.
  SharedMemory(const std::string& name, std::size_t size);
  ~SharedMemory();  // unmaps; the last user leaving removes the block
  SharedMemory(const SharedMemory&) = delete;
  SharedMemory& operator=(const SharedMemory&) = delete;

  bool valid() const;
  bool created() const;  // this object created the block
  void* data() const;
  std::size_t size() const;

  // Removes the name so the next opener creates a new block (tests, last user leaving).
  static void Remove(const std::string& name);
  // The name given to shm_open.
  static std::string SystemName(const std::string& name);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace platform
