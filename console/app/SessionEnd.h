// A logout or a shutdown (SIGTERM, SIGHUP, SIGINT) ends the console as its own close does,
// without its question: each dialog open over it is closed as its cancel closes it (a
// count-down takes its setting back, the dock bar's end stops and saves), a recording is
// stopped and saved as by 停止, then the recording window and the main window close; the
// configuration and the course list are saved on the way out as after any close. When the X
// server has gone (as at a logout), the same is done as far as it needs no window.
#pragma once

#include <QTimer>

#include <chrono>

class CMainDlg;

class SessionEnd {
 public:
  explicit SessionEnd(CMainDlg& main);
  // From the signal, on the GUI thread; again while it runs changes nothing.
  void Begin();
  // The X server has gone: a recording is stopped and its chapter saved and listed as by 停止,
  // waiting at most `bound` for it, and the uploads end (saved as broken off); no window is
  // touched. The caller saves the rest and ends the process.
  void EndWithoutDisplay(std::chrono::milliseconds bound);

 private:
  // One step every 50 ms until the main window has closed: the work of a modal run (a stop's
  // save) runs inside a step, and the steps meanwhile still close what it shows.
  void Step();

  CMainDlg& main_;
  QTimer timer_;
  bool inStep_ = false;
};
