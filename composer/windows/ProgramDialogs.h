// The start-up flow's dialogs and editor as the program has them now: the message box, the
// course information, material and import dialogs; the editor saves the imported course for
// the timing window to resume.
#pragma once

#include "CourseXml.h"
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

// Saves the course once as the timing editor does when it starts (progress file, description
// with the video's length, unsaved marker) and quits, so the course is offered for restoring.
class SaveAndQuitEditor : public composer::TimingEditor {
 public:
  SaveAndQuitEditor(composer::ComposerState& state, composer::CCourseXml& courseXml)
      : state_(state), courseXml_(courseXml) {}
  void StartTiming() override;
  void QuitCancelled() override;
  void CheckMarkOrder() override {}

 private:
  composer::ComposerState& state_;
  composer::CCourseXml& courseXml_;
};
