// PatchFetch itself under X: the forced and the optional notice, a second updater of the same
// title refused while one of another title runs beside it, and one update clicked through from
// the notice to the run button. Screens of each step go to E2E_OUTPUT_DIR.
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>

#include <cstdio>
#include <deque>
#include <functional>
#include <optional>

#include "ZipFixture.h"
#include "platform/process.h"
#include "platform/text.h"
#include "program_fixture.h"
#include "service_fixture.h"

using namespace std::chrono_literals;
using namespace program_fixture;

namespace {

// xdotool with arguments made of numbers and fixed texts only; its first line of output.
std::string Xdotool(const std::string& arguments) {
  std::string out;
  if (FILE* pipe = popen(("xdotool " + arguments + " 2>/dev/null").c_str(), "r")) {
    char line[256];
    if (fgets(line, sizeof line, pipe)) out = line;
    pclose(pipe);
  }
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

bool Until(const std::function<bool()>& done, std::chrono::milliseconds limit = 20s) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(50ms);
  }
  return true;
}

struct Shown {
  unsigned long id = 0;
  int width = 0, height = 0;
};

// The visible window of `pid` of that size, once it is there.
std::optional<Shown> WaitForWindow(pid_t pid, int width, int height) {
  Shown found;
  const bool ok = Until([&] {
    const std::string ids = Xdotool("search --all --onlyvisible --pid " + std::to_string(pid) + " --class PatchFetch");
    if (ids.empty()) return false;
    found.id = std::stoul(ids);
    const QPixmap grab = QGuiApplication::primaryScreen()->grabWindow(found.id);
    found.width = grab.width();
    found.height = grab.height();
    return found.width == width && found.height == height;
  });
  if (!ok) {
    ADD_FAILURE() << "window " << found.id << " of " << pid << " is " << found.width << "x" << found.height;
    return std::nullopt;
  }
  return found;
}

QImage Grab(const Shown& window) {
  return QGuiApplication::primaryScreen()->grabWindow(window.id).toImage();
}

void Save(const QImage& image, const char* name) {
  const std::string path = std::string(E2E_OUTPUT_DIR) + "/PatchFetch-" + name + ".png";
  EXPECT_TRUE(image.save(QString::fromStdString(path))) << path;
}

void Click(const Shown& window, int x, int y) {
  Xdotool("mousemove --sync --window " + std::to_string(window.id) + " " + std::to_string(x) + " " +
          std::to_string(y) + " click 1");
}

// Close to the colour (the skins are drawn flat).
bool Near(QRgb pixel, QColor colour) {
  const QColor c(pixel);
  return std::abs(c.red() - colour.red()) + std::abs(c.green() - colour.green()) +
             std::abs(c.blue() - colour.blue()) < 40;
}

const QColor kAction(0x1F, 0xA7, 0xC4);  // btn_ok, btn_run
const QColor kMuted(0x8C, 0xA0, 0xA6);   // btn_cancel

class PatchFetchE2E : public TrustedServiceTest {
 protected:
  static void SetUpTestSuite() {
    static int argc = 1;
    static char name[] = "updater_e2e_test";
    static char* argv[] = {name, nullptr};
    if (std::getenv("DISPLAY") && !QGuiApplication::instance()) new QGuiApplication(argc, argv);
  }
  void SetUp() override {
    if (!QGuiApplication::instance()) GTEST_SKIP() << "no X display";
    TrustedServiceTest::SetUp();
    base_ = NewBase("e2e-");
    program_ = MakeProgramFolder(base_);
    folder_ = fs::path(program_).parent_path().string();
    setenv("TAVIX_PROGRAM_DIR", folder_.c_str(), 1);  // the child's program folder
    fs::create_directories(E2E_OUTPUT_DIR);
    // The child reads its settings from the same per-user folder.
    ASSERT_TRUE(platform::WriteFileAtomic(platform::UserFolder() + "settings.ini",
                                          "http.ca_file = " + platform::Settings::Instance().Get("http.ca_file", "") + "\n"));
    ASSERT_TRUE(zipfixture::WriteZip(base_ + "/package.zip", zipfixture::SmallProgramFolder("new")));
    fakeservice::StreamedReply reply;
    reply.body = platform::ReadFile(base_ + "/package.zip").value_or("");
    reply.pieceBytes = 2048;
    reply.pieceDelay = 5ms;
    tls_.SetStreamedReply("/pkg/vorek-2.1.0.zip", reply);
  }
  void TearDown() override {
    for (platform::ChildProcess& child : children_) child.Terminate();
    if (QGuiApplication::instance()) TrustedServiceTest::TearDown();
  }

  platform::ChildProcess& Start(const std::string& title, const std::string& exe, bool force) {
    const std::string handOff =
        "\"<upd_info><title>" + title + "</title><version>2.1.0</version><time>2026-03-01</time>"
        "<size>86MB</size><desc>修复录制时偶尔卡顿||新增课程分享二维码||界面 &amp; 文字调整</desc>"
        "<is_force>" + (force ? "true" : "false") + "</is_force><url>" + tls_.baseUrl() +
        "/pkg/vorek-2.1.0.zip</url><exepath>" + folder_ + "/" + exe + "</exepath></upd_info>\"";
    children_.push_back(platform::ChildProcess::Start(PATCHFETCH, {handOff}));
    EXPECT_TRUE(children_.back().started());
    return children_.back();
  }

  std::string base_, program_, folder_;
  std::deque<platform::ChildProcess> children_;  // references stay valid as it grows
};

}  // namespace

TEST_F(PatchFetchE2E, ForcedNoticeOnlyOffersTheDownloadAndClosingEndsIt) {
  platform::ChildProcess& forced = Start("Vorek专业版", "StudioConsole", true);
  const std::optional<Shown> notice = WaitForWindow(forced.pid(), 530, 566);
  ASSERT_TRUE(notice);
  std::this_thread::sleep_for(300ms);  // painted
  const QImage image = Grab(*notice);
  Save(image, "forced-notice");
  EXPECT_TRUE(Near(image.pixel(20, 520), kAction));
  EXPECT_TRUE(Near(image.pixel(290, 520), kAction)) << "btn_ok spans the window";
  Click(*notice, 530 - 32 + 11, 10 + 11);  // btn_close
  EXPECT_EQ(forced.Wait(10s), 0);
  EXPECT_TRUE(tls_.Requests().empty());
  EXPECT_FALSE(fs::exists(folder_ + ".previous"));
}

TEST_F(PatchFetchE2E, OneTitleAtATimeAndAnUpdateClickedThroughToTheRunButton) {
  platform::ChildProcess& updater = Start("Vorek专业版", "StudioConsole", false);
  const std::optional<Shown> notice = WaitForWindow(updater.pid(), 530, 566);
  ASSERT_TRUE(notice);
  std::this_thread::sleep_for(300ms);
  const QImage image = Grab(*notice);
  Save(image, "optional-notice");
  EXPECT_TRUE(Near(image.pixel(20, 520), kAction));
  EXPECT_TRUE(Near(image.pixel(290, 520), kMuted));

  // The same title: refused with a message; another title: its own notice beside ours.
  platform::ChildProcess& same = Start("Vorek专业版", "StudioConsole", false);
  const std::optional<Shown> box = WaitForWindow(same.pid(), 400, 205);
  ASSERT_TRUE(box) << "no message from the second updater";
  std::this_thread::sleep_for(300ms);
  Save(Grab(*box), "already-running");
  Click(*box, 400 - 100 + 45, 205 - 40 + 15);  // btn_mid "确定"
  EXPECT_EQ(same.Wait(10s), 0);
  platform::ChildProcess& other = Start("Vorek专业版教师端", "TutorStation", false);
  const std::optional<Shown> otherNotice = WaitForWindow(other.pid(), 530, 566);
  ASSERT_TRUE(otherNotice) << "the station's updater did not run beside the console's";
  Click(*otherNotice, 530 - 32 + 11, 10 + 11);
  EXPECT_EQ(other.Wait(10s), 0);

  Click(*notice, 132, 566 - 28);  // btn_ok
  const std::optional<Shown> download = WaitForWindow(updater.pid(), 529, 377);
  ASSERT_TRUE(download);
  QImage installed;
  ASSERT_TRUE(Until([&] {
    installed = Grab(*download);
    return Near(installed.pixel(125 + 30, 260 + 28), kAction);  // btn_run is shown
  })) << "the run button never came";
  Save(installed, "installed");
  EXPECT_EQ(platform::ReadFile(folder_ + "/version.txt"), "new\n");
  EXPECT_EQ(platform::ReadFile(folder_ + ".previous/version.txt"), "old\n");

  Click(*download, 125 + 140, 260 + 28);  // btn_run
  EXPECT_EQ(updater.Wait(10s), 0);
  std::optional<std::string> started;
  EXPECT_TRUE(Until([&] { return (started = platform::ReadFile(folder_ + "/started.txt")).has_value(); }));
  EXPECT_EQ(started, "new started\n");
}
