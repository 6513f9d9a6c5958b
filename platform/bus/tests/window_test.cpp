/*
 * Exercises a window's message queue within one process: posts, sends that wait for an answer,
 * timers, quit and destruction. Handlers run on the thread that owns the window, so most tests let
 * a worker post or send while the test's thread turns events. Where the window's thread itself
 * must block or end, WindowThread owns the window instead, and the test learns its id once set-up
 * is done. Flags and short sleeps force the order of steps that each scenario depends on.
 */
#include "platform/bus/window.h"

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include <QEventLoop>
#include <QThread>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include "test_support.h"

namespace platform::bus {
namespace {

using namespace std::chrono_literals;
using bus_test::App;

// Numbered above WM_USER, so they cannot collide with system messages such as WM_TIMER, WM_CLOSE
// and WM_COPYDATA, which these tests also handle.
constexpr MessageId kWork = WM_USER + 1;
constexpr MessageId kAsk = WM_USER + 2;
constexpr MessageId kLeave = WM_USER + 3;

// A window on a thread of its own, made and destroyed there, for tests where the window's
// thread must block or end while the test's thread goes on.
class WindowThread : public QThread {
 public:
  // QThread::wait blocks on a futex of Qt's that the thread sanitizer cannot see; reading
  // `ranOut_` after it makes everything run() did visibly happen before the destruction.
  ~WindowThread() override {
    if (wait(5000)) ranOut_.load();
  }
  // Runs on the new thread before `id` is set, so handlers are in place before a test can post. It
  // gets the owning pointer by reference because a handler may need to reset it later.
  std::function<void(std::unique_ptr<Window>&)> setUp;
  std::function<void()> afterLoop;  // runs between the loop's end and the window's
  std::atomic<WindowId> id{0};
  // Stays -1 until the loop has ended; then it holds the value exec() returned.
  std::atomic<int> exitCode{-1};

 protected:
  void run() override {
    auto window = std::make_unique<Window>();
    if (setUp) setUp(window);
    // Tests wait for a nonzero id as the sign that set-up is finished, so this must come after
    // setUp. It also reads the window, so setUp itself must not end it.
    id = window->id();
    exitCode = exec();
    if (afterLoop) afterLoop();
    // Destroys the window on its own thread while run() is still active. If a handler has already
    // reset the pointer, this does nothing.
    window.reset();
    ranOut_ = true;
  }

 private:
  std::atomic<bool> ranOut_{false};
};

TEST(Window, WorkerPostsArriveAllAndInOrder) {
  App();
  Window window;
  // Needs no lock: the handler and the checks both run on the test's thread, and the worker
  // touches only `allPosted`.
  std::vector<WParam> seen;
  window.SetHandler(kWork, [&](WParam w, LParam) {
    seen.push_back(w);
    return 0;
  });
  constexpr int kCount = 10000;
  std::atomic<bool> allPosted{true};
  std::thread worker([&] {
    for (int i = 0; i < kCount; ++i)
      if (!PostMessage(window.id(), kWork, static_cast<WParam>(i), 0)) allPosted = false;
  });
  ASSERT_TRUE(QTest::qWaitFor([&] { return seen.size() == kCount; }, 10000));
  worker.join();
  EXPECT_TRUE(allPosted);
  // Comparing each position with its index catches lost, repeated and swapped messages alike.
  for (int i = 0; i < kCount; ++i) ASSERT_EQ(seen[i], static_cast<WParam>(i)) << "at " << i;
}

TEST(Window, SendFromWorkerIsAnsweredInsideNestedModalLoop) {
  App();
  Window window;
  std::atomic<bool> inModal{false};
  bool modalEnded = false;
  QEventLoop* modal = nullptr;
  // This handler stays on the stack inside its own loop until kLeave arrives, so kAsk has to be
  // dispatched by the nested loop while kWork is still unfinished.
  window.SetHandler(kWork, [&](WParam, LParam) {
    QEventLoop loop;
    modal = &loop;
    inModal = true;
    loop.exec();
    modal = nullptr;
    modalEnded = true;
    return 0;
  });
  window.SetHandler(kAsk, [&](WParam w, LParam l) {
    EXPECT_TRUE(inModal.load());
    return static_cast<LResult>(w) + l;
  });
  window.SetHandler(kLeave, [&](WParam, LParam) {
    if (modal) modal->quit();
    return 0;
  });
  std::atomic<LResult> answer{0};
  std::thread worker([&] {
    while (!inModal) std::this_thread::sleep_for(1ms);
    // The handler adds both parameters, 20 + 22 = 42, which shows that each arrived. kLeave is
    // posted only after this returns, so the modal loop is still running when the answer is made.
    answer = SendMessage(window.id(), kAsk, 20, 22);
    PostMessage(window.id(), kLeave, 0, 0);
  });
  ASSERT_TRUE(PostMessage(window.id(), kWork, 0, 0));
  ASSERT_TRUE(QTest::qWaitFor([&] { return modalEnded; }, 10000));
  worker.join();
  EXPECT_EQ(answer, 42);
}

TEST(Window, SendOnTheWindowsThreadIsADirectCall) {
  App();
  Window window;
  window.SetHandler(kAsk, [](WParam w, LParam) { return static_cast<LResult>(w * 2); });
  EXPECT_EQ(SendMessage(window.id(), kAsk, 21, 0), 42);
  // A limit of zero still succeeds, because a direct call has nothing to wait for. No event loop
  // is running here, so a queued send could not be answered at all.
  const SendResult result = SendMessageTimeout(window.id(), kAsk, 5, 0, 0ms);
  EXPECT_TRUE(result.delivered());
  EXPECT_EQ(result.result, 10);
}

TEST(Window, QuitEndsNestedLoopsAndTheThreadsLoop) {
  App();
  WindowThread thread;
  std::atomic<bool> inModal{false};
  std::atomic<bool> modalReturned{false};
  thread.setUp = [&](std::unique_ptr<Window>& window) {
    window->SetHandler(kWork, [&](WParam, LParam) {
      QEventLoop loop;
      inModal = true;
      // Nothing in the handler quits this loop; only WM_QUIT can end it. The handler sits on top
      // of the thread's own exec(), so this loop has to return before that one can.
      loop.exec();
      modalReturned = true;
      return 0;
    });
  };
  thread.start();
  ASSERT_TRUE(QTest::qWaitFor([&] { return thread.id != 0; }, 10000));
  ASSERT_TRUE(PostMessage(thread.id, kWork, 0, 0));
  ASSERT_TRUE(QTest::qWaitFor([&] { return inModal.load(); }, 10000));
  ASSERT_TRUE(PostMessage(thread.id, WM_QUIT, 7, 0));
  ASSERT_TRUE(thread.wait(5000));
  EXPECT_TRUE(modalReturned);
  // The wParam of WM_QUIT, here 7, becomes the exit code of the thread's loop.
  EXPECT_EQ(thread.exitCode, 7);
  EXPECT_FALSE(IsWindow(thread.id));
}

TEST(Window, QuitOnTheMainThreadEndsTheModalLoopAndTheApplication) {
  App();
  Window window;
  bool modalReturned = false;
  window.SetHandler(kWork, [&](WParam, LParam) {
    QEventLoop loop;
    // The thread is detached, so it takes a copy of the id rather than a reference to the test's
    // locals.
    std::thread([id = window.id()] { PostMessage(id, WM_QUIT, 5, 0); }).detach();
    loop.exec();
    modalReturned = true;
    return 0;
  });
  ASSERT_TRUE(PostMessage(window.id(), kWork, 0, 0));
  QTimer safety;  // a quit that never comes fails the test instead of hanging it
  safety.setSingleShot(true);
  // Exit code 99 differs from the expected 5, so a run ended by this timer fails the comparison
  // below.
  QObject::connect(&safety, &QTimer::timeout, [] { QCoreApplication::exit(99); });
  safety.start(5000);
  EXPECT_EQ(QCoreApplication::exec(), 5);
  EXPECT_TRUE(modalReturned);
}

TEST(Window, MessagesQueuedBehindAQuitAreNotDispatched) {
  App();
  Window window;
  bool late = false;
  window.SetHandler(kWork, [&](WParam, LParam) { return late = true; });
  ASSERT_TRUE(PostMessage(window.id(), WM_QUIT, 3, 0));
  // The post is accepted, since the quit ahead of it has not been processed yet. Both messages
  // wait until exec() starts, which fixes their order.
  ASSERT_TRUE(PostMessage(window.id(), kWork, 0, 0));
  QTimer safety;
  safety.setSingleShot(true);
  QObject::connect(&safety, &QTimer::timeout, [] { QCoreApplication::exit(99); });
  safety.start(5000);
  EXPECT_EQ(QCoreApplication::exec(), 3);
  EXPECT_FALSE(late);
}

TEST(Window, WaitingSenderIsReleasedWhenTheWindowEnds) {
  App();
  WindowThread thread;
  std::atomic<bool> askQueued{false};
  std::atomic<bool> askHandled{false};
  std::atomic<bool> ended{false};
  std::atomic<int> ticksAfterEnd{0};
  thread.setUp = [&](std::unique_ptr<Window>& window) {
    // Ticks every millisecond, so a timer that outlived its window would soon show in
    // `ticksAfterEnd`.
    window->SetTimer(1, 1ms);
    window->SetHandler(WM_TIMER, [&](WParam, LParam) {
      if (ended) ++ticksAfterEnd;
      return 0;
    });
    window->SetHandler(kWork, [&](WParam, LParam) {
      while (!askQueued) std::this_thread::sleep_for(1ms);
      std::this_thread::sleep_for(50ms);  // the send is in the queue by now
      // `window` refers to the pointer owned by run(). The lines below still use this handler's
      // captures, so the handler object has to outlive the window that held it.
      window.reset();                    // the window ends inside its own handler
      ended = true;
      // Keeps the loop turning for another 50 ms, to give stray ticks or the queued kAsk a chance
      // to appear before the thread quits.
      QTimer::singleShot(50, [] { QThread::currentThread()->quit(); });
      return 0;
    });
    window->SetHandler(kAsk, [&](WParam, LParam) {
      askHandled = true;
      return 1;
    });
  };
  thread.start();
  ASSERT_TRUE(QTest::qWaitFor([&] { return thread.id != 0; }, 10000));
  const WindowId id = thread.id;
  ASSERT_TRUE(PostMessage(id, kWork, 0, 0));
  std::thread asker([&] {
    askQueued = true;
    const SendResult result = SendMessageTimeout(id, kAsk, 0, 0, 10s);
    // kGone, not kTimedOut: the sender must be released by the window's end and not by its own 10
    // s limit.
    EXPECT_EQ(result.status, SendStatus::kGone);
  });
  asker.join();
  ASSERT_TRUE(thread.wait(5000));
  EXPECT_FALSE(askHandled);
  EXPECT_EQ(ticksAfterEnd, 0);
}

TEST(Window, SenderWaitingWhenTheLoopHasEndedIsReleasedWithTheWindow) {
  App();
  WindowThread thread;
  std::atomic<bool> loopEnded{false};
  std::atomic<bool> askQueued{false};
  thread.setUp = [&](std::unique_ptr<Window>& window) {
    window->SetHandler(kWork, [](WParam, LParam) {
      QThread::currentThread()->exit(0);
      return 0;
    });
  };
  // Holds the thread between the end of its loop and the end of the window. No more messages are
  // dispatched then, so only the window's destruction in run() can release the sender.
  thread.afterLoop = [&] {
    loopEnded = true;
    while (!askQueued) std::this_thread::sleep_for(1ms);
    std::this_thread::sleep_for(50ms);  // the send is in the queue by now
  };
  thread.start();
  ASSERT_TRUE(QTest::qWaitFor([&] { return thread.id != 0; }, 10000));
  const WindowId id = thread.id;
  ASSERT_TRUE(PostMessage(id, kWork, 0, 0));
  ASSERT_TRUE(QTest::qWaitFor([&] { return loopEnded.load(); }, 10000));
  std::thread asker([&] {
    const auto start = std::chrono::steady_clock::now();
    askQueued = true;
    EXPECT_EQ(SendMessageTimeout(id, kAsk, 0, 0, 10s).status, SendStatus::kGone);
    // Well below the 10 s limit, so a sender that merely timed out would fail here too.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
  });
  asker.join();
  EXPECT_TRUE(thread.wait(5000));
}

TEST(Window, SendThatTimesOutBeforeTheWindowTakesItIsDropped) {
  App();
  Window window;
  bool handled = false;
  window.SetHandler(kAsk, [&](WParam, LParam) {
    handled = true;
    return 1;
  });
  SendResult result;
  std::thread worker([&] { result = SendMessageTimeout(window.id(), kAsk, 0, 0, 50ms); });
  worker.join();  // this thread runs no events meanwhile: the window cannot answer
  EXPECT_EQ(result.status, SendStatus::kTimedOut);
  // Gives the window its first chance to take the request. The sender has already given up, so the
  // handler must not run for it.
  QCoreApplication::processEvents();
  EXPECT_FALSE(handled);
}

TEST(Window, GoneWindowFailsAtOnce) {
  App();
  WindowId id = 0;
  {
    Window window;
    id = window.id();
    EXPECT_TRUE(IsWindow(id));
  }
  EXPECT_FALSE(IsWindow(id));
  EXPECT_FALSE(PostMessage(id, kWork, 0, 0));
  // On failure SendMessage returns 0, which a handler may return as well; SendMessageTimeout tells
  // the two apart through its status.
  EXPECT_EQ(SendMessage(id, kWork, 0, 0), 0);
  std::thread worker([&] { EXPECT_EQ(SendMessageTimeout(id, kWork, 0, 0, 5s).status, SendStatus::kGone); });
  worker.join();
  Window next;
  // A stale id therefore cannot reach a window that was made later.
  EXPECT_NE(next.id(), id);  // handles are not reused
}

TEST(Window, CopyDataFromWorkerIsCopiedForTheWindow) {
  App();
  Window window;
  std::string received;
  std::uintptr_t dwData = 0;
  window.SetHandler(WM_COPYDATA, [&](WParam, LParam l) {
    const auto* data = reinterpret_cast<const CopyDataStruct*>(l);
    received.assign(static_cast<const char*>(data->lpData), data->cbData);
    dwData = data->dwData;
    return 1;
  });
  std::atomic<LResult> result{0};
  std::thread worker([&] {
    // The explicit length keeps the embedded zero byte; it checks that the data is carried by
    // cbData and not cut at the first zero.
    const std::string bytes("a\0bc", 4);
    CopyDataStruct data{9, static_cast<std::uint32_t>(bytes.size()), bytes.data()};
    result = SendMessage(window.id(), WM_COPYDATA, 0, reinterpret_cast<LParam>(&data));
  });
  // The handler answers 1, so a nonzero result means that the data has been received.
  ASSERT_TRUE(QTest::qWaitFor([&] { return result != 0; }, 10000));
  worker.join();
  EXPECT_EQ(received, std::string("a\0bc", 4));
  EXPECT_EQ(dwData, 9u);
  EXPECT_FALSE(PostMessage(window.id(), WM_COPYDATA, 0, 0));  // its bytes would not survive
}

TEST(Window, TimersDeliverWmTimerWithTheirId) {
  App();
  Window window;
  std::vector<WParam> ticks;
  window.SetHandler(WM_TIMER, [&](WParam w, LParam) {
    ticks.push_back(w);
    return 0;
  });
  ASSERT_TRUE(window.SetTimer(99, 5ms));
  ASSERT_TRUE(QTest::qWaitFor([&] { return ticks.size() >= 3; }, 10000));
  EXPECT_TRUE(window.KillTimer(99));
  // The timer is already gone, so a second KillTimer reports false.
  EXPECT_FALSE(window.KillTimer(99));
  const auto count = ticks.size();
  // Ten periods of the 5 ms timer, in which not one more tick may arrive.
  QTest::qWait(50);
  EXPECT_EQ(ticks.size(), count);
  for (WParam id : ticks) EXPECT_EQ(id, 99u);
}

TEST(Window, MessagesWithoutHandlerGoToTheDefaultHandler) {
  App();
  Window window;
  std::vector<MessageId> defaults;
  window.SetDefaultHandler([&](MessageId m, WParam, LParam) {
    defaults.push_back(m);
    return 5;
  });
  // A handler can pass its message on and change the answer: the default's 5 becomes 6.
  window.SetHandler(WM_CLOSE, [&](WParam, LParam) { return window.CallDefault(WM_CLOSE, 0, 0) + 1; });
  EXPECT_EQ(window.Dispatch(WM_SHOWWINDOW, 1, 0), 5);
  EXPECT_EQ(window.Dispatch(WM_CLOSE, 0, 0), 6);
  // An empty handler removes the earlier one, so WM_CLOSE goes to the default handler again. That
  // is why it appears twice in `defaults`: once through CallDefault and once directly.
  window.SetHandler(WM_CLOSE, {});
  EXPECT_EQ(window.Dispatch(WM_CLOSE, 0, 0), 5);
  EXPECT_EQ(defaults, (std::vector<MessageId>{WM_SHOWWINDOW, WM_CLOSE, WM_CLOSE}));
}

TEST(Window, HandlerMayEndItsWindowDuringDispatch) {
  App();
  auto window = std::make_unique<Window>();
  window->SetHandler(WM_CLOSE, [&](WParam, LParam) {
    window.reset();  // as a host window deleted by its close handler
    return 3;
  });
  // The owning pointer becomes empty during the call, so the window is reached through a raw one.
  // Dispatch must still return the handler's 3 without touching the destroyed window.
  Window* raw = window.get();
  EXPECT_EQ(raw->Dispatch(WM_CLOSE, 0, 0), 3);
  EXPECT_FALSE(window);
}

TEST(Window, ThrowingHandlerIsContained) {
  App();
  Window window;
  window.SetHandler(kWork, [](WParam, LParam) -> LResult { throw std::runtime_error("boom"); });
  // The exception stops inside Dispatch and the message counts as answered with 0. Qt does not
  // support exceptions thrown through its event loop.
  EXPECT_EQ(window.Dispatch(kWork, 0, 0), 0);
}

}  // namespace
}  // namespace platform::bus
