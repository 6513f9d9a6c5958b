/*
 * Plays scripted shows through a real SlideShowSink and checks its three outputs: the queued
 * texts, the picture files and the slot in the shared block. A table drives the ordinary shows;
 * two further tests cover a block that was never opened and a host whose calls fail. The scripted
 * slides write the requested size as the picture's content, so sizes are compared as plain text.
 * The block has one fixed name, so the tests here cannot run at the same time as each other.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "ScriptedHost.h"
#include "SlideShowSink.h"
#include "SlideTexts.h"
#include "TestFolder.h"
#include "platform/shared_memory.h"
#include "slidelink/SlideShareMemory.h"

namespace fs = std::filesystem;

namespace slidehook {
namespace {

// A std::string, so that literals can be joined to it with +.
const std::string kBar = slidelink::kSeparator;

struct RecordedTexts : TextChannel {
  std::vector<std::string> texts;  // up to the terminator
  void Queue(std::string bytes) override {
    EXPECT_EQ(bytes.size(), kSentBytes);
    // Without a zero byte find gives npos, and the full 260 bytes are kept.
    texts.push_back(bytes.substr(0, bytes.find('\0')));
  }
};

// deck is an index into the case's decks. A deck needs its kBegin before its first kSlide, because
// the begin creates the window that the slide step uses.
struct Step {
  enum Kind { kBegin, kSlide, kEnd } kind;
  int deck;
  int value = 0;  // begin: full screen (1) or in a window (0); slide: its number
};

// texts and pictures are compared whole, so an extra text or file fails the case just as a missing
// one does; exports checks only the names it lists.
struct Case {
  const char* what;
  std::vector<ScriptedDeck> decks;
  std::vector<Step> steps;
  std::vector<std::string> texts;
  std::map<std::string, std::string> pictures;  // file name in the picture folder → "WxH"
  std::string slot;  // the block's visible slot text without the folder, "<none>" for none
  std::map<std::string, int> exports = {};  // how often a picture was written, where it matters
};

// Slide 2 has an empty title on purpose: its text must end right after the separator.
const ScriptedDeck kUnit1{"/d/lessons", "unit1.odp", {720, 540}, {"Intro", "", "Three", "4", "Five"}};
// The size expected for this page, 192x108, is exactly 16:9 (12 × 16 by 12 × 9); the full width of
// 200 would need a height of 112.5.
const ScriptedDeck kWide{"/d/lessons", "wide.odp", {960, 540}, {"Wide"}};
const ScriptedDeck kOfficeSize{"/d", "default.odp", {793, 595}, {"Default"}};
// With no folder, the path in the begin text is "" + "/" + name, hence "/Untitled 1", while
// FullName, which keys the slot, has no slash.
const ScriptedDeck kUnsaved{"", "Untitled 1", {720, 540}, {"New"}};
// One side of 0 is enough for OnBegin to keep the earlier size, whatever the other side is.
const ScriptedDeck kZero{"/d", "zero.odp", {0, 540}, {"Zero"}};

class SlideShowSinkTest : public ::testing::Test {
 protected:
  // A named block can outlive the process that made it, so it is removed before each test as well
  // as after: slots left by an aborted run would upset the slot numbers.
  void SetUp() override { platform::SharedMemory::Remove(slidelink::kMemoryName); }
  void TearDown() override { platform::SharedMemory::Remove(slidelink::kMemoryName); }
};

std::string Content(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST_F(SlideShowSinkTest, ShowsPlayedOnTheScriptedHost) {
  const std::string begin1 = "&1BEGIN" + kBar + "/d/lessons/unit1.odp";
  // In "slides 5, 2, 5" every full-screen slide writes its own picture and the slot's, so 5.jpg is
  // written twice, 2.jpg once and firstthumb0.jpg three times. In "two shows", unit1 begins with
  // 200x150, wide then sets the shared size to 192x108, and unit1's next slide is exported at that
  // size.
  const Case cases[] = {
      {"4:3 full screen",
       {kUnit1},
       {{Step::kBegin, 0, 1}, {Step::kSlide, 0, 1}, {Step::kSlide, 0, 3}},
       {begin1, "&31" + kBar + "Intro", "&33" + kBar + "Three"},
       {{"1.jpg", "200x150"}, {"3.jpg", "200x150"}, {"firstthumb0.jpg", "200x150"}},
       "firstthumb0.jpg" + kBar + "Three"},
      {"16:9",
       {kWide},
       {{Step::kBegin, 0, 1}, {Step::kSlide, 0, 1}},
       {"&1BEGIN" + kBar + "/d/lessons/wide.odp", "&31" + kBar + "Wide"},
       {{"1.jpg", "192x108"}, {"firstthumb0.jpg", "192x108"}},
       "firstthumb0.jpg" + kBar + "Wide"},
      {"the office's own page size",
       {kOfficeSize},
       {{Step::kBegin, 0, 1}, {Step::kSlide, 0, 1}},
       {"&1BEGIN" + kBar + "/d/default.odp", "&31" + kBar + "Default"},
       {{"1.jpg", "199x150"}, {"firstthumb0.jpg", "199x150"}},
       "firstthumb0.jpg" + kBar + "Default"},
      {"untitled slide",
       {kUnit1},
       {{Step::kBegin, 0, 1}, {Step::kSlide, 0, 2}},
       {begin1, "&32" + kBar},
       {{"2.jpg", "200x150"}, {"firstthumb0.jpg", "200x150"}},
       "firstthumb0.jpg" + kBar},
      {"a show in a window leaves the block alone",
       {kUnit1},
       {{Step::kBegin, 0, 0}, {Step::kSlide, 0, 1}},
       {begin1, "&31" + kBar + "Intro"},
       {{"1.jpg", "200x150"}},
       "<none>"},
      {"never saved",
       {kUnsaved},
       {{Step::kBegin, 0, 1}, {Step::kSlide, 0, 1}},
       {"&1BEGIN" + kBar + "/Untitled 1", "&31" + kBar + "New"},
       {{"1.jpg", "200x150"}, {"firstthumb0.jpg", "200x150"}},
       "firstthumb0.jpg" + kBar + "New"},
      {"slides 5, 2, 5",
       {kUnit1},
       {{Step::kBegin, 0, 1}, {Step::kSlide, 0, 5}, {Step::kSlide, 0, 2}, {Step::kSlide, 0, 5}},
       {begin1, "&35" + kBar + "Five", "&32" + kBar, "&35" + kBar + "Five"},
       {{"5.jpg", "200x150"}, {"2.jpg", "200x150"}, {"firstthumb0.jpg", "200x150"}},
       "firstthumb0.jpg" + kBar + "Five",
       {{"5.jpg", 2}, {"2.jpg", 1}, {"firstthumb0.jpg", 3}}},
      {"two shows share the size of the later begin",
       {kUnit1, kWide},
       {{Step::kBegin, 0, 1}, {Step::kBegin, 1, 1}, {Step::kSlide, 0, 1}},
       {begin1, "&1BEGIN" + kBar + "/d/lessons/wide.odp", "&31" + kBar + "Intro"},
       {{"1.jpg", "192x108"}, {"firstthumb0.jpg", "192x108"}},
       "firstthumb0.jpg" + kBar + "Intro"},
      {"a side of 0 keeps the last size",
       {kWide, kZero},
       {{Step::kBegin, 0, 1}, {Step::kEnd, 0}, {Step::kBegin, 1, 1}, {Step::kSlide, 1, 1}},
       {"&1BEGIN" + kBar + "/d/lessons/wide.odp", "&5-1" + kBar + "END",
        "&1BEGIN" + kBar + "/d/zero.odp", "&31" + kBar + "Zero"},
       {{"1.jpg", "192x108"}, {"firstthumb0.jpg", "192x108"}},
       "firstthumb0.jpg" + kBar + "Zero"},
      {"the end frees the slot",
       {kUnit1},
       {{Step::kBegin, 0, 1}, {Step::kSlide, 0, 1}, {Step::kEnd, 0}},
       {begin1, "&31" + kBar + "Intro", "&5-1" + kBar + "END"},
       {{"1.jpg", "200x150"}, {"firstthumb0.jpg", "200x150"}},
       "<none>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The slidehook folder is not created here: OnBegin has to make it before the first export.
    const fs::path folder = FreshTestFolder("slidehook-") / "slidehook";
    const std::string pictures = folder.string() + "/";
    // Two objects on the same named block, so the check reads what really reached shared memory
    // and not the writer's own state.
    slidelink::CSlideShareMemory writer, reader;
    ASSERT_TRUE(writer.Open());
    ASSERT_TRUE(reader.Open());
    RecordedTexts texts;
    SlideShowSink sink(pictures, texts, writer);
    // Declared before the windows, which keep a reference to it, and so destroyed after them.
    std::map<std::string, int> exports;
    std::vector<std::shared_ptr<ScriptedPresentation>> decks;
    std::vector<std::unique_ptr<ScriptedWindow>> windows;
    for (const ScriptedDeck& deck : c.decks) {
      decks.push_back(std::make_shared<ScriptedPresentation>(deck));
      windows.push_back(nullptr);
    }
    for (const Step& step : c.steps) {
      switch (step.kind) {
        case Step::kBegin:
          // The window is made at the begin because the step says whether it is full screen. The
          // id is negative to exercise the widening to 64 bits checked below.
          windows[step.deck] = std::make_unique<ScriptedWindow>(decks[step.deck], step.value == 1,
                                                                -0x5000, exports);
          sink.OnBegin(windows[step.deck].get());
          break;
        case Step::kSlide:
          windows[step.deck]->Show(step.value);
          sink.OnNextSlide(windows[step.deck].get());
          break;
        case Step::kEnd:
          // The end is given the presentation, not the window; the slot to release is found by its
          // full name.
          sink.OnEnd(decks[step.deck].get());
          break;
      }
    }
    EXPECT_EQ(texts.texts, c.texts);
    std::map<std::string, std::string> written;
    for (const auto& entry : fs::directory_iterator(folder)) {
      written[entry.path().filename()] = Content(entry.path());
    }
    EXPECT_EQ(written, c.pictures);
    // A name that was never exported reads as 0 here, so it fails against any expected count above
    // that.
    for (const auto& [name, count] : c.exports) EXPECT_EQ(exports[pictures + name], count) << name;

    char buffer[slidelink::kTextSize];
    std::uint64_t window = 0;
    // Accepts whichever window it is asked about and keeps the id for the check below.
    const bool used = reader.ReadVisibleSlot(buffer, sizeof buffer, [&](std::uint64_t w) {
      window = w;
      return true;
    });
    if (c.slot == "<none>") {
      EXPECT_FALSE(used);
    } else {
      ASSERT_TRUE(used);
      EXPECT_EQ(std::string(buffer), pictures + c.slot);
      // The show window's id, its sign widened: the low half is what readers take.
      EXPECT_EQ(window & 0xFFFFFFFFu, static_cast<std::uint32_t>(-0x5000));
    }
  }
}

// The link is never opened. FindSlot then gives -1, which goes into the picture's name as it is,
// and both the begin and the slide text are still queued.
TEST_F(SlideShowSinkTest, WithoutTheBlockTheTextsStillGoAndTheSlotPictureIsMinusOne) {
  const fs::path folder = FreshTestFolder("slidehook-") / "slidehook";
  slidelink::CSlideShareMemory closed;
  RecordedTexts texts;
  SlideShowSink sink(folder.string() + "/", texts, closed);
  std::map<std::string, int> exports;
  ScriptedWindow window(std::make_shared<ScriptedPresentation>(kUnit1), true, 7, exports);
  sink.OnBegin(&window);
  window.Show(1);
  sink.OnNextSlide(&window);
  EXPECT_EQ(texts.texts.size(), 2u);
  EXPECT_TRUE(fs::is_regular_file(folder / "firstthumb-1.jpg"));
}

// A host whose calls throw: nothing escapes, and what was done before stays.
struct FailingSlide : ShowSlide {
  // Index works, so OnNextSlide gets as far as the export; that fails and removes the old picture,
  // and Title then throws before any text is queued.
  int Index() override { return 4; }
  std::string Title() override { throw std::runtime_error("the office went away"); }
  bool Export(const std::string&, int, int) override { return false; }
};
struct FailingWindow : ShowWindow {
  // Thrown at OnBegin's first call, before the folder is made or a text queued.
  std::shared_ptr<ShowPresentation> Presentation() override { throw std::runtime_error("gone"); }
  bool IsFullScreen() override { return true; }
  std::int32_t WindowId() override { return 1; }
  std::shared_ptr<ShowSlide> CurrentSlide() override { return std::make_shared<FailingSlide>(); }
};

TEST_F(SlideShowSinkTest, AFailingHostNeverThrowsIntoTheOffice) {
  const fs::path folder = FreshTestFolder("slidehook-") / "slidehook";
  slidelink::CSlideShareMemory link;
  ASSERT_TRUE(link.Open());
  RecordedTexts texts;
  SlideShowSink sink(folder.string() + "/", texts, link);
  FailingWindow window;
  // Needed here because the failing begin never reaches the step that makes the folder.
  fs::create_directories(folder);
  // The temporary stream closes at the end of this statement, so the old picture is on disk before
  // the sink runs.
  std::ofstream(folder / "4.jpg") << "an older show's slide 4";
  EXPECT_NO_THROW(sink.OnBegin(&window));
  EXPECT_NO_THROW(sink.OnNextSlide(&window));
  EXPECT_NO_THROW(sink.OnBegin(nullptr));
  EXPECT_NO_THROW(sink.OnNextSlide(nullptr));
  EXPECT_NO_THROW(sink.OnEnd(nullptr));
  EXPECT_TRUE(texts.texts.empty());
  EXPECT_FALSE(fs::exists(folder / "4.jpg")) << "a failed export leaves no older picture";
}

}  // namespace
}  // namespace slidehook
