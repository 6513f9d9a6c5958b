// The exported functions of SlideRaster.so.
#include "slideraster/SlideRaster.h"

#include "ExportRun.h"
#include "OfficeBackend.h"
#include "platform/settings.h"
#include "platform/text.h"

#define SLIDERASTER_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// A null argument becomes an empty string, so the conversion is not called on null.
std::string Text(const wchar_t* text) { return text ? platform::ToUtf8(text) : std::string(); }

}  // namespace

// The texts are copied into the request, so the caller may free its buffers once this returns. The
// callback and user pointers are kept as given and must stay valid until the worker has ended.
SLIDERASTER_EXPORT int32_t ExportSlideRaster(const wchar_t* presentation,
                                             const wchar_t* imageFolder,
                                             const wchar_t* imageBaseName,
                                             const wchar_t* extension,
                                             const wchar_t* thumbFolder,
                                             const wchar_t* thumbBaseName, int32_t thumbMaxWidth,
                                             int32_t thumbMaxHeight,
                                             ExportProgressCallback callback, void* user,
                                             int32_t async, SlideRasterThreadHandle* thread) {
  slideraster::ExportRequest request;
  request.presentation = Text(presentation);
  request.imageFolder = Text(imageFolder);
  request.imageBaseName = Text(imageBaseName);
  request.extension = Text(extension);
  request.thumbFolder = Text(thumbFolder);
  request.thumbBaseName = Text(thumbBaseName);
  request.thumbMaxWidth = thumbMaxWidth;
  request.thumbMaxHeight = thumbMaxHeight;
  request.callback = callback;
  request.user = user;
  request.async = async != 0;
  slideraster::StartWait wait;
  // The step stays at 1000 ms, so the number of waits equals seconds: a setting of 30 waits up to
  // about 30 s, and without one the default of 10 holds.
  wait.waits = platform::Settings::Instance().GetInt("slideraster.start_wait_seconds", wait.waits);
  return slideraster::RunExport(std::move(request), slideraster::MakeOfficeBackend(), wait, thread);
}

// Returns at once; use SlideRasterWaitThread to learn when the worker has ended.
SLIDERASTER_EXPORT void StopExport(void) { slideraster::RequestStop(); }

SLIDERASTER_EXPORT int32_t SlideRasterWaitThread(SlideRasterThreadHandle thread, int32_t timeoutMs,
                                                 int32_t* result) {
  // A local takes the result, so *result stays untouched when the wait runs out.
  int code = 0;
  if (!slideraster::WaitWorker(thread, std::chrono::milliseconds(timeoutMs), &code)) return 0;
  if (result) *result = code;
  return 1;
}

SLIDERASTER_EXPORT void SlideRasterCloseThread(SlideRasterThreadHandle thread) {
  slideraster::CloseWorker(thread);
}

SLIDERASTER_EXPORT void SlideRasterKeepOffice(void) { slideraster::KeepOffice(); }

// Blocks until the keeper's thread has ended: up to 15 s for a lent office to come back, besides
// any start under way and the quitting itself.
SLIDERASTER_EXPORT void SlideRasterEndOffice(void) { slideraster::EndKeptOffice(); }
