/*
 * Keeps the web server, the course's named lock and the browser in step for one course at a time.
 * Opening takes the new lock, starts the server, and only then replaces the stored lock and
 * course, so a failed start leaves the earlier state as it was. Closing goes the other way round.
 */
#include "BrowserSession.h"

#include <glog/logging.h>

#include "platform/named_lock.h"
#include "webserver/WebServer.h"

BrowserSession::BrowserSession(UrlOpener opener) : opener_(std::move(opener)) {}

BrowserSession::~BrowserSession() { Close(); }

std::string BrowserSession::LockName(const std::string& root) { return "LessonBrowse:" + root; }

std::string BrowserSession::Address(int port) { return "http://127.0.0.1:" + std::to_string(port) + "/"; }

bool BrowserSession::Open(const CoursePage& course) {
  // Held before the first request can be answered, so a course that is served is never unlocked.
  std::unique_ptr<platform::NamedLock> lock;
  // Opening another page of the same course keeps the lock already held instead of trying to take
  // it a second time.
  if (!current_ || current_->root != course.root) {
    lock = std::make_unique<platform::NamedLock>(LockName(course.root));
    if (!lock->TryLock()) LOG(WARNING) << "Cannot hold the lock " << LockName(course.root);
  }
  if (webserver::StartWebServer(course.root, course.page, kFirstPort) != 0) {
    LOG(WARNING) << "The course " << course.root << " is not served; no browser is opened";
    return false;
  }
  if (lock) lock_ = std::move(lock);  // the old course's lock goes only now
  current_ = course;
  LOG(INFO) << "Showing " << course.root << " page " << course.page;
  // The result is not used: the course counts as open once it is served, and LaunchBrowser can be
  // called again later.
  LaunchBrowser();
  return true;
}

bool BrowserSession::LaunchBrowser() const {
  const int port = webserver::WebServerPort();
  // A negative port means that no server is running.
  if (port < 0) return false;
  if (!opener_(Address(port))) {
    LOG(WARNING) << "The browser could not be started for " << Address(port);
    return false;
  }
  return true;
}

void BrowserSession::Close() {
  // The server stops before the lock goes, so the course is not unlocked while it is still being
  // served.
  webserver::StopWebServer();
  lock_.reset();
  current_.reset();
}
