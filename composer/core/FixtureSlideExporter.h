// A slide exporter without an office suite: the pictures "slide_<n>.png" of a folder (the
// setting "composer.slide_fixture") become the slide pictures and thumbnails, from a worker,
// with delays and failures a test can script.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>

#include "SlideExporter.h"

namespace composer {

struct FixtureScript {
  std::chrono::milliseconds slideDelay{0};  // before each slide
  int openFailures = 0;      // that many calls fail as a presentation that cannot be opened
  int failAtSlide = 0;       // the export fails instead of making this slide (from 1)
  bool callbackAfterStop = false;  // one more slide is reported after StopExport
};

class FixtureSlideExporter : public SlideExporter {
 public:
  explicit FixtureSlideExporter(std::wstring deckFolder, FixtureScript script = {});

  // The deck folder the setting names; empty when it is not set.
  static std::wstring DeckFolderSetting();

  int ExportSlideRaster(const wchar_t* presentation, const wchar_t* imageFolder,
                        const wchar_t* imageBase, const wchar_t* extension,
                        const wchar_t* thumbFolder, const wchar_t* thumbBase, int maxWidth,
                        int maxHeight, ExportProgressCallback callback, void* user, int async,
                        std::thread* worker) override;
  void StopExport() override;

  int Calls() const { return calls_; }

 private:
  struct Job {
    std::wstring imageFolder, imageBase, extension, thumbFolder, thumbBase;
    int maxWidth = 0, maxHeight = 0;
    ExportProgressCallback callback = nullptr;
    void* user = nullptr;
  };
  int Run(const Job& job);
  // False when the export was stopped meanwhile.
  bool Wait(std::chrono::milliseconds delay);

  const std::wstring deckFolder_;
  FixtureScript script_;
  std::atomic<bool> continue_{false};
  std::atomic<int> calls_{0};
  std::mutex mutex_;
  std::condition_variable stopped_;
};

}  // namespace composer
