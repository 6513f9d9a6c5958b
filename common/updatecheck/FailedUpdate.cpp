/*
 * Keeps one failed update per program in a small file of two lines, the version and then the
 * reason. A new record replaces the old one, and ForgetFailedUpdate removes it. Trouble with the
 * file is logged when writing or removing and reads as no record.
 */
#include "updatecheck/FailedUpdate.h"

#include <glog/logging.h>

#include <cerrno>

#include "platform/files.h"
#include "platform/folders.h"
#include "platform/open_file.h"

namespace {

// Empty when the per-user data folder cannot be made safe.
std::string RecordPath(const std::string& program) {
  const std::string folder = platform::UserDataFolder();
  return folder.empty() ? std::string() : folder + program + ".update-failed";
}

}  // namespace

void RecordFailedUpdate(const std::string& program, const FailedUpdate& failed) {
  const std::string path = RecordPath(program);
  // One line each: neither may end its line early.
  auto line = [](std::string text) {
    for (char& c : text)
      if (c == '\n' || c == '\r') c = ' ';
    return text + "\n";
  };
  if (path.empty() || !platform::WriteFileAtomic(path, line(failed.version) + line(failed.reason), 0600))
    LOG(WARNING) << "cannot keep the failed update in " << path;
}

std::optional<FailedUpdate> ReadFailedUpdate(const std::string& program) {
  const std::string path = RecordPath(program);
  const std::optional<std::string> text = path.empty() ? std::nullopt : platform::ReadFile(path);
  if (!text) return std::nullopt;
  const std::size_t end = text->find('\n');
  // A first line that is empty or has no end is no record, so `version` is never empty.
  if (end == std::string::npos || end == 0) return std::nullopt;
  FailedUpdate failed;
  failed.version = text->substr(0, end);
  // For "1.0\nfull\n" the line ends are at 3 and 8, so the reason has 8 - 3 - 1 = 4 characters.
  // Without a second line end the count is huge and substr takes the rest.
  failed.reason = text->substr(end + 1, text->find('\n', end + 1) - end - 1);
  return failed;
}

void ForgetFailedUpdate(const std::string& program) {
  const std::string path = RecordPath(program);
  // Having no record is the usual case and not worth a warning.
  if (!path.empty() && !platform::RemoveFile(path) && errno != ENOENT)
    LOG(WARNING) << "cannot remove " << path;
}
