// bench/composer_import IN: the import's video copy (the fast-start rewrite with the progress
// and stop hook, or the plain copy with it when IN is already fast-start) next to `cp`, `cp`
// plus a sync, and `ffmpeg -c copy -movflags +faststart` on IN, in MB/s with the ratios and
// the goal (at least cp plus a sync). The copies go to a
// private folder beside IN's and are removed. Make IN with, for example:
//   ffmpeg -f lavfi -i testsrc2=size=1280x720:rate=25 -f lavfi -i sine -c:v libx264 -b:v 40M
//          -c:a aac -t 210 in.mp4   (about 1 GiB)
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "faststart/FastStartRewrite.h"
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
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s IN\n", argv[0]);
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
  const std::string ours = folder + "/video.mp4";
  auto start = std::chrono::steady_clock::now();
  CopyResult result = FastStartRewriteWithSteps(in, ours, step);
  const bool rewritten = result == CopyResult::Written;
  if (result == CopyResult::AlreadyFastStart || result == CopyResult::OffsetTooLarge) {
    result = CopyFileWithSteps(in, ours, step);
  }
  const double oursSeconds = Seconds(start);
  if (result != CopyResult::Written) {
    std::fprintf(stderr, "the import's copy failed\n");
    std::filesystem::remove_all(folder, ec);
    return 1;
  }
  const double cp = Run("cp", {in, folder + "/cp.mp4"});
  // The import's copy is on the disk when it ends; so is this one.
  const double cpSync = Run("sh", {"-c", "cp \"$0\" \"$1\" && sync \"$1\"", in, folder + "/cp-sync.mp4"});
  const double ffmpeg = Run("ffmpeg", {"-nostdin", "-v", "error", "-y", "-i", in, "-map", "0",
                                       "-c", "copy", "-movflags", "+faststart",
                                       folder + "/ffmpeg.mp4"});
  std::filesystem::remove_all(folder, ec);

  auto rate = [mb](double seconds) { return seconds > 0 ? mb / seconds : 0; };
  std::printf("input: %.1f MB, %s\n", mb, rewritten ? "index moved in front" : "copied as it is");
  std::printf("import copy: %.3f s, %.0f MB/s (progress %d)\n", oursSeconds, rate(oursSeconds),
              progress.load());
  std::printf("cp:          %.3f s, %.0f MB/s, import/cp %.2f\n", cp, rate(cp),
              cp > 0 ? rate(oursSeconds) / rate(cp) : 0);
  std::printf("cp + sync:   %.3f s, %.0f MB/s, import/(cp + sync) %.2f\n", cpSync, rate(cpSync),
              cpSync > 0 ? rate(oursSeconds) / rate(cpSync) : 0);
  std::printf("ffmpeg:      %.3f s, %.0f MB/s, import/ffmpeg %.2f\n", ffmpeg, rate(ffmpeg),
              ffmpeg > 0 ? rate(oursSeconds) / rate(ffmpeg) : 0);
  if (cpSync > 0) {
    const double ratio = rate(oursSeconds) / rate(cpSync);
    std::printf("goal: import >= 1.00 x cp + sync: %s (%.2f)\n", ratio >= 1.0 ? "met" : "missed", ratio);
  }
  return 0;
}
