#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <future>
#include <mutex>
#include <optional>
#include <thread>

#include <com/sun/star/util/XCloseable.hpp>

#include "OfficeFixture.h"
#include "OfficesOf.h"
#include "TestFolder.h"
#include "platform/folders.h"
#include "platform/named_lock.h"
#include "platform/process.h"
#include "platform/files.h"
#include "platform/running_programs.h"
#include "platform/settings.h"
#include "platform/text.h"
#include "slideraster/SlideRaster.h"

namespace fs = std::filesystem;

namespace {

struct Calls {
  std::mutex mutex;
  std::vector<std::string> list;  // "index,count,file name,code"
  static void Callback(int32_t index, int32_t count, const wchar_t* path, int32_t code,
                       void* user) {
    auto* calls = static_cast<Calls*>(user);
    std::lock_guard lock(calls->mutex);
    calls->list.push_back(std::to_string(index) + "," + std::to_string(count) + "," +
                          (path ? fs::path(platform::ToUtf8(path)).filename().string() : "null") +
                          "," + std::to_string(code));
  }
};

// The offices this test started.
std::vector<pid_t> OfficeChildren() { return OfficesOf(getpid()); }

// Profiles an export made for itself because another held the shared one.
std::vector<std::string> TemporaryProfiles() {
  std::vector<std::string> found;
  for (const auto& entry : fs::directory_iterator(platform::SystemTempFolder())) {
    const std::string name = entry.path().filename();
    if (name.rfind("slideraster-profile-", 0) == 0) found.push_back(name);
  }
  return found;
}

int Export(const fs::path& deck, const fs::path& out, Calls& calls, bool async) {
  // An office starting on a machine busy with other tests may take longer than a user's would.
  platform::Settings::Instance().Set("slideraster.start_wait_seconds", "120");
  SlideRasterThreadHandle thread = nullptr;
  auto wide = [](const fs::path& path) { return platform::FromUtf8(path.string()); };
  const int result = ExportSlideRaster(
      wide(deck).c_str(), wide(out / "images").c_str(), L"slide", L"jpg",
      wide(out / "thumb" / "").c_str(), L"thumb", 640, 480, &Calls::Callback, &calls,
      async ? 1 : 0, &thread);
  if (async && thread) {
    int32_t end = -1;
    EXPECT_EQ(SlideRasterWaitThread(thread, 120000, &end), 1);
    EXPECT_EQ(end, SLIDERASTER_ERR_OK);
    SlideRasterCloseThread(thread);
  }
  return result;
}

// One user office and four exports: each export starts (and ends) an office of its own.
TEST(SlideRasterOffice, DecksBecomePicturesAndOnlyOurOwnOfficeEnds) {
  const fs::path folder = FreshTestFolder("slideraster-office-");
  // The user's own office, already running, with the fixture's copy in PowerPoint's format.
  std::unique_ptr<office::OfficeProcess> users = officefixture::StartOffice(folder / "user");
  ASSERT_TRUE(users);
  const fs::path pptx = folder / "三页 deck.pptx";
  {
    auto deck = officefixture::LoadDeck(*users, officefixture::DeckPath("three_slides.fodp"));
    ASSERT_TRUE(deck.is());
    ASSERT_TRUE(officefixture::StoreDeck(deck, pptx, "Impress MS PowerPoint 2007 XML"));
    css::uno::Reference<css::util::XCloseable>(deck, css::uno::UNO_QUERY_THROW)->close(true);
  }
  const std::vector<pid_t> before = OfficeChildren();
  ASSERT_EQ(before, std::vector<pid_t>{users->pid()});

  const std::vector<std::string> three = {"1,3,slide_1.jpg,1", "2,3,slide_2.jpg,1",
                                          "3,3,slide_3.jpg,1"};
  const struct {
    const char* what;
    fs::path deck;
    bool async;
    bool profileHeld;  // another export holds the profile: a temporary one is used and removed
    std::vector<std::string> calls;
    QSize image, thumb;
  } cases[] = {
      {"fodp", officefixture::DeckPath("three_slides.fodp"), false, false, three, {720, 540},
       {640, 480}},
      {"pptx", pptx, true, true, three, {720, 540}, {640, 480}},
      {"default size", officefixture::DeckPath("default_size.fodp"), false, false,
       {"1,2,slide_1.jpg,1", "2,2,slide_2.jpg,1"}, {793, 595}, {639, 480}},
  };
  for (const auto& c : cases) {
    const fs::path out = folder / c.what;
    Calls calls;
    std::optional<std::thread> holder;
    std::promise<void> release;
    if (c.profileHeld) {
      std::promise<void> held;
      holder.emplace([&held, done = release.get_future()]() mutable {
        platform::NamedLock lock("slideraster-profile");
        EXPECT_TRUE(lock.TryLock());
        held.set_value();
        done.wait();
      });
      held.get_future().wait();
    }
    EXPECT_EQ(Export(c.deck, out, calls, c.async), SLIDERASTER_ERR_OK) << c.what;
    if (holder) {
      release.set_value();
      holder->join();
    }
    EXPECT_TRUE(TemporaryProfiles().empty()) << c.what;
    EXPECT_EQ(calls.list, c.calls) << c.what;
    for (std::size_t n = 1; n <= c.calls.size(); ++n) {
      const std::string name = "_" + std::to_string(n) + ".jpg";
      EXPECT_EQ(officefixture::DecodedSize(out / "images" / ("slide" + name)), c.image) << c.what;
      EXPECT_EQ(officefixture::DecodedSize(out / "thumb" / ("thumb" + name)), c.thumb) << c.what;
    }
    EXPECT_EQ(OfficeChildren(), before) << c.what;
  }

  Calls missing;
  EXPECT_EQ(Export(folder / "no such deck.pptx", folder / "missing", missing, false),
            SLIDERASTER_ERR_OPENFILE_FAILED);
  EXPECT_EQ(missing.list, (std::vector<std::string>{"0,0,null,3", "0,0,null,3"}));
  EXPECT_EQ(OfficeChildren(), before);
  EXPECT_TRUE(users->running());
}

// A kept office: started before the first export, the same one for every export, ended by
// the program; exports meanwhile start no office of their own.
TEST(SlideRasterOffice, AKeptOfficeServesEveryExportAndEndsWhenTold) {
  const fs::path folder = FreshTestFolder("slideraster-kept-");
  ASSERT_TRUE(OfficeChildren().empty());
  SlideRasterKeepOffice();
  std::vector<pid_t> kept;
  for (int i = 0; i < 600 && kept.empty(); ++i) {  // it starts in the background, at once
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    kept = OfficeChildren();
  }
  ASSERT_EQ(kept.size(), 1u);
  for (const bool async : {false, true}) {
    Calls calls;
    const fs::path out = folder / (async ? "async" : "sync");
    EXPECT_EQ(Export(officefixture::DeckPath("three_slides.fodp"), out, calls, async),
              SLIDERASTER_ERR_OK);
    EXPECT_EQ(calls.list.size(), 3u);
    EXPECT_EQ(officefixture::DecodedSize(out / "images" / "slide_3.jpg"), QSize(720, 540));
    EXPECT_EQ(OfficeChildren(), kept);
  }
  SlideRasterEndOffice();
  EXPECT_TRUE(OfficeChildren().empty());
  Calls after;  // and exports go on with offices of their own
  EXPECT_EQ(Export(officefixture::DeckPath("three_slides.fodp"), folder / "after", after, false),
            SLIDERASTER_ERR_OK);
  EXPECT_EQ(after.list.size(), 3u);
  EXPECT_TRUE(OfficeChildren().empty());
}

// A program that dies while it keeps an office takes the office with it.
TEST(SlideRasterOffice, AKeptOfficeEndsWithAProgramThatIsKilled) {
  const fs::path folder = FreshTestFolder("slideraster-killed-");
  const fs::path report = folder / "office";
  platform::ChildProcess program =
      platform::ChildProcess::Start(KEEP_OFFICE_HELPER, {report.string()});
  ASSERT_TRUE(program.started());
  std::optional<std::string> office;
  for (int i = 0; i < 1200 && !office && program.running(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    office = platform::ReadFile(report.string());
  }
  ASSERT_TRUE(office);
  const pid_t pid = std::stoi(*office);
  ASSERT_EQ(kill(pid, 0), 0);
  EXPECT_EQ(program.Kill(), 128 + SIGKILL);
  bool gone = false;
  for (int i = 0; i < 100 && !gone; ++i) {  // killed by the kernel, reaped by whoever adopts it
    gone = platform::ProcessEnded(pid);
    if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_TRUE(gone);
}

}  // namespace
