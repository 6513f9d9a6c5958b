// The kept office on stand-in applications: one start for many exports, a new one when it has
// ended or failed, every start on the keeper's own thread, and an end that waits for the export.
#include "OfficeKeeper.h"

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>

namespace slideraster {
namespace {

using namespace std::chrono_literals;

struct Made {
  std::atomic<int> starts{0}, quits{0};
  std::atomic<bool> running{true};
  std::atomic<int> failuresToGo{0};
  std::mutex mutex;
  std::set<std::thread::id> startThreads;
};

class StandIn : public SlideApplication {
 public:
  explicit StandIn(Made& made) : made_(made) {}
  std::unique_ptr<SlidePresentation> Open(const std::string&) override { return nullptr; }
  bool Running() override { return made_.running; }
  void Quit() override { ++made_.quits; }

 private:
  Made& made_;
};

OfficeKeeper::Factory FactoryOf(Made& made) {
  return [&made]() -> std::unique_ptr<SlideApplication> {
    {
      std::lock_guard lock(made.mutex);
      made.startThreads.insert(std::this_thread::get_id());
    }
    ++made.starts;
    if (made.failuresToGo > 0) {
      --made.failuresToGo;
      throw BackendError(BackendError::Kind::kFile, "no office");
    }
    made.running = true;
    return std::make_unique<StandIn>(made);
  };
}

TEST(OfficeKeeper, OneStartServesEveryExportInTurn) {
  Made made;
  OfficeKeeper keeper(FactoryOf(made));
  EXPECT_EQ(keeper.Lend(), nullptr);  // not keeping: the export starts its own
  keeper.Keep();
  keeper.Keep();
  EXPECT_TRUE(keeper.keeping());
  for (int i = 0; i < 3; ++i) {
    std::unique_ptr<SlideApplication> lent = keeper.Lend();
    ASSERT_NE(lent, nullptr);
    EXPECT_EQ(keeper.Lend(), nullptr);  // lent out: a second export starts its own
    lent->Quit();                       // hands it back; the office goes on
  }
  EXPECT_EQ(made.starts, 1);
  EXPECT_EQ(made.quits, 0);
  keeper.End();
  EXPECT_FALSE(keeper.keeping());
  EXPECT_EQ(made.quits, 1);
  EXPECT_EQ(keeper.Lend(), nullptr);
}

TEST(OfficeKeeper, AnEndedOrFailedOfficeIsStartedAgainOnTheKeepersThread) {
  Made made;
  made.failuresToGo = 2;
  OfficeKeeper keeper(FactoryOf(made));
  keeper.Keep();
  // A failed start is told to the export waiting for it, and the next export starts another.
  // The first export may come before the background start failed or after it (and then waits
  // for a second start, which fails too): told either way.
  EXPECT_THROW(keeper.Lend(), BackendError);
  std::unique_ptr<SlideApplication> lent;
  try {
    lent = keeper.Lend();
  } catch (const BackendError&) {
    lent = keeper.Lend();  // it came before: this is the second failure
  }
  ASSERT_NE(lent, nullptr);
  EXPECT_EQ(made.starts, 3);
  lent.reset();  // handing back by its end works as well
  made.running = false;  // the office died between two exports
  ASSERT_NE(keeper.Lend(), nullptr);
  EXPECT_EQ(made.starts, 4);
  keeper.End();
  std::lock_guard lock(made.mutex);
  EXPECT_EQ(made.startThreads.size(), 1u);
  EXPECT_EQ(made.startThreads.count(std::this_thread::get_id()), 0u);
}

TEST(OfficeKeeper, EndWaitsForTheExportThatUsesItThenQuitsAnyway) {
  Made made;
  {
    OfficeKeeper keeper(FactoryOf(made), 10s);
    keeper.Keep();
    std::unique_ptr<SlideApplication> lent = keeper.Lend();
    ASSERT_NE(lent, nullptr);
    std::thread exporter([&] {
      std::this_thread::sleep_for(200ms);
      EXPECT_EQ(made.quits, 0);  // not quit under the export
      lent->Quit();
    });
    keeper.End();
    EXPECT_EQ(made.quits, 1);
    exporter.join();
  }
  {
    OfficeKeeper keeper(FactoryOf(made), 50ms);
    keeper.Keep();
    std::unique_ptr<SlideApplication> stuck = keeper.Lend();
    keeper.End();  // a hung export does not hold the program's end
    EXPECT_EQ(made.quits, 2);
    keeper.Keep();  // and keeping may begin again
    EXPECT_NE(keeper.Lend(), nullptr);
  }
  EXPECT_EQ(made.quits, 3);  // the destructor ends it
}

}  // namespace
}  // namespace slideraster
