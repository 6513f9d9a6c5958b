/*
 * Ends the console in stages from a 50 ms timer: open dialogs first, then a running recording,
 * then the main window. Each step lists the top-level windows afresh, so a dialog that appears in
 * between is met by a later step. Without a display the recording and the uploads are ended
 * directly.
 */
#include "SessionEnd.h"

#include <QApplication>
#include <glog/logging.h>

#include "MainDlg.h"
#include "RecordDlg.h"
#include "controls/busy_task_dialog.h"

using platform::ui::HostDialog;

SessionEnd::SessionEnd(CMainDlg& main) : main_(main) {
  timer_.setInterval(50);
  QObject::connect(&timer_, &QTimer::timeout, [this] { Step(); });
}

void SessionEnd::Begin() {
  if (timer_.isActive()) return;
  LOG(INFO) << "the session ends the console";
  timer_.start();
  Step();
}

void SessionEnd::Step() {
  CRecordDlg* recording = nullptr;
  bool othersOpen = false;
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    auto* dialog = dynamic_cast<HostDialog*>(widget);
    if (!dialog || !dialog->IsRunning()) continue;
    if (auto* window = dynamic_cast<CRecordDlg*>(dialog)) {
      recording = window;
    } else if (!dynamic_cast<BusyTaskDialog*>(dialog)) {  // a busy tip ends with its work
      LOG(INFO) << "the session ends: a dialog is closed as by its cancel";
      dialog->EndDialog(platform::ui::IDCANCEL);
      othersOpen = true;
    } else {
      othersOpen = true;
    }
  }
  // A timer step can arrive while EndForSession is still running. It may close dialogs above, but
  // inStep_ stops it here from ending the recording a second time.
  if (othersOpen || inStep_) return;
  inStep_ = true;
  if (recording) {
    recording->EndForSession();
  } else {
    timer_.stop();
    main_.CloseWithoutAsking();
  }
  inStep_ = false;
}

void SessionEnd::EndWithoutDisplay(std::chrono::milliseconds bound) {
  timer_.stop();
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    auto* recording = dynamic_cast<CRecordDlg*>(widget);
    if (recording && recording->IsRunning()) recording->EndWithoutDisplay(bound);
  }
  main_.StopAllUploads();
}
