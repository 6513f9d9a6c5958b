#include "ByteRanges.h"

#include <algorithm>
#include <limits>
#include <optional>

#include "AsciiText.h"

namespace webserver {
namespace {

constexpr std::uint64_t kHuge = std::numeric_limits<std::uint64_t>::max();

// Digits only; a number too large for 64 bits is kept as the largest, which is past any file.
std::optional<std::uint64_t> ReadNumber(std::string_view text) {
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const unsigned digit = static_cast<unsigned>(c - '0');
    value = value > (kHuge - digit) / 10 ? kHuge : value * 10 + digit;
  }
  return value;
}

// Overlapping spans become one, so no byte is sent twice; without overlaps the order asked stays.
void MergeOverlaps(std::vector<ByteSpan>& spans) {
  std::vector<ByteSpan> sorted = spans;
  std::sort(sorted.begin(), sorted.end(),
            [](const ByteSpan& a, const ByteSpan& b) { return a.first < b.first; });
  std::vector<ByteSpan> merged;
  for (const ByteSpan& span : sorted) {
    if (!merged.empty() && span.first <= merged.back().last) {
      merged.back().last = std::max(merged.back().last, span.last);
    } else {
      merged.push_back(span);
    }
  }
  if (merged.size() < spans.size()) spans = std::move(merged);
}

}  // namespace

RangePlan PlanRanges(std::string_view field, std::uint64_t size) {
  RangePlan whole;
  if (field.size() < 6 || !EqualsNoCase(field.substr(0, 6), "bytes=")) return whole;
  std::string_view list = field.substr(6);

  RangePlan plan;
  std::size_t parts = 0;
  bool suffixOnEmpty = false;
  // One list element; false when it is malformed (the whole field is then ignored).
  auto readPart = [&](std::string_view item) {
    if (item.empty()) return true;  // empty list elements are allowed and mean nothing
    if (++parts > kMaxRangeParts) return false;
    const std::size_t dash = item.find('-');
    if (dash == std::string_view::npos) return false;
    const std::optional<std::uint64_t> first = ReadNumber(item.substr(0, dash));
    const std::string_view lastText = item.substr(dash + 1);
    const std::optional<std::uint64_t> last = ReadNumber(lastText);
    if (!first) {  // "-n": the last n bytes
      if (dash != 0 || !last) return false;
      if (*last == 0) return true;  // "-0" names no byte
      if (size == 0) {
        suffixOnEmpty = true;
      } else {
        plan.spans.push_back({*last >= size ? 0 : size - *last, size - 1});
      }
      return true;
    }
    if (!lastText.empty() && !last) return false;
    if (last && *last < *first) return false;  // invalid: the whole field is ignored
    if (*first < size) plan.spans.push_back({*first, last ? std::min(*last, size - 1) : size - 1});
    return true;
  };
  while (true) {
    const std::size_t comma = list.find(',');
    if (!readPart(TrimBlanks(list.substr(0, comma)))) return whole;
    if (comma == std::string_view::npos) break;
    list.remove_prefix(comma + 1);
  }
  if (parts == 0) return whole;  // "bytes=" with nothing asked
  if (!plan.spans.empty()) {
    MergeOverlaps(plan.spans);
    plan.kind = RangeKind::kPartial;
    return plan;
  }
  if (suffixOnEmpty) return whole;
  plan.kind = RangeKind::kUnsatisfiable;
  return plan;
}

}  // namespace webserver
