/*
 * Runs one export from a backend's application to the picture files, on the caller's thread or on
 * a detached worker. RunExport resets the process-wide flags and calls RunWorker, which gets the
 * application through ExportWorker and draws through ExportSlides. An asynchronous start then
 * polls Job::started, failedFlag and the handle's State to choose its result code. RequestStop
 * acts through continueFlag, read once after the application is made and then before each slide.
 */
#include "ExportRun.h"

#include <glog/logging.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <system_error>

#include "ExportMessages.h"
#include "Thumbnail.h"
#include "office/ThumbnailSize.h"
#include "platform/folders.h"
#include "platform/text.h"
#include "platform/thread.h"

// The worker's end as the caller's handle sees it; shared by the worker and the handle.
struct SlideRasterThread {
  // Both sides hold it by shared_ptr, so closing the handle early still leaves the worker a live
  // mutex to report to.
  struct State {
    std::mutex mutex;
    std::condition_variable ended;
    bool done = false;
    int result = SLIDERASTER_ERR_FAILED;
  };
  std::shared_ptr<State> state;
};

namespace slideraster {
namespace {

// One export at a time per process: both flags are the process's.
std::atomic<bool> continueFlag{false};
std::atomic<bool> failedFlag{false};

// Held by the worker and the waiting call alike; freed by whichever lets go last.
struct Job {
  ExportRequest request;
  std::unique_ptr<SlideBackend> backend;
  std::atomic<bool> started{false};
};

std::string WithSlash(const std::string& folder) {
  return !folder.empty() && folder.back() == '/' ? folder : folder + "/";
}

void Notify(const ExportRequest& request, int index, int count, const std::string& path,
            int code) {
  if (!request.callback) return;
  const std::wstring wide = platform::FromUtf8(path);
  request.callback(index, count, path.empty() ? nullptr : wide.c_str(), code, request.user);
}

// Once the application exists: open, export every slide while the flag says so, close.
int ExportSlides(Job& job, SlideApplication& application) {
  const ExportRequest& request = job.request;
  std::unique_ptr<SlidePresentation> presentation;
  try {
    presentation = application.Open(request.presentation);
  } catch (const BackendError& e) {
    LOG(WARNING) << "slide export: " << e.what();
  }
  if (!presentation) {
    LOG(WARNING) << "slide export: cannot open \"" << request.presentation << "\"";
    Notify(request, 0, 0, {}, SLIDERASTER_ERR_OPENFILE_FAILED);
    return SLIDERASTER_ERR_OPENFILE_FAILED;
  }
  int result = SLIDERASTER_ERR_OK;
  try {
    const int count = presentation->SlideCount();
    if (count < 1) {
      // Takes back the start before the message, which may block: a waiting RunExport that has not
      // yet seen it goes on waiting and can report the failure instead of success.
      job.started = false;
      ShowMessage(kEmptyDeckText);
      result = SLIDERASTER_ERR_FAILED;
    } else {
      const SlideSize size = presentation->Size();
      const std::string imageFolder = WithSlash(request.imageFolder);
      const std::string thumbFolder = WithSlash(request.thumbFolder);
      platform::MakeFolders(imageFolder);
      platform::MakeFolders(thumbFolder);
      const office::PictureSize thumb = office::FitThumbnailSize(
          size.width, size.height, request.thumbMaxWidth, request.thumbMaxHeight);
      // A stop leaves result at OK: stopped during slide 3 of 10, the export reports three slides
      // and returns SLIDERASTER_ERR_OK.
      for (int n = 1; n <= count && continueFlag; ++n) {
        const std::string image =
            SlidePicturePath(imageFolder, request.imageBaseName, n, request.extension);
        presentation->Export(n, image, size.width, size.height);
        const std::string thumbnail =
            SlidePicturePath(thumbFolder, request.thumbBaseName, n, request.extension);
        // A type we cannot read or write is drawn by the office a second time.
        if (!ScaleThumbnail(image, thumbnail, thumb.width, thumb.height)) {
          presentation->Export(n, thumbnail, thumb.width, thumb.height);
        }
        Notify(request, n, count, image, SLIDERASTER_ERR_OK);
      }
    }
  } catch (const std::exception& e) {
    // A dead office or a UNO error after the open: the export fails, the caller goes on.
    LOG(ERROR) << "slide export of \"" << request.presentation << "\" failed: " << e.what();
    result = SLIDERASTER_ERR_FAILED;
  }
  // In a try of its own, so that a failed export is closed too and a failure to close does not
  // change the result.
  try {
    presentation->Close();
  } catch (const std::exception& e) {
    LOG(WARNING) << "slide export: closing failed: " << e.what();
  }
  return result;
}

int ExportWorker(Job& job) {
  int result = SLIDERASTER_ERR_OK;
  std::unique_ptr<SlideApplication> application;
  try {
    application = job.backend->CreateApplication();
    if (!application) {
      Notify(job.request, 0, 0, {}, SLIDERASTER_ERR_FAILED);
      result = SLIDERASTER_ERR_FAILED;
    }
  } catch (const BackendError& e) {
    LOG(ERROR) << "slide export: the office did not start: " << e.what();
    ShowMessage(StartErrorText(e.kind()));
    result = SLIDERASTER_ERR_FAILED;
  } catch (const std::exception& e) {
    LOG(ERROR) << "slide export: the office did not start: " << e.what();
    ShowMessage(StartErrorText(BackendError::Kind::kOther));
    result = SLIDERASTER_ERR_FAILED;
  }
  if (application) {
    // A stop may have come while the office was starting. This return passes over the failure
    // report below, and the application's destructor does the ending, as Quit is not called.
    if (!continueFlag) return SLIDERASTER_ERR_STOPPED;  // nothing opened, nothing told
    job.started = true;
    result = ExportSlides(job, *application);
    try {
      application->Quit();
    } catch (const std::exception& e) {
      LOG(WARNING) << "slide export: quitting the office failed: " << e.what();
    }
    application.reset();  // ends our own office child if it is still there
  }
  if (result != SLIDERASTER_ERR_OK) {
    Notify(job.request, 0, 0, {}, result);
    // Set before the worker marks State done, so a start woken by that sees it.
    failedFlag = true;
  }
  return result;
}

int RunWorker(Job& job) {
  const int result = ExportWorker(job);
  // Destroys the backend on this thread; otherwise it would go with the last Job reference,
  // perhaps on the caller's thread.
  job.backend.reset();
  std::fputs("export end", stdout);
  std::fflush(stdout);
  return result;
}

}  // namespace

std::string SlidePicturePath(const std::string& folder, const std::string& base, int number,
                             const std::string& extension) {
  return WithSlash(folder) + base + "_" + std::to_string(number) + "." + extension;
}

// Holds for the export under way only: the next RunExport sets the flag again.
void RequestStop() { continueFlag = false; }

int RunExport(ExportRequest request, std::unique_ptr<SlideBackend> backend, StartWait wait,
              SlideRasterThreadHandle* thread) {
  // Shared because this call can time out and return while the worker still reads the request.
  auto job = std::make_shared<Job>();
  job->request = std::move(request);
  job->backend = std::move(backend);
  // Both are set before the worker exists, or it could read the stop of an earlier export.
  continueFlag = true;
  failedFlag = false;
  if (!job->request.async) return RunWorker(*job);

  auto state = std::make_shared<SlideRasterThread::State>();
  try {
    platform::StartThread("slideraster", [job, state] {
      const int result = RunWorker(*job);
      std::lock_guard lock(state->mutex);
      state->done = true;
      state->result = result;
      state->ended.notify_all();
    }).detach();
  } catch (const std::system_error& e) {
    LOG(ERROR) << "slide export: no worker thread: " << e.what();
    return SLIDERASTER_ERR_NOTHREAD;
  }
  if (thread) *thread = new SlideRasterThread{state};

  bool ended = false;
  // Only the end is notified, so started is noticed when a step runs out: with steps of 1000 ms, a
  // start after 300 ms is seen at about 1000 ms. Ten waits give up after about ten seconds.
  for (int timedOut = 0; !ended;) {
    std::unique_lock lock(state->mutex);
    ended = state->ended.wait_for(lock, wait.step, [&] { return state->done; });
    if (ended || job->started) break;
    if (++timedOut >= wait.waits) return SLIDERASTER_ERR_OPENFILE_FAILED;  // the worker goes on
  }
  // Tested first, since started stays true when an export fails after the office was reached.
  if (failedFlag) return SLIDERASTER_ERR_FAILED;
  if (job->started) return SLIDERASTER_ERR_OK;
  continueFlag = false;  // it was stopped before it reached the office
  return SLIDERASTER_ERR_OPENFILE_FAILED;
}

// A timeout of zero only asks for the present state. The handle must stay open during the call,
// since state is reached through it, and *result is written only when the worker has ended.
bool WaitWorker(SlideRasterThreadHandle thread, std::chrono::milliseconds timeout, int* result) {
  if (!thread) return false;
  SlideRasterThread::State& state = *thread->state;
  std::unique_lock lock(state.mutex);
  auto done = [&] { return state.done; };
  if (timeout.count() < 0) {
    state.ended.wait(lock, done);
  } else if (!state.ended.wait_for(lock, timeout, done)) {
    return false;
  }
  if (result) *result = state.result;
  return true;
}

void CloseWorker(SlideRasterThreadHandle thread) { delete thread; }

}  // namespace slideraster

