// The start-up flow's dialogs: the restore question, the course information, material and
// import dialogs.
#pragma once

#include "SlideExporter.h"
#include "StartupFlow.h"

class ProgramDialogs : public composer::StartupDialogs {
 public:
  explicit ProgramDialogs(composer::SlideExporter& exporter) : exporter_(exporter) {}
  bool AskRestore() override;
  int RunCourseInfo(composer::ComposerState& state) override;
  int RunSelectLoad(composer::ComposerState& state) override;
  int RunImport(composer::ComposerState& state) override;

 private:
  composer::SlideExporter& exporter_;
};
