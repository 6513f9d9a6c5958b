/*
 * Builds a key from the marker's modification second and its content, and compares it with what
 * the record file holds. Consuming writes that same key, so the next check finds the two equal.
 */
#include "FreshInstall.h"

#include "platform/file_status.h"
#include "platform/files.h"

#include <optional>

namespace {
std::optional<std::string> MarkerKey(const std::string& marker) {
  const auto status = platform::StatPath(marker);
  if (!status || status->type != platform::EntryType::File) return std::nullopt;
  const auto content = platform::ReadFile(marker);
  if (!content) return std::nullopt;
  return std::to_string(status->modifiedSec) + "\n" + *content;
}
}  // namespace

bool FreshInstallPending(const std::string& marker, const std::string& record) {
  const auto key = MarkerKey(marker);
  // A record that cannot be read is an empty optional, which differs from the key and so counts as
  // pending.
  return key && platform::ReadFile(record) != key;
}

bool ConsumeFreshInstall(const std::string& marker, const std::string& record) {
  const auto key = MarkerKey(marker);
  return key && platform::WriteFileAtomic(record, *key, 0600);
}
