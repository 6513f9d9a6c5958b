// bench/hash FILE [RUNS]: the upload's block hash of FILE (SHA-1 per 512 KiB block, then of the
// digests) against `openssl sha1` on the same file, both with the page cache warm; prints the
// best of RUNS (3) for each in MB/s and their ratio. The goal is at least 90 %.
// bench/hash --once FILE: one block hash, printed in Base64 as the service gets it, for timing
// the whole process against `openssl sha1 FILE`.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "Base64.h"
#include "UploadBlocks.h"
#include "platform/process.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point since) {
  return std::chrono::duration<double>(Clock::now() - since).count();
}

// Seconds for one block hash of the file, or a negative number when it could not be read.
double BlockHash(const std::string& path) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) return -1;
  FileBlocks blocks;
  const auto start = Clock::now();
  const HashResult result = MakeTaskFileHashToVec(file, blocks);
  const double seconds = Seconds(start);
  std::fclose(file);
  return result == HashResult::Done ? seconds : -1;
}

// Seconds for one `openssl sha1` of the file, its output thrown away.
double OpensslSha1(const std::string& path) {
  const auto start = Clock::now();
  platform::ChildProcess child =
      platform::ChildProcess::Start("openssl", {"sha1", "-out", "/dev/null", path});
  if (!child.started()) return -1;
  const std::optional<int> code = child.Wait(std::chrono::hours(1));
  return code == 0 ? Seconds(start) : -1;
}

// One block hash, printed as the service gets it.
int HashOnce(const std::string& path) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  FileBlocks blocks;
  const bool read = file && MakeTaskFileHashToVec(file, blocks) == HashResult::Done;
  if (file) std::fclose(file);
  if (!read) {
    std::fprintf(stderr, "cannot read %s\n", path.c_str());
    return 1;
  }
  std::printf("%s  %s\n", Base64Encode(blocks.hash.data(), blocks.hash.size()).c_str(), path.c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "--once") return HashOnce(argv[2]);
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: %s FILE [RUNS] | %s --once FILE\n", argv[0], argv[0]);
    return 2;
  }
  const std::string path = argv[1];
  const int runs = argc == 3 ? std::max(1, std::atoi(argv[2])) : 3;
  std::error_code ec;
  const double megabytes = static_cast<double>(std::filesystem::file_size(path, ec)) / 1e6;
  if (ec) {
    std::fprintf(stderr, "cannot read %s\n", path.c_str());
    return 1;
  }
  if (BlockHash(path) < 0 || OpensslSha1(path) < 0) {  // also warms the page cache
    std::fprintf(stderr, "the block hash or openssl sha1 failed on %s\n", path.c_str());
    return 1;
  }
  double ours = 1e300, theirs = 1e300;
  for (int i = 0; i < runs; ++i) {
    ours = std::min(ours, BlockHash(path));
    theirs = std::min(theirs, OpensslSha1(path));
  }
  std::printf("file: %.1f MB, best of %d runs each\n", megabytes, runs);
  std::printf("block hash:   %8.1f MB/s\n", megabytes / ours);
  std::printf("openssl sha1: %8.1f MB/s\n", megabytes / theirs);
  std::printf("ratio:        %8.1f %%\n", 100.0 * theirs / ours);
  return 0;
}
