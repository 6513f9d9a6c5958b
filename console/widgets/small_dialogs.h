// The console's small dialogs: the about box, the courseware-copyright editor, the first-run
// guide and the busy tip that runs a piece of work on a worker thread.
#pragma once

#include "controls/busy_task_dialog.h"
#include "platform/ui/host.h"

#include <string>

class SImageSlider;

class CAboutDlg : public platform::ui::HostDialog {
 public:
  CAboutDlg();
  // The page the feedback-group button opens (endpoint and key are settings).
  static QString FeedbackGroupLink();

 protected:
  void OnInit() override;
};

// Spaces (U+0020 only) removed from both ends.
std::wstring TrimAsciiSpaces(const std::wstring& text);

class CCopytightDlg : public platform::ui::HostDialog {
 public:
  // Edits the configuration value CopyRight (g_strCopyRight).
  CCopytightDlg();
  // OK stores the edited text in `copyright` under ConfigMutex(); the caller saves.
  explicit CCopytightDlg(std::wstring& copyright);

 protected:
  void OnInit() override;

 private:
  std::wstring& copyright_;
};

// The paging rules of the guide, apart from its window.
class GuidePager {
 public:
  static constexpr int kTimerId = 1;
  static constexpr int kPeriodMs = 3000;
  void SetPageCount(int count) { count_ = count; }
  int Current() const { return current_; }
  // False (and nothing changes) for the current page or a page that does not exist.
  bool GoTo(int page);
  // The page the timer goes to, or -1 on the last page.
  int NextForTimer() const { return current_ + 1 < count_ ? current_ + 1 : -1; }
  bool OnLastPage() const { return current_ == count_ - 1; }
  static int MarkerX(int page) { return 199 + 126 * page; }

 private:
  int count_ = 0;
  int current_ = 0;
};

class CGuidePageDlg : public platform::ui::HostDialog {
 public:
  CGuidePageDlg();
  const GuidePager& Pager() const { return pager_; }
  void GoToPage(int page);
  // The wait before the next page (3000 ms; tests make it short).
  void SetPagePeriod(int ms) { periodMs_ = ms; }
  bool TimerRunning() const { return HasTimer(GuidePager::kTimerId); }

 protected:
  void OnInit() override;
  void OnTimer(int id) override;

 private:
  GuidePager pager_;
  int periodMs_ = GuidePager::kPeriodMs;
  SImageSlider* slider_ = nullptr;
  platform::ui::Element* current_ = nullptr;
  platform::ui::Element* enter_ = nullptr;
};

class CAnimationTipDlg : public BusyTaskDialog {
 public:
  CAnimationTipDlg();
  void SetCaptionText(std::wstring text) { caption_ = std::move(text); }

 protected:
  void OnInit() override;

 private:
  std::wstring caption_;
};
