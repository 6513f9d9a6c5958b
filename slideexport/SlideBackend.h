// What the export needs of a presentation program: an application that opens a presentation,
// tells its slides' count and size and draws a slide into a picture file. The office implements
// it; tests use a fake.
#pragma once

#include <memory>
#include <stdexcept>
#include <string>

namespace slideraster {

// An error of the presentation program. Its kind picks the message shown when it comes from
// starting the program.
class BackendError : public std::runtime_error {
 public:
  enum class Kind { kComponent, kMemory, kFile, kOther };
  BackendError(Kind kind, const std::string& what) : std::runtime_error(what), kind_(kind) {}
  Kind kind() const { return kind_; }

 private:
  Kind kind_;
};

struct SlideSize {
  int width = 0;  // points, truncated
  int height = 0;
};

class SlidePresentation {
 public:
  virtual ~SlidePresentation() = default;
  virtual int SlideCount() = 0;
  virtual SlideSize Size() = 0;
  // Slide `number` (1-based) at width × height pixels into `path`.
  virtual void Export(int number, const std::string& path, int width, int height) = 0;
  virtual void Close() = 0;
};

class SlideApplication {
 public:
  virtual ~SlideApplication() = default;  // ends what the application started, if still there
  // Null or a BackendError when the presentation cannot be opened.
  virtual std::unique_ptr<SlidePresentation> Open(const std::string& path) = 0;
  virtual bool Running() { return true; }  // false once the program has ended by itself
  virtual void Quit() = 0;
};

class SlideBackend {
 public:
  virtual ~SlideBackend() = default;
  // Null when the application could not be had; a BackendError when trying raised one.
  virtual std::unique_ptr<SlideApplication> CreateApplication() = 0;
};

}  // namespace slideraster
