// bench/faststart [--pairs N] IN OUT: rewrites IN into OUT with FastStartRewrite (a copy of the
// media data behind the index, synced) next to `cp` of the same file plus a sync of the copy, and
// next to the same rewrite by the ffmpeg tool (-c copy -movflags +faststart). N rounds (5) run
// the three one after the other, ours first in even rounds and last in odd ones, so the page
// cache and the disk weigh on each alike; printed: every round's times and the median and range
// of the per-round ratios of ours over each of the others.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "faststart/FastStartRewrite.h"
#include "pairs.h"
#include "platform/open_file.h"

namespace {

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

bool SyncFile(const std::string& path) {
  platform::OpenFile file;
  return file.Open(path, {}) && file.Sync();
}

// Seconds of one way of writing `out` from `in`, -1 when it failed; `out` is removed after.
using Way = double (*)(const std::string& in, const std::string& out);

double Ours(const std::string& in, const std::string& out) {
  const auto start = std::chrono::steady_clock::now();
  const int result = FastStartRewrite(in, out);
  const double seconds = Seconds(start);
  if (result == 0 && !std::filesystem::exists(out)) {
    std::fprintf(stderr, "%s is already fast start: nothing written\n", in.c_str());
    return -1;
  }
  return result == 0 ? seconds : -1;
}

double CopyAndSync(const std::string& in, const std::string& out) {
  const auto start = std::chrono::steady_clock::now();
  const bool done = bench::RunChild({"cp", in, out}).exitCode == 0 && SyncFile(out);
  return done ? Seconds(start) : -1;
}

double Tool(const std::string& in, const std::string& out) {
  const auto start = std::chrono::steady_clock::now();
  const bool done = bench::RunChild({"ffmpeg", "-v", "error", "-y", "-i", in, "-c", "copy", "-movflags", "+faststart",
                                     "-f", "mp4", out})
                        .exitCode == 0;
  return done ? Seconds(start) : -1;
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = 5;
  if (argc == 5 && std::strcmp(argv[1], "--pairs") == 0) {
    rounds = std::max(1, std::atoi(argv[2]));
    argc -= 2;
    argv += 2;
  }
  if (argc != 3) {
    std::fprintf(stderr, "usage: faststart [--pairs N] IN OUT\n");
    return 2;
  }
  const std::string in = argv[1], out = argv[2];
  std::error_code ec;
  const double mb = double(std::filesystem::file_size(in, ec)) / 1e6;
  if (ec) {
    std::fprintf(stderr, "%s: %s\n", in.c_str(), ec.message().c_str());
    return 1;
  }
  const struct {
    const char* name;
    Way way;
  } ways[] = {{"FastStartRewrite", Ours}, {"cp + sync", CopyAndSync}, {"ffmpeg -c copy -movflags +faststart", Tool}};
  constexpr int kWays = 3;
  std::vector<double> overCopy, overTool;
  std::printf("%.1f MB; seconds per round: FastStartRewrite, cp + sync, ffmpeg tool\n", mb);
  for (int r = 0; r < rounds; ++r) {
    double seconds[kWays] = {-1, -1, -1};
    for (int turn = 0; turn < kWays; ++turn) {
      const int w = r % 2 == 0 ? turn : kWays - 1 - turn;
      seconds[w] = ways[w].way(in, out);
      std::filesystem::remove(out, ec);
    }
    std::printf("  round %d: %.3f  %.3f  %.3f\n", r + 1, seconds[0], seconds[1], seconds[2]);
    if (seconds[0] < 0) return 1;
    if (seconds[1] > 0) overCopy.push_back(seconds[0] / seconds[1]);
    if (seconds[2] > 0) overTool.push_back(seconds[0] / seconds[2]);
  }
  std::printf("%s / (%s): %s\n", ways[0].name, ways[1].name, bench::RatioText(overCopy).c_str());
  std::printf("%s / %s: %s\n", ways[0].name, ways[2].name, bench::RatioText(overTool).c_str());
  return 0;
}
