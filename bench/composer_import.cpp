// bench/composer_import IN [--runs N]: the import's video copy (the fast-start rewrite with the
// progress and stop hook, or the plain copy with it when IN is already fast-start) next to `cp`,
// `cp` plus a sync, and `ffmpeg -c copy -movflags +faststart` on IN, in MB/s with the ratios and
// the goal (at least cp plus a sync). N rounds (5) each run every copy once, taking turns at who
// goes first, each begun with every earlier write on the disk, so that none pays for another's
// write-back; a figure is the median over the rounds, a ratio the median and range of the
// rounds' own ratios. The copies go to a private folder beside IN's and are removed. Make IN
// with, for example:
//   ffmpeg -f lavfi -i testsrc2=size=1280x720:rate=25 -f lavfi -i sine -c:v libx264 -b:v 40M
//          -c:a aac -t 210 in.mp4   (about 1 GiB)
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "faststart/FastStartRewrite.h"
#include "median.h"
#include "pairs.h"
#include "platform/folders.h"
#include "platform/process.h"

namespace {

using namespace std::chrono_literals;

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

double Run(const std::string& program, const std::vector<std::string>& args) {
  const auto start = std::chrono::steady_clock::now();
  auto child = platform::ChildProcess::Start(program, args);
  if (!child.started() || child.Wait(3600s).value_or(-1) != 0) return -1;
  return Seconds(start);
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 5;
  if (argc == 4 && std::string(argv[2]) == "--runs") runs = std::max(1, std::atoi(argv[3]));
  if (argc != 2 && argc != 4) {
    std::fprintf(stderr, "usage: %s IN [--runs N]\n", argv[0]);
    return 2;
  }
  const std::string in = argv[1];
  std::error_code ec;
  const double mb = double(std::filesystem::file_size(in, ec)) / 1e6;
  if (ec) {
    std::fprintf(stderr, "%s: %s\n", in.c_str(), ec.message().c_str());
    return 1;
  }
  const std::string folder = platform::MakeUniqueFolder(
      std::filesystem::absolute(in).parent_path().string(), ".composer-import-");
  if (folder.empty()) {
    std::fprintf(stderr, "no folder for the copies beside %s\n", in.c_str());
    return 1;
  }

  // As the import does it: the hook turns bytes into its 0..50 progress and may stop the copy.
  std::atomic<int> progress{0};
  const CopyStep step = [&progress](std::uint64_t copied, std::uint64_t total) {
    progress = total ? int(std::lround(double(copied) / double(total) * 50)) : 50;
    return true;
  };
  bool rewritten = false;
  const std::string ours = folder + "/video.mp4";
  const auto runOurs = [&]() -> double {
    const auto start = std::chrono::steady_clock::now();
    CopyResult result = FastStartRewriteWithSteps(in, ours, step);
    rewritten = result == CopyResult::Written;
    if (result == CopyResult::AlreadyFastStart || result == CopyResult::OffsetTooLarge) {
      result = CopyFileWithSteps(in, ours, step);
    }
    return result == CopyResult::Written ? Seconds(start) : -1;
  };
  struct Contender {
    const char* name;
    std::function<double()> run;
    std::vector<double> seconds;
  } contenders[] = {
      {"import copy", runOurs, {}},
      {"cp", [&] { return Run("cp", {in, folder + "/cp.mp4"}); }, {}},
      // The import's copy is on the disk when it ends; so is this one.
      {"cp + sync",
       [&] { return Run("sh", {"-c", "cp \"$0\" \"$1\" && sync \"$1\"", in, folder + "/cp-sync.mp4"}); },
       {}},
      {"ffmpeg",
       [&] {
         return Run("ffmpeg", {"-nostdin", "-v", "error", "-y", "-i", in, "-map", "0", "-c", "copy", "-movflags",
                               "+faststart", folder + "/ffmpeg.mp4"});
       },
       {}},
  };
  const std::size_t count = std::size(contenders);
  for (int run = 0; run < runs; ++run) {
    for (std::size_t turn = 0; turn < count; ++turn) {
      Contender& c = contenders[(run + turn) % count];
      ::sync();
      const double seconds = c.run();
      if (seconds < 0) {
        std::fprintf(stderr, "%s failed\n", c.name);
        std::filesystem::remove_all(folder, ec);
        return 1;
      }
      c.seconds.push_back(seconds);
      for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) std::filesystem::remove(entry, ec);
    }
  }
  std::filesystem::remove_all(folder, ec);

  auto rate = [mb](double seconds) { return seconds > 0 ? mb / seconds : 0; };
  // The import's rate over another's, round by round: the import's seconds over its.
  auto ratios = [&](std::size_t other) {
    std::vector<double> r;
    for (int run = 0; run < runs; ++run) r.push_back(contenders[other].seconds[run] / contenders[0].seconds[run]);
    return r;
  };
  std::printf("input: %.1f MB, %s; medians of %d rounds\n", mb, rewritten ? "index moved in front" : "copied as it is",
              runs);
  std::printf("%-12s %.3f s, %.0f MB/s (progress %d)\n", "import copy:", Median(contenders[0].seconds),
              rate(Median(contenders[0].seconds)), progress.load());
  for (std::size_t i = 1; i < count; ++i) {
    const double seconds = Median(contenders[i].seconds);
    std::printf("%-12s %.3f s, %.0f MB/s, import/%s %s\n", (std::string(contenders[i].name) + ":").c_str(), seconds,
                rate(seconds), contenders[i].name, bench::RatioText(ratios(i)).c_str());
  }
  const double ratio = Median(ratios(2));
  std::printf("goal: import >= 1.00 x cp + sync: %s (%.2f)\n", ratio >= 1.0 ? "met" : "missed", ratio);
  return 0;
}
