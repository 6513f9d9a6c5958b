/*
 * Plays the part of a slide exporter by copying numbered pictures from a folder and scaling
 * thumbnails from them. ExportSlideRaster checks the presentation, packs the arguments into a Job
 * and calls Run, either directly or on a worker thread. Run reports each slide through the
 * callback and waits before each one; StopExport, called from another thread, cuts that wait short
 * through the shared flag, mutex and condition variable.
 */
#include "FixtureSlideExporter.h"

#include <QImage>
#include <QString>

#include <glog/logging.h>

#include "platform/file_status.h"
#include "platform/folders.h"
#include "platform/settings.h"
#include "platform/text.h"
#include "platform/thread.h"

namespace composer {

namespace {

QString Q(const std::wstring& text) { return QString::fromStdWString(text); }

std::wstring SlidePath(const std::wstring& folder, const std::wstring& base, int n,
                       const std::wstring& extension) {
  return folder + L"/" + base + L"_" + std::to_wstring(n) + L"." + extension;
}

// Counts up from 1 and stops at the first gap: with slides 1, 2 and 4 present the result is 2.
int CountSlides(const std::wstring& deck) {
  int count = 0;
  while (platform::IsFile(platform::ToUtf8(SlidePath(deck, L"slide", count + 1, L"png")))) ++count;
  return count;
}

void Fail(const ExportProgressCallback callback, void* user, int code) {
  if (callback) callback(0, 0, nullptr, code, user);
}

}  // namespace

FixtureSlideExporter::FixtureSlideExporter(std::wstring deckFolder, FixtureScript script)
    : deckFolder_(std::move(deckFolder)), script_(script) {}

std::wstring FixtureSlideExporter::DeckFolderSetting() {
  return platform::FromUtf8(platform::Settings::Instance().Get("composer.slide_fixture", ""));
}

int FixtureSlideExporter::ExportSlideRaster(const wchar_t* presentation, const wchar_t* imageFolder,
                                            const wchar_t* imageBase, const wchar_t* extension,
                                            const wchar_t* thumbFolder, const wchar_t* thumbBase,
                                            int maxWidth, int maxHeight,
                                            ExportProgressCallback callback, void* user, int async,
                                            std::thread* worker) {
  // Set again on each call, so the exporter can be used once more after a stop.
  continue_ = true;
  const int call = ++calls_;
  // Failed calls count as well: with openFailures at 2, calls 1 and 2 fail and the third can go
  // on.
  if (call <= script_.openFailures || !platform::IsFile(platform::ToUtf8(presentation))) {
    // The failure reaches the callback twice and then the return value too, so a callback has to
    // bear repeats. The worker argument stays untouched, leaving nothing to join.
    Fail(callback, user, kExportOpenFailed);
    Fail(callback, user, kExportOpenFailed);
    return kExportOpenFailed;
  }
  // Job holds the texts as its own strings. ImportJob passes pointers into temporaries that are
  // gone once the call returns, while the worker still needs them.
  const Job job{imageFolder, imageBase, extension, thumbFolder, thumbBase,
                maxWidth,    maxHeight, callback,  user};
  if (!async) return Run(job);
  *worker = platform::StartThread("slide-fixture", [this, job] { Run(job); });
  // Tells that the worker was started; failures after this point arrive through the callback
  // alone.
  return kExportOk;
}

void FixtureSlideExporter::StopExport() {
  // Changing the flag under the lock keeps the notification from falling between Wait's test of
  // the flag and its sleep, where it would be missed.
  std::lock_guard<std::mutex> lock(mutex_);
  continue_ = false;
  stopped_.notify_all();
}

bool FixtureSlideExporter::Wait(std::chrono::milliseconds delay) {
  std::unique_lock<std::mutex> lock(mutex_);
  // Ends early on a stop. A delay of zero still tests the flag, so a stop takes effect between
  // slides.
  stopped_.wait_for(lock, delay, [this] { return !continue_; });
  return continue_;
}

int FixtureSlideExporter::Run(const Job& job) {
  const int count = CountSlides(deckFolder_);
  if (count == 0) {
    LOG(WARNING) << "fixture deck " << platform::ToUtf8(deckFolder_) << " has no slide_1.png";
    Fail(job.callback, job.user, kExportFailed);
    return kExportFailed;
  }
  platform::MakeFolders(platform::ToUtf8(job.imageFolder));
  platform::MakeFolders(platform::ToUtf8(job.thumbFolder));
  int n = 1;
  // After a full run n is count + 1; after a stop it is the slide that was not made, which the
  // late report below relies on.
  for (; n <= count && Wait(script_.slideDelay); ++n) {
    if (n == script_.failAtSlide) {
      Fail(job.callback, job.user, kExportFailed);
      return kExportFailed;
    }
    const QImage slide(Q(SlidePath(deckFolder_, L"slide", n, L"png")));
    const std::wstring picture = SlidePath(job.imageFolder, job.imageBase, n, job.extension);
    int width = 0, height = 0;
    FitThumbnailSize(slide.width(), slide.height(), job.maxWidth, job.maxHeight, &width, &height);
    // A slide whose reduced ratio does not fit the box even once still gets a thumbnail.
    const QImage thumb =
        width > 0 ? slide.scaled(width, height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                  : slide.scaled(job.maxWidth, job.maxHeight, Qt::KeepAspectRatio,
                                 Qt::SmoothTransformation);
    // A picture that did not load also lands here, since scaling a null image gives another null
    // image.
    if (slide.isNull() || !slide.save(Q(picture)) ||
        !thumb.save(Q(SlidePath(job.thumbFolder, job.thumbBase, n, job.extension)))) {
      LOG(WARNING) << "fixture slide " << n << " could not be written";
      Fail(job.callback, job.user, kExportFailed);
      return kExportFailed;
    }
    if (job.callback) job.callback(n, count, picture.c_str(), kExportOk, job.user);
  }
  // A late report, as a library might send while it stops.
  if (n <= count && script_.callbackAfterStop && job.callback) {
    const std::wstring picture = SlidePath(job.imageFolder, job.imageBase, n, job.extension);
    job.callback(n, count, picture.c_str(), kExportOk, job.user);
  }
  // A stopped run returns this as well; the caller can tell by the last slide never having been
  // reported.
  return kExportOk;
}

}  // namespace composer

namespace composer {

std::unique_ptr<SlideExporter> MakeSlideExporter() {
  return std::make_unique<FixtureSlideExporter>(FixtureSlideExporter::DeckFolderSetting());
}

}  // namespace composer
