// bench/faststart IN OUT: rewrites IN into OUT with FastStartRewrite and prints its throughput
// next to the same rewrite by the ffmpeg tool (-c copy -movflags +faststart).
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include "faststart/FastStartRewrite.h"

extern char** environ;

namespace {

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

int RunFfmpeg(const std::string& in, const std::string& out) {
  const char* argv[] = {"ffmpeg", "-v", "error", "-y", "-i", in.c_str(), "-c", "copy",
                        "-movflags", "+faststart", out.c_str(), nullptr};
  pid_t pid = 0;
  if (posix_spawnp(&pid, "ffmpeg", nullptr, nullptr, const_cast<char**>(argv), environ) != 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) < 0) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s IN OUT\n", argv[0]);
    return 2;
  }
  const std::string in = argv[1], out = argv[2];
  std::error_code ec;
  const double mb = double(std::filesystem::file_size(in, ec)) / 1e6;
  if (ec) {
    std::fprintf(stderr, "%s: %s\n", in.c_str(), ec.message().c_str());
    return 1;
  }
  auto start = std::chrono::steady_clock::now();
  const int result = FastStartRewrite(in, out);
  const double ours = Seconds(start);
  std::printf("FastStartRewrite: result %d, %.1f MB in %.3f s, %.0f MB/s%s\n", result, mb, ours,
              mb / std::max(ours, 1e-9),
              result == 0 && !std::filesystem::exists(out) ? " (already fast start, nothing written)" : "");

  const std::string theirs = out + ".ffmpeg.mp4";
  start = std::chrono::steady_clock::now();
  const int ffmpeg = RunFfmpeg(in, theirs);
  const double tool = Seconds(start);
  std::printf("ffmpeg -c copy -movflags +faststart: exit %d, %.3f s, %.0f MB/s\n", ffmpeg, tool,
              mb / std::max(tool, 1e-9));
  std::filesystem::remove(theirs, ec);
  return result == 0 ? 0 : 1;
}
