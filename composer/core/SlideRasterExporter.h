// The slide export library (SlideRaster, a private headless office) behind the import's
// exporter interface.
#pragma once

#include "SlideExporter.h"

namespace composer {

// An office kept warm lasts for the exporter's life.
class SlideRasterExporter : public SlideExporter {
 public:
  ~SlideRasterExporter() override;
  int ExportSlideRaster(const wchar_t* presentation, const wchar_t* imageFolder,
                        const wchar_t* imageBase, const wchar_t* extension,
                        const wchar_t* thumbFolder, const wchar_t* thumbBase, int maxWidth,
                        int maxHeight, ExportProgressCallback callback, void* user, int async,
                        std::thread* worker) override;
  void StopExport() override;
  void KeepOfficeWarm() override;
};

}  // namespace composer
