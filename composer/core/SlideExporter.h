// Turning a presentation into slide pictures: the slide export library's two calls behind one
// interface, so the import runs on the real library or on a fixture.
#pragma once

#include <thread>

namespace composer {

// Result codes of ExportSlideRaster.
enum SlideExportCode {
  kExportStopped = 0,
  kExportOk = 1,
  kExportFailed = 2,
  kExportOpenFailed = 3,
  kExportNoThread = 4,
};

// (slide index, slide count, full-size picture path, code, user). Slides come with code 1;
// a failure comes as (0, 0, null, code). Runs on the exporter's worker; the path is valid only
// during the call.
using ExportProgressCallback = void (*)(int index, int count, const wchar_t* path, int code,
                                        void* user);

class SlideExporter {
 public:
  virtual ~SlideExporter() = default;

  // For slide n, "<imageFolder>/<imageBase>_n.<extension>" and the thumbnail
  // "<thumbFolder>/<thumbBase>_n.<extension>" fitted into maxWidth x maxHeight. With `async`
  // the export goes on in `*worker`, which the caller joins; the result then says whether it
  // began (1).
  virtual int ExportSlideRaster(const wchar_t* presentation, const wchar_t* imageFolder,
                                const wchar_t* imageBase, const wchar_t* extension,
                                const wchar_t* thumbFolder, const wchar_t* thumbBase,
                                int maxWidth, int maxHeight, ExportProgressCallback callback,
                                void* user, int async, std::thread* worker) = 0;
  // The export ends before its next slide.
  virtual void StopExport() = 0;
  // Starts, in the background, the office that the exports from now on share, so that only
  // the first may wait for it. Without this call each export starts an office of its own.
  virtual void KeepOfficeWarm() {}
};

// The largest whole multiple of the slide's reduced aspect ratio that fits the box (0 x 0 when
// even one does not fit).
void FitThumbnailSize(int width, int height, int boxWidth, int boxHeight, int* outWidth,
                      int* outHeight);

}  // namespace composer

#include <memory>

namespace composer {

// The exporter the program uses: the fixture deck of the setting "composer.slide_fixture" when
// it is set, else the slide export library.
std::unique_ptr<SlideExporter> MakeSlideExporter();

}  // namespace composer
