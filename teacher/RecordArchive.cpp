/*
 * Streams an archive to the console, or moves it under an unsaved name and prunes older ones.
 * Sending leaves the file in place whatever the outcome, so it can still be kept after a failure.
 * Keeping moves the file first and then updates a list on disk; that list is the only memory of
 * what was kept, and it decides what may be deleted.
 */
#include "RecordArchive.h"

#include <glog/logging.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <system_error>
#include <vector>

#include "StationTexts.h"
#include "platform/files.h"
#include "teacherlink/LinkWire.h"

namespace tutorstation {
namespace fs = std::filesystem;

SendOutcome SendRecordFile(const std::string& consoleAddress, std::uint16_t port,
                           const std::string& archive, const SendBounds& bounds) {
  auto failed = [](std::string text) {
    LOG(WARNING) << text;
    return SendOutcome{false, std::move(text)};
  };
  std::error_code ec;
  if (!fs::is_regular_file(archive, ec)) return failed(std::string(kMissingArchive) + " " + archive);
  // The size is read once because the record announces it before the data. Bytes added later are
  // not sent, and a file that shrank ends the loop early and counts as a failure.
  const std::uint64_t size = fs::file_size(archive, ec);
  std::ifstream in(archive, std::ios::binary);
  if (ec || !in) return failed(std::string(kMissingArchive) + " " + archive);
  teacherlink::CTimeOutSocket socket;
  socket.SetOperationTimeout(bounds.sendMs);
  if (!socket.Connect(consoleAddress, port, bounds.connectMs)) {
    return failed(ConnectFailedText(socket.LastError()));
  }
  const auto record = teacherlink::EncodeFindData({size, "RecordFile.zip"});
  if (socket.Send(record.data(), record.size()) != static_cast<int>(record.size())) {
    return failed(SendFailedText(socket.LastError()));
  }
  std::vector<char> piece(teacherlink::kArchivePieceSize);
  std::uint64_t sent = 0;
  while (sent < size) {
    // With pieces of 204800, an archive of 500000 bytes goes out as 204800, 204800 and 90400.
    const std::uint64_t want = std::min<std::uint64_t>(piece.size(), size - sent);
    in.read(piece.data(), static_cast<std::streamsize>(want));
    const std::streamsize got = in.gcount();
    if (got <= 0) break;
    if (socket.Send(piece.data(), static_cast<std::size_t>(got)) != got) {
      LOG(WARNING) << "archive send failed after " << sent << " bytes";
      return failed(SendFailedText(socket.LastError()));
    }
    sent += static_cast<std::uint64_t>(got);
  }
  socket.Close();
  if (sent != size) {
    LOG(WARNING) << "archive changed while it was sent: " << sent << " of " << size;
    return failed(SendFailedText(0));
  }
  LOG(INFO) << "文件发送成功 " << sent;
  return {true, {}};
}

namespace {

constexpr char kUnsavedPrefix[] = "RecordFile.zip.UnSave-";
// The dot after UnSave, where archives have a dash, keeps the list itself from passing as an
// archive in IsUnsavedName.
constexpr char kKeptList[] = "RecordFile.zip.UnSave.kept";

struct KeptArchive {
  std::string name;
  std::uint64_t size = 0;
  std::int64_t modifiedNs = 0;
};

// What the file `name` in `folder` is now, when it is a regular file (a link is not).
std::optional<KeptArchive> Describe(const std::string& folder, const std::string& name) {
  std::error_code ec;
  const fs::path path = folder + name;
  // symlink_status does not follow links, so a link found under a noted name drops out of the list
  // instead of being pruned.
  if (!fs::is_regular_file(fs::symlink_status(path, ec))) return std::nullopt;
  const std::uint64_t size = fs::file_size(path, ec);
  const auto modified = fs::last_write_time(path, ec);
  if (ec) return std::nullopt;
  return KeptArchive{name, size,
                     std::chrono::duration_cast<std::chrono::nanoseconds>(modified.time_since_epoch()).count()};
}

constexpr int kMaxSameStamp = 100;

bool IsDigits(const std::string& text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// "RecordFile.zip.UnSave-" + digits, and "-" + a number for a second record of the same second.
bool IsUnsavedName(const std::string& name) {
  const std::string stamp = name.substr(0, sizeof kUnsavedPrefix - 1) == kUnsavedPrefix
                                ? name.substr(sizeof kUnsavedPrefix - 1)
                                : std::string();
  const std::size_t dash = stamp.find('-');
  // "171-2" splits into "171" and "2". "171-" and "1-2-3" fail because what follows the first dash
  // is not all digits, and a name without the prefix fails through its empty stamp.
  return stamp.size() <= 32 && IsDigits(stamp.substr(0, dash)) &&
         (dash == std::string::npos || IsDigits(stamp.substr(dash + 1)));
}

// The noted archives that are still as they were noted, oldest first.
std::vector<KeptArchive> ReadKept(const std::string& appData) {
  std::vector<KeptArchive> kept;
  std::ifstream in(appData + kKeptList);
  KeptArchive noted;
  while (kept.size() < 1000 && in >> noted.name >> noted.size >> noted.modifiedNs) {
    // Only digits and a dash may follow the prefix, so an altered list cannot name a path outside
    // the folder.
    if (!IsUnsavedName(noted.name)) continue;
    const auto now = Describe(appData, noted.name);
    if (now && now->size == noted.size && now->modifiedNs == noted.modifiedNs) kept.push_back(noted);
  }
  return kept;
}

void WriteKept(const std::string& appData, const std::vector<KeptArchive>& kept) {
  const std::string list = appData + kKeptList;
  {
    // The list is built under a second name, and this block closes the stream so that buffered
    // lines reach the file before the rename puts it in place.
    std::ofstream out(list + ".new", std::ios::trunc);
    for (const KeptArchive& k : kept) out << k.name << ' ' << k.size << ' ' << k.modifiedNs << '\n';
    if (!out) LOG(WARNING) << "could not note the unsaved archives in " << list;
  }
  std::error_code ec;
  fs::rename(list + ".new", list, ec);
}

// Notes `name` as the newest kept archive and removes the oldest noted ones beyond the bounds;
// their paths, oldest first.
std::vector<std::string> NoteKept(const std::string& appData, const std::string& name, const KeptBounds& bounds) {
  std::vector<KeptArchive> kept = ReadKept(appData);
  // A name can be free again and reused; its old entry would count the same file twice.
  std::erase_if(kept, [&](const KeptArchive& k) { return k.name == name; });  // replaced
  if (const auto newest = Describe(appData, name)) kept.push_back(*newest);
  std::uint64_t total = 0;
  for (const KeptArchive& k : kept) total += k.size;
  std::vector<std::string> removed;
  // With six entries and a count of 5 the front one goes. The newest, at the back, survives even
  // when it alone exceeds the byte bound.
  while (kept.size() > 1 && (kept.size() > bounds.count || total > bounds.bytes)) {
    std::error_code ec;
    if (fs::remove(appData + kept.front().name, ec)) removed.push_back(appData + kept.front().name);
    LOG(INFO) << "unsaved archive " << kept.front().name << " removed (" << kept.size() - 1
              << " newer kept, at most " << bounds.count << " and " << bounds.bytes << " bytes)";
    total -= kept.front().size;
    kept.erase(kept.begin());
  }
  WriteKept(appData, kept);
  return removed;
}

// Moves `archive` to `target` unless that name is taken; false then, or when it cannot be moved.
bool MoveNoReplace(const std::string& archive, const std::string& target) {
  // errno is this function's second result: the caller tries another name on EEXIST and gives up
  // on anything else.
  if (platform::RenameNoReplace(archive, target)) return true;
  if (errno != EXDEV) return false;
  // Another file system: copy, then remove the original.
  std::error_code ec;
  if (!fs::copy_file(archive, target, fs::copy_options::none, ec)) {
    // Saved first, since the removal below overwrites ec and may change errno. On EEXIST the
    // target is another file and must stay.
    const int code = ec.value();
    if (code != EEXIST) fs::remove(target, ec);  // a partial copy of ours
    errno = code;
    return false;
  }
  fs::remove(archive, ec);
  return true;
}

}  // namespace

KeptOutcome KeepUnsavedArchive(const std::string& archive, const std::string& appData,
                               const std::string& stamp, const KeptBounds& bounds) {
  std::error_code ec;
  if (!fs::is_regular_file(archive, ec)) return {};
  // Stamp 171 tries 171, then 171-2, up to 171-100. Each attempt is the move itself, with no
  // earlier check for a free name that could be outdated.
  for (int n = 1; n <= kMaxSameStamp; ++n) {
    const std::string name = kUnsavedPrefix + stamp + (n == 1 ? "" : "-" + std::to_string(n));
    // The name is simply appended, so appData must end with a separator.
    const std::string target = appData + name;
    if (MoveNoReplace(archive, target)) {
      LOG(INFO) << "unsaved archive kept as " << target;
      // Pruning follows a successful move, so failing to keep the new archive deletes no older
      // one.
      return {target, NoteKept(appData, name, bounds)};
    }
    if (errno != EEXIST) break;
  }
  LOG(WARNING) << "unsaved archive " << archive << " could not be kept in " << appData << ": "
               << std::strerror(errno);
  return {};
}

}  // namespace tutorstation
