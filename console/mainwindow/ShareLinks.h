// What the share dialog shows and opens: its greeting, the QQ and Weibo share pages for a
// course's link (each value percent-encoded), and the timing of the "copied" tip.
#pragma once

#include <string>

// "课程已发布，快快分享吧！" for a course published before this run (list state 3), else
// "恭喜！课程发布成功。".
std::wstring ShareGreeting(int listState);

// The settings share.qq_base, share.weibo_base and share.site_name.
struct ShareSites {
  std::string qqBase;
  std::string weiboBase;
  std::string siteName;
  static ShareSites FromSettings();
};

// The sentence both pages get as their title.
std::wstring ShareSentence(const std::wstring& course, const std::wstring& link);
std::string QqShareAddress(const ShareSites& sites, const std::wstring& course,
                           const std::wstring& link);
std::string WeiboShareAddress(const ShareSites& sites, const std::wstring& course,
                              const std::wstring& link);

// The "copied" tip: shown at a copy, hidden at the fifth 100 ms tick after the last copy.
class CopyTip {
 public:
  static constexpr int kTimerId = 1;
  static constexpr int kPeriodMs = 100;
  void Copied() {
    ticks_ = 0;
    shown_ = true;
  }
  // One tick of the timer; true when the tip goes now.
  bool Tick() {
    if (!shown_ || ++ticks_ < 5) return false;
    shown_ = false;
    return true;
  }
  bool Shown() const { return shown_; }

 private:
  int ticks_ = 0;
  bool shown_ = false;
};
