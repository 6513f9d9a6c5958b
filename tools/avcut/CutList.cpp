/*
 * Turns switch points given as text into kept ranges, each with its place in the output, and finds
 * the range for an output time.
 */
#include "CutList.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace avcut {

std::optional<CutList> CutList::Parse(const std::vector<std::string>& numbers) {
  CutList list;
  for (const std::string& text : numbers) {
    double value = 0;
    const char* end = text.data() + text.size();
    // from_chars ignores the locale, and the fixed format stops "1e3" at the e, so it is refused.
    // It does parse "inf", hence the isfinite test.
    const auto [ptr, ec] = std::from_chars(text.data(), end, value, std::chars_format::fixed);
    if (text.empty() || ec != std::errc() || ptr != end || !std::isfinite(value) || value < 0) {
      return std::nullopt;
    }
    if (!list.points_.empty() && value < list.points_.back()) return std::nullopt;
    list.points_.push_back(value);
  }
  return list;
}

std::vector<KeptRange> CutList::Kept(double duration) const {
  std::vector<KeptRange> ranges;
  double out = 0;
  const auto keep = [&](double from, double to) {
    from = std::min(from, duration);
    to = std::min(to, duration);
    if (to <= from) return;
    ranges.push_back({from, to, out});
    out += to - from;
  };
  double from = 0;
  // Points 2 and 5 on 8 seconds keep 0 to 2 at output 0 and 5 to 8 at output 2. An odd number of
  // points drops the tail.
  for (size_t i = 0; i < points_.size(); ++i) {
    if (i % 2 == 0) keep(from, points_[i]);
    from = points_[i];
  }
  if (points_.size() % 2 == 0) keep(from, duration);
  return ranges;
}

double KeptLength(const std::vector<KeptRange>& ranges) {
  return ranges.empty() ? 0 : ranges.back().outStart + ranges.back().end - ranges.back().start;
}

const KeptRange& RangeAtOutput(const std::vector<KeptRange>& ranges, double outSeconds) {
  auto it = std::upper_bound(ranges.begin(), ranges.end(), outSeconds,
                             [](double t, const KeptRange& r) { return t < r.outStart; });
  return it == ranges.begin() ? ranges.front() : *(it - 1);
}

}  // namespace avcut
