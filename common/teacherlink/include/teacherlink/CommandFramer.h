// Splits the bytes of the command link into texts. A console may put several commands into one
// send or one command into several, so receives are not texts: the bytes are buffered and every
// NUL ends one text, which then goes through ParseCommand.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace teacherlink {

// Longest text kept without its NUL; a longer one is dropped whole.
inline constexpr std::size_t kMaxCommandText = 4096;

class CommandFramer {
 public:
  // The texts completed by these bytes, in order, each without its NUL.
  std::vector<std::string> Feed(const std::uint8_t* data, std::size_t size);

 private:
  std::string pending_;
  bool dropping_ = false;  // inside a text that grew past the limit, up to its NUL
};

}  // namespace teacherlink
