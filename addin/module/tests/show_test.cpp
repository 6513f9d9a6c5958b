/*
 * Runs real shows in a visible office with the add-ins registered, and checks what comes out: the
 * texts sent to receiver windows, the slots of the shared block and the pictures in the temporary
 * folder. Each test first registers add-ins in a fresh profile, then sets up its receivers, and
 * only then starts the office and the show. The test thread must keep pumping Qt events, which the
 * qWaitFor calls do, or the receivers on it take no text.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTest>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include <com/sun/star/beans/XPropertySet.hpp>
#include <com/sun/star/presentation/XPresentation2.hpp>
#include <com/sun/star/presentation/XPresentationSupplier.hpp>
#include <com/sun/star/presentation/XSlideShowController.hpp>
#include <com/sun/star/util/XCloseable.hpp>

#include "OfficeFixture.h"
#include "SlideTexts.h"
#include "TestFolder.h"
#include "Xdotool.h"
#include "office/OfficeProcess.h"
#include "platform/bus/messages.h"
#include "platform/bus/window.h"
#include "platform/folders.h"
#include "platform/process.h"
#include "platform/x11/show_window.h"
#include "slidelink/SlideShareMemory.h"

using namespace css;
namespace fs = std::filesystem;
using platform::bus::CopyDataStruct;
using platform::bus::WM_COPYDATA;

namespace slidehook {
namespace {

// QCoreApplication keeps a reference to argc and uses argv for its whole life, so both are static.
// The object is made on the first call and shared by the tests that follow, since a process may
// have only one.
QCoreApplication* App() {
  static int argc = 1;
  static char name[] = "slidehook_show";
  static char* argv[] = {name, nullptr};
  static auto* app = new QCoreApplication(argc, argv);
  return app;
}

// A receiver window as the recording window registers it.
struct Receiver {
  platform::bus::Window window;
  std::vector<std::string> texts;  // up to the terminator
  std::vector<std::size_t> sizes;
  explicit Receiver(const char* title) {
    EXPECT_TRUE(window.RegisterTitle(title, {WM_COPYDATA}));
    // The handler captures this, so a Receiver has to stay where it was built. It runs while the
    // owning thread processes events, which is why the vectors need no lock.
    window.SetHandler(WM_COPYDATA, [this](platform::bus::WParam, platform::bus::LParam l) {
      const auto* data = reinterpret_cast<const CopyDataStruct*>(l);
      // Copies all cbData bytes, zeros included, so that sizes records the full block while texts
      // keeps just the part before the first zero byte.
      const std::string bytes(static_cast<const char*>(data->lpData), data->cbData);
      texts.push_back(bytes.substr(0, bytes.find('\0')));
      sizes.push_back(bytes.size());
      return 1;
    });
  }
};

// Waits up to 200 seconds. A run that takes longer is terminated and reported as -1, which differs
// from the 0 the callers expect.
int RunRegsvr(const std::vector<std::string>& args) {
  platform::ChildProcess child = platform::ChildProcess::Start(platform::ProgramPath("regsvr"), args);
  const std::optional<int> code = child.Wait(std::chrono::seconds(200));
  if (!code) child.Terminate();
  return code.value_or(-1);
}

// The office's own profile (settings.ini names it) with the named add-ins registered.
void RegisterInOwnProfile(const std::vector<const char*>& addins, fs::path* profile) {
  *profile = FreshTestFolder("show-") / "office-profile";
  fs::create_directories(platform::UserFolder());
  // The temporary stream is closed at the end of this statement, so the settings are on disk
  // before regsvr starts below and looks up the profile.
  std::ofstream(platform::UserFolder() + "settings.ini")
      << "office.user_installation = " << office::FileUrlOfPath(*profile) << "\n";
  // A failed ASSERT leaves only this function, so callers wrap the call in ASSERT_NO_FATAL_FAILURE
  // to stop as well.
  for (const char* addin : addins)
    ASSERT_EQ(RunRegsvr({"/s", fs::canonical(platform::ProgramPath(addin))}), 0) << addin;
}

// Members are destroyed in reverse order, so the references to the show and the deck are released
// before the office process object.
struct RunningShow {
  std::unique_ptr<office::OfficeProcess> office;
  uno::Reference<lang::XComponent> deck;
  uno::Reference<presentation::XPresentation2> show;
};

// A visible office on `profile` with the three-slide deck's show started.
void StartShow(const fs::path& profile, bool fullScreen, RunningShow* running) {
  office::OfficeOptions options;
  options.profileFolder = profile;
  // The show needs a real window on the X display, which a headless office would not open.
  options.headless = false;
  office::StartError error;
  running->office = office::OfficeProcess::Start(options, &error);
  ASSERT_TRUE(running->office) << error.text;
  running->deck =
      officefixture::LoadDeck(*running->office, officefixture::DeckPath("three_slides.fodp"), false);
  ASSERT_TRUE(running->deck.is());
  running->show = uno::Reference<presentation::XPresentation2>(
      uno::Reference<presentation::XPresentationSupplier>(running->deck, uno::UNO_QUERY_THROW)
          ->getPresentation(),
      uno::UNO_QUERY_THROW);
  // Set before start() so that the show opens in the requested mode. The controller may not exist
  // yet when start() returns, so the tests poll for it.
  uno::Reference<beans::XPropertySet>(running->show, uno::UNO_QUERY_THROW)
      ->setPropertyValue("IsFullScreen", uno::Any(fullScreen));
  running->show->start();
}

// A receiver that takes the connection but never answers: its window's thread runs no events.
class StuckReceiver {
 public:
  // The window is created on the new thread, which then sleeps on the condition variable. The
  // constructor returns only once ready_ is set, so registered_ has its final value and the title
  // is taken before a show begins.
  explicit StuckReceiver(const char* title) {
    thread_ = std::thread([this, title] {
      platform::bus::Window window;
      registered_ = window.RegisterTitle(title, {WM_COPYDATA});
      std::unique_lock lock(mutex_);
      ready_ = true;
      wake_.notify_all();
      wake_.wait(lock, [this] { return done_; });
    });
    std::unique_lock lock(mutex_);
    wake_.wait(lock, [this] { return ready_; });
  }
  ~StuckReceiver() {
    {
      // Changing done_ under the mutex keeps the thread from missing the wake-up between testing
      // its condition and going to sleep.
      std::lock_guard lock(mutex_);
      done_ = true;
    }
    wake_.notify_all();
    // The thread still uses the mutex and the condition variable when it wakes, so it must finish
    // before they are destroyed.
    thread_.join();
  }
  bool registered() const { return registered_; }

 private:
  std::mutex mutex_;
  std::condition_variable wake_;
  bool ready_ = false, done_ = false, registered_ = false;
  std::thread thread_;
};

// Both add-ins in the office (the console's and the station's on one computer): one slot.
TEST(SlideHookShow, AFullScreenShowReachesTheReceiverTheBlockAndThePictures) {
  if (!std::getenv("DISPLAY")) GTEST_FAIL() << "needs an X server";
  App();
  fs::path profile;
  ASSERT_NO_FATAL_FAILURE(RegisterInOwnProfile({"SlideHook.so", "SlideHookTutor.so"}, &profile));

  // Registered before the office starts, so that the BEGIN text already finds its window.
  Receiver receiver(kReceiverTitle);
  RunningShow running;
  ASSERT_NO_FATAL_FAILURE(StartShow(profile, true, &running));
  const std::unique_ptr<office::OfficeProcess>& office = running.office;
  const uno::Reference<lang::XComponent>& deck = running.deck;
  const uno::Reference<presentation::XPresentation2>& show = running.show;
  uno::Reference<presentation::XSlideShowController> controller;
  // The lambda stores the controller and tests it in one step, so it is set once the wait
  // succeeds.
  ASSERT_TRUE(QTest::qWaitFor([&] { return (controller = show->getController()).is(); }, 20000));

  const std::string bar = slidelink::kSeparator;
  const std::string deckPath = officefixture::DeckPath("three_slides.fodp");
  // The number after &3 is the slide's, counted from 1, followed by the separator and the slide's
  // text.
  std::vector<std::string> expected = {"&1BEGIN" + bar + deckPath, "&31" + bar + "第一页 Opening"};
  ASSERT_TRUE(QTest::qWaitFor([&] { return receiver.texts.size() >= 2; }, 20000)) << receiver.texts.size();
  const struct {
    int index;
    std::string text;
  } steps[] = {{1, "&32" + bar}, {2, "&33" + bar + "Third slide"}, {1, "&32" + bar}};
  // gotoSlideIndex counts from 0, so index 2 gives &33. The last step returns to index 1 and
  // expects slide 2's text a second time. Waiting for each text before the next jump keeps the
  // order fixed.
  for (const auto& step : steps) {
    controller->gotoSlideIndex(step.index);
    expected.push_back(step.text);
    ASSERT_TRUE(QTest::qWaitFor([&] { return receiver.texts.size() >= expected.size(); }, 20000))
        << step.text;
  }

  // On show now: slide 2, full screen, in slot 0.
  slidelink::CSlideShareMemory reader;
  ASSERT_TRUE(reader.Open());
  // Zero-filled so that the failure message below can print it even if no slot was ever read.
  char slot[slidelink::kTextSize] = {};
  std::uint64_t window = 0;
  const std::string pictures = platform::TempFolder() + "slidehook/";
  // The text goes out before the slot is written: wait for the slot to catch up.
  const std::string slotText = pictures + "firstthumb0.jpg" + bar;
  // The callback accepts whatever window it is offered and keeps its id for the size and
  // visibility checks. The text must match too, because the slot may still hold the previous
  // slide's.
  EXPECT_TRUE(QTest::qWaitFor([&] {
    return reader.ReadVisibleSlot(slot, sizeof slot, [&](std::uint64_t w) {
      window = w;
      return true;
    }) && slot == slotText;
  }, 20000)) << "slot: " << slot << ", window " << window;
  EXPECT_EQ(xdotool::SizeOf(window), (xdotool::Size{1920, 1080}));
  EXPECT_TRUE(platform::x11::IsShowWindowVisible(window)) << "the slot names the show's window";
  int used = 0;
  // The comma expression counts the window and then refuses it, so the search does not end at the
  // first slot. Two add-ins each filling a slot would give 2.
  reader.ReadVisibleSlot(slot, sizeof slot, [&](std::uint64_t) { return ++used, false; });
  EXPECT_EQ(used, 1) << "one slot for the show";

  show->end();
  expected.push_back("&5-1" + bar + "END");
  ASSERT_TRUE(QTest::qWaitFor([&] { return receiver.texts.size() >= expected.size(); }, 20000));
  // The waits look only at the number of texts; this comparison also catches a wrong order, a
  // wrong text or an extra one.
  EXPECT_EQ(receiver.texts, expected);
  for (std::size_t size : receiver.sizes) EXPECT_EQ(size, kSentBytes);
  for (const char* name : {"1.jpg", "2.jpg", "3.jpg", "firstthumb0.jpg"}) {
    EXPECT_EQ(officefixture::DecodedSize(pictures + name), QSize(200, 150)) << name;
  }
  EXPECT_FALSE(reader.ReadVisibleSlot(slot, sizeof slot, [](std::uint64_t) { return true; }));

  // With true, anyone who vetoes the closing takes over the duty to close the deck later.
  uno::Reference<util::XCloseable>(deck, uno::UNO_QUERY_THROW)->close(true);
  office->Quit();
}

// Both builds in one office; the console's receiver is stuck, the teacher's answers.
TEST(SlideHookShow, AWindowedShowLeavesTheBlockAloneAndAStuckReceiverDelaysNoSlide) {
  if (!std::getenv("DISPLAY")) GTEST_FAIL() << "needs an X server";
  App();
  fs::path profile;
  ASSERT_NO_FATAL_FAILURE(RegisterInOwnProfile({"SlideHook.so", "SlideHookTutor.so"}, &profile));

  StuckReceiver console(kReceiverTitle);
  ASSERT_TRUE(console.registered());
  Receiver teacher(kTeacherReceiverTitle);
  RunningShow running;
  ASSERT_NO_FATAL_FAILURE(StartShow(profile, false, &running));
  const std::unique_ptr<office::OfficeProcess>& office = running.office;
  const uno::Reference<lang::XComponent>& deck = running.deck;
  const uno::Reference<presentation::XPresentation2>& show = running.show;
  uno::Reference<presentation::XSlideShowController> controller;
  ASSERT_TRUE(QTest::qWaitFor([&] { return (controller = show->getController()).is(); }, 20000));
  // Two texts are due before any jump: the show's begin and its first slide.
  ASSERT_TRUE(QTest::qWaitFor([&] { return teacher.texts.size() >= 2; }, 20000));

  // Each text to the console waits its full 10 s; the slides and pictures do not.
  const std::string pictures = platform::TempFolder() + "slidehook/";
  const auto start = std::chrono::steady_clock::now();
  for (int index : {1, 2}) {
    controller->gotoSlideIndex(index);
    // Index 1 waits for the third text and index 2 for the fourth. The 5 second limit is shorter
    // than one wait on the stuck console, so a slide held up by it fails here.
    ASSERT_TRUE(QTest::qWaitFor([&] { return teacher.texts.size() >= 2u + index; }, 5000));
  }
  EXPECT_TRUE(fs::exists(pictures + "3.jpg")) << "written before its text";
  // Both jumps together must stay under the 10 seconds that a single text to the console takes.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(8));

  slidelink::CSlideShareMemory reader;
  ASSERT_TRUE(reader.Open());
  char slot[slidelink::kTextSize];
  // The callback would accept any window, so false means that no slot is in use.
  EXPECT_FALSE(reader.ReadVisibleSlot(slot, sizeof slot, [](std::uint64_t) { return true; }))
      << "a show in a window is in no slot";

  show->end();
  ASSERT_TRUE(QTest::qWaitFor([&] { return teacher.texts.size() >= 5; }, 20000));
  const std::string bar = slidelink::kSeparator;
  EXPECT_EQ(teacher.texts,
            (std::vector<std::string>{"&1BEGIN" + bar + officefixture::DeckPath("three_slides.fodp"),
                                      "&31" + bar + "第一页 Opening", "&32" + bar,
                                      "&33" + bar + "Third slide", "&5-1" + bar + "END"}));
  uno::Reference<util::XCloseable>(deck, uno::UNO_QUERY_THROW)->close(true);
  office->Quit(std::chrono::seconds(30));
}

// The office ends while a full-screen show runs: the show's end still reaches the receiver and
// its slot is freed, so the block keeps no stale slot for a reader that stays.
TEST(SlideHookShow, AnOfficeEndingDuringAShowFreesItsSlotAndSendsTheEnd) {
  if (!std::getenv("DISPLAY")) GTEST_FAIL() << "needs an X server";
  App();
  fs::path profile;
  ASSERT_NO_FATAL_FAILURE(RegisterInOwnProfile({"SlideHook.so"}, &profile));

  Receiver receiver(kReceiverTitle);
  slidelink::CSlideShareMemory reader;
  // This reader stays open past the office's end, so the block remains and a slot left filled
  // would still be found by the last check.
  ASSERT_TRUE(reader.Open());
  RunningShow running;
  ASSERT_NO_FATAL_FAILURE(StartShow(profile, true, &running));
  const std::unique_ptr<office::OfficeProcess>& office = running.office;
  char slot[slidelink::kTextSize];
  ASSERT_TRUE(QTest::qWaitFor([&] {
    return reader.ReadVisibleSlot(slot, sizeof slot, [](std::uint64_t) { return true; });
  }, 20000)) << "the show's slot";

  // Our window answers only while this thread pumps its events. The office does not end when
  // asked while its show runs (the show ends, the office stays): the grace is short.
  std::thread quit([&] { office->Quit(std::chrono::seconds(5)); });
  const std::string end = "&5-1" + std::string(slidelink::kSeparator) + "END";
  // This must not be an ASSERT: returning early would destroy the quit thread while it is still
  // joinable, which ends the whole test program.
  EXPECT_TRUE(QTest::qWaitFor([&] { return !receiver.texts.empty() && receiver.texts.back() == end; }, 20000))
      << (receiver.texts.empty() ? "no text" : receiver.texts.back());
  // Quit has returned after this, so the checks below see the state the office left behind.
  quit.join();
  EXPECT_FALSE(office->running());
  EXPECT_FALSE(reader.ReadVisibleSlot(slot, sizeof slot, [](std::uint64_t) { return true; }))
      << "stale slot: " << slot;
}

}  // namespace
}  // namespace slidehook
