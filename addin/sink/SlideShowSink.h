// The add-in's answers to a show's begin, each slide shown and its end: pictures in the
// "slidehook" folder, slide texts to the receiver and, while the show fills the screen, the
// show's slot in the slide-link block. Runs on the office's thread; every handler catches
// what its calls throw, and what was done before stays done.
#pragma once

#include <string>

#include "SlideShowModel.h"
#include "TextSender.h"
#include "office/ThumbnailSize.h"

namespace slidelink {
class CSlideShareMemory;
}

namespace slidehook {

inline constexpr int kThumbBoxWidth = 200;
inline constexpr int kThumbBoxHeight = 150;

class SlideShowSink {
 public:
  // `pictureFolder` ends with "/" (TempFolder() + "slidehook/"); `link` may be closed.
  SlideShowSink(std::string pictureFolder, TextChannel& texts, slidelink::CSlideShareMemory& link);

  void OnBegin(ShowWindow* window);
  void OnNextSlide(ShowWindow* window);
  void OnEnd(ShowPresentation* presentation);

  // Shared by every show of the office: set at each begin.
  office::PictureSize thumbSize() const { return thumb_; }

 private:
  std::string pictureFolder_;
  TextChannel& texts_;
  slidelink::CSlideShareMemory& link_;
  office::PictureSize thumb_{kThumbBoxWidth, kThumbBoxHeight};
};

}  // namespace slidehook
