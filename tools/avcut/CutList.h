// The switch points of a cut: keep, drop, keep, … from 0, and the map between the output's time
// and the source's that follows from them.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace avcut {

struct KeptRange {
  double start = 0;     // source seconds
  double end = 0;       // source seconds, > start
  double outStart = 0;  // where the range begins in the output
};

class CutList {
 public:
  // Numbers in the C locale, non-negative and non-decreasing; nothing when one is not.
  static std::optional<CutList> Parse(const std::vector<std::string>& numbers);

  // The kept ranges of a source `duration` seconds long: points past the end are clamped to
  // it, empty ranges are left out.
  std::vector<KeptRange> Kept(double duration) const;

 private:
  std::vector<double> points_;
};

// Total length of the ranges.
double KeptLength(const std::vector<KeptRange>& ranges);

// The range an output time falls in: the last whose start is at or before it (the first for
// times before 0). `ranges` must not be empty.
const KeptRange& RangeAtOutput(const std::vector<KeptRange>& ranges, double outSeconds);

}  // namespace avcut
