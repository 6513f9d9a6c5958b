// A Range field against a file of known size, as RFC 9110 14 reads it.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace webserver {

struct ByteSpan {
  std::uint64_t first = 0;
  std::uint64_t last = 0;  // inclusive
  std::uint64_t Length() const { return last - first + 1; }
};

enum class RangeKind {
  kWhole,          // no usable Range: the whole file (malformed, another unit, too many parts)
  kPartial,        // `spans`, in the order asked, each within the file; overlaps merged
  kUnsatisfiable,  // 416 with "Content-Range: bytes */<size>"
};

struct RangePlan {
  RangeKind kind = RangeKind::kWhole;
  std::vector<ByteSpan> spans;
};

// More parts than this are served as the whole file.
inline constexpr std::size_t kMaxRangeParts = 16;

// "a-b", "a-" and "-n" (the last n bytes) in a "bytes=" list; ends past the file are clamped,
// parts that start past it are dropped, and none left is kUnsatisfiable ("-0" included). An
// empty file has no byte to name: a suffix is the whole (empty) file there, anything else 416.
// Overlapping parts are merged (in file order then), so the spans never add up past the file.
RangePlan PlanRanges(std::string_view field, std::uint64_t size);

}  // namespace webserver
