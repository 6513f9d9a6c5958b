/*
 * Drives the edit commands through a CommandManager and checks what they leave in the time line,
 * the slides, chapters and marks, the frame map and the previews. The fixture loads a small course
 * of 100 s from files it writes itself and joins the models in one EditContext. Several tests
 * compare whole Snapshots taken before and after a step, so a command that forgets to restore one
 * part is caught whichever part it is. FakePreview stands in for the preview maker and can be told
 * to fail.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "Commands.h"
#include "TestFolder.h"
#include "xml/XmlFile.h"

namespace clipeditor {
namespace {

// Records the previews it was asked for: the kept runs, or none when every frame is kept.
struct FakePreview : ICutPreview {
  std::vector<KeptRun> previews;
  // When set, Make refuses before it records anything, which lets a test fail a cut or an undo at
  // will.
  bool fail = false;
  int made = 0;
  bool Make(const CutMemOpera& map) override {
    if (fail) return false;
    ++made;
    // With every frame kept there is nothing to preview, so the list is emptied. The full undo
    // below relies on this to see that the previews are gone.
    previews = map.AllKept() ? std::vector<KeptRun>() : map.KeptRuns();
    return true;
  }
  void DeletePreviews() override { previews.clear(); }
};

// Everything a command may change, compared whole after every step.
struct Snapshot {
  std::vector<CutArea> areas;
  double position, duration;
  std::vector<ThumbNode> thumbs;
  std::vector<ChapterNode> chapters;
  std::vector<MarkNode> marks;
  std::vector<uint8_t> frames;
  std::vector<KeptRun> previews;
  // The doubles are compared exactly, so an undo has to bring back the very position and duration,
  // not values recomputed with a rounding error.
  bool operator==(const Snapshot&) const = default;
};

class Commands : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto folder = FreshTestFolder("commands_");
    // The unnamed stream closes at the end of the statement, so the file is complete before Load
    // reads it.
    std::ofstream(folder / "p.xml") << R"(<presentation><slides>
      <slide id="1"><thumb>thumb/slide_1.jpg</thumb><title>a</title><time>00:00:05</time></slide>
      <slide id="2"><thumb>thumb/slide_2.jpg</thumb><title>b</title><time>00:00:30</time></slide>
      <slide id="3"><thumb>thumb/slide_3.jpg</thumb><title>c</title><time>00:01:00</time></slide></slides>
      <chapters><chapter id="1"><time>00:00:00</time><title>one</title></chapter>
      <chapter id="2"><time>00:00:40</time><title>two</title></chapter></chapters></presentation>)";
    std::ofstream(folder / "m.xml") << R"(<presentation><marks><mark id="1"><time>00:00:12</time></mark>
      <mark id="2"><time>00:01:10</time></mark></marks></presentation>)";
    CXmlFile p, m;
    ASSERT_TRUE(p.Load((folder / "p.xml").wstring()));
    ASSERT_TRUE(m.Load((folder / "m.xml").wstring()));
    presentation_.LoadSlidesAndChapters(p, 0);
    marks_.LoadMarks(m);
    // The time line and the frame map must be given the same length, since a cut changes both.
    timeline_.SetDuration(100);
    map_.Init(100);
  }

  Snapshot State() const {
    return {timeline_.CommittedAreas(), timeline_.Position(), timeline_.Duration(), presentation_.Thumbs(),
            presentation_.Chapters(), marks_.Marks(), map_.Frames(), preview_.previews};
  }

  CScaleShowInfo scale_;
  TimeLineModel timeline_;
  COperaXML presentation_{scale_}, marks_{scale_};
  CutMemOpera map_;
  FakePreview preview_;
  // Built from the members above, which therefore have to be declared before it.
  EditContext context_{timeline_, presentation_, marks_, map_, preview_, scale_};
  CommandManager manager_;
};

TEST_F(Commands, UndoToTheStartAndRedoToTheEndMatchEveryStep) {
  // Lies behind the first cut, so the position is part of what has to be undone: taking out 12 s
  // moves it from 50 to 38.
  timeline_.SetPlayPosition(50);
  // The steps are functions so that each command is built only when its turn comes.
  // MultiCutCommand, for one, reads the committed areas as the steps before it left them.
  std::vector<std::function<CommandPtr()>> script = {
      [&] { return MarkCommand(context_, 10); },
      [&] { return MarkCommand(context_, 20); },
      [&] { return MoveCutAreaCommand(context_, 0, 2); },                 // {12, 22}
      [&] { return MoveCutAreaEdgeCommand(context_, 0, {10, 22}); },      // {10, 22}
      [&] { return SingleCutCommand(context_, 10, 22); },                 // 12 s out
      [&] { return AddChapterCommand(context_, L"00:00:10", L"new"); },
      [&] { return EditChapterCommand(context_, L"2", L"00:00:10", L"renamed"); },
      [&] { return DragChapterCommand(context_, L"2", L"", 15); },
      [&] { return EditThumbCommand(context_, L"2", L"", L"00:00:20:12"); },
      [&] { return DeleteThumbCommand(context_, L"00:00:05"); },
      [&] { return MarkCommand(context_, 30); },
      [&] { return MarkCommand(context_, 35); },
      [&] { return MarkCommand(context_, 50); },
      [&] { return MarkCommand(context_, 52); },
      [&] { return MultiCutCommand(context_, timeline_.CommittedAreas()); },
      [&] { return DeleteChapterCommand(context_, L"00:00:15"); },
  };
  // states[i] is the state after i commands and states[0] the start, so undoing command i must
  // lead back to states[i - 1].
  std::vector<Snapshot> states = {State()};
  for (size_t i = 0; i < script.size(); ++i) {
    ASSERT_TRUE(manager_.AddCommand(script[i]())) << "step " << i;
    states.push_back(State());
    // A step without effect would make the undo and redo comparisons below pass for nothing.
    EXPECT_FALSE(states[i + 1] == states[i]) << "step " << i << " changed nothing";
  }
  // 12 s come from {10, 22}, then 5 s and 2 s from {30, 35} and {50, 52}, which leaves 81 s.
  EXPECT_DOUBLE_EQ(timeline_.Duration(), 100 - 12 - 5 - 2);
  EXPECT_FALSE(preview_.previews.empty());
  for (size_t i = script.size(); i > 0; --i) {
    ASSERT_TRUE(manager_.Undo());
    EXPECT_TRUE(State() == states[i - 1]) << "undo to step " << i - 1;
  }
  // One undo more than there are commands is refused.
  EXPECT_FALSE(manager_.Undo());
  EXPECT_TRUE(preview_.previews.empty());  // every frame kept again: the recordings play
  for (size_t i = 1; i <= script.size(); ++i) {
    ASSERT_TRUE(manager_.Redo());
    EXPECT_TRUE(State() == states[i]) << "redo to step " << i;
  }
  EXPECT_FALSE(manager_.Redo());
}

TEST_F(Commands, MarksUndoAndModifications) {
  manager_.AddCommand(MarkCommand(context_, 10));
  manager_.AddCommand(MarkCommand(context_, 20));
  // Marks can be undone but do not count as modifications; the chapter added further down does,
  // until it is undone.
  EXPECT_FALSE(manager_.HasModifications());
  manager_.Undo();
  // Undoing the second mark opens the area again instead of removing it.
  EXPECT_EQ(timeline_.CommittedAreas(), (std::vector<CutArea>{{10, -1}}));
  manager_.Undo();
  EXPECT_TRUE(timeline_.CommittedAreas().empty());
  manager_.Redo();
  manager_.Redo();
  EXPECT_EQ(timeline_.CommittedAreas(), (std::vector<CutArea>{{10, 20}}));
  manager_.AddCommand(AddChapterCommand(context_, L"00:00:50", L"c"));
  EXPECT_TRUE(manager_.HasModifications());
  manager_.Undo();
  EXPECT_FALSE(manager_.HasModifications());
}

TEST_F(Commands, ANewCommandDropsTheRedoTail) {
  for (double t : {1, 2, 3, 4, 5}) manager_.AddCommand(MarkCommand(context_, t * 10));
  manager_.Undo();
  manager_.Undo();
  ASSERT_TRUE(manager_.AddCommand(MarkCommand(context_, 90)));
  // Five marks less the two undone leave three, and the new one makes four. The undone marks at 40
  // and 50 can no longer be redone.
  EXPECT_EQ(manager_.Size(), 4u);
  EXPECT_FALSE(manager_.CanRedo());
  EXPECT_FALSE(manager_.AddCommand(nullptr));
}

TEST_F(Commands, ACutMovesLaterEntriesAndItsRedoKeepsTheExactLength) {
  // A length with a fraction shows up rounding: a redo that kept whole seconds would end at 80
  // instead of 80.4.
  timeline_.SetDuration(90.4);
  map_.Init(90.4);
  for (double t : {10, 20, 30, 40}) manager_.AddCommand(MarkCommand(context_, t));
  timeline_.SetPlayPosition(25);
  ASSERT_TRUE(manager_.AddCommand(SingleCutCommand(context_, 10, 20)));
  EXPECT_DOUBLE_EQ(timeline_.Duration(), 80.4);
  // The position at 25 lies behind the cut and moves back by its 10 s; the area {30, 40} becomes
  // {20, 30} in the same way.
  EXPECT_DOUBLE_EQ(timeline_.Position(), 15);
  EXPECT_EQ(timeline_.CommittedAreas(), (std::vector<CutArea>{{20, 30}}));
  EXPECT_EQ(marks_.Marks().size(), 1u);  // the mark at 12 s was inside
  // The mark at 00:01:10 is 70 s, less the 10 s cut out.
  EXPECT_EQ(marks_.Marks()[0].timeText, L"00:01:00");
  manager_.Undo();
  EXPECT_DOUBLE_EQ(timeline_.Duration(), 90.4);
  manager_.Redo();
  EXPECT_DOUBLE_EQ(timeline_.Duration(), 80.4);
}

TEST_F(Commands, AFailedCutLeavesNoCommandAndChangesNothing) {
  for (double t : {10, 20}) manager_.AddCommand(MarkCommand(context_, t));
  const Snapshot before = State();
  preview_.fail = true;
  EXPECT_FALSE(manager_.AddCommand(SingleCutCommand(context_, 10, 20)));
  EXPECT_EQ(manager_.LastError(), kCutFailed);
  EXPECT_TRUE(State() == before);
  // Just the two marks are in the history; the failed cut was not added.
  EXPECT_EQ(manager_.Size(), 2u);
  // Previews work again, so the next two refusals come from the areas themselves: one has its ends
  // reversed, the other covers the whole length.
  preview_.fail = false;
  EXPECT_FALSE(manager_.AddCommand(SingleCutCommand(context_, 20, 10)));
  EXPECT_EQ(manager_.LastError(), kInvalidCutArea);
  EXPECT_FALSE(manager_.AddCommand(SingleCutCommand(context_, 0, 100)));  // keeps nothing
  EXPECT_EQ(manager_.LastError(), kInvalidCutArea);
  EXPECT_TRUE(State() == before);
  // An undo whose preview fails stays where it was.
  ASSERT_TRUE(manager_.AddCommand(SingleCutCommand(context_, 10, 20)));
  const Snapshot cut = State();
  preview_.fail = true;
  EXPECT_FALSE(manager_.Undo());
  EXPECT_TRUE(State() == cut);
  // The cut stays in the history, so the undo can be tried again.
  EXPECT_TRUE(manager_.CanUndo());
}

TEST_F(Commands, ARenamedChapterThatIsGoneAddsNothing) {
  ASSERT_TRUE(manager_.AddCommand(DeleteChapterCommand(context_, L"00:00:40")));
  // Chapter 2 was just deleted. The edit has to be refused, not turned into a new chapter.
  EXPECT_FALSE(manager_.AddCommand(EditChapterCommand(context_, L"2", L"00:00:40", L"ghost")));
  EXPECT_EQ(presentation_.Chapters().size(), 1u);
  // Undoes the deletion, because the refused edit left no entry. The old title shows that the
  // refused rename did not touch the stored chapter either.
  manager_.Undo();
  ASSERT_EQ(presentation_.Chapters().size(), 2u);
  EXPECT_EQ(presentation_.Chapters()[1].title, L"two");
}

}  // namespace
}  // namespace clipeditor
