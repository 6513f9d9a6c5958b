// The timing editor's decisions: the strip's items, marks, following the position, choosing
// and editing times and their order, and what finishing and closing keep, delete and hand back.
#include <gtest/gtest.h>

#include <filesystem>

#include "ComposerFixture.h"
#include "CourseXml.h"
#include "ProgressFiles.h"
#include "TestFolder.h"
#include "TimingModel.h"
#include "platform/text.h"

namespace {

using namespace composer_test;
using composer::Frame;
using composer::MarkResult;
using composer::StripItem;

// Drives TimingModel without a window or a player and checks the decisions it makes. ScriptedHost
// answers the model's two questions from preset fields and records the calls it receives, so their
// order can be compared. The fixture holds one ComposerState that the description object and the
// model both work on; Slides refills its slides and restarts the model. Tests then mark, select,
// edit, finish or close, and look at the strip's items, the state and the files in the course and
// configuration folders.
struct ScriptedHost : composer::TimingHost {
  bool finishAnswer = true, closeAnswer = true;
  std::vector<std::string> calls;
  bool AskFinishIncomplete() override {
    calls.push_back("ask finish");
    return finishAnswer;
  }
  bool AskCloseUnsaved() override {
    calls.push_back("ask close");
    return closeAnswer;
  }
  void TellSaveFailed() override { calls.push_back("save failed"); }
  // A fixed length, so that saving during a finish needs no player.
  std::int64_t VideoDurationSeconds() override { return 12; }
  void CloseMedia() override { calls.push_back("close media"); }
  void HandBack() override { calls.push_back("hand back"); }
  void ShowConsole() override { calls.push_back("show console"); }
  void Quit() override { calls.push_back("quit"); }
  int Count(const std::string& call) const { return int(std::count(calls.begin(), calls.end(), call)); }
};

// Each test starts as a new course whose folder this run has made; tests for other kinds of course
// change the flags themselves.
class TimingModelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = FreshTestFolder("timing_");
    course_ = root_ / "save" / "Maths";
    fs::create_directories(course_ / "001/data");
    fs::create_directories(root_ / "config");
    state_.configFolder = platform::FromUtf8((root_ / "config").string()) + L"/";
    state_.courseFolder = platform::FromUtf8(course_.string());
    state_.courseName = L"Maths";
    state_.lecturer = L"王";
    state_.madeCourseFolder = true;
  }
  // `times` per slide: "" for none (the first slide always has 00:00:00 from the import).
  void Slides(std::vector<std::wstring> times) {
    state_.slides.clear();
    for (std::size_t n = 0; n < times.size(); ++n) {
      composer::TimeNode node;
      node.index = int(n) + 1;
      node.picture = L"/deck/slide_" + std::to_wstring(n + 1) + L".jpg";
      node.time = times[n];
      // An empty text and a missing time are set together here, so the two cannot disagree.
      node.hasTime = !times[n].empty();
      state_.slides.push_back(node);
    }
    // Start comes after the slides are in place, since the model works out its items, the current
    // slide and the selection from them.
    model_.Start();
  }
  // The three lists below flatten one column of the items each, so that a whole strip can be
  // compared in one line.
  std::vector<Frame> Frames() const {
    std::vector<Frame> frames;
    for (const StripItem& item : model_.Items()) frames.push_back(item.frame);
    return frames;
  }
  std::vector<std::wstring> Labels() const {
    std::vector<std::wstring> labels;
    for (const StripItem& item : model_.Items()) labels.push_back(item.label);
    return labels;
  }
  std::vector<std::wstring> Colours() const {
    std::vector<std::wstring> colours;
    for (const StripItem& item : model_.Items()) colours.push_back(item.colour);
    return colours;
  }
  std::wstring TimeOf(int index) const { return state_.slides[index].time; }

  fs::path root_, course_;
  composer::ComposerState state_;
  // Declared after state_ because members are initialised in order of declaration and both this
  // and the model take the state; the model needs this object as well.
  composer::CCourseXml xml_{state_};
  composer::TimingModel model_{state_, xml_};
};

// The two labels on the strip, for the current and the waiting slide; N is the empty label.
const std::wstring C = L"当前页", W = L"待打点", N;

TEST_F(TimingModelTest, StartShowsTheFirstCurrentAndTheSecondWaiting) {
  struct Case {
    std::vector<std::wstring> times;
    std::vector<Frame> frames;
    std::vector<std::wstring> labels;
    std::wstring next, page;
  };
  const Case cases[] = {
      // one slide: shown as marked, the next picture is the last page
      {{L"00:00:00"}, {Frame::Doted}, {N}, L"", L"1/1"},
      // two slides: the second is not labelled as waiting
      {{L"00:00:00", L""}, {Frame::Play, Frame::NoDot}, {C, N}, L"/deck/slide_2.jpg", L"1/2"},
      {{L"00:00:00", L"", L""}, {Frame::Play, Frame::Wait, Frame::NoDot}, {C, W, N},
       L"/deck/slide_2.jpg", L"1/3"},
      // a re-timed course: the waiting slide has its time already
      {{L"00:00:00", L"00:00:03", L"00:00:05", L""},
       {Frame::Play, Frame::DotedWait, Frame::Doted, Frame::NoDot}, {C, W, N, N},
       L"/deck/slide_2.jpg", L"1/4"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.times.size());
    // Reusing the model for the next case also checks that a restart leaves nothing of the one
    // before.
    Slides(c.times);
    EXPECT_EQ(Frames(), c.frames);
    EXPECT_EQ(Labels(), c.labels);
    EXPECT_EQ(model_.Selected(), 0);
    const composer::Preview preview = model_.GetPreview();
    EXPECT_EQ(preview.current, L"/deck/slide_1.jpg");
    EXPECT_EQ(preview.next, c.next);
    EXPECT_EQ(preview.page, c.page);
    EXPECT_FALSE(model_.Unsaved());
  }
}

TEST_F(TimingModelTest, MarksGiveTheNextSlideItsTime) {
  Slides({L"00:00:00", L"", L"", L""});
  // A mark times the slide after the current one and must lie later than the current slide's own
  // start, which is 0 here.
  EXPECT_EQ(model_.Mark(0), MarkResult::TooEarly);  // the current slide's own time
  EXPECT_FALSE(model_.Unsaved());
  EXPECT_EQ(model_.Mark(2), MarkResult::Marked);
  // The time goes to slide 2, which becomes current, while slide 3 now waits.
  EXPECT_EQ(TimeOf(1), L"00:00:02");
  EXPECT_EQ(model_.Items()[1].time, L"00:00:02");
  EXPECT_EQ(Frames(), (std::vector<Frame>{Frame::Doted, Frame::Play, Frame::Wait, Frame::NoDot}));
  EXPECT_EQ(Labels(), (std::vector<std::wstring>{N, C, W, N}));
  EXPECT_EQ(model_.Current(), 1);
  EXPECT_EQ(model_.Selected(), 1);
  EXPECT_EQ(model_.GetPreview().page, L"2/4");
  EXPECT_TRUE(model_.Unsaved());

  // Slide 2 is current and starts at 2, so a second press within the same second changes nothing.
  EXPECT_EQ(model_.Mark(2), MarkResult::TooEarly);  // equal: refused, one second later taken
  EXPECT_EQ(TimeOf(2), L"");
  EXPECT_EQ(model_.Mark(3), MarkResult::Marked);
  // the next-to-last current: the last becomes current, nothing is waiting
  EXPECT_EQ(model_.Mark(3725), MarkResult::Marked);
  // 3725 seconds are 1 hour, 2 minutes and 5 seconds.
  EXPECT_EQ(TimeOf(3), L"01:02:05");
  EXPECT_EQ(Labels(), (std::vector<std::wstring>{N, N, N, C}));
  EXPECT_EQ(model_.GetPreview().next, L"");  // the last page
  // The last slide is current and no slide is left to be timed, which is a different answer from
  // being too early.
  EXPECT_EQ(model_.Mark(4000), MarkResult::Nothing);
  EXPECT_TRUE(model_.AllTimedInOrder());
}

TEST_F(TimingModelTest, ASingleSlideTakesNoMark) {
  Slides({L"00:00:00"});
  // The only slide already has its time and there is no next one.
  EXPECT_EQ(model_.Mark(5), MarkResult::Nothing);
  EXPECT_FALSE(model_.Unsaved());
}

TEST_F(TimingModelTest, FollowingThePositionMovesOnlyOnAnExactTime) {
  Slides({L"00:00:00", L"00:00:02", L"00:00:04", L"00:00:06", L""});
  // Slide 3 starts at exactly 4 seconds, so it becomes current and the one after it waits.
  model_.FollowPosition(4);
  EXPECT_EQ(model_.Current(), 2);
  EXPECT_EQ(Frames(), (std::vector<Frame>{Frame::Doted, Frame::Doted, Frame::Play,
                                          Frame::DotedWait, Frame::NoDot}));
  EXPECT_EQ(Labels(), (std::vector<std::wstring>{N, N, C, W, N}));
  model_.FollowPosition(5);  // no slide starts there
  // Between two starts the current slide stays; position 5 does not bring it back or forward.
  EXPECT_EQ(model_.Current(), 2);
  model_.FollowPosition(0);
  EXPECT_EQ(model_.Current(), 0);
  EXPECT_EQ(Labels(), (std::vector<std::wstring>{C, W, N, N, N}));
  // Slide 3 was the playing one and falls back to the plain marked frame once it is neither
  // current nor next.
  EXPECT_EQ(Frames()[2], Frame::Doted);
  EXPECT_EQ(model_.Selected(), 0);
  // Following the player changes what is shown, not the times, so there is nothing to save.
  EXPECT_FALSE(model_.Unsaved());
}

TEST_F(TimingModelTest, ChoosingASlide) {
  Slides({L"00:00:00", L"00:00:02", L"00:00:04", L"", L""});
  // The arguments are the new and the old item. The result is the chosen slide's start in seconds,
  // or nothing when the player should stay where it is.
  EXPECT_EQ(model_.Select(2, 0), std::optional<std::int64_t>(4));  // the player seeks there
  EXPECT_EQ(model_.Current(), 2);
  EXPECT_EQ(Labels(), (std::vector<std::wstring>{N, N, C, W, N}));
  // The slide after the chosen one waits, and as it has no time yet it gets the plain waiting
  // frame.
  EXPECT_EQ(Frames()[3], Frame::Wait);
  EXPECT_EQ(model_.GetPreview().current, L"/deck/slide_3.jpg");

  // without a time: the selection snaps back, nothing else changes
  EXPECT_EQ(model_.Select(4, 2), std::nullopt);
  // The old item passed in becomes the selection again.
  EXPECT_EQ(model_.Selected(), 2);
  EXPECT_EQ(model_.Current(), 2);
  EXPECT_EQ(Labels(), (std::vector<std::wstring>{N, N, C, W, N}));

  EXPECT_EQ(model_.Select(2, 2), std::nullopt);  // the same item
  EXPECT_EQ(model_.Select(7, 2), std::nullopt);  // past the end
  // a mark right after choosing starts the slide after the chosen one
  EXPECT_EQ(model_.Select(1, 2), std::optional<std::int64_t>(2));
  // Slide 2 is current and starts at 2, so a mark at 3 is late enough and replaces the 00:00:04
  // that slide 3 had.
  EXPECT_EQ(model_.Mark(3), MarkResult::Marked);
  EXPECT_EQ(TimeOf(2), L"00:00:03");
}

TEST_F(TimingModelTest, EditedTimesAndTheirOrder) {
  struct Case {
    const char* what;
    int slide;
    std::int64_t seconds;
    std::wstring text;
    bool taken;
    std::vector<std::wstring> colours;
    bool inOrder;
  };
  const std::wstring g = composer::kTimeColour, r = composer::kOutOfOrderColour;
  // Each case starts from 0, 2, 4 and 6 seconds. Moving the third to 1 gives 0, 2, 1, 6, and both
  // slides of the wrong pair turn to the warning colour. Equal times count as in order, and zero
  // is accepted only for the first slide.
  const Case cases[] = {
      {"third before second", 2, 1, L"00:00:01", true, {g, r, r, g}, false},
      {"equal neighbours", 2, 2, L"00:00:02", true, {g, g, g, g}, true},
      {"later", 2, 5, L"00:00:05", true, {g, g, g, g}, true},
      {"zero on the first", 0, 0, L"00:00:00", true, {g, g, g, g}, true},
      {"zero on another", 1, 0, L"00:00:00", false, {g, g, g, g}, true},
      {"first after second", 0, 3, L"00:00:03", true, {r, r, g, g}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Slides({L"00:00:00", L"00:00:02", L"00:00:04", L"00:00:06"});
    // The first slide is selected already, and choosing the same item again returns nothing, which
    // would fail the ASSERT.
    if (c.slide > 0) {
      ASSERT_TRUE(model_.Select(c.slide, 0));
    }
    EXPECT_EQ(model_.CommitTime(c.seconds, c.text), c.taken);
    EXPECT_EQ(TimeOf(c.slide), c.taken ? c.text : model_.Items()[c.slide].time);
    // The strip's copy of the time and the one in the state must agree whether or not the edit was
    // taken.
    EXPECT_EQ(model_.Items()[c.slide].time, TimeOf(c.slide));
    EXPECT_EQ(Colours(), c.colours);
    EXPECT_EQ(model_.AllTimedInOrder(), c.inOrder);
    // A refused edit leaves nothing to save.
    EXPECT_EQ(model_.Unsaved(), c.taken);
  }
}

TEST_F(TimingModelTest, AFixedDisorderTurnsGreyAgain) {
  Slides({L"00:00:00", L"00:00:05", L"00:00:04"});
  EXPECT_EQ(Colours()[1], composer::kOutOfOrderColour);  // shown at once after a re-timing load
  ASSERT_TRUE(model_.Select(2, 0));
  // With 0, 5 and 6 the pair is in order again, so the second slide loses its warning although
  // only the third was edited.
  ASSERT_TRUE(model_.CommitTime(6, L"00:00:06"));
  EXPECT_EQ(Colours(), (std::vector<std::wstring>(3, composer::kTimeColour)));
  // The flag in the state follows the colour.
  EXPECT_FALSE(state_.slides[1].outOfOrder);
}

TEST_F(TimingModelTest, AutoSaveCountsTheTimedSlides) {
  // Twelve slides of which three have times, so the two counts in the file cannot be mixed up.
  std::vector<std::wstring> times(12);
  times[0] = L"00:00:00";
  times[1] = L"00:00:02";
  times[2] = L"00:00:04";
  Slides(times);
  ASSERT_TRUE(model_.AutoSave(12));
  const std::string progress = ReadText(course_ / "001/data/CourseNodeInfo.xml");
  EXPECT_NE(progress.find("<doted>3</doted>"), std::string::npos) << progress;
  EXPECT_NE(progress.find("<total>12</total>"), std::string::npos) << progress;
  EXPECT_TRUE(fs::exists(course_ / "001/data/tavixPresentation.xml"));
  ASSERT_TRUE(model_.AutoSave(12));  // the read-only file is replaced
}

TEST_F(TimingModelTest, TheMarkerIsWrittenOnceAndSaysWhetherTheCourseIsNew) {
  Slides({L"00:00:00", L""});
  model_.WriteMarker();
  std::optional<composer::UnsavedMarker> marker = composer::ReadUnsavedMarker(state_.configFolder);
  ASSERT_TRUE(marker);
  EXPECT_TRUE(marker->made);
  // Written now, the marker would describe a course that is not new; the true flag below shows
  // that the second call left the first marker alone.
  state_.remake = true;  // a resumed run keeps the marker it found
  model_.WriteMarker();
  marker = composer::ReadUnsavedMarker(state_.configFolder);
  ASSERT_TRUE(marker);
  EXPECT_TRUE(marker->made);
}

// What finishing and closing leave for each kind of course.
TEST_F(TimingModelTest, WaysOut) {
  enum Kind { New, Restored, Remade };
  enum Exit { Finish, Close };
  struct Case {
    const char* what;
    Kind kind;
    bool complete, marked;
    Exit exit;
    // One answer serves both questions, as a case reaches at most one of them.
    bool answer;
    std::vector<std::string> calls;
    // Whether the course folder, the marker and the progress file exist afterwards.
    bool folder, marker, progress;
  };
  // Only a new or restored course is handed back; a remade one skips that call.
  const std::vector<std::string> finished = {"close media", "hand back", "show console", "quit"};
  const std::vector<std::string> finishedRemade = {"close media", "show console", "quit"};
  // A finish that goes through removes the marker and keeps the progress file only while slides
  // lack a time. A close without marks removes the marker too, and the folder if this run made it.
  // A close with marks asks first and then leaves the three in place. Finishing shows the console
  // before it quits, closing after.
  const Case cases[] = {
      {"finish new", New, true, true, Finish, true, finished, true, false, false},
      {"finish restored", Restored, true, true, Finish, true, finished, true, false, false},
      {"finish remade", Remade, true, true, Finish, true, finishedRemade, true, false, false},
      {"finish new, incomplete, yes", New, false, true, Finish, true,
       {"ask finish", "close media", "hand back", "show console", "quit"}, true, false, true},
      {"finish remade, incomplete, yes", Remade, false, true, Finish, true,
       {"ask finish", "close media", "show console", "quit"}, true, false, true},
      {"finish incomplete, no", New, false, true, Finish, false, {"ask finish"}, true, true, true},
      {"close new unmarked", New, false, false, Close, true,
       {"close media", "quit", "show console"}, false, false, false},
      {"close remade unmarked", Remade, true, false, Close, true,
       {"close media", "quit", "show console"}, true, false, false},
      {"close restored unmarked", Restored, false, false, Close, true,
       {"close media", "quit", "show console"}, true, false, true},
      {"close new marked, yes", New, false, true, Close, true,
       {"ask close", "close media", "quit", "show console"}, true, true, true},
      {"close new marked, no", New, false, true, Close, false, {"ask close"}, true, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // An earlier case may have deleted the folder.
    fs::create_directories(course_ / "001/data");
    // A restored course counts as remade as well, but only a new one has a folder made by this
    // run, which is what allows a close to delete it.
    state_.remake = c.kind != New;
    state_.restoredNewCourse = c.kind == Restored;
    state_.madeCourseFolder = c.kind == New;
    // Writing leaves an existing marker alone, so one from the case before would carry over its
    // flag.
    composer::RemoveUnsavedMarker(state_.configFolder);
    // A mark gives the second slide 00:00:03.
    if (!c.complete) Slides({L"00:00:00", L"", L""});
    else Slides({L"00:00:00", c.marked ? L"" : L"00:00:03", L"00:00:09"});
    // Done before the mark, so the files are on disk and the model has no unsaved change when an
    // unmarked case closes.
    model_.AutoSave(12);
    model_.WriteMarker();
    if (c.marked) {
      // The complete case goes from 0, none, 9 to 0, 3, 9 seconds; the incomplete one ends as 0,
      // 3, none.
      ASSERT_EQ(model_.Mark(3), MarkResult::Marked);
    }
    // Confirms the set-up: whether the finish question comes up depends on this.
    ASSERT_EQ(model_.AllTimedInOrder(), c.complete);

    ScriptedHost host;
    host.finishAnswer = host.closeAnswer = c.answer;
    if (c.exit == Finish) {
      model_.Finish(host);
    } else {
      model_.Close(host);
    }
    EXPECT_EQ(host.calls, c.calls);
    EXPECT_EQ(fs::exists(course_), c.folder);
    EXPECT_EQ(fs::exists(root_ / "config/DeckComposer.Unsave"), c.marker);
    EXPECT_EQ(fs::exists(course_ / "001/data/CourseNodeInfo.xml"), c.progress);
    // After a refused finish nothing need have been saved, so the description is checked only
    // where the finish went through.
    if (c.folder && c.exit == Finish && c.answer) {
      EXPECT_TRUE(fs::exists(course_ / "001/data/tavixPresentation.xml"));
    }
  }
}

TEST_F(TimingModelTest, AFinishWhoseSaveFailsKeepsEverything) {
  Slides({L"00:00:00", L"00:00:02"});
  model_.AutoSave(12);
  model_.WriteMarker();
  // The description's folder becomes a file: nothing can be written below it.
  fs::remove_all(course_ / "001/data");
  // Creates a plain file under the name of the folder, which stops the write even for a user whom
  // permissions would not.
  Touch(course_ / "001/data");
  ScriptedHost host;
  model_.Finish(host);
  // The save is tried before anything else: the media stays open, nothing is handed back and the
  // program does not quit.
  EXPECT_EQ(host.calls, std::vector<std::string>{"save failed"});
  // The marker stays, so the course can still be offered at the next start.
  EXPECT_TRUE(fs::exists(root_ / "config/DeckComposer.Unsave"));
}

TEST_F(TimingModelTest, QuitCancelledDeletesOnlyAFolderOfThisRun) {
  for (bool made : {false, true}) {
    SCOPED_TRACE(made);
    // Made again for each pass, so that the folder's absence at the end can only come from the
    // model.
    fs::create_directories(course_ / "001/data");
    state_.madeCourseFolder = made;
    Slides({L"00:00:00"});
    ScriptedHost host;
    model_.QuitCancelled(host);
    // No question is asked and the console is not shown, unlike on the other ways out.
    EXPECT_EQ(host.calls, (std::vector<std::string>{"close media", "quit"}));
    EXPECT_EQ(fs::exists(course_), !made);
  }
}

TEST(SpeedMenu, CommandsAndTexts) {
  const struct {
    int command;
    double rate;
    std::wstring text;
  } cases[] = {{1, 0.5, L"倍速 0.5x"}, {2, 1.0, L"倍速 1.0x"}, {3, 1.5, L"倍速 1.5x"}, {4, 2.0, L"倍速 2.0x"}};
  for (const auto& c : cases) {
    const std::optional<composer::SpeedChoice> choice = composer::SpeedOfMenuCommand(c.command);
    ASSERT_TRUE(choice);
    // Exact comparison is fine here, as 0.5, 1, 1.5 and 2 have exact binary values.
    EXPECT_EQ(choice->rate, c.rate);
    EXPECT_EQ(choice->buttonText, c.text);
  }
  // The commands run from 1 to 4; the numbers just outside give no choice rather than the nearest
  // speed.
  EXPECT_FALSE(composer::SpeedOfMenuCommand(0));
  EXPECT_FALSE(composer::SpeedOfMenuCommand(5));
}

}  // namespace
