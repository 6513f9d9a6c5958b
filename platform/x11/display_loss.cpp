#include "platform/x11/display_loss.h"

#include <QGuiApplication>
#include <X11/Xlib.h>
#include <glog/logging.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "platform/thread.h"
#include "surviving_display.h"

namespace platform::x11 {

namespace {

using namespace std::chrono_literals;

// The GUI thread's end after the loss takes at most this long; a thread that met the loss and
// cannot go on waits for it.
constexpr auto kEndBound = 30s;

std::thread::id g_guiThread;
std::function<int()> g_lost;
std::atomic<bool> g_ending{false};
QtMessageHandler g_previousHandler = nullptr;

// The connections whose exit handler returns; a closed one stays until ForgetSurvivor, so its
// own close may still meet the loss. guarded by g_survivorsMutex.
std::mutex g_survivorsMutex;
std::vector<Display*> g_survivors;

bool Survives(Display* d) {
  std::lock_guard lock(g_survivorsMutex);
  return std::find(g_survivors.begin(), g_survivors.end(), d) != g_survivors.end();
}

[[noreturn]] void WaitForTheEnd() {
  std::this_thread::sleep_for(kEndBound);
  LOG(ERROR) << "the X server has gone and the program did not end: it ends now";
  google::FlushLogFiles(google::GLOG_INFO);
  std::_Exit(1);
}

[[noreturn]] void EndForLoss() {
  g_ending = true;
  LOG(WARNING) << "the X server has gone: the program ends without its windows";
  // Whatever `lost` waits for, the process ends within the bound.
  platform::StartThread("loss-bound", [] { WaitForTheEnd(); }).detach();
  const int code = g_lost();
  LOG(INFO) << "ended after the X server went, with " << code;
  google::FlushLogFiles(google::GLOG_INFO);
  std::fflush(nullptr);
  std::_Exit(code);
}

bool OnGuiThread() { return std::this_thread::get_id() == g_guiThread; }

// Xlib's handler of a broken connection, for every connection of the process. Returning lets
// the display's exit handler run, which ends the process unless SurviveLoss replaced it.
int OnBrokenConnection(Display* d) {
  if (OnGuiThread() && !g_ending) EndForLoss();
  if (Survives(d)) return 0;
  WaitForTheEnd();
}

void KeepGoing(Display*, void* failed) { static_cast<std::atomic<bool>*>(failed)->store(true); }

bool QtConnectionBroke() {
  auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  return x11 && x11->connection() && xcb_connection_has_error(x11->connection()) != 0;
}

// Qt warns, then exits, when its event processing finds the connection broken.
void OnQtMessage(QtMsgType type, const QMessageLogContext& context, const QString& text) {
  g_previousHandler(type, context, text);
  if (type == QtDebugMsg || type == QtInfoMsg || !OnGuiThread() || g_ending) return;
  if (QtConnectionBroke()) EndForLoss();
}

}  // namespace

void OnDisplayLost(std::function<int()> lost) {
  g_guiThread = std::this_thread::get_id();
  g_lost = std::move(lost);
  static std::once_flag installed;
  std::call_once(installed, [] {
    g_previousHandler = qInstallMessageHandler(OnQtMessage);
    XSetIOErrorHandler(OnBrokenConnection);
  });
}

void SurviveLoss(Display* display, std::atomic<bool>* failed) {
  XSetIOErrorExitHandler(display, KeepGoing, failed);
  std::lock_guard lock(g_survivorsMutex);
  g_survivors.push_back(display);
}

void ForgetSurvivor(Display* display) {
  std::lock_guard lock(g_survivorsMutex);
  // A connection opened meanwhile at the same address is a survivor too: one entry goes.
  if (auto it = std::find(g_survivors.begin(), g_survivors.end(), display); it != g_survivors.end())
    g_survivors.erase(it);
}

}  // namespace platform::x11
