#include "teacherlink/CommandFramer.h"

#include <glog/logging.h>

namespace teacherlink {

std::vector<std::string> CommandFramer::Feed(const std::uint8_t* data, std::size_t size) {
  std::vector<std::string> texts;
  for (std::size_t i = 0; i < size; ++i) {
    const char c = static_cast<char>(data[i]);
    if (c == '\0') {
      if (!dropping_) texts.push_back(std::move(pending_));
      pending_.clear();
      dropping_ = false;
      continue;
    }
    if (dropping_) continue;
    pending_.push_back(c);
    if (pending_.size() >= kMaxCommandText) {
      // Not a command of the link; its tail must not pass for one either.
      LOG(WARNING) << "command link: " << pending_.size() << " bytes without NUL dropped";
      pending_.clear();
      dropping_ = true;
    }
  }
  return texts;
}

}  // namespace teacherlink
