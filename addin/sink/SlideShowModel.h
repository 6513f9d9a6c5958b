// The object model of a running slide show as the add-in sees it: the show's window, its
// presentation and the slide on show. The office implements it; tests play shows on a scripted
// host.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace slidehook {

class ShowSlide {
 public:
  virtual ~ShowSlide() = default;
  virtual int Index() = 0;           // the slide's position in the presentation, from 1
  virtual std::string Title() = 0;   // empty when the slide has none
  // The slide as a JPEG of width × height pixels, replacing `path` whole; false when it could
  // not be written.
  virtual bool Export(const std::string& path, int width, int height) = 0;
};

struct PageSize {
  int width = 0;  // points, truncated
  int height = 0;
};

class ShowPresentation {
 public:
  virtual ~ShowPresentation() = default;
  virtual std::string FullName() = 0;  // folder and file name; a never saved one: its title
  virtual std::string Path() = 0;      // its folder, empty when never saved
  virtual std::string Name() = 0;      // its file name (or title)
  virtual PageSize SlideSize() = 0;
};

class ShowWindow {
 public:
  virtual ~ShowWindow() = default;
  virtual std::shared_ptr<ShowPresentation> Presentation() = 0;
  virtual bool IsFullScreen() = 0;
  virtual std::int32_t WindowId() = 0;  // the show window's X11 id
  virtual std::shared_ptr<ShowSlide> CurrentSlide() = 0;  // null when none is on show
};

}  // namespace slidehook
