// Empty course models in one editing context with its history: where most editor tests start.
#pragma once

#include "Commands.h"

namespace clipeditor {

// Previews are always made and nothing is written.
struct NoPreview : ICutPreview {
  bool Make(const CutMemOpera&) override { return true; }
  void DeletePreviews() override {}
};

struct EditFixture {
  CScaleShowInfo scale;
  TimeLineModel model;
  COperaXML presentation{scale};
  COperaXML marks{scale};
  CutMemOpera frameMap;
  NoPreview preview;
  EditContext context{model, presentation, marks, frameMap, preview, scale};
  CommandManager history;
};

}  // namespace clipeditor
