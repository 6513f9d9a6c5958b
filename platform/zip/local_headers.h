// An archive read by its local headers alone, for one whose end (the central directory) never
// arrived: the entries from the start up to the first that is not whole in the file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/open_file.h"
#include "platform/zip.h"

namespace platform {

class LocalHeaderArchive {
 public:
  // Lists at most `maxEntries` entries into `*entries`; false (see `*error`) when the file
  // cannot be read or does not begin with an entry. An entry whose size only its stream tells
  // is inflated no further than `maxTotal` bytes of all entries: one beyond it is listed with
  // the size it came to and ends the list. `*spans` gets, by entry, the offset and length of
  // the bytes that hold it alone (length 0 for the one that ends the list so).
  bool Open(const std::string& path, std::size_t maxEntries, std::uint64_t maxTotal,
            std::vector<ZipEntry>* entries, std::vector<std::pair<std::uint64_t, std::uint64_t>>* spans,
            std::string* error);
  // As ZipReader::Read: false when the bytes are not what the header announces (size, CRC).
  bool Read(std::size_t index, const ZipEntry& entry, const std::function<bool(std::string_view)>& sink,
            std::string* error) const;

 private:
  struct Data {
    std::uint64_t at = 0;      // of the entry's stored bytes
    std::uint64_t packed = 0;  // stored size
    unsigned method = 0;       // 0 stored, 8 deflated
    std::uint32_t crc = 0;
  };
  OpenFile file_;
  std::vector<Data> data_;
};

}  // namespace platform
