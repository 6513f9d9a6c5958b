/*
 * Turns the slide on screen at the start of a recording into the description's first entry: the
 * slot's text is read, cleaned and split into thumbnail and title, the picture copied, then the
 * slide added.
 */
#include "StartSlide.h"

#include <glog/logging.h>

#include <cstring>

#include "slidelink/SlideMessages.h"
#include "course/WindowTitleTree.h"
#include "platform/text.h"

namespace recordwindow {

bool AddStartSlide(slidelink::CSlideShareMemory& link, const slidelink::WindowVisibleFn& visible,
                   const std::string& tempFolder, const std::string& chapterDir,
                   int& slideCounter, CWindowTitleTree& description) {
  char buffer[slidelink::kTextSize];
  if (!link.ReadVisibleSlot(buffer, sizeof buffer, visible)) return false;
  // The length is bounded by the buffer, so a slot without a terminating zero is not read past its
  // end.
  const std::vector<std::wstring> fields = slidelink::SplitText(
      platform::FromUtf8(slidelink::CleanCopyDataText(buffer, strnlen(buffer, sizeof buffer))),
      L"\uFF5C\uFF5C");
  if (fields.size() < 2) return false;
  slideCounter = 1;
  std::wstring thumb;
  // A missing thumbnail source does not stop the slide: it is then added with an empty picture
  // path.
  if (std::optional<std::string> source =
          slidelink::StartSlideThumbnailSource(tempFolder, platform::ToUtf8(fields[0])))
    thumb = slidelink::CopySlideThumbnail(*source, chapterDir, slideCounter);
  LOG(INFO) << "PPT翻页";
  LOG(INFO) << "PPT Title: " << platform::ToUtf8(fields[1]);
  description.SetCurTime(0);
  return description.AddSlide(fields[1], thumb) == 0;
}

}  // namespace recordwindow
