// bench/avcut [--input F] [--seconds N] [--cuts a-b,c-d]: cuts the ranges a-b, c-d out of a
// recording (default: 10 minutes made in the recorder's format, with a flash and a tone every
// second) and prints avcut's time next to the ffmpeg tool's frame-exact cut (trim and concat,
// re-encoded with the profile's libx264 and aac) and its stream-copy cut (which lands on key
// frames), with each output's length error and the offset of sound from pictures.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "MediaFixture.h"
#include "media/MediaCheck.h"
#include "platform/process.h"

#include <sys/resource.h>

namespace fs = std::filesystem;

namespace {

struct Range {
  double from, to;
};

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// Runs a program to its end; its time in seconds, or -1 when it failed.
double Timed(const std::string& program, const std::vector<std::string>& args) {
  const auto start = std::chrono::steady_clock::now();
  platform::ChildProcess run = platform::ChildProcess::Start(program, args);
  if (!run.started()) return -1;
  const auto code = run.Wait(std::chrono::hours(2));
  return code && *code == 0 ? Seconds(start) : -1;
}

std::string Number(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%.6f", v);
  return text;
}

// Time, length errors and the flashes' offsets from their tones (mean and largest).
void PrintOutput(const char* name, const std::string& path, double time, double kept) {
  if (time < 0) {
    std::printf("%-22s failed\n", name);
    return;
  }
  const MediaCheck check = CheckMedia(path);
  const mediafixture::Decoded d = mediafixture::DecodeAll(path);
  const std::vector<double> flashes = mediafixture::Flashes(d), tones = mediafixture::ToneOnsets(d);
  double sum = 0, worst = 0;
  int pairs = 0;
  for (const double f : flashes) {
    const auto nearest = std::min_element(tones.begin(), tones.end(),
                                          [f](double a, double b) { return std::abs(a - f) < std::abs(b - f); });
    if (nearest == tones.end() || std::abs(*nearest - f) > 0.5) continue;
    sum += *nearest - f;
    worst = std::max(worst, std::abs(*nearest - f));
    ++pairs;
  }
  std::printf("%-22s %8.2f s  video length error %+7.3f s  audio %+7.3f s  A/V offset mean %+6.1f ms, worst %5.1f ms (%d pairs)\n",
              name, time, check.video.durationSeconds - kept, check.audio.durationSeconds - kept,
              pairs ? 1000 * sum / pairs : 0.0, 1000 * worst, pairs);
}

}  // namespace

int main(int argc, char** argv) {
  // Run from build/bench, the tool is in the build's program folder, not beside this program.
  setenv("TAVIX_PROGRAM_DIR", TAVIX_BUILT_PROGRAM_DIR, 0);
  std::string input;
  double seconds = 600;
  std::vector<Range> cuts;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string option = argv[i], value = argv[i + 1];
    if (option == "--input") {
      input = value;
    } else if (option == "--seconds") {
      seconds = std::stod(value);
    } else if (option == "--cuts") {
      for (size_t at = 0; at < value.size();) {
        const size_t comma = std::min(value.find(',', at), value.size());
        const std::string pair = value.substr(at, comma - at);
        const size_t dash = pair.find('-');
        if (dash == std::string::npos) {
          std::fprintf(stderr, "--cuts takes a-b,c-d\n");
          return 2;
        }
        cuts.push_back({std::stod(pair.substr(0, dash)), std::stod(pair.substr(dash + 1))});
        at = comma + 1;
      }
    } else {
      std::fprintf(stderr, "usage: %s [--input F] [--seconds N] [--cuts a-b,c-d]\n", argv[0]);
      return 2;
    }
  }
  const fs::path work = fs::temp_directory_path() / "bench-avcut";
  fs::create_directories(work);
  if (input.empty()) {
    input = (work / ("recording-" + std::to_string(int(seconds)) + ".mp4")).string();
    if (!fs::exists(input)) {
      mediafixture::ClipSpec spec;
      spec.seconds = seconds;
      spec.width = 640;
      spec.height = 480;
      std::printf("making %s (%.0f s, 640 x 480, the recorder's settings)...\n", input.c_str(), seconds);
      const std::string error = mediafixture::MakeClip(input, spec);
      if (!error.empty()) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
      }
    }
  }
  const double duration = CheckMedia(input).video.durationSeconds;
  if (cuts.empty()) cuts = {{duration * 0.1 + 0.52, duration * 0.12 + 0.36}, {duration * 0.5 + 0.2, duration * 0.5 + 1.08}};
  double kept = duration;
  std::vector<Range> keep;
  double from = 0;
  std::vector<std::string> points;
  for (const Range& c : cuts) {
    keep.push_back({from, c.from});
    points.push_back(Number(c.from));
    points.push_back(Number(c.to));
    kept -= c.to - c.from;
    from = c.to;
  }
  keep.push_back({from, duration});
  std::printf("input %s: %.2f s; %zu cuts, %.2f s kept\n", input.c_str(), duration, cuts.size(), kept);

  // Ours.
  const std::string ours = (work / "avcut.mp4").string();
  std::vector<std::string> args = {"-p", platform::ProgramPath("avcut/vorek.profile"), "-i", input, "-o", ours};
  args.insert(args.end(), points.begin(), points.end());
  args.push_back("-");
  const double oursTime = Timed(platform::ProgramPath("avcut/avcut"), args);
  rusage usage{};
  getrusage(RUSAGE_CHILDREN, &usage);  // avcut is the first child, so this is its own peak
  const double oursPeakMiB = double(usage.ru_maxrss) / 1024;

  // The ffmpeg tool, frame-exact: every kept range trimmed and concatenated, all encoded again.
  std::string graph;
  for (size_t k = 0; k < keep.size(); ++k) {
    const std::string n = std::to_string(k), a = Number(keep[k].from), b = Number(keep[k].to);
    graph += "[0:v]trim=" + a + ":" + b + ",setpts=PTS-STARTPTS[v" + n + "];";
    graph += "[0:a]atrim=" + a + ":" + b + ",asetpts=PTS-STARTPTS[a" + n + "];";
  }
  for (size_t k = 0; k < keep.size(); ++k) graph += "[v" + std::to_string(k) + "][a" + std::to_string(k) + "]";
  graph += "concat=n=" + std::to_string(keep.size()) + ":v=1:a=1[v][a]";
  const std::string exact = (work / "ffmpeg-exact.mp4").string();
  const double exactTime = Timed("ffmpeg", {"-nostdin", "-loglevel", "error", "-y", "-i", input, "-filter_complex", graph,
                                            "-map", "[v]", "-map", "[a]", "-c:v", "libx264", "-preset", "ultrafast", "-tune",
                                            "zerolatency", "-bf", "2", "-g", "25", "-keyint_min", "25", "-b:v", "600k",
                                            "-minrate", "200k", "-maxrate", "800k", "-bufsize", "800k", "-threads", "4",
                                            "-c:a", "aac", "-b:a", "64k", exact});

  // The ffmpeg tool, stream copy: each kept range copied from its key frame, then joined.
  const auto copyStart = std::chrono::steady_clock::now();
  std::ofstream list(work / "segments.txt");
  bool copyOk = true;
  for (size_t k = 0; k < keep.size(); ++k) {
    const std::string segment = (work / ("segment" + std::to_string(k) + ".mp4")).string();
    copyOk = copyOk && Timed("ffmpeg", {"-nostdin", "-loglevel", "error", "-y", "-ss", Number(keep[k].from), "-to",
                                        Number(keep[k].to), "-i", input, "-c", "copy", segment}) >= 0;
    list << "file '" << segment << "'\n";
  }
  list.close();
  const std::string copied = (work / "ffmpeg-copy.mp4").string();
  copyOk = copyOk && Timed("ffmpeg", {"-nostdin", "-loglevel", "error", "-y", "-f", "concat", "-safe", "0", "-i",
                                      (work / "segments.txt").string(), "-c", "copy", copied}) >= 0;
  const double copyTime = copyOk ? Seconds(copyStart) : -1;

  PrintOutput("avcut", ours, oursTime, kept);
  std::printf("avcut peak memory %.1f MiB for %.1f min of input (goal: the same at any length)\n", oursPeakMiB,
              duration / 60);
  PrintOutput("ffmpeg trim+concat", exact, exactTime, kept);
  PrintOutput("ffmpeg stream copy", copied, copyTime, kept);
  if (oursTime > 0 && exactTime > 0) {
    std::printf("avcut takes %.1f %% of the frame-exact re-encode's time (%.1f x faster)\n", 100 * oursTime / exactTime,
                exactTime / oursTime);
  }
  return 0;
}
