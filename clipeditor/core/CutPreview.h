// The cut preview: the cut tool writes "show<recording>" beside each recording of the load mode,
// holding the frame map's kept runs. A preview counts only when the tool ended well within its
// time limit and the file decodes with its recording's own kept length (the recordings of a
// course differ in length); otherwise the previews stay as they were.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "CutMemOpera.h"

namespace clipeditor {

// The index of an MP4 moved in front of its media (FastStartRewrite): 0 when `output` was
// written or nothing had to be done (no output then), -1 on any failure, for empty or equal
// names too. The input never changes.
int QtFastStart(const std::string& output, const std::string& input);

// The recordings of a load mode: 0 video and screen, 1 video, 2 screen.
std::vector<std::string> RecordingsOfMode(int loadMode);

// What the cut commands ask for; tests give their own.
class ICutPreview {
 public:
  virtual ~ICutPreview() = default;
  // Previews of the map, or none when every frame is kept (the recordings play). False when a
  // preview could not be made: then nothing changed.
  virtual bool Make(const CutMemOpera& map) = 0;
  virtual void DeletePreviews() = 0;
};

struct CutToolSettings {
  std::string program;     // the cut tool
  std::string profile;     // its encoder settings
  std::string dataFolder;  // ends with "/"
  std::vector<std::string> recordings;
  // Each run may take this long plus the recording's length times `limitPerSecond`.
  std::chrono::milliseconds baseLimit{30000};
  double limitPerSecond = 1.0;
  // Runs before the first cut of the course (the backup); false stops the cut.
  std::function<bool()> beforeCut;
};

// The settings from the program folder: avcut/avcut and avcut/vorek.profile.
CutToolSettings DefaultCutTool(const std::string& programFolder, const std::string& dataFolder, int loadMode);

class AvcutPreview : public ICutPreview {
 public:
  explicit AvcutPreview(CutToolSettings settings) : settings_(std::move(settings)) {}

  bool Make(const CutMemOpera& map) override;
  void DeletePreviews() override;
  std::string PreviewPath(const std::string& recording) const;
  // Why the last Make failed (for the log; the user sees kCutFailed).
  const std::string& LastError() const { return error_; }

 private:
  bool CutOne(const std::string& recording, const std::vector<std::string>& points, double recordingSeconds,
              double keptSeconds, const std::string& output);

  CutToolSettings settings_;
  std::string error_;
};

inline constexpr const wchar_t* kCutFailed = L"剪切失败，课程未改变。";

}  // namespace clipeditor
