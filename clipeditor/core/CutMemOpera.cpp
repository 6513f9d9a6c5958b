/*
 * Turns cuts given in edited time into cleared bytes of the frame map and derives run lists,
 * lengths and tool arguments from it. A cut goes through CutAreas, which maps times with
 * EditedToOriginal, clears frames and calls Notify. Readers build on KeptRuns: KeptRunsOf fits the
 * runs to one recording and SwitchPoints writes them as text. Init must come first, since an empty
 * map makes a cut a no-op.
 */
#include "CutMemOpera.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "TimeText.h"

namespace clipeditor {

void CutMemOpera::Init(double duration) {
  frames_.assign(duration < 0 ? 0 : size_t(FrameIndex(duration) + 1), 1);
  Notify();
}

double CutMemOpera::NextFrame(double t, uint8_t value) const {
  const long long first = t <= 0 ? 0 : FrameIndex(t) + 1;
  for (long long i = first; i <= Length() - 2; ++i) {
    if (frames_[size_t(i)] == value) return double(i) / 25;
  }
  return -1;
}

double CutMemOpera::NextKeptTime(double t) const { return NextFrame(t, 1); }
double CutMemOpera::NextCutTime(double t) const { return NextFrame(t, 0); }

double CutMemOpera::EditedToOriginal(double x) const {
  if (frames_.empty()) return -1;
  const long long c = FrameIndex(x);
  if (c <= 0) return 0;
  // The byte values are summed as a count of kept frames: with frames 1 1 0 0 1 1, edited frame 2
  // gives 0.08, and edited frame 3 is reached at i = 4 and gives 0.20.
  long long count = 0;
  for (size_t i = 0; i < frames_.size(); ++i) {
    count += frames_[i];
    if (count == c) return double(i + 1) / 25;
  }
  return -1;
}

bool CutMemOpera::CutRange(double start, double length) {
  if (start < 0 || length <= 0) return true;
  return CutAreas({{start, start + length}});
}

bool CutMemOpera::CutAreas(const std::vector<std::pair<double, double>>& areas) {
  std::vector<std::pair<long long, long long>> ranges;
  for (const auto& [start, end] : areas) {
    if (start < 0 || end <= -1 || end == start) continue;
    // Mapped here, before anything is cleared, because clearing a frame shifts the edited times
    // behind it; an end that maps to -1 drops its area.
    const double a = EditedToOriginal(start), b = EditedToOriginal(end);
    if (a >= 0 && b >= 0) ranges.emplace_back(FrameIndex(a), FrameIndex(b));
  }
  if (ranges.empty()) return true;
  for (const auto& [from, to] : ranges) {
    for (long long i = std::max(from, 0LL); i < std::min<long long>(to, Length()); ++i) frames_[size_t(i)] = 0;
  }
  Notify();
  return true;
}

void CutMemOpera::Restore(const CutState_MemOpera& state) {
  frames_ = state.frames;
  Notify();
}

std::vector<KeptRun> CutMemOpera::KeptRuns() const {
  std::vector<KeptRun> runs;
  const long long last = Length() - 1;
  for (long long i = 0; i < last;) {
    if (!frames_[size_t(i)]) {
      ++i;
      continue;
    }
    long long e = i + 1;
    while (e < last && frames_[size_t(e)]) ++e;
    runs.push_back({i, e});
    i = e;
  }
  return runs;
}

bool CutMemOpera::AllKept() const {
  const std::vector<KeptRun> runs = KeptRuns();
  // The last frame is outside the runs, so clearing it alone still counts as all kept; a map of
  // fewer than two frames has no run and gives false.
  return runs.size() == 1 && runs.front() == KeptRun{0, Length() - 1};
}

double CutMemOpera::KeptSeconds() const {
  long long frames = 0;
  for (const KeptRun& r : KeptRuns()) frames += r.end - r.start;
  return double(frames) / 25;
}

std::vector<KeptRun> CutMemOpera::KeptRunsOf(double recordingSeconds) const {
  std::vector<KeptRun> runs = KeptRuns();
  const long long end = static_cast<long long>(std::ceil(recordingSeconds * 25 - 1e-6));
  if (!runs.empty() && runs.back().end == Length() - 1 && end > runs.back().end) runs.back().end = end;
  return runs;
}

double CutMemOpera::KeptSecondsOf(double recordingSeconds) const {
  double kept = 0;
  // Runs past a shorter recording's end are clipped: {0, 50} and {75, 100} with 3.5 s give 2.0 +
  // 0.5 = 2.5 s.
  for (const KeptRun& r : KeptRunsOf(recordingSeconds)) kept += std::max(0.0, std::min(double(r.end) / 25, recordingSeconds) - double(r.start) / 25);
  return kept;
}

std::vector<CutPlace> CutMemOpera::CutPlaces() const {
  std::vector<CutPlace> places;
  if (frames_.empty()) return places;
  const double total = double(Length() - 1) / 25;
  double removed = 0, a = 0;
  for (;;) {
    const double b = NextCutTime(a);
    if (b < 0) break;
    double c = NextKeptTime(b);
    if (c < 0) c = total;
    if (c >= 0 && c <= total) {
      // Earlier removals are subtracted: frames 25 to 49 and 100 to 124 removed give {1, 2} and
      // then {4 - 1, 5 - 1} = {3, 4}.
      places.push_back({b - removed, c - removed});
      removed += c - b;
    }
    if (c <= a) break;
    a = c;
  }
  return places;
}

void CutMemOpera::Notify() {
  if (listener_) listener_->OnCutInfoChanged();
}

std::vector<std::string> SwitchPoints(const std::vector<KeptRun>& runs) {
  const auto number = [](long long frame) {
    char text[48];
    const auto result = std::to_chars(text, text + sizeof text, double(frame) / 25.0, std::chars_format::fixed, 6);
    return std::string(text, result.ptr);
  };
  std::vector<std::string> points;
  for (size_t k = 0; k < runs.size(); ++k) {
    // Runs {0, 50} and {75, 100} give 2, 3, 4 and "-"; a single run {25, 50} gives 0, 1, 2 and
    // "-".
    if (k == 0 && runs[k].start != 0) points.push_back(number(0));
    if (k > 0 || runs[k].start != 0) points.push_back(number(runs[k].start));
    points.push_back(number(runs[k].end));
  }
  points.push_back("-");
  return points;
}

}  // namespace clipeditor
