// bench/avcut [--input F] [--seconds N] [--cuts a-b,c-d] [--rounds N]: cuts the ranges a-b, c-d
// out of a recording (default: 10 minutes made in the recorder's format, with a flash and a tone
// every second) by avcut, by the ffmpeg tool's frame-exact cut (trim and concat, re-encoded with
// the profile's libx264 and aac) and by its stream-copy cut (which lands on key frames), N rounds
// (3) that take turns at who goes first, and prints each one's median time with the median and
// range of the rounds' ratios, and each output's length error and the offset of sound from
// pictures (tones timed by their time stamps).
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "MediaFixture.h"
#include "media/MediaCheck.h"
#include "pairs.h"
#include "platform/process.h"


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
  int rounds = 3;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string option = argv[i], value = argv[i + 1];
    if (option == "--input") {
      input = value;
    } else if (option == "--rounds") {
      rounds = std::max(1, std::stoi(value));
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
      std::fprintf(stderr, "usage: %s [--input F] [--seconds N] [--cuts a-b,c-d] [--rounds N]\n", argv[0]);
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
  long oursPeakKib = 0;
  const auto runOurs = [&]() -> double {
    std::vector<std::string> command = {platform::ProgramPath("avcut/avcut")};
    command.insert(command.end(), args.begin(), args.end());
    const bench::ChildRun run = bench::RunChild(command);
    oursPeakKib = std::max(oursPeakKib, run.peakKib);
    return run.exitCode == 0 ? run.wallSeconds : -1;
  };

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
  const auto runExact = [&] {
    return Timed("ffmpeg", {"-nostdin", "-loglevel", "error", "-y", "-i", input, "-filter_complex", graph, "-map", "[v]",
                            "-map", "[a]", "-c:v", "libx264", "-preset", "ultrafast", "-tune", "zerolatency", "-bf", "2",
                            "-g", "25", "-keyint_min", "25", "-b:v", "600k", "-minrate", "200k", "-maxrate", "800k",
                            "-bufsize", "800k", "-threads", "4", "-c:a", "aac", "-b:a", "64k", exact});
  };

  // The ffmpeg tool, stream copy: each kept range copied from its key frame, then joined.
  const std::string copied = (work / "ffmpeg-copy.mp4").string();
  const auto runCopy = [&]() -> double {
    const auto copyStart = std::chrono::steady_clock::now();
    std::ofstream list(work / "segments.txt");
    for (size_t k = 0; k < keep.size(); ++k) {
      const std::string segment = (work / ("segment" + std::to_string(k) + ".mp4")).string();
      if (Timed("ffmpeg", {"-nostdin", "-loglevel", "error", "-y", "-ss", Number(keep[k].from), "-to",
                           Number(keep[k].to), "-i", input, "-c", "copy", segment}) < 0)
        return -1;
      list << "file '" << segment << "'\n";
    }
    list.close();
    if (Timed("ffmpeg", {"-nostdin", "-loglevel", "error", "-y", "-f", "concat", "-safe", "0", "-i",
                         (work / "segments.txt").string(), "-c", "copy", copied}) < 0)
      return -1;
    return Seconds(copyStart);
  };

  const std::function<double()> sides[] = {runOurs, runExact, runCopy};
  std::vector<double> times[3];
  for (int round = 0; round < rounds; ++round) {
    for (int turn = 0; turn < 3; ++turn) {
      const int side = (round + turn) % 3;
      times[side].push_back(sides[side]());
    }
  }
  const double oursTime = *std::min_element(times[0].begin(), times[0].end()) < 0 ? -1 : Median(times[0]);
  const double exactTime = *std::min_element(times[1].begin(), times[1].end()) < 0 ? -1 : Median(times[1]);
  const double copyTime = *std::min_element(times[2].begin(), times[2].end()) < 0 ? -1 : Median(times[2]);
  const auto ratios = [&](int other) {
    std::vector<double> r;
    for (int round = 0; round < rounds; ++round) r.push_back(times[0][size_t(round)] / times[other][size_t(round)]);
    return r;
  };

  PrintOutput("avcut", ours, oursTime, kept);
  std::printf("avcut peak memory %.1f MiB for %.1f min of input (goal: the same at any length)\n",
              double(oursPeakKib) / 1024, duration / 60);
  PrintOutput("ffmpeg trim+concat", exact, exactTime, kept);
  PrintOutput("ffmpeg stream copy", copied, copyTime, kept);
  if (oursTime > 0 && exactTime > 0 && copyTime > 0) {
    std::printf("avcut time / frame-exact re-encode: %s\n", bench::RatioText(ratios(1)).c_str());
    std::printf("avcut time / stream copy: %s\n", bench::RatioText(ratios(2)).c_str());
  }
  return 0;
}
