// Stands in for ffmpeg: appends its arguments, one a line, to $FAKE_FFMPEG_LOG, then exits with
// $FAKE_FFMPEG_EXIT (0 when unset, after creating its last argument, the output, unless
// $FAKE_FFMPEG_NO_OUTPUT is set), or waits to be ended when $FAKE_FFMPEG_HANG is set.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

int main(int argc, char** argv) {
  if (const char* log = std::getenv("FAKE_FFMPEG_LOG")) {
    if (std::FILE* f = std::fopen(log, "a")) {
      for (int i = 1; i < argc; ++i) std::fprintf(f, "%s\n", argv[i]);
      std::fclose(f);
    }
  }
  if (std::getenv("FAKE_FFMPEG_HANG")) {
    for (;;) pause();
  }
  const char* code = std::getenv("FAKE_FFMPEG_EXIT");
  // As ffmpeg does on success, the output (the last argument) is written.
  if (!code && !std::getenv("FAKE_FFMPEG_NO_OUTPUT") && argc > 1) {
    if (std::FILE* out = std::fopen(argv[argc - 1], "w")) std::fclose(out);
  }
  return code ? std::atoi(code) : 0;
}
