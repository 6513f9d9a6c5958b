// The course being shown: the web server serving it, the named lock that tells the console's
// course commands it is open, and the browser pointed at it.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "CoursePage.h"

namespace platform {
class NamedLock;
}

class BrowserSession {
 public:
  // Opens a web address in the user's browser; false when it could not.
  using UrlOpener = std::function<bool(const std::string& url)>;

  static constexpr int kFirstPort = 8108;

  explicit BrowserSession(UrlOpener opener);
  ~BrowserSession();  // Close()
  BrowserSession(const BrowserSession&) = delete;
  BrowserSession& operator=(const BrowserSession&) = delete;

  // Serves `course` (the first start, or in place of the course shown), holds its lock and
  // opens the browser. False when the server does not run: no browser then, and a course
  // shown before stays shown.
  bool Open(const CoursePage& course);
  // The browser again, on the running server; false without one.
  bool LaunchBrowser() const;
  // Stops the server and lets the lock go.
  void Close();

  const std::optional<CoursePage>& Current() const { return current_; }

  // "LessonBrowse:" + the course folder: held while the course is served.
  static std::string LockName(const std::string& root);
  static std::string Address(int port);  // "http://127.0.0.1:<port>/"

 private:
  UrlOpener opener_;
  std::unique_ptr<platform::NamedLock> lock_;
  std::optional<CoursePage> current_;
};
