// bench/faststart IN OUT: rewrites IN into OUT with FastStartRewrite (a copy of the media data
// behind the index, synced) and prints its time next to `cp` of the same file plus a sync of
// the copy, and next to the same rewrite by the ffmpeg tool (-c copy -movflags +faststart).
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "faststart/FastStartRewrite.h"
#include "platform/open_file.h"

extern char** environ;

namespace {

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

int Run(std::vector<const char*> argv) {
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawnp(&pid, argv[0], nullptr, nullptr, const_cast<char**>(argv.data()), environ) != 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) < 0) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool SyncFile(const std::string& path) {
  platform::OpenFile file;
  return file.Open(path, {}) && file.Sync();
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

  const std::string copy = out + ".cp";
  start = std::chrono::steady_clock::now();
  const int cp = Run({"cp", in.c_str(), copy.c_str()});
  const bool synced = cp == 0 && SyncFile(copy);
  const double cpSeconds = Seconds(start);
  std::printf("cp + sync: exit %d%s, %.3f s, %.0f MB/s\n", cp, synced ? "" : " (sync failed)", cpSeconds,
              mb / std::max(cpSeconds, 1e-9));
  std::printf("rewrite / (cp + sync): %.2f\n", ours / std::max(cpSeconds, 1e-9));
  std::filesystem::remove(copy, ec);

  const std::string theirs = out + ".ffmpeg.mp4";
  start = std::chrono::steady_clock::now();
  const int ffmpeg = Run({"ffmpeg", "-v", "error", "-y", "-i", in.c_str(), "-c", "copy", "-movflags", "+faststart",
                          theirs.c_str()});
  const double tool = Seconds(start);
  std::printf("ffmpeg -c copy -movflags +faststart: exit %d, %.3f s, %.0f MB/s\n", ffmpeg, tool,
              mb / std::max(tool, 1e-9));
  std::filesystem::remove(theirs, ec);
  return result == 0 ? 0 : 1;
}
