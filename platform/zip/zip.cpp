#include "platform/zip.h"

#include "local_headers.h"

#include "platform/file_status.h"
#include "platform/files.h"
#include "platform/open_file.h"
#include "platform/text.h"

#include <fcntl.h>
#include <glog/logging.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace platform {
namespace {

constexpr std::size_t kPiece = 64 * 1024;
constexpr unsigned kSpecialBits = S_ISUID | S_ISGID | S_ISVTX;
constexpr unsigned kDosFolder = 0x10;

class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) close(fd_);
  }
  Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Fd& operator=(Fd&& other) noexcept {
    std::swap(fd_, other.fd_);
    return *this;
  }
  int get() const { return fd_; }
  bool ok() const { return fd_ >= 0; }

 private:
  int fd_;
};

// The name's components; "" and "." parts are dropped. Empty when nothing is left.
std::vector<std::string> PartsOf(const std::string& name) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (start <= name.size()) {
    std::size_t end = name.find('/', start);
    if (end == std::string::npos) end = name.size();
    std::string part = name.substr(start, end - start);
    if (!part.empty() && part != ".") parts.push_back(std::move(part));
    start = end + 1;
  }
  return parts;
}

ZipEntryKind KindOf(const std::string& name, zip_uint8_t opsys, zip_uint32_t attributes,
                    bool* hasMode, unsigned* mode) {
  const bool slash = !name.empty() && name.back() == '/';
  if (opsys != ZIP_OPSYS_UNIX) {
    *hasMode = false;
    return slash || (attributes & kDosFolder) ? ZipEntryKind::kFolder : ZipEntryKind::kFile;
  }
  const unsigned unixMode = attributes >> 16;
  *hasMode = true;
  *mode = unixMode & 07777;
  switch (unixMode & S_IFMT) {
    case S_IFLNK:
      return ZipEntryKind::kLink;
    case S_IFDIR:
      return ZipEntryKind::kFolder;
    case 0:  // archivers that give only the permissions
    case S_IFREG:
      return slash ? ZipEntryKind::kFolder : ZipEntryKind::kFile;
    default:
      return ZipEntryKind::kOther;
  }
}

// The folder `name` below `parent`, made (0755) when missing; never a link.
Fd OpenOrMakeFolder(int parent, const std::string& name) {
  if (mkdirat(parent, name.c_str(), 0755) != 0 && errno != EEXIST) return Fd();
  Fd folder(openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (folder.ok() && fchmod(folder.get(), 0755) != 0) return Fd();
  return folder;
}

std::string Errno(const std::string& what) { return what + ": " + std::strerror(errno); }

std::uint64_t Le(const std::string& bytes, std::size_t at, int size) {
  std::uint64_t value = 0;
  for (int i = size - 1; i >= 0; --i) value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
  return value;
}

// Where the central directory of the archive `in` (of `size` bytes) lies; none when no end
// record is found or it points where no directory can be.
std::optional<std::pair<std::uint64_t, std::uint64_t>> CentralDirectory(const OpenFile& in,
                                                                        std::uint64_t size) {
  constexpr std::uint32_t kEnd = 0x06054b50, kEnd64 = 0x06064b50, kEnd64Locator = 0x07064b50;
  // The end record and its comment, and a ZIP64 locator just before them.
  const std::size_t tailSize = static_cast<std::size_t>(std::min<std::uint64_t>(size, 20 + 22 + 65535));
  std::string tail(tailSize, '\0');
  if (tailSize < 22 || in.ReadAt(size - tailSize, tail.data(), tailSize) != tailSize) return std::nullopt;
  std::size_t end = tailSize - 22;
  while (Le(tail, end, 4) != kEnd) {
    if (end == 0) return std::nullopt;
    --end;
  }
  const std::uint64_t endAt = size - tailSize + end;
  std::uint64_t entries = Le(tail, end + 10, 2), dirSize = Le(tail, end + 12, 4), offset = Le(tail, end + 16, 4);
  std::uint64_t limit = endAt;
  if (entries == 0xFFFF || dirSize == 0xFFFFFFFF || offset == 0xFFFFFFFF) {
    if (end < 20 || Le(tail, end - 20, 4) != kEnd64Locator) return std::nullopt;
    const std::uint64_t recordAt = Le(tail, end - 12, 8);
    std::string record(56, '\0');
    if (endAt < 20 + record.size() || recordAt > endAt - 20 - record.size() ||
        in.ReadAt(recordAt, record.data(), record.size()) != record.size() || Le(record, 0, 4) != kEnd64) {
      return std::nullopt;
    }
    dirSize = Le(record, 40, 8);
    offset = Le(record, 48, 8);
    limit = recordAt;
  }
  if (offset > limit || dirSize > limit - offset) return std::nullopt;
  return std::make_pair(offset, dirSize);
}

constexpr std::uint32_t kDirectoryRecord = 0x02014b50;
constexpr std::size_t kMaxDirectoryBytes = 64u << 20;

// The central directory of the archive `in` (of `size` bytes) as its offset and bytes; none when
// it cannot be read or is over kMaxDirectoryBytes.
std::optional<std::pair<std::uint64_t, std::string>> DirectoryBytes(const OpenFile& in, std::uint64_t size) {
  const auto where = CentralDirectory(in, size);
  if (!where || where->second > kMaxDirectoryBytes) return std::nullopt;
  std::string dir(static_cast<std::size_t>(where->second), '\0');
  if (in.ReadAt(where->first, dir.data(), dir.size()) != dir.size()) return std::nullopt;
  return std::make_pair(where->first, std::move(dir));
}

// Calls `each` with the offset in `dir` of every record, in order; false when one runs past its end.
bool WalkDirectory(const std::string& dir, const std::function<void(std::size_t at)>& each) {
  for (std::size_t at = 0; at + 46 <= dir.size() && Le(dir, at, 4) == kDirectoryRecord;) {
    const std::size_t next = at + 46 + Le(dir, at + 28, 2) + Le(dir, at + 30, 2) + Le(dir, at + 32, 2);
    if (next > dir.size()) return false;
    each(at);
    at = next;
  }
  return true;
}

// Where the local header of the directory record at `at` lies (ZIP64's extra field when marked).
std::optional<std::uint64_t> LocalHeaderOffset(const std::string& dir, std::size_t at) {
  constexpr std::uint64_t kMark = 0xFFFFFFFF;
  const std::uint64_t offset = Le(dir, at + 42, 4);
  if (offset != kMark) return offset;
  const std::size_t extra = at + 46 + Le(dir, at + 28, 2), extraEnd = extra + Le(dir, at + 30, 2);
  for (std::size_t x = extra; x + 4 <= extraEnd;) {
    const std::size_t length = Le(dir, x + 2, 2);
    if (x + 4 + length > extraEnd) break;
    if (Le(dir, x, 2) == 1) {  // the marked sizes come first
      const std::size_t field = x + 4 + (Le(dir, at + 24, 4) == kMark ? 8 : 0) + (Le(dir, at + 20, 4) == kMark ? 8 : 0);
      if (field + 8 <= x + 4 + length) return Le(dir, field, 8);
      break;
    }
    x += 4 + length;
  }
  return std::nullopt;
}

// A private copy of the archive at `path` whose central directory no longer flags as UTF-8 the
// names that are not; their entry indices go to `*unflagged`. Only the directory passes
// through memory. Empty when there is none, or when the directory cannot be read.
std::string CopyWithNamesUnflagged(const std::string& path, std::vector<std::size_t>* unflagged) {
  constexpr std::uint32_t kUtf8Flag = 0x800;
  OpenFile in;
  if (!in.Open(path, OpenOptions{})) return {};
  const std::optional<FileStatus> status = in.Status();
  if (!status) return {};
  auto where = DirectoryBytes(in, status->size);
  if (!where) return {};
  std::string& dir = where->second;
  std::size_t index = 0;
  const bool whole = WalkDirectory(dir, [&](std::size_t at) {
    const std::uint64_t flags = Le(dir, at + 8, 2), nameSize = Le(dir, at + 28, 2);
    if ((flags & kUtf8Flag) && !IsValidUtf8(std::string_view(dir).substr(at + 46, nameSize))) {
      dir[at + 9] = static_cast<char>((flags & ~kUtf8Flag) >> 8);
      unflagged->push_back(index);
    }
    ++index;
  });
  if (!whole || unflagged->empty()) return {};
  std::string copy = (std::filesystem::temp_directory_path() / "zipnames-XXXXXX").string();
  const Fd fd(mkstemp(copy.data()));
  OpenFile out;
  if (!fd.ok() || !out.Open(copy, OpenOptions{FileAccess::Write}) ||
      !CopyFileRange(in, 0, out, 0, status->size) ||
      out.WriteAt(where->first, dir.data(), dir.size()) != dir.size()) {
    if (fd.ok()) unlink(copy.c_str());
    return {};
  }
  return copy;
}

// What the directory of the archive at `path` tells beyond libzip: each record's stored name
// bytes as they are (libzip gives a NUL in them as a blank) and the bytes that hold its entry alone.
struct DirectoryRecord {
  std::string name;
  std::pair<std::uint64_t, std::uint64_t> span;  // length 0: not known
};
std::vector<DirectoryRecord> ReadDirectoryRecords(const std::string& path) {
  OpenFile in;
  if (!in.Open(path, OpenOptions{})) return {};
  const std::optional<FileStatus> status = in.Status();
  const auto where = status ? DirectoryBytes(in, status->size) : std::nullopt;
  if (!where) return {};
  const std::string& dir = where->second;
  std::vector<DirectoryRecord> records;
  std::vector<std::optional<std::uint64_t>> starts;
  if (!WalkDirectory(dir, [&](std::size_t at) {
        records.push_back({dir.substr(at + 46, Le(dir, at + 28, 2)), {0, 0}});
        starts.push_back(LocalHeaderOffset(dir, at));
      })) {
    return {};
  }
  std::vector<std::uint64_t> sorted;
  for (const auto& start : starts)
    if (start) sorted.push_back(*start);
  std::sort(sorted.begin(), sorted.end());
  // An entry runs to the next one's header, the last to the directory.
  for (std::size_t i = 0; i < records.size(); ++i) {
    if (!starts[i] || *starts[i] >= where->first) continue;
    const auto next = std::upper_bound(sorted.begin(), sorted.end(), *starts[i]);
    const std::uint64_t end = next == sorted.end() ? where->first : std::min(*next, where->first);
    records[i].span = {*starts[i], end - *starts[i]};
  }
  return records;
}

// A control character (NUL included) in a name: cut short by C strings, or a forged log line.
bool HasControl(std::string_view bytes) {
  return std::any_of(bytes.begin(), bytes.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; });
}

// The name as logs and messages show it: control characters as "?".
std::string Printable(std::string name) {
  for (char& c : name)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
  return name;
}

// The name as this system's archives are read: UTF-8 when flagged, else GB18030 (archives made
// on Windows), never libzip's CP437.
std::string DecodedName(const ZipEntry& entry) {
  return entry.nameIsUtf8 ? entry.rawName : ToUtf8(FromGb18030(entry.rawName));
}

// A name as a message shows it: a hostile one may be thousands of bytes long.
std::string Shown(const std::string& name) {
  if (name.size() <= 80) return name;
  std::size_t cut = 80;
  while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;  // whole characters
  return name.substr(0, cut) + "…";
}

// Why the entry cannot lie below `target`: too deep, or a path or a part too long to be made.
std::string PlaceRefusal(const ZipEntry& entry, const std::string& target, const ExtractLimits& limits) {
  const std::vector<std::string> parts = PartsOf(entry.name);
  const std::size_t folders = entry.kind == ZipEntryKind::kFolder ? parts.size() : parts.size() - 1;
  if (folders > limits.maxDepth)
    return Shown(entry.name) + ": " + std::to_string(folders) + " folders deep, more than " +
           std::to_string(limits.maxDepth);
  std::size_t length = target.size();
  for (const std::string& part : parts) {
    if (part.size() > NAME_MAX) return Shown(entry.name) + ": a name longer than " + std::to_string(NAME_MAX) + " bytes";
    length += 1 + part.size();
  }
  if (length >= kMaxPathBytes)
    return Shown(entry.name) + ": a path longer than " + std::to_string(kMaxPathBytes - 1) + " bytes";
  return {};
}

// More bytes than the disk under `folder` has free; an unknown free space is no reason to refuse.
bool MoreThanFree(const std::string& folder, std::uint64_t bytes) {
  std::error_code error;
  const std::filesystem::space_info space = std::filesystem::space(folder, error);
  return !error && bytes > space.available;
}

}  // namespace

ZipReader::ZipReader() = default;

ZipReader::~ZipReader() {
  if (archive_) zip_discard(archive_);
  if (!copy_.empty()) unlink(copy_.c_str());
}

bool ZipReader::Open(const std::string& path, bool strict) {
  int code = 0;
  archive_ = zip_open(path.c_str(), ZIP_RDONLY | (strict ? ZIP_CHECKCONS : 0), &code);
  std::vector<std::size_t> unflagged;
  if (!archive_ && !strict && code == ZIP_ER_INCONS) {
    copy_ = CopyWithNamesUnflagged(path, &unflagged);
    if (!copy_.empty()) archive_ = zip_open(copy_.c_str(), ZIP_RDONLY, &code);
  }
  if (!archive_) {
    zip_error_t e;
    zip_error_init_with_code(&e, code);
    error_ = path + ": " + zip_error_strerror(&e);
    zip_error_fini(&e);
    return false;
  }
  const zip_int64_t count = zip_get_num_entries(archive_, 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    zip_stat_t st;
    zip_stat_init(&st);
    zip_uint8_t opsys = 0;
    zip_uint32_t attributes = 0;
    if (zip_stat_index(archive_, static_cast<zip_uint64_t>(i), 0, &st) != 0 ||
        zip_file_get_external_attributes(archive_, static_cast<zip_uint64_t>(i), 0, &opsys,
                                         &attributes) != 0 ||
        !(st.valid & ZIP_STAT_NAME) || !(st.valid & ZIP_STAT_SIZE)) {
      error_ = path + ": entry " + std::to_string(i) + ": " + zip_strerror(archive_);
      return false;
    }
    ZipEntry entry;
    entry.name = st.name;
    const char* raw = zip_get_name(archive_, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_RAW);
    const char* strict = zip_get_name(archive_, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_STRICT);
    entry.rawName = raw ? raw : entry.name;
    // The strict reading converts every name not flagged UTF-8 from CP437, so an unflagged
    // non-ASCII name comes back changed.
    entry.nameIsUtf8 = strict != nullptr && entry.rawName == strict;
    entry.size = st.size;
    entry.packedSize = (st.valid & ZIP_STAT_COMP_SIZE) ? st.comp_size : st.size;
    entry.encrypted = (st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method != ZIP_EM_NONE;
    entry.kind = KindOf(entry.name, opsys, attributes, &entry.hasMode, &entry.mode);
    entries_.push_back(std::move(entry));
  }
  for (std::size_t index : unflagged)
    if (index < entries_.size()) entries_[index].nameInvalid = true;
  spans_.assign(entries_.size(), {0, 0});
  const std::vector<DirectoryRecord> records = ReadDirectoryRecords(copy_.empty() ? path : copy_);
  if (records.size() == entries_.size()) {
    for (std::size_t i = 0; i < records.size(); ++i) {
      // libzip gives a NUL in a name as a blank: the name as stored is another.
      std::string blanked = records[i].name;
      std::replace(blanked.begin(), blanked.end(), '\0', ' ');
      if (blanked == entries_[i].rawName) entries_[i].rawName = records[i].name;
      spans_[i] = records[i].span;
    }
  }
  return true;
}

bool ZipReader::OpenByLocalHeaders(const std::string& path, std::size_t maxEntries,
                                   std::uint64_t maxTotal) {
  // Whatever a failed Open left is no part of this reading.
  if (archive_) zip_discard(archive_);
  archive_ = nullptr;
  entries_.clear();
  spans_.clear();
  local_ = std::make_unique<LocalHeaderArchive>();
  if (local_->Open(path, maxEntries, maxTotal, &entries_, &spans_, &error_)) return true;
  local_.reset();
  entries_.clear();
  spans_.clear();
  return false;
}

std::optional<std::pair<std::uint64_t, std::uint64_t>> ZipReader::Span(std::size_t index) const {
  if (index >= spans_.size() || spans_[index].second == 0) return std::nullopt;
  return spans_[index];
}

bool ZipReader::Read(std::size_t index, const std::function<bool(std::string_view)>& sink) {
  if ((!archive_ && !local_) || index >= entries_.size()) {
    error_ = "no entry " + std::to_string(index);
    return false;
  }
  if (local_) return local_->Read(index, entries_[index], sink, &error_);
  const ZipEntry& entry = entries_[index];
  zip_file_t* file = zip_fopen_index(archive_, index, 0);
  if (!file) {
    error_ = entry.name + ": " + zip_strerror(archive_);
    return false;
  }
  std::unique_ptr<char[]> buffer(new char[kPiece]);
  std::uint64_t total = 0;
  bool ok = true;
  for (;;) {
    const zip_int64_t n = zip_fread(file, buffer.get(), kPiece);
    if (n < 0) {  // a checksum that does not match ends here too
      error_ = entry.name + ": " + zip_file_strerror(file);
      ok = false;
      break;
    }
    if (n == 0) break;
    total += static_cast<std::uint64_t>(n);
    if (total > entry.size) {
      error_ = entry.name + ": more bytes than announced";
      ok = false;
      break;
    }
    if (!sink(std::string_view(buffer.get(), static_cast<std::size_t>(n)))) {
      error_ = entry.name + ": not written";
      ok = false;
      break;
    }
  }
  zip_fclose(file);
  if (ok && total != entry.size) {
    error_ = entry.name + ": fewer bytes than announced";
    ok = false;
  }
  return ok;
}

std::string RefusalOf(const ZipEntry& entry) {
  if (entry.name.empty()) return "an entry without a name";
  if (HasControl(entry.rawName) || HasControl(entry.name))
    return Printable(entry.name) + ": a control character in the name";
  if (entry.name[0] == '/') return entry.name + ": an absolute name";
  const std::vector<std::string> parts = PartsOf(entry.name);
  if (parts.empty()) return entry.name + ": names no file";
  for (const std::string& part : parts)
    if (part == "..") return entry.name + ": leaves the folder";
  switch (entry.kind) {
    case ZipEntryKind::kLink:
      return entry.name + ": a link";
    case ZipEntryKind::kOther:
      return entry.name + ": neither a file nor a folder";
    default:
      break;
  }
  if (entry.hasMode && (entry.mode & kSpecialBits)) return entry.name + ": a setuid, setgid or sticky mode";
  if (entry.encrypted) return entry.name + ": encrypted";
  return {};
}

bool ExtractZip(const std::string& archive, const std::string& target, const ExtractLimits& limits,
                std::string* error, ExtractProblem* problem) {
  std::string ignored;
  std::string& why = error ? *error : ignored;
  ExtractProblem unused;
  ExtractProblem& kind = problem ? *problem : unused;
  kind = ExtractProblem::kBadArchive;
  ZipReader reader;
  if (!reader.Open(archive)) {
    why = reader.error();
    return false;
  }
  std::vector<ZipEntry> entries = reader.Entries();
  if (entries.size() > limits.maxEntries) {
    why = archive + ": " + std::to_string(entries.size()) + " entries, more than " +
          std::to_string(limits.maxEntries);
    return false;
  }
  std::uint64_t total = 0;
  for (ZipEntry& entry : entries) {
    entry.name = DecodedName(entry);
    if (std::string refusal = RefusalOf(entry); !refusal.empty()) {
      why = refusal;
      return false;
    }
    if (std::string refusal = PlaceRefusal(entry, target, limits); !refusal.empty()) {
      why = refusal;
      return false;
    }
    if (entry.size > limits.ratioFloorBytes && entry.size / limits.maxEntryRatio > entry.packedSize) {
      why = Shown(entry.name) + ": unpacks to " + std::to_string(entry.size) + " bytes from " +
            std::to_string(entry.packedSize) + ", more than any program file";
      return false;
    }
    total += entry.size;
    if (total > limits.maxTotalBytes) {
      why = archive + ": unpacks to more than " + std::to_string(limits.maxTotalBytes) + " bytes";
      return false;
    }
  }
  if (const std::optional<FileStatus> status = StatPath(archive, true);
      status && total > limits.ratioFloorBytes && total / limits.maxTotalRatio > status->size) {
    why = archive + ": unpacks to " + std::to_string(total) + " bytes from " +
          std::to_string(status->size) + ", far more than a package holds";
    return false;
  }
  if (MoreThanFree(target, total)) {
    kind = ExtractProblem::kNoSpace;
    why = archive + ": unpacks to " + std::to_string(total) + " bytes, more than the free disk";
    return false;
  }

  // A failed write says whose fault it was: the disk's, the folder's, or the archive's names.
  auto failed = [&](const std::string& what, int code) {
    kind = code == ENOSPC || code == EDQUOT ? ExtractProblem::kNoSpace
           : code == ENAMETOOLONG || code == EEXIST || code == ENOTDIR || code == ELOOP
               ? ExtractProblem::kBadArchive
               : ExtractProblem::kCannotWrite;
    why = what + ": " + std::strerror(code);
    return false;
  };
  const Fd root(open(target.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!root.ok()) return failed(target, errno);
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const ZipEntry& entry = entries[i];
    const std::vector<std::string> parts = PartsOf(entry.name);
    const std::size_t folders = entry.kind == ZipEntryKind::kFolder ? parts.size() : parts.size() - 1;
    Fd folder(fcntl(root.get(), F_DUPFD_CLOEXEC, 0));
    for (std::size_t p = 0; p < folders && folder.ok(); ++p) folder = OpenOrMakeFolder(folder.get(), parts[p]);
    if (!folder.ok()) return failed(entry.name, errno);
    if (entry.kind == ZipEntryKind::kFolder) continue;
    const unsigned mode = entry.hasMode && (entry.mode & 0111) ? 0755 : 0644;
    const Fd file(openat(folder.get(), parts.back().c_str(),
                         O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!file.ok() || fchmod(file.get(), mode) != 0) return failed(entry.name, errno);
    int writeError = 0;
    const bool read = reader.Read(i, [&](std::string_view piece) {
      if (WriteAll(file.get(), piece)) return true;
      writeError = errno;
      return false;
    });
    if (!read && writeError) return failed(entry.name, writeError);
    if (!read) {
      why = reader.error();
      return false;  // kBadArchive
    }
    if (fdatasync(file.get()) != 0) return failed(entry.name, errno);
  }
  kind = ExtractProblem::kNone;
  LOG(INFO) << "unpacked " << entries.size() << " entries of " << archive << " into " << target;
  return true;
}

namespace {

// Why a name may not be unpacked flat; empty when it may.
std::string FlatRefusal(const ZipEntry& entry, const std::string& name) {
  if (name.empty()) return "an entry without a name";
  if (HasControl(entry.rawName) || HasControl(name)) return Printable(name) + ": a control character in the name";
  if (name.find('/') != std::string::npos || name.find('\\') != std::string::npos)
    return name + ": not a plain file name";
  if (name.find("..") != std::string::npos) return name + ": holds \"..\"";
  if (name.size() > NAME_MAX) return name + ": too long a name";
  if (entry.nameInvalid) return name + ": flagged UTF-8 and not";
  if (entry.kind != ZipEntryKind::kFile) return name + ": not a file";
  if (entry.hasMode && (entry.mode & kSpecialBits)) return name + ": a setuid, setgid or sticky mode";
  if (entry.encrypted) return name + ": encrypted";
  return {};
}

// Why an entry is more than a file of its name can be; empty when it is not.
std::string SizeRefusal(const ZipEntry& entry, const std::string& name, const ZipExtractLimits& limits) {
  const std::uint64_t bound = limits.maxEntryBytes ? limits.maxEntryBytes(name) : 0;
  if (bound && entry.size > bound)
    return Shown(name) + ": " + std::to_string(entry.size) + " bytes, more than such a file holds (" +
           std::to_string(bound) + ")";
  if (entry.size > limits.ratioFloorBytes && entry.size / limits.maxEntryRatio > entry.packedSize)
    return Shown(name) + ": unpacks to " + std::to_string(entry.size) + " bytes from " +
           std::to_string(entry.packedSize);
  return {};
}

}  // namespace

int ZipExtract(const std::string& archive, const std::string& target, const ZipExtractLimits& limits,
               std::vector<std::string>* skipped, std::string* error, bool* cutShort, bool* diskFull) {
  std::string ignored;
  std::string& why = error ? *error : ignored;
  if (cutShort) *cutShort = false;
  if (diskFull) *diskFull = false;
  ZipReader reader;
  if (!reader.Open(archive, /*strict=*/false)) {  // odd entries are skipped one by one below
    // A transfer that stopped half-way: the entries that arrived whole are still good.
    const std::string directoryError = reader.error();
    // One more than the limit, to know when there were more.
    const std::size_t listed = static_cast<std::size_t>(std::min<std::uint64_t>(limits.maxEntries, SIZE_MAX - 1)) + 1;
    if (!reader.OpenByLocalHeaders(archive, listed, limits.maxTotalBytes)) {
      why = directoryError;
      return 0;
    }
    LOG(WARNING) << archive << ": " << directoryError << "; " << reader.Entries().size()
                 << " whole entries read by their local headers";
    if (cutShort) *cutShort = true;
  }
  const std::vector<ZipEntry>& entries = reader.Entries();
  auto shownName = [](const ZipEntry& entry) {
    return Printable(entry.nameInvalid ? SanitizeUtf8(entry.rawName) : DecodedName(entry));
  };
  // Past the limit only the first entries are taken: the station sends its slides first.
  const std::size_t taken = static_cast<std::size_t>(std::min<std::uint64_t>(entries.size(), limits.maxEntries));
  if (taken < entries.size()) {
    LOG(WARNING) << archive << ": " << entries.size() << " entries, more than "
                 << limits.maxEntries << "; only the first taken";
    for (std::size_t i = taken; i < entries.size() && skipped; ++i) skipped->push_back(shownName(entries[i]));
  }
  std::vector<std::pair<std::size_t, std::string>> files;  // index, name
  std::uint64_t total = 0;
  for (std::size_t i = 0; i < taken; ++i) {
    const ZipEntry& entry = entries[i];
    const std::string name = shownName(entry);
    std::string refusal = FlatRefusal(entry, name);
    if (refusal.empty()) refusal = SizeRefusal(entry, name, limits);
    if (!refusal.empty()) {
      LOG(WARNING) << archive << ": skipped " << refusal;
      if (skipped) skipped->push_back(name);
      continue;
    }
    total += entry.size;
    files.emplace_back(i, name);
  }
  if (total > limits.maxTotalBytes) {
    why = archive + ": unpacks to " + std::to_string(total) + " bytes, more than allowed";
    return 0;
  }
  if (limits.rank) {
    std::stable_sort(files.begin(), files.end(), [&](const auto& a, const auto& b) {
      return limits.rank(a.second) < limits.rank(b.second);
    });
  }

  const Fd root(open(target.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!root.ok()) {
    why = Errno(target);
    return 0;
  }
  const Fd bytesOfArchive(limits.freeAsUnpacked ? open(archive.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC) : -1);
  std::size_t written = 0;
  bool unwritable = false;  // a file failed to be written, not for the archive's fault
  // An entry that cannot be written (`ours`: a full disk) is lost alone, as one whose bytes
  // are not what the archive says: its partial file goes, the files before and after it stay.
  auto lose = [&](const std::string& name, const std::string& reason, bool ours) {
    LOG(WARNING) << archive << ": skipped " << reason;
    if (skipped) skipped->push_back(name);
    if (ours) why = reason, unwritable = true;
  };
  auto noRoom = [&](const std::string& name, const std::string& reason) {
    lose(name, reason, true);
    if (diskFull) *diskFull = true;
  };
  for (const auto& [index, name] : files) {
    // One that the disk or the reservation cannot hold now is left for the smaller ones after it.
    const std::uint64_t size = entries[index].size;
    if (MoreThanFree(target, size)) {
      noRoom(name, name + ": " + std::strerror(ENOSPC) + " (" + std::to_string(size) + " bytes)");
      continue;
    }
    if (limits.reserve && !limits.reserve(size)) {
      lose(name, name + ": " + std::to_string(size) + " bytes, not reserved", false);
      continue;
    }
    // What was reserved and not kept is given back, whatever ends the entry.
    auto settle = [&](std::uint64_t kept) {
      if (limits.settle) limits.settle(size, kept);
    };
    const Fd file(openat(root.get(), name.c_str(),
                         O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
    if (!file.ok()) {
      const int code = errno;
      if (code == EEXIST)  // the same name twice: the first one stays
        lose(name, name + ": a second entry of that name", false);
      else if (code == ENOSPC || code == EDQUOT)
        noRoom(name, name + ": " + std::strerror(code));
      else
        lose(name, name + ": " + std::strerror(code), true);
      settle(0);
      continue;
    }
    int writeError = 0;
    const bool read = reader.Read(index, [&](std::string_view piece) {
      if (WriteAll(file.get(), piece)) return true;
      writeError = errno;
      return false;
    });
    if (read && fdatasync(file.get()) != 0) writeError = errno;
    if (read && !writeError) {
      ++written;
      settle(size);
      // What is unpacked is read no more: its bytes in the archive make room for the next.
      if (const auto span = reader.Span(index); span && bytesOfArchive.ok())
        fallocate(bytesOfArchive.get(), FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE,
                  static_cast<off_t>(span->first), static_cast<off_t>(span->second));
      continue;
    }
    const std::string reason = writeError ? name + ": " + std::strerror(writeError) : reader.error();
    if (writeError == ENOSPC || writeError == EDQUOT)
      noRoom(name, reason);
    else
      lose(name, reason, writeError != 0);
    unlinkat(root.get(), name.c_str(), 0);
    settle(0);
  }
  LOG(INFO) << "unpacked " << written << " files of " << archive << " into " << target;
  return written == 0 && unwritable ? 0 : 1;
}

bool ZipCompress(const std::string& archive, const std::vector<ZipSourceEntry>& entries,
                 std::string* error) {
  std::string ignored;
  std::string& why = error ? *error : ignored;
  int code = 0;
  zip_t* z = zip_open(archive.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
  if (!z) {
    zip_error_t e;
    zip_error_init_with_code(&e, code);
    why = archive + ": " + zip_error_strerror(&e);
    zip_error_fini(&e);
    return false;
  }
  for (const ZipSourceEntry& entry : entries) {
    zip_source_t* source = zip_source_buffer(z, entry.data.data(), entry.data.size(), 0);
    const zip_int64_t index =
        source ? zip_file_add(z, entry.name.c_str(), source,
                              entry.utf8Name ? ZIP_FL_ENC_UTF_8 : ZIP_FL_ENC_CP437)
               : -1;
    if (index < 0) {
      if (source) zip_source_free(source);
      why = entry.name + ": " + zip_strerror(z);
      zip_discard(z);
      return false;
    }
    if (entry.link)
      zip_file_set_external_attributes(z, static_cast<zip_uint64_t>(index), 0, ZIP_OPSYS_UNIX,
                                       static_cast<zip_uint32_t>(S_IFLNK | 0777) << 16);
  }
  if (zip_close(z) != 0) {  // the buffers are read here
    why = archive + ": " + zip_strerror(z);
    zip_discard(z);
    return false;
  }
  return true;
}

bool ZipAddFile(const std::string& archive, const std::string& file, const std::string& entryName,
                std::string* error) {
  auto fail = [&](std::string why) {
    if (error) *error = std::move(why);
    LOG(WARNING) << "ZipAddFile " << archive << " <- " << file << ": " << (error ? *error : "");
    return false;
  };
  struct stat st{};
  if (stat(file.c_str(), &st) != 0) return fail(Errno("stat " + file));
  if (!S_ISREG(st.st_mode)) return fail(file + " is not a regular file");
  if (entryName.empty() || entryName.front() == '/' || PartsOf(entryName).empty()) {
    return fail("bad entry name \"" + entryName + "\"");
  }
  int code = 0;
  zip* z = zip_open(archive.c_str(), ZIP_CREATE, &code);
  if (z == nullptr) {
    zip_error_t e;
    zip_error_init_with_code(&e, code);
    std::string why = archive + ": " + zip_error_strerror(&e);
    zip_error_fini(&e);
    return fail(why);
  }
  zip_source_t* source = zip_source_file(z, file.c_str(), 0, -1);  // to the end
  if (source == nullptr) {
    std::string why = zip_strerror(z);
    zip_discard(z);
    return fail(why);
  }
  const zip_int64_t index =
      zip_file_add(z, entryName.c_str(), source, ZIP_FL_OVERWRITE | ZIP_FL_ENC_UTF_8);
  if (index < 0) {
    std::string why = zip_strerror(z);
    zip_source_free(source);
    zip_discard(z);
    return fail(why);
  }
  // zip_close writes a new file and renames it over the old one: never a half archive.
  if (zip_close(z) != 0) {
    std::string why = zip_strerror(z);
    zip_discard(z);
    return fail(why);
  }
  return true;
}

}  // namespace platform
