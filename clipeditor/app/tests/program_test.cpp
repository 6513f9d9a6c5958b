// ReelCutter as the console starts it: the ways out at start-up end with -1, a folder the core
// refuses is named in the log after the warning, and the console's close (0x1410) ends a
// running editor at once, nothing asked and nothing saved.
#include <gtest/gtest.h>

#include <QCoreApplication>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>

#include "MediaFixture.h"
#include "TestFolder.h"
#include "Xdotool.h"
#include "platform/bus/messages.h"
#include "platform/bus/remote.h"
#include "platform/bus/single_instance.h"
#include "platform/process.h"

namespace {

namespace fs = std::filesystem;
namespace bus = platform::bus;
using namespace std::chrono_literals;

// Whether the process shows a message box (400 x 205).
bool ShowsMessageBox(int pid) {
  // The box is recognised by its exact size, so a change to its layout must be made here too.
  for (unsigned long id : xdotool::WindowsOf(pid))
    if (xdotool::SizeOf(id) == xdotool::Size{400, 205}) return true;
  return false;
}

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

// Maps each regular file's path relative to `root` to its bytes, so comparing two maps finds
// added, removed and changed files alike. Empty folders leave no entry and go unnoticed.
std::map<std::string, std::string> Tree(const fs::path& root) {
  std::map<std::string, std::string> files;
  for (const auto& e : fs::recursive_directory_iterator(root))
    if (e.is_regular_file()) files[fs::relative(e.path(), root).string()] = ReadAll(e.path());
  return files;
}

// Everything ReelCutter logged in this test's data folder.
std::string Logs() {
  std::string all;
  const fs::path folder = fs::path(std::getenv("XDG_DATA_HOME")) / "Tavix/log/ReelCutterLog";
  // The folder may not exist before the program has logged something, and iterating a missing
  // folder throws.
  if (fs::is_directory(folder))
    for (const auto& e : fs::directory_iterator(folder)) all += ReadAll(e.path());
  return all;
}

// Starts the real program as a child process and drives it from outside, through X windows and the
// bus. Run polls the child and calls back between polls, which is where a test presses keys or
// posts messages.
class ProgramTest : public ::testing::Test {
 protected:
  // Runs the program with `arguments`; `meanwhile` runs while it has not ended.
  int Run(const std::vector<std::string>& arguments, const std::function<void(int pid)>& meanwhile = {}) {
    const std::string program = std::string(std::getenv("TAVIX_PROGRAM_DIR")) + "/ReelCutter";
    auto child = platform::ChildProcess::Start(program, arguments);
    EXPECT_TRUE(child.started());
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (std::chrono::steady_clock::now() < deadline) {
      // No exec() runs in this test, so the Qt events of its own application are handled here,
      // between the waits.
      QCoreApplication::processEvents();
      // Each wait lasts up to 20 ms, so `meanwhile` is called many times in a run and has to
      // remember for itself what it has already done.
      if (std::optional<int> code = child.Wait(20ms)) return *code;
      if (meanwhile) meanwhile(child.pid());
    }
    child.Terminate(2s);
    // Lies outside the 0 to 255 of an exit status, so a run that hit the 60 s limit cannot pass
    // for an expected ending.
    return -1000;
  }
  // Presses Return in the program's message box until the program ends; true once pressed.
  std::function<void(int)> AnswerBox(bool& answered) {
    // The closure keeps a reference to `answered` and to this fixture, so the flag must live until
    // Run returns.
    return [this, &answered](int pid) {
      // Run calls this about every 20 ms. The half second between tries gives the box time to
      // react before Return is pressed again.
      if (std::chrono::steady_clock::now() - lastTry_ < 500ms) return;
      lastTry_ = std::chrono::steady_clock::now();
      const std::string id = xdotool::First("search --onlyvisible --pid " + std::to_string(pid));
      if (id.empty()) return;
      xdotool::First("windowfocus --sync " + id);
      xdotool::First("key --clearmodifiers Return");
      // Set once the key was sent, not when the box closed; the program's end is what Run itself
      // waits for.
      answered = true;
    };
  }
  // A course with 12 s recordings; its data folder.
  std::string MakeCourse() {
    const fs::path data = FreshTestFolder("program_") / "课程/001/data";
    fs::create_directories(data);
    EXPECT_EQ(mediafixture::MakeCourseRecordings(data.string(), 12), "");
    std::ofstream(data / "tavixPresentation.xml")
        << "<presentation><properties><title>课</title><video>data/video.mp4</video>"
           "<screen>data/screen.mp4</screen></properties><slides/><chapters/></presentation>";
    return data.string() + "/";
  }

  // Declared before app_ on purpose: QCoreApplication keeps a reference to argc and uses argv for
  // its whole life, and members are built in the order of declaration and destroyed in reverse.
  int argc_ = 1;
  char* argv_[2] = {const_cast<char*>("program_test"), nullptr};
  QCoreApplication app_{argc_, argv_};
  std::chrono::steady_clock::time_point lastTry_;
};

// Tries no argument and two. The -1 of the program arrives as 255, because an exit status keeps
// eight bits.
TEST_F(ProgramTest, WithoutExactlyOneArgumentItEndsAtOnce) {
  for (const std::vector<std::string>& arguments : {std::vector<std::string>{}, {"/a/data/", "/b/data/"}}) {
    bool answered = false;
    EXPECT_EQ(Run(arguments, AnswerBox(answered)), 255) << arguments.size();
    EXPECT_FALSE(answered) << "nothing is shown";
  }
}

TEST_F(ProgramTest, AFolderTheCoreRefusesIsNamedAndEndsTheProgram) {
  const fs::path root = FreshTestFolder("program_");
  fs::create_directories(root / "001/data");
  fs::create_directories(root / "001/other");
  std::ofstream(root / "001/data/tavixPresentation.xml") << "<presentation><broken";
  // A folder without a presentation, one whose XML is broken, and that same one without its
  // closing slash.
  for (const std::string& folder : {(root / "001/other").string() + "/", (root / "001/data").string() + "/",
                                    (root / "001/data").string()}) {
    SCOPED_TRACE(folder);
    bool answered = false;
    EXPECT_EQ(Run({folder}, AnswerBox(answered)), 255);
    EXPECT_TRUE(answered) << "the warning waits for the teacher";
    EXPECT_NE(Logs().find(folder), std::string::npos);
  }
  // A refused start must not have begun a backup of the course.
  EXPECT_FALSE(fs::exists(root / "001_backup"));
}

// A warning that waits at start-up goes with the console: its close ends the program, and
// the box bears the program's name meanwhile.
TEST_F(ProgramTest, AWarningAtStartUpEndsWithTheConsolesClose) {
  const fs::path folder = FreshTestFolder("program_") / "001/other";
  fs::create_directories(folder);
  bool posted = false;
  std::string name;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(Run({folder.string() + "/"},
                [&](int pid) {
                  // Waits until the box is really up, then posts once. Later polls return here
                  // while the program goes down.
                  if (posted || !ShowsMessageBox(pid)) return;
                  name = xdotool::First("getwindowname " + xdotool::First("search --onlyvisible --pid " +
                                                                          std::to_string(pid)));
                  // When the window is not found yet, `posted` stays false and the next poll tries
                  // again.
                  if (bus::RemoteWindow editor = bus::FindWindow("Vorek课件编辑器"))
                    posted = editor.PostMessage(bus::kMsgCloseTool, 0, 0);
                }),
            255);
  EXPECT_TRUE(posted) << "the box answers to the editor's title";
  // Half of Run's own limit of 60 s, so the end came from the close and not from the timeout.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 30s);
  EXPECT_EQ(name, "Vorek课件编辑器");
}

TEST_F(ProgramTest, ASecondStartSaysSoAndEnds) {
  // The test itself takes the program's name on the bus, which makes the process started below the
  // second one. `first` has to live until Run is over.
  platform::bus::SingleInstance first("ReelCutter");
  ASSERT_TRUE(first.first());
  bool answered = false;
  EXPECT_EQ(Run({"/nowhere/data/"}, AnswerBox(answered)), 255);
  EXPECT_TRUE(answered);
  EXPECT_EQ(Logs().find("/nowhere/data/"), std::string::npos) << "refused before the folder is looked at";
}

TEST_F(ProgramTest, TheConsolesCloseEndsTheEditorAtOnceSavingNothing) {
  const std::string data = MakeCourse();
  // `data` ends with a slash, so the first parent_path() merely drops it: ".../001/data/" gives
  // ".../001/data", then ".../001".
  const fs::path root = fs::path(data).parent_path().parent_path();
  const auto before = Tree(root);
  bool posted = false;
  bool other = false;
  EXPECT_EQ(Run({data},
                [&](int pid) {
                  // After the close the polls go on until the process ends, watching for a box
                  // that would ask about saving.
                  if (posted) {
                    other |= ShowsMessageBox(pid);
                    return;
                  }
                  bus::RemoteWindow editor = bus::FindWindow("Vorek课件编辑器");
                  // Needs both the bus window and a visible window, so that the close reaches an
                  // editor on screen and not one still starting.
                  if (!editor || xdotool::First("search --onlyvisible --pid " + std::to_string(pid)).empty()) return;
                  posted = editor.PostMessage(bus::kMsgCloseTool, 0, 0);
                }),
            0);
  EXPECT_TRUE(posted);
  EXPECT_FALSE(other) << "no question after the close";
  EXPECT_TRUE(Tree(root) == before) << "the course is as it was";
  EXPECT_FALSE(fs::exists(root.string() + "_backup"));
}

}  // namespace
