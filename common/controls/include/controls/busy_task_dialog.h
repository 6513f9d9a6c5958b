// A busy dialog that runs one piece of work on a worker thread while it shows. Only the work's
// end closes it (by a queued EndDialog): the keys and close requests are ignored, so nothing
// can race the work. The worker is joined before the dialog goes.
#pragma once

#include "platform/ui/host.h"

#include <functional>
#include <string>
#include <thread>

class BusyTaskDialog : public platform::ui::HostDialog {
 public:
  ~BusyTaskDialog() override;
  // The work to run on the worker thread; it must not touch the dialog's controls.
  void SetCallback(std::function<void()> callback) { callback_ = std::move(callback); }

 protected:
  // `endCode` is what the modal run returns once the work is done.
  BusyTaskDialog(std::wstring layoutName, std::string threadName, int endCode);
  // Starts the worker; the derived dialog calls it at the end of its OnInit.
  void StartWork();
  void OnKeyEscape() override {}
  void OnKeyEnter() override {}
  void OnClose() override {}

 private:
  std::string threadName_;
  int endCode_;
  std::function<void()> callback_;
  std::thread worker_;
};
