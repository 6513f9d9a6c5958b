// One slide record of the station: the record folder, its thumbnails, the course description
// and the archive that is built as the slides arrive. It runs on the station's GUI thread; the
// clock is injectable so tests decide the times.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "slidelink/SlideMessages.h"
#include "WindowTitleTree.h"

namespace tutorstation {

class SlideRecord {
 public:
  struct Options {
    std::string appData;     // ends with "/": the record folder and unsaved archives go here
    std::string tempFolder;  // ends with "/": the add-in's "slidehook/" and presentation copies
    std::function<std::int64_t()> nowMs;  // monotonic milliseconds
    std::function<std::string(const char* format)> localTime;  // strftime of now
  };

  explicit SlideRecord(Options options);

  // Every byte below 0x20 removed, as titles are written.
  static std::string RemoveControlCharacters(const std::string& text);

  // A fresh record: the old archive and thumbnails go, the description starts anew. `visible`
  // is the slide-link text of the slide on screen ("<thumbnail>｜｜<title>"), when one was found.
  // `logged`: its steps go to the log.
  bool Start(const std::optional<std::string>& visible, bool logged = true);
  bool active() const { return active_; }      // started and not yet finished
  bool running() const { return active_ && !paused_; }
  bool paused() const { return active_ && paused_; }
  void Pause();
  void Resume();

  // One WM_COPYDATA text of the add-in: exactly `size` bytes, up to the first NUL.
  void OnAddinText(const char* data, std::size_t size);

  // Ends the record: the total time and both description files, which join the archive.
  // The archive's path; it stays on disk for the caller to send or keep.
  std::string Finish();

  std::string recordFolder() const { return options_.appData + "RecordData"; }
  std::string archivePath() const { return recordFolder() + "/RecordFile.zip"; }
  int slideCount() const { return counter_; }

 private:
  long long ElapsedSeconds() const;
  // Copies a thumbnail into the record as slide N and the archive; the reference, or empty.
  std::string TakeThumbnail(const std::string& source, bool overwrite);
  void AddToArchive(const std::string& file, const std::string& entry);
  void AddSlide(const std::string& title, const std::string& thumb);
  void KeepPresentation(const std::string& path);

  Options options_;
  bool logged_ = true;
  CWindowTitleTree writer_;
  slidelink::SlideDebounce debounce_;
  bool active_ = false;
  bool paused_ = false;
  int counter_ = 0;
  std::int64_t startMs_ = 0;
  std::int64_t pauseStartMs_ = 0;
  std::int64_t pausedMs_ = 0;
};

}  // namespace tutorstation
