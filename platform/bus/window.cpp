#include "platform/bus/window.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <set>
#include <string>
#include <unordered_map>

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QThread>
#include <QTimerEvent>
#include <glog/logging.h>

#include "listener.h"

namespace platform::bus {
namespace {

// A send waiting for its window. The first of Start (the window takes it) and Abandon (the
// sender stopped waiting) wins; Finish wakes the sender and answers a remote one.
class PendingSend {
 public:
  using OnDone = std::function<void(bool delivered, LResult result)>;
  explicit PendingSend(OnDone onDone = {}) : onDone_(std::move(onDone)) {}

  bool Start() {
    std::lock_guard lock(mutex_);
    if (state_ != State::kQueued) return false;
    state_ = State::kRunning;
    return true;
  }

  void Finish(bool delivered, LResult result) {
    OnDone onDone;
    {
      std::lock_guard lock(mutex_);
      if (state_ == State::kDone) return;
      state_ = State::kDone;
      delivered_ = delivered;
      result_ = result;
      onDone.swap(onDone_);
    }
    cv_.notify_all();
    if (onDone) onDone(delivered, result);
  }

  // Waits for Finish, at most until `deadline` when there is one. A send the window has not
  // taken by then is abandoned and never dispatched.
  SendResult Wait(const std::chrono::steady_clock::time_point* deadline) {
    std::unique_lock lock(mutex_);
    auto done = [this] { return state_ == State::kDone; };
    if (!deadline) {
      cv_.wait(lock, done);
    } else if (!cv_.wait_until(lock, *deadline, done)) {
      if (state_ == State::kQueued) state_ = State::kDone;
      return {SendStatus::kTimedOut, 0};
    }
    if (!delivered_) return {SendStatus::kGone, 0};
    return {SendStatus::kDelivered, result_};
  }

 private:
  enum class State { kQueued, kRunning, kDone };
  std::mutex mutex_;
  std::condition_variable cv_;
  State state_ = State::kQueued;
  bool delivered_ = false;
  LResult result_ = 0;
  OnDone onDone_;
};

QEvent::Type BusEventType() {
  static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
  return type;
}

// One queued message. Deleting it unhandled (its window went away, or Qt dropped it at exit)
// releases its sender with a failure.
struct BusEvent : QEvent {
  BusEvent(MessageId m, WParam w, LParam l) : QEvent(BusEventType()), message(m), wParam(w), lParam(l) {}
  ~BusEvent() override {
    if (pending) pending->Finish(false, 0);
  }
  MessageId message;
  WParam wParam;
  LParam lParam;
  std::shared_ptr<PendingSend> pending;
  bool copyData = false;
  std::uintptr_t dwData = 0;
  std::string bytes;  // copy data, owned by the event
};

void QuitThread(int exitCode) {
  // Qt would still deliver what the running pass of the loop holds; a quit ends the queue here,
  // and the senders of what it held are released with a failure.
  QCoreApplication::removePostedEvents(nullptr, BusEventType());
  auto* app = QCoreApplication::instance();
  if (app && QThread::currentThread() == app->thread())
    QCoreApplication::exit(exitCode);  // ends every loop of the main thread
  else
    QThread::currentThread()->exit(exitCode);
}

}  // namespace

class Receiver;

struct Window::Core {
  WindowId id = 0;
  QThread* thread = nullptr;

  std::mutex mutex;  // guards `alive` and `receiver` against posts from other threads
  bool alive = true;
  Receiver* receiver = nullptr;

  // Window thread only.
  std::unordered_map<MessageId, Handler> handlers;
  DefaultHandler defaultHandler;
  std::unordered_map<WParam, int> timers;       // our id -> Qt timer id
  std::unordered_map<int, WParam> timerIds;     // Qt timer id -> our id
  int dispatchDepth = 0;
  std::unique_ptr<Listener> listener;

  bool Alive() {
    std::lock_guard lock(mutex);
    return alive;
  }
  bool Post(BusEvent* event);
  LResult Dispatch(MessageId message, WParam wParam, LParam lParam);
  void Handle(BusEvent* event);
};

class Receiver : public QObject {
 public:
  explicit Receiver(std::weak_ptr<Window::Core> core) : core_(std::move(core)) {}

 protected:
  bool event(QEvent* e) override {
    if (e->type() == BusEventType()) {
      auto core = core_.lock();
      if (core && core->Alive()) core->Handle(static_cast<BusEvent*>(e));
      return true;  // an event of a window that ended is dropped; its sender is released
    }
    if (e->type() == QEvent::Timer) {
      auto core = core_.lock();
      if (!core || !core->Alive()) return true;
      auto it = core->timerIds.find(static_cast<QTimerEvent*>(e)->timerId());
      if (it != core->timerIds.end()) core->Dispatch(WM_TIMER, it->second, 0);
      return true;
    }
    return QObject::event(e);
  }

 private:
  std::weak_ptr<Window::Core> core_;
};

namespace {

struct Registry {
  std::mutex mutex;
  std::unordered_map<WindowId, std::shared_ptr<Window::Core>> windows;
  WindowId next = 1;
};

Registry& TheRegistry() {
  static auto* registry = new Registry;  // never destroyed: senders may run until exit
  return *registry;
}

std::shared_ptr<Window::Core> Find(WindowId id) {
  auto& registry = TheRegistry();
  std::lock_guard lock(registry.mutex);
  auto it = registry.windows.find(id);
  return it == registry.windows.end() ? nullptr : it->second;
}

}  // namespace

bool Window::Core::Post(BusEvent* event) {
  std::unique_ptr<BusEvent> owned(event);
  std::lock_guard lock(mutex);
  if (!alive) return false;
  QCoreApplication::postEvent(receiver, owned.release());
  return true;
}

LResult Window::Core::Dispatch(MessageId message, WParam wParam, LParam lParam) {
  ++dispatchDepth;
  LResult result = 0;
  try {
    auto it = handlers.find(message);
    if (it != handlers.end()) {
      Handler handler = it->second;  // a handler may replace itself
      result = handler(wParam, lParam);
    } else if (defaultHandler) {
      DefaultHandler handler = defaultHandler;
      result = handler(message, wParam, lParam);
    }
  } catch (const std::exception& e) {
    LOG(ERROR) << "bus: handler of message 0x" << std::hex << message << " threw: " << e.what();
  } catch (...) {
    LOG(ERROR) << "bus: handler of message 0x" << std::hex << message << " threw";
  }
  --dispatchDepth;
  return result;
}

void Window::Core::Handle(BusEvent* event) {
  if (event->pending && !event->pending->Start()) return;  // its sender gave up
  LResult result = 0;
  if (event->message == WM_QUIT) {
    QuitThread(static_cast<int>(event->wParam));
  } else if (event->copyData) {
    CopyDataStruct data{event->dwData, static_cast<std::uint32_t>(event->bytes.size()),
                        event->bytes.data()};
    result = Dispatch(WM_COPYDATA, event->wParam, reinterpret_cast<LParam>(&data));
  } else {
    result = Dispatch(event->message, event->wParam, event->lParam);
  }
  if (auto pending = std::move(event->pending)) pending->Finish(true, result);
}

Window::Window() : core_(std::make_shared<Core>()) {
  if (!QCoreApplication::instance()) LOG(ERROR) << "bus: a window needs a QCoreApplication";
  core_->thread = QThread::currentThread();
  core_->receiver = new Receiver(core_);
  auto& registry = TheRegistry();
  std::lock_guard lock(registry.mutex);
  core_->id = registry.next++;
  registry.windows.emplace(core_->id, core_);
}

Window::~Window() {
  core_->listener.reset();  // no more frames from other processes
  {
    auto& registry = TheRegistry();
    std::lock_guard lock(registry.mutex);
    registry.windows.erase(core_->id);
  }
  Receiver* receiver = nullptr;
  {
    std::lock_guard lock(core_->mutex);
    core_->alive = false;
    receiver = core_->receiver;
    core_->receiver = nullptr;
  }
  core_->handlers.clear();  // a running handler is a copy, so this is safe inside one
  core_->defaultHandler = nullptr;
  core_->timers.clear();
  core_->timerIds.clear();
  // Deleting the receiver drops its queued messages, releasing their senders. Inside one of its
  // own handlers it is still on the stack: drop the queue now and delete it afterwards.
  if (core_->dispatchDepth > 0) {
    QCoreApplication::removePostedEvents(receiver);
    receiver->deleteLater();
  } else {
    delete receiver;
  }
}

WindowId Window::id() const { return core_->id; }

void Window::SetHandler(MessageId message, Handler handler) {
  if (handler)
    core_->handlers[message] = std::move(handler);
  else
    core_->handlers.erase(message);
}

void Window::SetDefaultHandler(DefaultHandler handler) { core_->defaultHandler = std::move(handler); }

LResult Window::CallDefault(MessageId message, WParam wParam, LParam lParam) {
  if (!core_->defaultHandler) return 0;
  DefaultHandler handler = core_->defaultHandler;
  return handler(message, wParam, lParam);
}

LResult Window::Dispatch(MessageId message, WParam wParam, LParam lParam) {
  auto core = core_;  // a handler may end this window
  return core->Dispatch(message, wParam, lParam);
}

int Window::titleDescriptor() const {
  return core_->listener ? core_->listener->descriptor() : -1;
}

bool Window::RegisterTitle(std::string_view titleUtf8,
                           std::vector<MessageId> acceptedFromOtherProcesses) {
  core_->listener.reset();
  std::set<MessageId> accepted;
  for (MessageId message : acceptedFromOtherProcesses) {
    if (message == kMsgUploadProgress || message == kMsgUploadComplete) {
      LOG(ERROR) << "bus: message 0x" << std::hex << message
                 << " carries a pointer and is never taken from another process";
      continue;
    }
    accepted.insert(message);
  }
  std::weak_ptr<Core> weak = core_;
  core_->listener = Listener::Start(
      titleUtf8, std::move(accepted), [weak](wire::Frame frame, std::shared_ptr<Peer> peer) {
        auto* event = new BusEvent(frame.message, frame.wParam, frame.lParam);
        if (frame.copyData()) {
          event->copyData = true;
          event->dwData = static_cast<std::uintptr_t>(frame.dwData);
          event->bytes = std::move(frame.payload);
        }
        if (frame.kind == wire::Kind::kSend) {
          const std::uint32_t sequence = frame.sequence;
          event->pending = std::make_shared<PendingSend>([peer, sequence](bool delivered, LResult r) {
            peer->Reply(sequence, delivered ? wire::ReplyStatus::kHandled : wire::ReplyStatus::kGone, r);
          });
        }
        if (auto core = weak.lock())
          core->Post(event);  // a window that is ending drops it and answers "gone"
        else
          delete event;
      });
  return core_->listener != nullptr;
}

bool Window::SetTimer(WParam timerId, std::chrono::milliseconds interval) {
  KillTimer(timerId);
  const int qtId = core_->receiver->startTimer(interval);
  if (qtId == 0) return false;
  core_->timers[timerId] = qtId;
  core_->timerIds[qtId] = timerId;
  return true;
}

bool Window::KillTimer(WParam timerId) {
  auto it = core_->timers.find(timerId);
  if (it == core_->timers.end()) return false;
  core_->receiver->killTimer(it->second);
  core_->timerIds.erase(it->second);
  core_->timers.erase(it);
  return true;
}

bool PostMessage(WindowId window, MessageId message, WParam wParam, LParam lParam) {
  if (message == WM_COPYDATA) return false;
  auto core = Find(window);
  return core && core->Post(new BusEvent(message, wParam, lParam));
}

namespace {

SendResult Send(WindowId window, MessageId message, WParam wParam, LParam lParam,
                const std::chrono::steady_clock::time_point* deadline) {
  auto core = Find(window);
  if (!core) return {SendStatus::kGone, 0};
  if (core->thread == QThread::currentThread()) {
    if (message == WM_QUIT) {
      QuitThread(static_cast<int>(wParam));
      return {SendStatus::kDelivered, 0};
    }
    return {SendStatus::kDelivered, core->Dispatch(message, wParam, lParam)};
  }
  auto* event = new BusEvent(message, wParam, lParam);
  if (message == WM_COPYDATA) {
    const auto* data = reinterpret_cast<const CopyDataStruct*>(lParam);
    if (!data || (data->cbData && !data->lpData)) {
      delete event;
      return {SendStatus::kRefused, 0};
    }
    event->copyData = true;
    event->dwData = data->dwData;
    event->bytes.assign(static_cast<const char*>(data->lpData), data->cbData);
  }
  auto pending = std::make_shared<PendingSend>();
  event->pending = pending;
  if (!core->Post(event)) return {SendStatus::kGone, 0};
  return pending->Wait(deadline);
}

}  // namespace

LResult SendMessage(WindowId window, MessageId message, WParam wParam, LParam lParam) {
  return Send(window, message, wParam, lParam, nullptr).result;
}

SendResult SendMessageTimeout(WindowId window, MessageId message, WParam wParam, LParam lParam,
                              std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  return Send(window, message, wParam, lParam, &deadline);
}

void PostQuitMessage(int exitCode) { QuitThread(exitCode); }

bool IsWindow(WindowId window) { return Find(window) != nullptr; }

}  // namespace platform::bus
