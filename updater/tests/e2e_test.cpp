// PatchFetch itself under X: the forced and the optional notice, a second updater of the same
// title refused while one of another title runs beside it, and one update clicked through from
// the notice to the run button. Screens of each step go to E2E_OUTPUT_DIR.
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>

#include <signal.h>
#include <unistd.h>

#include <deque>
#include <optional>

#include "TestWait.h"
#include "Xdotool.h"
#include "ZipFixture.h"
#include "platform/process.h"
#include "platform/text.h"
#include "program_fixture.h"
#include "service_fixture.h"

using namespace std::chrono_literals;
using namespace program_fixture;

namespace {

// PatchFetch's visible window of `pid` of that size, once it is there.
std::optional<unsigned long> WaitForWindow(pid_t pid, int width, int height) {
  const std::optional<unsigned long> found = xdotool::WindowOfSize(pid, {width, height}, 20s, "--class PatchFetch");
  if (!found) {
    std::string shown;
    for (unsigned long id : xdotool::WindowsOf(pid, "--class PatchFetch")) {
      const xdotool::Size size = xdotool::SizeOf(id);
      shown += " " + std::to_string(id) + " " + std::to_string(size.width) + "x" + std::to_string(size.height);
    }
    ADD_FAILURE() << "no " << width << "x" << height << " window of " << pid << "; its windows:" << shown;
  }
  return found;
}

QImage Grab(unsigned long window) {
  return QGuiApplication::primaryScreen()->grabWindow(window).toImage();
}

void Save(const QImage& image, const char* name) {
  const std::string path = std::string(E2E_OUTPUT_DIR) + "/PatchFetch-" + name + ".png";
  EXPECT_TRUE(image.save(QString::fromStdString(path))) << path;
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
    if (!QGuiApplication::instance()) GTEST_FAIL() << "no X display";
    TrustedServiceTest::SetUp();
    base_ = NewBase("e2e-");
    program_ = MakeProgramFolder(base_);
    folder_ = fs::path(program_).parent_path().string();
    setenv("TAVIX_PROGRAM_DIR", folder_.c_str(), 1);  // the child's program folder
    fs::remove_all(LogFolder());  // an earlier run's lines would answer for this one
    fs::create_directories(E2E_OUTPUT_DIR);
    // The child reads its settings from the same per-user folder.
    ASSERT_TRUE(platform::WriteFileAtomic(platform::UserFolder() + "settings.ini",
                                          "http.ca_file = " + platform::Settings::Instance().Get("http.ca_file", "") + "\n"));
    // Of the version the hand-off announces.
    ASSERT_TRUE(zipfixture::WritePackage(base_ + "/package.zip", zipfixture::SmallProgramFolder("new", "2.1.0")));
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

  // PatchFetch, run by `wrapper` (a command that ends with running its arguments) when given.
  platform::ChildProcess& Start(const std::string& title, const std::string& exe, bool force,
                                std::vector<std::string> wrapper = {}) {
    const std::string handOff =
        "\"<upd_info><title>" + title + "</title><version>2.1.0</version><app_version>2.1.0</app_version><time>2026-03-01</time>"
        "<size>86MB</size><desc>修复录制时偶尔卡顿||新增课程分享二维码||界面 &amp; 文字调整</desc>"
        "<is_force>" + (force ? "true" : "false") + "</is_force><url>" + tls_.baseUrl() +
        "/pkg/vorek-2.1.0.zip</url><exepath>" + folder_ + "/" + exe + "</exepath></upd_info>\"";
    wrapper.insert(wrapper.end(), {PATCHFETCH, handOff});
    const std::string program = wrapper.front();
    children_.push_back(platform::ChildProcess::Start(program, {wrapper.begin() + 1, wrapper.end()}));
    EXPECT_TRUE(children_.back().started());
    return children_.back();
  }

  // The download and staging folders in the temporary folder and beside the program folder.
  std::vector<std::string> Leftovers() const {
    std::vector<std::string> found;
    for (const auto& [parent, prefix] : {std::pair{platform::SystemTempFolder(), std::string("patchfetch-")},
                                         std::pair{base_, std::string(".tavix.update-")}})
      for (const auto& entry : fs::directory_iterator(parent))
        if (entry.path().filename().string().rfind(prefix, 0) == 0) found.push_back(entry.path().string());
    return found;
  }

  static std::string LogFolder() { return platform::UserDataFolder() + "log/PatchFetchLog"; }
  // Everything PatchFetch logged in this test.
  static std::string PatchFetchLog() {
    std::string text;
    const std::string folder = LogFolder();
    if (fs::is_directory(folder))
      for (const auto& entry : fs::directory_iterator(folder))
        if (!fs::is_symlink(entry.path())) text += platform::ReadFile(entry.path().string()).value_or("");
    return text;
  }

  std::string base_, program_, folder_;
  std::deque<platform::ChildProcess> children_;  // references stay valid as it grows
};

}  // namespace

TEST_F(PatchFetchE2E, ForcedNoticeOnlyOffersTheDownloadAndClosingEndsIt) {
  platform::ChildProcess& forced = Start("Vorek专业版", "StudioConsole", true);
  const std::optional<unsigned long> notice = WaitForWindow(forced.pid(), 530, 566);
  ASSERT_TRUE(notice);
  std::this_thread::sleep_for(300ms);  // painted
  const QImage image = Grab(*notice);
  Save(image, "forced-notice");
  EXPECT_TRUE(Near(image.pixel(20, 520), kAction));
  EXPECT_TRUE(Near(image.pixel(290, 520), kAction)) << "btn_ok spans the window";
  xdotool::Click(*notice, 530 - 32 + 11, 10 + 11);  // btn_close
  EXPECT_EQ(forced.Wait(10s), 0);
  EXPECT_TRUE(tls_.Requests().empty());
  EXPECT_FALSE(fs::exists(folder_ + ".previous"));
}

TEST_F(PatchFetchE2E, OneTitleAtATimeAndAnUpdateClickedThroughToTheRunButton) {
  platform::ChildProcess& updater = Start("Vorek专业版", "StudioConsole", false);
  const std::optional<unsigned long> notice = WaitForWindow(updater.pid(), 530, 566);
  ASSERT_TRUE(notice);
  std::this_thread::sleep_for(300ms);
  const QImage image = Grab(*notice);
  Save(image, "optional-notice");
  EXPECT_TRUE(Near(image.pixel(20, 520), kAction));
  EXPECT_TRUE(Near(image.pixel(290, 520), kMuted));

  // The same title: refused with a message; another title: its own notice beside ours.
  platform::ChildProcess& same = Start("Vorek专业版", "StudioConsole", false);
  const std::optional<unsigned long> box = WaitForWindow(same.pid(), 400, 205);
  ASSERT_TRUE(box) << "no message from the second updater";
  std::this_thread::sleep_for(300ms);
  Save(Grab(*box), "already-running");
  xdotool::Click(*box, 400 - 100 + 45, 205 - 40 + 15);  // btn_mid "确定"
  EXPECT_EQ(same.Wait(10s), 0);
  platform::ChildProcess& other = Start("Vorek专业版教师端", "TutorStation", false);
  const std::optional<unsigned long> otherNotice = WaitForWindow(other.pid(), 530, 566);
  ASSERT_TRUE(otherNotice) << "the station's updater did not run beside the console's";
  xdotool::Click(*otherNotice, 530 - 32 + 11, 10 + 11);
  EXPECT_EQ(other.Wait(10s), 0);

  xdotool::Click(*notice, 132, 566 - 28);  // btn_ok
  const std::optional<unsigned long> download = WaitForWindow(updater.pid(), 529, 377);
  ASSERT_TRUE(download);
  QImage installed;
  ASSERT_TRUE(testwait::Until([&] {
    installed = Grab(*download);
    return Near(installed.pixel(125 + 30, 260 + 28), kAction);  // btn_run is shown
  }, 20s)) << "the run button never came";
  Save(installed, "installed");
  EXPECT_EQ(platform::ReadFile(folder_ + "/version.txt"), "new\n");
  EXPECT_EQ(platform::ReadFile(folder_ + ".previous/version.txt"), "old\n");

  xdotool::Click(*download, 125 + 140, 260 + 28);  // btn_run
  EXPECT_EQ(updater.Wait(10s), 0);
  std::optional<std::string> started;
  EXPECT_TRUE(testwait::Until([&] { return (started = platform::ReadFile(folder_ + "/started.txt")).has_value(); }, 20s));
  EXPECT_EQ(started, "new started\n");
}

// At the prompt that the program runs the package is downloaded and staged: a SIGTERM ends
// PatchFetch as its cancel would, a SIGKILL leaves both, and the next start removes them.
TEST_F(PatchFetchE2E, ASignalAtTheRunningPromptLeavesNothingAndAKilledRunIsSweptNextTime) {
  fs::remove(program_);
  fs::copy_file(TEST_HELPER, program_);
  fs::permissions(program_, fs::perms::owner_all);
  platform::ChildProcess console = platform::ChildProcess::Start(program_, {"sleep"});
  ASSERT_TRUE(console.started());
  auto toPrompt = [&]() -> platform::ChildProcess& {
    platform::ChildProcess& updater = Start("Vorek专业版", "StudioConsole", false);
    const std::optional<unsigned long> notice = WaitForWindow(updater.pid(), 530, 566);
    EXPECT_TRUE(notice);
    if (notice) xdotool::Click(*notice, 132, 566 - 28);  // btn_ok
    EXPECT_TRUE(WaitForWindow(updater.pid(), 400, 205)) << "no prompt that the program runs";
    return updater;
  };
  for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(signal);
    platform::ChildProcess& updater = toPrompt();
    EXPECT_EQ(Leftovers().size(), 2u) << "downloaded and staged";
    kill(updater.pid(), signal);
    EXPECT_EQ(updater.Wait(10s), 1);
    EXPECT_EQ(Leftovers(), std::vector<std::string>{});
  }
  platform::ChildProcess& killed = toPrompt();
  kill(killed.pid(), SIGKILL);
  EXPECT_EQ(killed.Wait(10s), 128 + SIGKILL);
  EXPECT_EQ(Leftovers().size(), 2u);

  platform::ChildProcess& next = Start("Vorek专业版", "StudioConsole", false);
  const std::optional<unsigned long> notice = WaitForWindow(next.pid(), 530, 566);
  ASSERT_TRUE(notice);
  EXPECT_EQ(Leftovers(), std::vector<std::string>{});
  xdotool::Click(*notice, 530 - 32 + 11, 10 + 11);  // btn_close
  EXPECT_EQ(next.Wait(10s), 0);

  EXPECT_TRUE(console.running()) << "closed without an installation";
  EXPECT_EQ(platform::ReadFile(folder_ + "/version.txt"), "old\n");
  EXPECT_FALSE(fs::exists(folder_ + ".previous"));
  const std::string log = PatchFetchLog();
  EXPECT_NE(log.find("ended by a signal"), std::string::npos);
  EXPECT_NE(log.find("left by an earlier run"), std::string::npos);
  console.Terminate();
}

// The temporary folder on a file system of 64 KiB of a mount namespace of the run's own.
TEST_F(PatchFetchE2E, ADownloadOntoAFullDiskSaysSoAndLogsWhy) {
  fakeservice::StreamedReply reply;
  reply.body = Body(512 * 1024);
  tls_.SetStreamedReply("/pkg/vorek-2.1.0.zip", reply);
  const std::string small = base_ + "/small";
  fs::create_directories(small);
  std::vector<std::string> unshare = {"/usr/bin/unshare", "--mount"};
  if (getuid() != 0) unshare.push_back("--map-root-user");
  unshare.insert(unshare.end(), {"sh", "-c", "mount -t tmpfs -o size=64k tmpfs \"$0\" && TMPDIR=\"$0\" exec \"$@\"", small});
  platform::ChildProcess& updater = Start("Vorek专业版", "StudioConsole", false, unshare);
  const std::optional<unsigned long> notice = WaitForWindow(updater.pid(), 530, 566);
  ASSERT_TRUE(notice);
  xdotool::Click(*notice, 132, 566 - 28);  // btn_ok
  const std::optional<unsigned long> box = WaitForWindow(updater.pid(), 400, 205);
  ASSERT_TRUE(box) << "no message";
  std::this_thread::sleep_for(300ms);
  Save(Grab(*box), "full-disk");
  EXPECT_NE(PatchFetchLog().find("message: 磁盘空间不足，无法安装更新"), std::string::npos) << PatchFetchLog();
  EXPECT_NE(PatchFetchLog().find("No space left on device"), std::string::npos);
  xdotool::Click(*box, 400 - 100 + 45, 205 - 40 + 15);  // btn_mid "确定"
  const std::optional<unsigned long> download = WaitForWindow(updater.pid(), 529, 377);
  ASSERT_TRUE(download);
  xdotool::Click(*download, 529 - 32 + 11, 10 + 11);  // btn_close1
  EXPECT_EQ(updater.Wait(10s), 0);
  EXPECT_EQ(platform::ReadFile(folder_ + "/version.txt"), "old\n");
}
