/*
 * Runs the callback on a named thread and then ends the dialog; a second StartWork does nothing,
 * because the worker stays joinable until the destructor joins it.
 */
#include "controls/busy_task_dialog.h"

#include "platform/thread.h"

BusyTaskDialog::BusyTaskDialog(std::wstring layoutName, std::string threadName, int endCode)
    : HostDialog(std::move(layoutName)), threadName_(std::move(threadName)), endCode_(endCode) {}

BusyTaskDialog::~BusyTaskDialog() {
  if (worker_.joinable()) worker_.join();
}

void BusyTaskDialog::StartWork() {
  if (worker_.joinable()) return;
  worker_ = platform::StartThread(threadName_, [this] {
    if (callback_) callback_();
    EndDialog(endCode_);
  });
}
