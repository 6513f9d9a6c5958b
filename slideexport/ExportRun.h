// One export of a presentation's slides to pictures: the job, the worker, the process-wide
// continue and failed flags and the wait of an asynchronous start.
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "SlideBackend.h"
#include "slideraster/SlideRaster.h"

namespace slideraster {

struct ExportRequest {
  std::string presentation;
  std::string imageFolder;
  std::string imageBaseName;
  std::string extension;  // also the picture type
  std::string thumbFolder;
  std::string thumbBaseName;
  int thumbMaxWidth = 0;
  int thumbMaxHeight = 0;
  ExportProgressCallback callback = nullptr;
  void* user = nullptr;
  bool async = false;
};

// How long an asynchronous start waits for the worker to reach the office: `waits` times `step`.
struct StartWait {
  int waits = 10;
  std::chrono::milliseconds step{1000};
};

// "<folder>/<base>_<number>.<extension>", one "/" between folder and name.
std::string SlidePicturePath(const std::string& folder, const std::string& base, int number,
                             const std::string& extension);

// Runs the export on `backend` (on this thread, or on a worker whose handle goes to *thread
// when async). A result code of SlideRaster.h.
int RunExport(ExportRequest request, std::unique_ptr<SlideBackend> backend, StartWait wait,
              SlideRasterThreadHandle* thread);

// Waits for an asynchronous export's worker (a negative timeout: until it ends). True once it
// has ended, with its result.
bool WaitWorker(SlideRasterThreadHandle thread, std::chrono::milliseconds timeout, int* result);
void CloseWorker(SlideRasterThreadHandle thread);

// Clears the continue flag: the running export stops before its next slide.
void RequestStop();

}  // namespace slideraster
