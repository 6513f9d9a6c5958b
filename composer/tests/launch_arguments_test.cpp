// The command line as the console writes it, the paths the composer joins, and a hand-back
// with no console to take it.
#include <gtest/gtest.h>

#include "ComposerState.h"
#include "ConsoleLink.h"
#include "LaunchArguments.h"
#include "TestFolder.h"
#include "platform/text.h"

namespace {

using composer::ComposerState;

// Command lines are parsed against real folders, because a line is accepted when its folder exists
// and the text after the first "###" is exactly one of the two modes. The parser fills a
// ComposerState, which the table compares field by field for accepted lines. The other tests take
// argument joining, path joining and the console link one at a time, without a window or a running
// console.
TEST(LaunchArguments, TableOfCommandLines) {
  const std::filesystem::path root = FreshTestFolder("args_");
  std::filesystem::create_directories(root / "单章节/Maths");
  const std::wstring save = platform::FromUtf8((root / "单章节").string());
  const std::wstring course = save + L"/Maths";
  struct Case {
    std::wstring line;
    bool accepted;
    std::wstring folder, mode;
    bool remake;
  } cases[] = {
      {save + L"###LOADMAKE", true, save, L"LOADMAKE", false},
      {course + L"###LOADREMAKE", true, course, L"LOADREMAKE", true},
      {save + L"###loadmake", false, {}, {}, false},
      {save + L"###LOADMAKE ", false, {}, {}, false},
      {save + L"###LOADMAKE###LOADMAKE", false, {}, {}, false},  // the mode is all after the first "###"
      {save + L"/missing###LOADMAKE", false, {}, {}, false},
      {L"/t/missing###LOADMAKE", false, {}, {}, false},
      {save, false, {}, {}, false},
      {L"###LOADMAKE", false, {}, {}, false},
      {L"", false, {}, {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(platform::ToUtf8(c.line));
    ComposerState state;
    // Three leftover slides are put in first, so the later check shows that an accepted line
    // clears them.
    state.slides.resize(3);
    EXPECT_EQ(composer::ParseLaunchArguments(c.line, state), c.accepted);
    // The line is recorded even when it is refused; the other fields are checked for accepted
    // lines alone.
    EXPECT_EQ(state.commandLine, c.line);
    if (!c.accepted) continue;
    EXPECT_EQ(state.launchFolder, c.folder);
    EXPECT_EQ(state.launchMode, c.mode);
    EXPECT_EQ(state.remake, c.remake);
    EXPECT_TRUE(state.slides.empty());
  }
}

TEST(LaunchArguments, ArgumentsAreJoinedByOneBlank) {
  const char* one[] = {"DeckComposer", "/s/单章节###LOADMAKE"};
  EXPECT_EQ(composer::JoinArguments(2, one), L"/s/单章节###LOADMAKE");
  // A folder name with a blank reaches the program as two arguments, and joining them restores it.
  // The program name in front is skipped.
  const char* split[] = {"DeckComposer", "/s/my", "course###LOADREMAKE"};
  EXPECT_EQ(composer::JoinArguments(3, split), L"/s/my course###LOADREMAKE");
  const char* none[] = {"DeckComposer"};
  EXPECT_EQ(composer::JoinArguments(1, none), L"");
}

// Slashes at the end of the folder and the start of the name shrink to one. The root folder is the
// edge case: "/" and "c" give "/c", not "//c" or "c".
TEST(JoinPath, ExactlyOneSlash) {
  struct Case {
    std::wstring folder, name, joined;
  } cases[] = {
      {L"/s/单章节", L"数学", L"/s/单章节/数学"},
      {L"/s/单章节/", L"数学", L"/s/单章节/数学"},
      {L"/s/单章节//", L"/数学", L"/s/单章节/数学"},
      {L"/", L"c", L"/c"},
  };
  for (const Case& c : cases) EXPECT_EQ(composer::JoinPath(c.folder, c.name), c.joined);
}

TEST(ConsoleLink, WithoutAConsoleNothingIsSent) {
  EXPECT_FALSE(composer::NotifyConsoleCourseDone(L"/s/c", L"t"));
  EXPECT_FALSE(composer::ShowConsoleWindow(1));
}

}  // namespace
