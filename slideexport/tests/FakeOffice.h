// A scripted presentation program for the export's tests: slides as pictures of the size they
// were asked at (or as text files naming it, which no image reader takes), and a record of what
// the export did with it.
#pragma once

#include <chrono>
#include <fstream>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include <QImage>
#include <QString>

#include "SlideBackend.h"

namespace slideraster {

struct FakeScript {
  enum class Start { kOk, kNull, kThrows };
  Start start = Start::kOk;
  BackendError::Kind startError = BackendError::Kind::kComponent;
  std::chrono::milliseconds startDelay{0};
  bool openFails = false;
  int slides = 3;
  SlideSize size{720, 540};
  int failingSlide = 0;  // this slide's export throws, as a dead office would
  bool textPictures = false;
};

struct FakeRecord {
  std::mutex mutex;
  bool opened = false, closed = false, quit = false, released = false;
  std::vector<std::string> exports;  // "<path> <w>x<h>"

  void Note(bool FakeRecord::*what) {
    std::lock_guard lock(mutex);
    this->*what = true;
  }
};

class FakePresentation : public SlidePresentation {
 public:
  FakePresentation(const FakeScript& script, FakeRecord& record) : script_(script), record_(record) {}
  int SlideCount() override { return script_.slides; }
  SlideSize Size() override { return script_.size; }
  void Export(int number, const std::string& path, int width, int height) override {
    if (number == script_.failingSlide) {
      throw BackendError(BackendError::Kind::kComponent, "the office went away");
    }
    if (script_.textPictures) {
      std::ofstream(path) << width << "x" << height;
    } else {
      QImage picture(width, height, QImage::Format_RGB32);
      picture.fill(Qt::darkCyan);
      picture.save(QString::fromStdString(path));
    }
    std::lock_guard lock(record_.mutex);
    record_.exports.push_back(path + " " + std::to_string(width) + "x" + std::to_string(height));
  }
  void Close() override { record_.Note(&FakeRecord::closed); }

 private:
  FakeScript script_;
  FakeRecord& record_;
};

class FakeApplication : public SlideApplication {
 public:
  FakeApplication(const FakeScript& script, FakeRecord& record) : script_(script), record_(record) {}
  ~FakeApplication() override { record_.Note(&FakeRecord::released); }
  std::unique_ptr<SlidePresentation> Open(const std::string& path) override {
    if (script_.openFails) throw BackendError(BackendError::Kind::kComponent, "no " + path);
    record_.Note(&FakeRecord::opened);
    return std::make_unique<FakePresentation>(script_, record_);
  }
  void Quit() override { record_.Note(&FakeRecord::quit); }

 private:
  FakeScript script_;
  FakeRecord& record_;
};

class FakeOffice : public SlideBackend {
 public:
  FakeOffice(const FakeScript& script, FakeRecord& record) : script_(script), record_(record) {}
  std::unique_ptr<SlideApplication> CreateApplication() override {
    std::this_thread::sleep_for(script_.startDelay);
    switch (script_.start) {
      case FakeScript::Start::kNull:
        return nullptr;
      case FakeScript::Start::kThrows:
        throw BackendError(script_.startError, "no office");
      case FakeScript::Start::kOk:
        break;
    }
    return std::make_unique<FakeApplication>(script_, record_);
  }

 private:
  FakeScript script_;
  FakeRecord& record_;
};

}  // namespace slideraster
