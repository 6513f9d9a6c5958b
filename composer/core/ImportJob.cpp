/*
 * Imports a video and a presentation side by side, one thread copying the video and the other
 * exporting the slides. Each side supplies up to 50 points of the progress and counts itself off
 * in WorkerDone, where the last one reports the overall result. If the presentation cannot be
 * opened, the export pauses until the owner calls RetryExport or GiveUpExport. The mutex guards
 * the slide list and export flags; Cancel stops both sides and joins their threads.
 */
#include "ImportJob.h"

#include <algorithm>
#include <cmath>

#include <glog/logging.h>

#include "faststart/FastStartRewrite.h"
#include "platform/folders.h"
#include "platform/text.h"
#include "platform/thread.h"

namespace composer {

namespace {

using platform::ToUtf8;

// The thumbnail beside a slide picture ".../images/slide_n.jpg": ".../thumb/thumb_n.jpg".
std::wstring ThumbnailOf(const std::wstring& picture, int index) {
  // "/c/001/images/slide_3.jpg" with index 3 gives "/c/001/thumb/thumb_3.jpg".
  const std::size_t at = picture.find(L"/images/");
  const std::wstring base = at != std::wstring::npos && at > 1 ? picture.substr(0, at) : picture;
  return base + L"/thumb/thumb_" + std::to_wstring(index) + L".jpg";
}

const char* NameOf(CopyResult result) {
  switch (result) {
    case CopyResult::Written: return "written";
    case CopyResult::AlreadyFastStart: return "already fast-start";
    case CopyResult::Stopped: return "stopped";
    case CopyResult::OffsetTooLarge: return "offset past 4 GiB";
    case CopyResult::Failed: return "failed";
  }
  return "?";
}

}  // namespace

ImportJob::ImportJob(ImportOptions options) : options_(std::move(options)) {}

// Joining here matters because the threads use this object and a joinable std::thread must not be
// destroyed.
ImportJob::~ImportJob() { Cancel(); }

std::wstring ImportJob::TargetVideo(const std::wstring& courseFolder) {
  return courseFolder + L"/001/data/video.mp4";
}

void ImportJob::Start() {
  // Set before the thread starts: the copy step returns this flag, and false would stop the copy
  // at once.
  copying_ = true;
  copyThread_ = platform::StartThread("import-copy", [this] { CopyVideo(); });
  exportThread_ = platform::StartThread("import-export", [this] { ExportSlides(); });
}

int ImportJob::Percent() const { return std::clamp(slideProgress_ + videoProgress_, 0, 100); }

std::vector<TimeNode> ImportJob::Slides() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return slides_;
}

void ImportJob::CopyVideo() {
  const std::string source = ToUtf8(options_.video);
  const std::string target = ToUtf8(TargetVideo(options_.courseFolder));
  platform::MakeFolders(ToUtf8(options_.courseFolder + L"/001/data"));
  const CopyStep step = [this](std::uint64_t copied, std::uint64_t total) {
    // 30 of 120 bytes give 12.5, rounded to 13. An empty source counts as done, which also avoids
    // dividing by zero.
    videoProgress_ = total ? int(std::lround(double(copied) / double(total) * 50)) : 50;
    LOG(INFO) << "CopyProgress " << videoProgress_ << " offset " << total - copied << " total "
              << total;
    if (options_.afterCopyStep) options_.afterCopyStep();
    // This is how Cancel, a failed export or GiveUpExport ends the copy: at its next step.
    return copying_.load();
  };
  CopyResult result = FastStartRewriteWithSteps(source, target, step);
  if (result == CopyResult::OffsetTooLarge) {
    LOG(WARNING) << "the video's index cannot move in front: it is copied as it is";
  }
  // Neither result leaves a rewritten target, so the file is copied unchanged and the video's
  // progress is counted anew.
  if (result == CopyResult::AlreadyFastStart || result == CopyResult::OffsetTooLarge) {
    result = CopyFileWithSteps(source, target, step);
  }
  LOG(INFO) << "video copy " << source << " -> " << target << ": " << NameOf(result);
  switch (result) {
    case CopyResult::Written:
      videoProgress_ = 50;
      video_ = VideoCopy::Copied;
      break;
    case CopyResult::Stopped:
      video_ = VideoCopy::Stopped;
      break;
    default:
      video_ = VideoCopy::Failed;
      // A cancelled import stays silent; otherwise this callback runs on the copy thread, before
      // the final result.
      if (!cancelled_ && options_.copyFailed) options_.copyFailed();
      break;
  }
  copying_ = false;
  WorkerDone();
}

void ImportJob::ExportSlides() {
  const std::wstring chapter = options_.courseFolder + L"/001";
  platform::MakeFolders(ToUtf8(chapter + L"/images"));
  {
    // A retry runs through here again, so slides and flags of the failed try must not remain.
    std::lock_guard<std::mutex> lock(mutex_);
    slides_.clear();
    accumulated_ = 0;
    slidesComplete_ = exportFailed_ = false;
  }
  slideProgress_ = 0;
  ++tries_;
  LOG(INFO) << "ExportSlideRaster";
  // The 1 asks for an asynchronous export, whose thread is handed back in exporterWorker_; slides
  // arrive in OnSlide meanwhile.
  const int result = options_.exporter->ExportSlideRaster(
      options_.presentation.c_str(), (chapter + L"/images").c_str(), L"slide", L"jpg",
      (chapter + L"/thumb").c_str(), L"thumb", 640, 480, &ImportJob::OnSlide, this, 1,
      &exporterWorker_);
  // The exporter's worker ends when the export is over, with the last slide or a failure.
  if (exporterWorker_.joinable()) exporterWorker_.join();
  if (result == kExportOk) {
    LOG(INFO) << "ExportSlideRaster return SLIDERASTER_ERR_OK";
  } else if (result == kExportOpenFailed && tries_ < options_.exportTries && !cancelled_ &&
             options_.openFailed) {
    LOG(INFO) << "ExportSlideRaster return SLIDERASTER_ERR_OPENFILE_FAILED";
    options_.openFailed();  // the owner decides: RetryExport or GiveUpExport
    // Returns without EndExport, so the export still counts as running and no final result is
    // reported while the owner decides.
    return;
  } else {
    LOG(WARNING) << "ExportSlideRaster return " << result;
    copying_ = false;  // the import has failed: the video need not be copied to its end
  }
  bool ok;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // An OK result may mean just that the worker was started, so the flags set by OnSlide must
    // agree.
    ok = result == kExportOk && slidesComplete_ && !exportFailed_;
  }
  if (!ok) LOG(WARNING) << "the slide export ended without all its slides";
  EndExport(ok);
}

void ImportJob::RetryExport() {
  // openFailed is called on this very thread, so the owner must call RetryExport from another one:
  // a thread cannot join itself. The join also has to precede the assignment below, as assigning
  // over a joinable thread ends the program.
  if (exportThread_.joinable()) exportThread_.join();
  if (cancelled_) return;
  exportThread_ = platform::StartThread("import-export", [this] { ExportSlides(); });
}

void ImportJob::GiveUpExport() {
  // The same rule as in RetryExport applies: not from inside openFailed.
  if (exportThread_.joinable()) exportThread_.join();
  copying_ = false;
  EndExport(false);
}

void ImportJob::EndExport(bool ok) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Keeps the export from being counted off twice in WorkerDone.
    if (reported_) return;
    reported_ = true;
    exportFailed_ = !ok;
  }
  if (ok) slideProgress_ = 50;
  // Called after the lock is released, because WorkerDone takes the same non-recursive mutex.
  WorkerDone();
}

void ImportJob::WorkerDone() {
  // Whichever side ends last goes on to report; after a cancel nobody does.
  if (--workersLeft_ != 0 || cancelled_) return;
  bool exported;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    exported = !exportFailed_ && slidesComplete_;
  }
  // 1 needs both a complete export and a copied video; everything else gives 2.
  const int code = exported && video_ == VideoCopy::Copied ? 1 : 2;
  if (options_.finished) options_.finished(code);
}

void ImportJob::OnSlide(int index, int count, const wchar_t* path, int code, void* user) {
  ImportJob* job = static_cast<ImportJob*>(user);
  // Calls come from the exporter's thread while the owner may be reading Slides, hence the lock.
  std::lock_guard<std::mutex> lock(job->mutex_);
  if (!job->accepting_) return;  // a report after the import was cancelled
  if (code != kExportOk || !path || count <= 0) {
    LOG(WARNING) << "LoadPPT_Callback Error!! code " << code;
    job->exportFailed_ = true;
    return;
  }
  LOG(INFO) << "LoadPPT_Callback " << index << "/" << count;
  TimeNode node;
  node.index = index;
  node.picture = path;
  node.thumbnail = ThumbnailOf(node.picture, index);
  // The first slide starts with the video, so it has a time even before any timing is done and is
  // not left out by CCourseXml::Save.
  if (index == 1) {
    node.time = L"00:00:00";
    node.hasTime = true;
  }
  job->slides_.push_back(std::move(node));
  // The sum is kept unrounded so errors do not add up: three slides show 17, 33 and 50, where
  // adding rounded steps would reach 51.
  job->accumulated_ += 50.0 / count;
  job->slideProgress_ = int(std::lround(job->accumulated_));
  LOG(INFO) << "PPTProgress " << job->slideProgress_;
  if (index >= count) {
    job->slidesComplete_ = true;
    job->slideProgress_ = 50;
  }
}

void ImportJob::Cancel() {
  // The flags are set before the joins, so the threads see them and end. A second call, as from
  // the destructor, finds nothing left to join.
  cancelled_ = true;
  copying_ = false;
  {
    // The lock is released before StopExport and the joins: OnSlide needs it, and a worker blocked
    // there would never end.
    std::lock_guard<std::mutex> lock(mutex_);
    accepting_ = false;
  }
  if (options_.exporter) options_.exporter->StopExport();
  if (copyThread_.joinable()) copyThread_.join();
  if (exportThread_.joinable()) exportThread_.join();
}

}  // namespace composer
