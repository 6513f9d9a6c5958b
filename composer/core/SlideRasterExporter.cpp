/*
 * Forwards the SlideExporter interface to the slide export library and picks the exporter the
 * program runs on. The library's thread handle is wrapped in a std::thread, so callers can join an
 * export without knowing the library.
 */
#include "SlideRasterExporter.h"

#include <memory>
#include <string>

#include "FixtureSlideExporter.h"
#include "slideraster/SlideRaster.h"

namespace composer {

// Runs whether or not KeepOfficeWarm was called.
SlideRasterExporter::~SlideRasterExporter() { SlideRasterEndOffice(); }

int SlideRasterExporter::ExportSlideRaster(const wchar_t* presentation, const wchar_t* imageFolder,
                                           const wchar_t* imageBase, const wchar_t* extension,
                                           const wchar_t* thumbFolder, const wchar_t* thumbBase,
                                           int maxWidth, int maxHeight,
                                           ExportProgressCallback callback, void* user, int async,
                                           std::thread* worker) {
  SlideRasterThreadHandle thread = nullptr;
  // The leading :: is needed here and in StopExport: without it the name would find the member
  // itself instead of the library's function.
  const int result = ::ExportSlideRaster(presentation, imageFolder, imageBase, extension,
                                         thumbFolder, thumbBase, maxWidth, maxHeight, callback,
                                         user, async, &thread);
  // A synchronous export, or one that returned no handle, leaves *worker untouched, so the caller
  // must check that it is joinable.
  if (async && thread) {
    // The caller joins a std::thread; this one ends when the library's worker has.
    *worker = std::thread([thread] {
      SlideRasterWaitThread(thread, -1, nullptr);
      SlideRasterCloseThread(thread);
    });
  }
  return result;
}

void SlideRasterExporter::StopExport() { ::StopExport(); }

void SlideRasterExporter::KeepOfficeWarm() { SlideRasterKeepOffice(); }

std::unique_ptr<SlideExporter> MakeSlideExporter() {
  // A fixture deck, when one is set, stands in for the office (tests, machines without one).
  const std::wstring fixture = FixtureSlideExporter::DeckFolderSetting();
  if (!fixture.empty()) return std::make_unique<FixtureSlideExporter>(fixture);
  return std::make_unique<SlideRasterExporter>();
}

}  // namespace composer
