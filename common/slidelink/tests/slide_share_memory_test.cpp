/*
 * Runs writers and readers against the real named block and lock, mostly as two objects in one
 * process that share nothing but the block. The cases follow a slot from assignment through
 * writing to release, then the paths where another thread holds the lock past the wait. Each
 * fixture test begins and ends by removing the block, since its contents would otherwise carry
 * over to the next. CutAtCharacter is tested on its own, without the block.
 */
#include "slidelink/SlideShareMemory.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <future>
#include <string>
#include <thread>

#include "platform/named_lock.h"
#include "platform/shared_memory.h"

namespace slidelink {
namespace {

const auto kAllVisible = [](std::uint64_t) { return true; };

std::string ReadText(CSlideShareMemory& link, const WindowVisibleFn& visible = kAllVisible) {
  char buffer[kTextSize];
  return link.ReadVisibleSlot(buffer, sizeof buffer, visible) ? std::string(buffer) : "<none>";
}

class SlideShareMemoryTest : public ::testing::Test {
 protected:
  void SetUp() override { platform::SharedMemory::Remove(kMemoryName); }
  void TearDown() override { platform::SharedMemory::Remove(kMemoryName); }
};

TEST_F(SlideShareMemoryTest, WriterAndReaderMeetInTheBlock) {
  CSlideShareMemory writer, reader;
  ASSERT_TRUE(writer.Open());
  ASSERT_TRUE(reader.Open());
  EXPECT_EQ(ReadText(reader), "<none>");

  EXPECT_EQ(writer.AssignSlot("/d/a.odp"), 0);
  EXPECT_EQ(ReadText(reader), "<none>") << "an assigned slot is free until written";
  const std::string text = std::string("/tmp/slidehook/firstthumb0.jpg") + kSeparator + "Title";
  writer.WriteSlot("/d/a.odp", 0x4200007, text.data(), text.size());
  EXPECT_EQ(ReadText(reader), text);

  // Only visible windows count; the low half of the entry is the window.
  std::uint64_t asked = 0;
  // The callback refuses the window but notes the id it was asked about, so one read checks both
  // the filter and the stored id.
  EXPECT_EQ(ReadText(reader, [&](std::uint64_t w) { asked = w; return false; }), "<none>");
  EXPECT_EQ(asked, 0x4200007u);

  writer.ReleaseSlot("/d/a.odp");
  EXPECT_EQ(ReadText(reader), "<none>");
  EXPECT_EQ(writer.FindSlot("/d/a.odp"), -1);
}

TEST_F(SlideShareMemoryTest, SlotsByName) {
  CSlideShareMemory writer;
  ASSERT_TRUE(writer.Open());
  for (int i = 0; i < kSlotCount; ++i) {
    const std::string name = "p" + std::to_string(i);
    ASSERT_EQ(writer.AssignSlot(name), i);
    // i + 1 keeps the window nonzero: an entry of eight zero bytes would read as a free slot.
    writer.WriteSlot(name, i + 1, "x", 1);
  }
  EXPECT_EQ(writer.AssignSlot("p3"), 3) << "same name, same slot";
  EXPECT_EQ(writer.AssignSlot("eleventh"), -1) << "all ten used";
  writer.ReleaseSlot("p4");
  writer.ReleaseSlot("p2");
  // Slot 4 was released first, but the search starts at 0 and meets 2 before it.
  EXPECT_EQ(writer.AssignSlot("new"), 2) << "lowest free";
  // Slot 2 is still zero in the block; only the writer's own map of names keeps it from being
  // given again, so the search goes on past 3 to 4.
  EXPECT_EQ(writer.AssignSlot("newer"), 4) << "an assigned, unwritten slot is not given twice";
}

TEST_F(SlideShareMemoryTest, NegativeWindowIsWidenedAndStillUsed) {
  CSlideShareMemory writer, reader;
  ASSERT_TRUE(writer.Open());
  ASSERT_TRUE(reader.Open());
  writer.AssignSlot("p");
  writer.WriteSlot("p", -2, "t", 1);
  std::uint64_t asked = 0;
  EXPECT_EQ(ReadText(reader, [&](std::uint64_t w) { asked = w; return true; }), "t");
  // The upper half of the widened −2 is all ones, but the reader copies four bytes into an
  // unsigned 32-bit value, so the callback sees no sign extension.
  EXPECT_EQ(asked, 0xFFFFFFFEu);
}

TEST_F(SlideShareMemoryTest, ReaderFirstKeepsTheWritersDataAndTextsStayTerminated) {
  // The reader creates the block here, so the writer below joins an existing one.
  CSlideShareMemory reader;
  ASSERT_TRUE(reader.Open());
  {
    CSlideShareMemory writer;
    ASSERT_TRUE(writer.Open());
    writer.AssignSlot("p");
    // 399 two-byte characters and one more: only whole characters within 799 bytes stay.
    std::string longText = "a";
    // The text is 1 + 400 × 2 = 801 bytes. At the limit of 799 the 400th two-byte character
    // begins, so the cut needs no step back and 1 + 399 × 2 bytes stay.
    for (int i = 0; i < 400; ++i) longText += "\xC3\xA9";
    writer.WriteSlot("p", 7, longText.data(), longText.size());
    const std::string read = ReadText(reader);
    EXPECT_EQ(read.size(), 799u);
    EXPECT_EQ(read, longText.substr(0, 799));
  }
  // The writer was destroyed without ReleaseSlot, and its Close clears released slots only, so the
  // text is still in the block.
  CSlideShareMemory again;
  ASSERT_TRUE(again.Open());
  EXPECT_EQ(ReadText(again).size(), 799u) << "a later opener keeps the contents";
}

TEST_F(SlideShareMemoryTest, AHeldLockSkipsTheReadInsteadOfWaiting) {
  CSlideShareMemory writer, reader;
  ASSERT_TRUE(writer.Open());
  ASSERT_TRUE(reader.Open());
  writer.AssignSlot("p");
  writer.WriteSlot("p", 7, "t", 1);
  std::thread holder([] {
    platform::NamedLock lock(kMutexName);
    ASSERT_TRUE(lock.Lock(std::chrono::milliseconds(1000)));
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    lock.Unlock();
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  // The read starts about 200 ms into the hold of 1500 ms and gives up after kLockWait, 500 ms,
  // well before the holder unlocks.
  EXPECT_EQ(ReadText(reader), "<none>");
  holder.join();
  EXPECT_EQ(ReadText(reader), "t");
}

// A release whose lock wait timed out is made good by the writer's next step or its close.
TEST_F(SlideShareMemoryTest, AReleaseThatFoundTheLockHeldLeavesNoStaleSlot) {
  // Two ways to clear the pending slot. AssignSlot("q") clears slot 0 and gives it out again, but
  // the entry stays zero until a WriteSlot, so the reader finds nothing in either case.
  const struct {
    const char* then;
    std::function<void(CSlideShareMemory&)> step;
  } cases[] = {
      {"a later show's begin", [](CSlideShareMemory& w) { EXPECT_EQ(w.AssignSlot("q"), 0); }},
      {"the writer's close", [](CSlideShareMemory& w) { w.Close(); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.then);
    CSlideShareMemory writer, reader;
    ASSERT_TRUE(writer.Open());
    ASSERT_TRUE(reader.Open());
    writer.AssignSlot("p");
    writer.WriteSlot("p", 7, "t", 1);
    {
      // The promises fix the order without sleeps: the lock is surely held when ReleaseSlot starts
      // and is freed only after it has returned.
      std::promise<void> held, release;
      std::thread holder([&] {
        platform::NamedLock lock(kMutexName);
        ASSERT_TRUE(lock.Lock(std::chrono::milliseconds(1000)));
        held.set_value();
        release.get_future().wait();
        lock.Unlock();
      });
      held.get_future().wait();
      // Waits out the full kLockWait, then returns with slot 0 still queued for clearing.
      writer.ReleaseSlot("p");
      release.set_value();
      holder.join();
    }
    EXPECT_EQ(writer.FindSlot("p"), -1) << "the name is forgotten at once";
    EXPECT_EQ(ReadText(reader), "t") << "not cleared while the lock was held";
    c.step(writer);
    EXPECT_EQ(ReadText(reader), "<none>");
  }
}

// FindSlot gives −1 on a closed link, so WriteSlot and ReleaseSlot return before they would use
// the null lock_.
TEST_F(SlideShareMemoryTest, ClosedLinkDoesNothing) {
  CSlideShareMemory link;
  EXPECT_EQ(link.AssignSlot("p"), -1);
  link.WriteSlot("p", 1, "t", 1);
  link.ReleaseSlot("p");
  EXPECT_EQ(ReadText(link), "<none>");
}

TEST(CutAtCharacter, KeepsWholeCharacters) {
  // The literal is split because "\x9C" directly before "c" would read as one longer hex escape.
  // Its six bytes are a, b, three for "｜", and c, so limits 3 and 4 fall inside the character and
  // give 2.
  const std::string s = "ab\xEF\xBD\x9C" "c";
  struct Case { std::size_t limit, expected; } cases[] = {
      {10, 6}, {6, 6}, {5, 5}, {4, 2}, {3, 2}, {2, 2}, {1, 1}, {0, 0}};
  for (const auto& c : cases)
    EXPECT_EQ(CutAtCharacter(s.data(), s.size(), c.limit), c.expected) << c.limit;
}

}  // namespace
}  // namespace slidelink
