// The start-up flow: restore an unfinished course, re-time an existing one, or make a new one
// through the three dialogs, then start the timing editor. The dialogs and the editor are
// interfaces, so the program gives it windows and tests give it scripts.
#pragma once

#include "ComposerState.h"
#include "CourseXml.h"

namespace composer {

// The questions and dialogs of the flow; each run returns the dialog's end code (1 accepted).
class StartupDialogs {
 public:
  virtual ~StartupDialogs() = default;
  // "您有未完成的课程，是否恢复上次的课程？": true for "恢复".
  virtual bool AskRestore() = 0;
  virtual int RunCourseInfo(ComposerState& state) = 0;
  virtual int RunSelectLoad(ComposerState& state) = 0;
  virtual int RunImport(ComposerState& state) = 0;
};

// What the flow asks of the timing editor (the main window).
class TimingEditor {
 public:
  virtual ~TimingEditor() = default;
  virtual void StartTiming() = 0;
  // Closes the media, deletes a course folder this run made, and quits.
  virtual void QuitCancelled() = 0;
  // Marks the first pair of slides whose times are out of order.
  virtual void CheckMarkOrder() = 0;
};

enum class StartupOutcome { Timing, Cancelled };

class StartupFlow {
 public:
  StartupFlow(ComposerState& state, CCourseXml& courseXml, StartupDialogs& dialogs,
              TimingEditor& editor)
      : state_(state), courseXml_(courseXml), dialogs_(dialogs), editor_(editor) {}

  StartupOutcome Run();

 private:
  void LoadCourseForRetiming();
  StartupOutcome MakeNewCourse();

  ComposerState& state_;
  CCourseXml& courseXml_;
  StartupDialogs& dialogs_;
  TimingEditor& editor_;
};

// The console's proposal for a new course: "CourseName" and "TeacherName" below
// "config/course/SingCourse" of "vorekproconfig.xml" in the per-user folder; empty when absent.
void ReadCourseProposal(ComposerState& state);

}  // namespace composer
