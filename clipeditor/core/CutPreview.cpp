/*
 * Makes the previews of a cut by running the external cut tool once per recording and accepting
 * its output only after checks. Make takes the runs from the frame map, asks the beforeCut hook,
 * has CutOne write and check one ".cut" file per recording, and starts renaming them to the
 * preview names only when all have passed. CutOne leaves its reason in error_, which Make logs and
 * LastError returns. The data folder must end with "/", since paths are built by plain joining.
 */
#include "CutPreview.h"

#include <glog/logging.h>

#include <cmath>
#include <filesystem>
#include <system_error>

#include "faststart/FastStartRewrite.h"
#include "media/MediaCheck.h"
#include "platform/process.h"

namespace clipeditor {

namespace fs = std::filesystem;

int QtFastStart(const std::string& output, const std::string& input) {
  if (output.empty() || input.empty()) return -1;
  std::error_code ec;
  // Equal text is tested first; equivalent also finds one file under two names, and with an error
  // code it gives false instead of throwing when the output does not exist yet.
  if (output == input || fs::equivalent(output, input, ec)) {
    LOG(ERROR) << "input and output files need to be different";
    return -1;
  }
  return FastStartRewrite(input, output);
}

std::vector<std::string> RecordingsOfMode(int loadMode) {
  switch (loadMode) {
    case 1: return {"video.mp4"};
    case 2: return {"screen.mp4"};
    default: return {"video.mp4", "screen.mp4"};
  }
}

CutToolSettings DefaultCutTool(const std::string& programFolder, const std::string& dataFolder, int loadMode) {
  CutToolSettings s;
  s.program = programFolder + "/avcut/avcut";
  s.profile = programFolder + "/avcut/vorek.profile";
  s.dataFolder = dataFolder;
  s.recordings = RecordingsOfMode(loadMode);
  return s;
}

std::string AvcutPreview::PreviewPath(const std::string& recording) const {
  return settings_.dataFolder + "show" + recording;
}

void AvcutPreview::DeletePreviews() {
  std::error_code ec;
  for (const std::string& r : settings_.recordings) {
    fs::remove(PreviewPath(r), ec);
    // Also the "_fast" sibling, such as showvideo_fast.mp4; a file that is missing is no error.
    fs::remove(settings_.dataFolder + "show" + fs::path(r).stem().string() + "_fast.mp4", ec);
  }
}

bool AvcutPreview::Make(const CutMemOpera& map) {
  error_.clear();
  const std::vector<KeptRun> runs = map.KeptRuns();
  if (runs.empty()) {
    error_ = "the cut keeps nothing";
    return false;
  }
  // Tested before the hook runs, so a map with nothing removed needs no backup.
  if (map.AllKept()) {
    DeletePreviews();
    return true;
  }
  if (settings_.beforeCut && !settings_.beforeCut()) {
    error_ = "the course could not be backed up";
    return false;
  }
  std::vector<std::string> made;
  bool ok = true;
  for (const std::string& r : settings_.recordings) {
    const std::string output = PreviewPath(r) + ".cut";
    const double recordingSeconds = VideoSeconds(settings_.dataFolder + r);
    if (recordingSeconds <= 0) {
      error_ = "the recording " + r + " does not open";
      ok = false;
      break;
    }
    ok = CutOne(r, SwitchPoints(map.KeptRunsOf(recordingSeconds)), recordingSeconds,
                map.KeptSecondsOf(recordingSeconds), output);
    // Listed even when CutOne failed, so the clean-up below removes a partial file too; the order
    // matches the recordings, which the renaming by index needs.
    made.push_back(output);
    if (!ok) break;
  }
  std::error_code ec;
  if (ok) {
    for (size_t i = 0; i < made.size() && ok; ++i) {
      fs::rename(made[i], PreviewPath(settings_.recordings[i]), ec);
      if (ec) {
        ok = false;
        error_ = "the preview cannot be renamed: " + ec.message();
      }
    }
  }
  if (!ok) {
    LOG(WARNING) << "cut preview failed: " << error_;
    for (const std::string& m : made) fs::remove(m, ec);
  }
  return ok;
}

bool AvcutPreview::CutOne(const std::string& recording, const std::vector<std::string>& points,
                          double recordingSeconds, double keptSeconds, const std::string& output) {
  std::error_code ec;
  // A leftover of an earlier run must not pass for this run's output.
  fs::remove(output, ec);
  std::vector<std::string> args = {"-p", settings_.profile, "-i", settings_.dataFolder + recording, "-o", output};
  args.insert(args.end(), points.begin(), points.end());
  LOG(INFO) << "cutting " << recording << " with " << points.size() - 1 << " switch points";
  platform::ChildProcess tool = platform::ChildProcess::Start(settings_.program, args);
  if (!tool.started()) {
    error_ = "the cut tool does not start: " + settings_.program;
    return false;
  }
  // With the defaults, a recording of 600 s may take 30 + 600 = 630 s.
  const auto limit = settings_.baseLimit + std::chrono::milliseconds(std::llround(recordingSeconds * settings_.limitPerSecond * 1000));
  const std::optional<int> code = tool.Wait(limit);
  if (!code) {
    tool.Terminate();
    error_ = "the cut tool took too long on " + recording;
    return false;
  }
  if (*code != 0) {
    error_ = "the cut tool ended with " + std::to_string(*code) + " on " + recording;
    return false;
  }
  // The index in front, as players want it; a file the rewrite cannot take stays as written.
  const std::string fast = output + ".fast";
  // QtFastStart also gives 0 without writing a file when nothing had to move, hence the exists
  // test.
  if (QtFastStart(fast, output) == 0 && fs::exists(fast)) fs::rename(fast, output, ec);
  fs::remove(fast, ec);
  const MediaCheck check = CheckMedia(output);
  // One frame of 0.04 s is tolerated: with 10 s kept, 10.04 s passes and 10.08 s fails. The check
  // comes after the index rewrite, so it covers the file that becomes the preview.
  if (!check.opened || check.video.decodedFrames == 0 || check.video.decodeErrors > 0 || check.audio.decodeErrors > 0 ||
      std::abs(check.video.durationSeconds - keptSeconds) > 0.04 + 1e-6) {
    error_ = "the cut of " + recording + " does not decode with the kept length: " +
             std::to_string(check.video.durationSeconds) + " s, kept " + std::to_string(keptSeconds) + " s";
    return false;
  }
  return true;
}

}  // namespace clipeditor
