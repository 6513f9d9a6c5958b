/*
 * Walks a zip from its first byte, one local header after another, and reads entries back without
 * a central directory. Open keeps the stored position, packed size, method and CRC of each listed
 * entry in data_, at the same index as the caller's entry list, and Read takes both to check the
 * bytes. Inflate serves both: Open runs it without a sink to find where a stream ends, Read with
 * one to deliver the bytes. Open must therefore come first, and its entries must keep their order.
 */
#include "local_headers.h"

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>

#include "platform/text.h"

namespace platform {
namespace {

constexpr std::uint32_t kLocalHeader = 0x04034b50;
constexpr std::uint32_t kDescriptor = 0x08074b50;
// Bits of the header's flag word; kSizesAfterData means that CRC and sizes follow the data.
constexpr unsigned kEncrypted = 0x1, kSizesAfterData = 0x8, kUtf8Name = 0x800;
// A 32-bit size field holding this value says that the true size is in the ZIP64 extra field.
constexpr std::uint32_t kZip64Mark = 0xFFFFFFFF;
constexpr std::size_t kPiece = 64 * 1024;

// Little-endian number of up to 8 bytes: 50 4B 03 04 gives 0x04034b50. The caller makes sure that
// at + size lies inside `bytes`.
std::uint64_t Le(const std::string& bytes, std::size_t at, int size) {
  std::uint64_t value = 0;
  for (int i = size - 1; i >= 0; --i) value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
  return value;
}

bool IsAscii(std::string_view text) {
  for (char c : text)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}

// What one run of Inflate found. `packed` stays 0 when the run stopped at the limit, as the end of
// the stream was not reached.
struct Inflated {
  std::uint64_t packed = 0;
  std::uint64_t size = 0;
  std::uint32_t crc = 0;
  bool overLimit = false;  // stopped past `maxSize`: `size` is how far it came
};

// Inflates the deflated bytes at `at`, handing them to `sink` (when given): how many stored
// bytes the stream took, its size and CRC; none when the stream is broken or cut short. The
// sink gets no more than `maxSize` bytes: a stream that gives more is stopped there.
std::optional<Inflated> Inflate(const OpenFile& file, std::uint64_t at, std::uint64_t available,
                                const std::function<bool(std::string_view)>* sink,
                                std::uint64_t maxSize = UINT64_MAX) {
  z_stream z{};
  // Negative window bits mean raw deflate, as zip stores it: zlib then expects no header and
  // checks no checksum, so the CRC is computed here.
  if (inflateInit2(&z, -MAX_WBITS) != Z_OK) return std::nullopt;
  std::unique_ptr<z_stream, void (*)(z_stream*)> end(&z, [](z_stream* s) { inflateEnd(s); });
  std::unique_ptr<char[]> in(new char[kPiece]), out(new char[kPiece]);
  Inflated result;
  result.crc = static_cast<std::uint32_t>(crc32(0, nullptr, 0));
  std::uint64_t read = 0;
  int status = Z_OK;
  bool full = false;  // the last output filled its buffer: zlib may hold more without input
  while (status != Z_STREAM_END) {
    if (z.avail_in == 0 && !full) {
      const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(kPiece, available - read));
      if (want == 0) return std::nullopt;  // the file ends inside the stream
      if (file.ReadAt(at + read, in.get(), want) != want) return std::nullopt;
      read += want;
      z.next_in = reinterpret_cast<Bytef*>(in.get());
      z.avail_in = static_cast<uInt>(want);
    }
    z.next_out = reinterpret_cast<Bytef*>(out.get());
    z.avail_out = kPiece;
    status = inflate(&z, Z_NO_FLUSH);
    if (status == Z_BUF_ERROR) status = Z_OK;  // nothing more without input
    if (status != Z_OK && status != Z_STREAM_END) return std::nullopt;
    const std::size_t made = kPiece - z.avail_out;
    full = z.avail_out == 0;
    result.crc = static_cast<std::uint32_t>(crc32(result.crc, reinterpret_cast<const Bytef*>(out.get()),
                                                  static_cast<uInt>(made)));
    // Cannot wrap: the loop returns as soon as size passes maxSize. With maxSize 65536 and a
    // longer stream, the first full piece is handed over whole, and the second has room 0 and ends
    // the run.
    const std::size_t room = static_cast<std::size_t>(std::min<std::uint64_t>(made, maxSize - result.size));
    if (sink && room && !(*sink)(std::string_view(out.get(), room))) return std::nullopt;
    result.size += made;
    if (result.size > maxSize) {
      result.overLimit = true;
      return result;
    }
  }
  // Input read but not used belongs to what follows the stream, so it is taken off again.
  result.packed = read - z.avail_in;
  return result;
}

}  // namespace

bool LocalHeaderArchive::Open(const std::string& path, std::size_t maxEntries, std::uint64_t maxTotal,
                              std::vector<ZipEntry>* entries,
                              std::vector<std::pair<std::uint64_t, std::uint64_t>>* spans, std::string* error) {
  if (!file_.Open(path, OpenOptions{})) {
    *error = path + ": cannot be read";
    return false;
  }
  const std::optional<FileStatus> status = file_.Status();
  // Without a status the size counts as 0, so the loop is skipped and the error at the end reports
  // it.
  const std::uint64_t size = status ? status->size : 0;
  std::uint64_t at = 0;
  std::uint64_t total = 0;
  // The test for 30, the fixed length of a local header, comes first because size - 30 would wrap
  // on a shorter file.
  while (entries->size() < maxEntries && size >= 30 && at <= size - 30) {
    std::string head(30, '\0');
    // Any other signature, such as that of the central directory, ends the list without an error.
    if (file_.ReadAt(at, head.data(), head.size()) != head.size() || Le(head, 0, 4) != kLocalHeader) break;
    const unsigned flags = static_cast<unsigned>(Le(head, 6, 2));
    Data data;
    data.method = static_cast<unsigned>(Le(head, 8, 2));
    data.crc = static_cast<std::uint32_t>(Le(head, 14, 4));
    data.packed = Le(head, 18, 4);
    std::uint64_t unpacked = Le(head, 22, 4);
    const std::size_t nameSize = static_cast<std::size_t>(Le(head, 26, 2));
    const std::size_t extraSize = static_cast<std::size_t>(Le(head, 28, 2));
    data.at = at + 30 + nameSize + extraSize;
    if (data.at > size) break;
    std::string name(nameSize, '\0'), extra(extraSize, '\0');
    if (file_.ReadAt(at + 30, name.data(), nameSize) != nameSize ||
        file_.ReadAt(at + 30 + nameSize, extra.data(), extraSize) != extraSize) {
      break;
    }
    // ZIP64: the sizes marked in the header are in the extra field, the size first.
    const bool zip64 = data.packed == kZip64Mark || unpacked == kZip64Mark;
    // `zip64` is settled before the marks are replaced, because the width of the record after the
    // data depends on it too.
    if (zip64) {
      bool found = false;
      for (std::size_t x = 0; x + 4 <= extra.size();) {
        const std::size_t length = static_cast<std::size_t>(Le(extra, x + 2, 2));
        if (x + 4 + length > extra.size()) break;
        if (Le(extra, x, 2) == 1) {
          std::size_t field = x + 4;
          if (unpacked == kZip64Mark && field + 8 <= x + 4 + length) unpacked = Le(extra, field, 8), field += 8;
          if (data.packed == kZip64Mark && field + 8 <= x + 4 + length) data.packed = Le(extra, field, 8);
          found = true;
          break;
        }
        x += 4 + length;
      }
      // A mark still standing means that the real size is unknown, so the next header cannot be
      // found.
      if (!found || data.packed == kZip64Mark || unpacked == kZip64Mark) break;
    }
    std::uint64_t next = 0;
    if (flags & kSizesAfterData) {
      // Only a deflated stream tells where it ends; its record follows it.
      if (data.method != 8 || (flags & kEncrypted)) break;
      // Inflated only as far as the bound: past it the archive is refused anyway.
      const std::optional<Inflated> stream =
          Inflate(file_, data.at, size - data.at, nullptr, maxTotal - std::min(total, maxTotal));
      if (!stream) break;
      if (stream->overLimit) {
        ZipEntry over;
        over.name = over.rawName = name;
        over.size = stream->size;
        entries->push_back(std::move(over));
        data_.push_back(data);
        // Length 0 because the end of the stream was never reached; the walk stops here for the
        // same reason.
        spans->push_back({at, 0});
        break;
      }
      data.packed = stream->packed;
      unpacked = stream->size;
      const std::uint64_t recordAt = data.at + data.packed;
      std::string record(4, '\0');
      if (file_.ReadAt(recordAt, record.data(), 4) != 4) break;
      // The signature is optional. Without it the record starts with the CRC, so the CRC is read
      // at offset 0 or 4.
      const std::uint64_t signature = Le(record, 0, 4) == kDescriptor ? 4 : 0;
      // CRC plus two sizes of 4 or 8 bytes each: 16 bytes with a signature, or 24 for ZIP64.
      const std::uint64_t recordSize = signature + 4 + (zip64 ? 16 : 8);
      if (recordAt + recordSize > size) break;  // without it there is no CRC to check against
      record.resize(4);
      if (file_.ReadAt(recordAt + signature, record.data(), 4) != 4) break;
      data.crc = static_cast<std::uint32_t>(Le(record, 0, 4));
      next = recordAt + recordSize;
    } else {
      // Compared by subtraction, as data.at + packed could wrap with a ZIP64 size; data.at is
      // known to be within the file.
      if (data.packed > size - data.at) break;  // cut inside its bytes
      next = data.at + data.packed;
    }
    ZipEntry entry;
    entry.name = name;
    entry.rawName = name;
    entry.nameIsUtf8 = (flags & kUtf8Name) || IsAscii(name);
    // nameIsUtf8 follows the flag even for broken bytes; this field tells the two apart.
    entry.nameInvalid = (flags & kUtf8Name) && !IsValidUtf8(name);
    entry.kind = !name.empty() && name.back() == '/' ? ZipEntryKind::kFolder : ZipEntryKind::kFile;
    entry.size = unpacked;
    entry.packedSize = data.packed;
    entry.encrypted = flags & kEncrypted;
    total += unpacked;
    entries->push_back(std::move(entry));
    data_.push_back(data);
    spans->push_back({at, next - at});
    at = next;
  }
  // Entries found before a break still count as success, so a damaged tail does not lose them.
  if (entries->empty() && at == 0) {
    *error = path + ": no entry can be read";
    return false;
  }
  return true;
}

bool LocalHeaderArchive::Read(std::size_t index, const ZipEntry& entry,
                              const std::function<bool(std::string_view)>& sink, std::string* error) const {
  // An index beyond the listed entries throws std::out_of_range.
  const Data& data = data_.at(index);
  std::uint32_t crc = static_cast<std::uint32_t>(crc32(0, nullptr, 0));
  std::uint64_t size = 0;
  if (data.method == 0) {
    // Stored bytes that pass the announced size are not what the header says.
    if (data.packed != entry.size) {
      *error = entry.name + ": bytes not as announced";
      return false;
    }
    std::unique_ptr<char[]> buffer(new char[kPiece]);
    // An empty entry never reaches the sink; its CRC stays 0, which is the right one for no bytes.
    for (std::uint64_t done = 0; done < data.packed;) {
      const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(kPiece, data.packed - done));
      if (file_.ReadAt(data.at + done, buffer.get(), want) != want) {
        *error = entry.name + ": cannot be read";
        return false;
      }
      crc = static_cast<std::uint32_t>(crc32(crc, reinterpret_cast<const Bytef*>(buffer.get()),
                                             static_cast<uInt>(want)));
      if (!sink(std::string_view(buffer.get(), want))) {
        *error = entry.name + ": not written";
        return false;
      }
      done += want;
    }
    size = data.packed;
  } else if (data.method == 8) {
    // No more than the announced size is written, however far the stream would go.
    const std::optional<Inflated> stream = Inflate(file_, data.at, data.packed, &sink, entry.size);
    if (!stream) {
      *error = entry.name + ": broken or not written";
      return false;
    }
    crc = stream->crc;
    size = stream->size;
  } else {
    *error = entry.name + ": compressed in a way this reader does not know";
    return false;
  }
  // Also catches a stream stopped at the limit, since its size is then larger than announced. The
  // sink has its bytes by now, so the caller must discard them on false.
  if (size != entry.size || crc != data.crc) {
    *error = entry.name + ": bytes not as announced";
    return false;
  }
  return true;
}

}  // namespace platform
