// Zip archives on libzip: a reader that lists entries as the archive describes them and streams
// their checked bytes, an unpacker that writes an archive into a folder without ever
// leaving it, and a writer of small archives made in memory. It stands in for the archive library the programs used on Windows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct zip;

namespace platform {

class LocalHeaderArchive;

enum class ZipEntryKind { kFile, kFolder, kLink, kOther };  // kOther: a device, a pipe, …

struct ZipEntry {
  std::string name;  // as stored, "/"-separated
  std::string rawName;     // the stored bytes of the name, undecoded (a NUL in them too)
  bool nameIsUtf8 = true;  // the archive flags the name as UTF-8, or it is plain ASCII
  bool nameInvalid = false;  // flagged UTF-8 but not (listed by a lenient Open only)
  ZipEntryKind kind = ZipEntryKind::kFile;
  bool hasMode = false;  // the archive was made on Unix and gives a mode
  unsigned mode = 0;     // permission, setuid, setgid and sticky bits when hasMode
  std::uint64_t size = 0;  // uncompressed size the archive announces
  std::uint64_t packedSize = 0;  // compressed size the archive announces
  bool encrypted = false;
};

class ZipReader {
 public:
  ZipReader();
  ~ZipReader();
  ZipReader(const ZipReader&) = delete;
  ZipReader& operator=(const ZipReader&) = delete;

  // Opens the archive read-only and lists it; false (see error()) when it is no readable zip.
  // `strict` also refuses an archive that is inconsistent anywhere (two entries of one name, a
  // name flagged UTF-8 that is not); without it such entries are listed for the caller to
  // judge (libzip refuses the latter whatever it is told, so the archive is then read from a
  // private copy whose directory no longer flags those names).
  bool Open(const std::string& path, bool strict = true);
  // For an archive cut short, whose directory is missing: lists the first `maxEntries` entries
  // that lie whole in the file, as their local headers describe them (no modes; a name ending
  // in "/" is a folder). Sizes that only the deflated bytes tell are found by inflating them, no
  // further than `maxTotal` bytes of all entries (the last entry listed then has more). False
  // when not even the first entry's header is there.
  bool OpenByLocalHeaders(const std::string& path, std::size_t maxEntries, std::uint64_t maxTotal);
  const std::vector<ZipEntry>& Entries() const { return entries_; }

  // Streams the bytes of entry `index` to `sink` in pieces, never more than the entry's
  // announced size. False when the bytes are not what the archive announces (size, checksum),
  // on a read error, or when the sink returned false.
  bool Read(std::size_t index, const std::function<bool(std::string_view)>& sink);
  // The bytes of the file that hold entry `index` alone (its header, data and the record after
  // them), as offset and length; none when that is not known or they lie where the directory is.
  std::optional<std::pair<std::uint64_t, std::uint64_t>> Span(std::size_t index) const;

  const std::string& error() const { return error_; }

 private:
  zip* archive_ = nullptr;
  std::unique_ptr<LocalHeaderArchive> local_;  // instead of archive_
  std::string copy_;  // the private copy read instead, removed with the reader
  std::vector<ZipEntry> entries_;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> spans_;  // by entry; length 0: not known
  std::string error_;
};

struct ExtractLimits {
  std::uint64_t maxEntries = 100000;
  std::uint64_t maxTotalBytes = std::uint64_t(8) << 30;  // of all files together, unpacked
  // A zip bomb: deflate reaches about 1000:1 on runs of one byte, while no file of a package
  // of ours comes near the ratios below (under 6:1 for every file, 2.6:1 in all, 4 folders
  // deep). Sizes up to the floor are not held to a ratio: small files of one byte repeated are
  // harmless.
  std::uint64_t maxEntryRatio = 100;  // an entry's unpacked bytes per packed byte
  std::uint64_t maxTotalRatio = 10;   // all unpacked bytes per byte of the archive
  std::uint64_t ratioFloorBytes = std::uint64_t(1) << 20;
  std::size_t maxDepth = 32;  // folders an entry lies below
};

// Why an entry may not be unpacked; empty when it may. Refused: an empty or absolute name, a
// name holding a NUL or another control character, a ".." component, a link, a device or other special file, a setuid, setgid or sticky mode, an
// encrypted entry.
std::string RefusalOf(const ZipEntry& entry);

// What stopped an ExtractZip.
enum class ExtractProblem {
  kNone,
  kBadArchive,  // no readable zip, a refused entry, the limits, bytes not as announced
  kNoSpace,     // more than the free disk (checked first), or the disk filled up
  kCannotWrite, // the folder could not be written
};

// Unpacks the archive into the existing, empty folder `target`. Names are read as ZipExtract
// reads them (UTF-8 when flagged, else GB18030). Every entry is checked (RefusalOf, the limits,
// a path below `target` longer than PATH_MAX or a part longer than NAME_MAX, the free disk)
// before anything is written; files are created new (never through a link),
// with mode 0755 when the entry has an execute bit and 0644 otherwise, folders 0755; each file
// is flushed to the disk once written. False, with the reason in `*error` and its kind in
// `*problem`, on the first problem; what was written by then stays for the caller to remove
// with `target`.
bool ExtractZip(const std::string& archive, const std::string& target, const ExtractLimits& limits,
                std::string* error, ExtractProblem* problem = nullptr);

// The flat unpacking of a teacher station's archive: every file straight into the folder.
struct ZipExtractLimits {
  std::uint64_t maxEntries = 10000;
  std::uint64_t maxTotalBytes = std::uint64_t(2048) << 20;  // unpacked, all files together
  // An entry over the floor that unpacks to more than this many bytes per packed byte.
  std::uint64_t maxEntryRatio = 100;
  std::uint64_t ratioFloorBytes = std::uint64_t(1) << 20;
  // The most an entry of that (decoded) name may unpack to; unset or 0: only the total bounds it.
  std::function<std::uint64_t(const std::string& name)> maxEntryBytes = {};
  // Entries of a lower rank are written first, so a disk too small for all keeps them; unset:
  // the archive's order.
  std::function<int(const std::string& name)> rank = {};
  // Each entry's bytes in the archive are given back to the disk once its file is written, so
  // an archive on the same disk makes room for its own files (it is of no use afterwards).
  bool freeAsUnpacked = false;
  // Asked before each file is written, with the most it can unpack to (its announced size):
  // false skips it. Unset: every file may be written.
  std::function<bool(std::uint64_t bytes)> reserve = {};
  // Told after each file `reserve` allowed how many of those bytes were kept (0: it was lost).
  std::function<void(std::uint64_t reserved, std::uint64_t kept)> settle = {};
};

// Unpacks the archive's files into the existing folder `target` under their names: UTF-8 when
// the archive flags them so, else GB18030 (archives made on Windows). An entry whose name holds
// "/", "\", "..", a NUL or another control character, is absolute, empty, longer than a file
// name may be or flagged UTF-8 and not, a second entry of a name, one past its bound or the
// ratio, one whose bytes fail their checksum or pass its announced size (no more than that size
// is written), one that the free disk cannot hold or that cannot be written (a full disk: the
// reason in `*error`, and `*diskFull` set), one `reserve` refused, and a link, folder or any
// other non-file, is skipped (its partial file removed) and named in `*skipped` (control
// characters shown as "?"), the others unpacked, in the order of their rank.
// Only the first `maxEntries` entries are taken; those after them are named in `*skipped`. An
// archive cut short (no readable directory) gives the entries that lie whole in it, read by
// their local headers, and sets `*cutShort`. More unpacked bytes than the limit refuse the
// whole archive before anything is written. Files are created new (never over an existing name
// or through a link), 0644, flushed. 1 when the archive was unpacked, so far as its entries
// allowed; 0 when nothing was (no readable archive, over the limit, not one file could be
// written), with the reason in `*error`.
int ZipExtract(const std::string& archive, const std::string& target, const ZipExtractLimits& limits,
               std::vector<std::string>* skipped, std::string* error, bool* cutShort = nullptr,
               bool* diskFull = nullptr);

// One entry of an archive to write.
struct ZipSourceEntry {
  std::string name;       // stored as given
  std::string data;       // the file's bytes, or a link's target
  bool utf8Name = true;   // false: the name's bytes are stored without the UTF-8 flag
  bool link = false;      // stored as a Unix symbolic link
};

// Writes a new archive of `entries` (deflated) at `archive`, replacing an older one only once
// complete (libzip writes beside it and renames). False, with the reason in `*error`.
bool ZipCompress(const std::string& archive, const std::vector<ZipSourceEntry>& entries,
                 std::string* error);
// Adds the regular file `file` to `archive` as `entryName` (deflated), creating the archive on
// the first call and replacing an entry of that name. The archive is whole on disk when this
// returns true; false, with the reason in `*error`, leaves the archive as it was.
bool ZipAddFile(const std::string& archive, const std::string& file, const std::string& entryName,
                std::string* error);

}  // namespace platform
