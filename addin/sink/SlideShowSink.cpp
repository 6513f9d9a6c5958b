#include "SlideShowSink.h"

#include <glog/logging.h>

#include <cstdio>

#include "SlideTexts.h"
#include "platform/folders.h"
#include "slidelink/SlideShareMemory.h"

namespace slidehook {
namespace {

// A picture always belongs to the latest export under its name. The export replaces the file
// whole (a reader never finds it missing, even when two add-ins share the folder); one that
// failed leaves no older picture behind.
void ExportFresh(ShowSlide& slide, const std::string& path, office::PictureSize size) {
  if (slide.Export(path, size.width, size.height)) return;
  LOG(WARNING) << "no picture " << path;
  std::remove(path.c_str());
}

}  // namespace

SlideShowSink::SlideShowSink(std::string pictureFolder, TextChannel& texts,
                             slidelink::CSlideShareMemory& link)
    : pictureFolder_(std::move(pictureFolder)), texts_(texts), link_(link) {}

void SlideShowSink::OnBegin(ShowWindow* window) {
  if (!window) return;
  try {
    std::shared_ptr<ShowPresentation> presentation = window->Presentation();
    if (!presentation) return;
    link_.AssignSlot(presentation->FullName());
    const std::string path = presentation->Path() + "/" + presentation->Name();
    const PageSize size = presentation->SlideSize();
    if (size.width > 0 && size.height > 0) {
      thumb_ = office::FitThumbnailSize(size.width, size.height, kThumbBoxWidth, kThumbBoxHeight);
    } else {
      LOG(WARNING) << "slide size " << size.width << "x" << size.height << "; keeping "
                   << thumb_.width << "x" << thumb_.height;
    }
    platform::MakeFolders(pictureFolder_);
    texts_.Queue(SentBytes(BeginText(path)));
  } catch (const std::exception& e) {
    LOG(ERROR) << "show begin: " << e.what();
  } catch (...) {
    LOG(ERROR) << "show begin: unknown error";
  }
}

void SlideShowSink::OnNextSlide(ShowWindow* window) {
  if (!window) return;
  try {
    const bool fullScreen = window->IsFullScreen();
    std::shared_ptr<ShowSlide> slide = window->CurrentSlide();
    if (!slide) return;
    const int index = slide->Index();
    ExportFresh(*slide, pictureFolder_ + std::to_string(index) + ".jpg", thumb_);
    const std::string title = slide->Title();
    texts_.Queue(SentBytes(SlideText(index, title)));
    if (!fullScreen) return;  // a show in a window is nobody's current screen

    std::shared_ptr<ShowPresentation> presentation = window->Presentation();
    if (!presentation) return;
    const std::string name = presentation->FullName();
    const std::string picture =
        pictureFolder_ + "firstthumb" + std::to_string(link_.FindSlot(name)) + ".jpg";
    ExportFresh(*slide, picture, thumb_);
    const std::int32_t id = window->WindowId();
    if (id == 0) return;  // not on screen yet: a slot without a window would read as free
    const std::string text = picture + slidelink::kSeparator + title;
    link_.WriteSlot(name, id, text.data(), text.size());
  } catch (const std::exception& e) {
    LOG(ERROR) << "next slide: " << e.what();
  } catch (...) {
    LOG(ERROR) << "next slide: unknown error";
  }
}

void SlideShowSink::OnEnd(ShowPresentation* presentation) {
  if (!presentation) return;
  try {
    link_.ReleaseSlot(presentation->FullName());
    texts_.Queue(SentBytes(EndText()));
  } catch (const std::exception& e) {
    LOG(ERROR) << "show end: " << e.what();
  } catch (...) {
    LOG(ERROR) << "show end: unknown error";
  }
}

}  // namespace slidehook
