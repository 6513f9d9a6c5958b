// The suite as a user gets it: scripts/package.sh makes the package of this build,
// scripts/install.sh installs it into the test's HOME, and the installed console, offered a
// compulsory higher version by the TLS fake service, starts PatchFetch and waits for it;
// PatchFetch downloads the package, checks it, ends the waiting console, installs it and starts
// the new console. The old folder stays as ".previous" and the desktop entry names the new
// console. A compulsory update whose package is not the announced version is refused, and the
// waiting console starts; at its next start the update is offered again.
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <gtest/gtest.h>
#include <json/json.h>
#include <signal.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

#include "FakeService.h"
#include "TestWait.h"
#include "Xdotool.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/process.h"
#include "platform/running_programs.h"
#include "updatecheck/FailedUpdate.h"

namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string Source() { return std::getenv("TAVIX_SOURCE_DIR"); }
std::string Build() { return std::getenv("TAVIX_BUILD_DIR"); }

bool Near(QRgb pixel, QColor colour) {
  const QColor c(pixel);
  return std::abs(c.red() - colour.red()) + std::abs(c.green() - colour.green()) +
             std::abs(c.blue() - colour.blue()) < 40;
}

// The one process of this user running `program`, once there is one.
std::optional<pid_t> Running(const std::string& program) {
  std::optional<pid_t> pid;
  testwait::Until([&] {
    const auto pids = platform::ProcessesRunning(program);
    if (pids.size() == 1) pid = pids[0];
    return pid.has_value();
  }, 30s);
  return pid;
}

int RunToEnd(const std::vector<std::string>& command, std::chrono::seconds limit) {
  auto child = platform::ChildProcess::Start(command[0], {command.begin() + 1, command.end()});
  if (!child.started()) return -1;
  return child.Wait(limit).value_or(-2);
}

ino_t Inode(const std::string& path) {
  struct stat s{};
  return ::stat(path.c_str(), &s) == 0 ? s.st_ino : 0;
}

std::string Page(Json::Value page) {
  Json::StreamWriterBuilder writer;
  return Json::writeString(writer, page);
}

class InstallUpdateTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    static int argc = 1;
    static char name[] = "e2e_install_update";
    static char* argv[] = {name, nullptr};
    if (std::getenv("DISPLAY") && !QGuiApplication::instance()) new QGuiApplication(argc, argv);
  }
  void SetUp() override {
    if (!QGuiApplication::instance()) GTEST_FAIL() << "no X display";
    ASSERT_TRUE(tls_.running());
    unsetenv("TAVIX_PROGRAM_DIR");  // the installed programs find their own folder
    parent_ = platform::HomeFolder() + "/.local/opt/tavix";
    fs::remove_all(parent_);
    packages_ = platform::TempFolder() + "packages";
    fs::remove_all(packages_);
    ForgetFailedUpdate("StudioConsole");
    const std::string ca = platform::TempFolder() + "update-ca.pem";
    ASSERT_TRUE(tls_.WriteCertificate(ca));
    std::ofstream(platform::UserFolder() + "settings.ini")
        << "update.base = " << tls_.baseUrl() << "\nhttp.ca_file = " << ca << "\n";
  }
  void TearDown() override {
    // Whatever a failed run left running of the installed suite.
    for (const char* name : {"StudioConsole", "PatchFetch"}) {
      for (pid_t pid : platform::ProcessesRunning(parent_ + "/program/" + name)) {
        platform::EndProcess(pid, parent_ + "/program/" + name, 2s);
      }
    }
    // Two program folders and a package: too big to keep after every run.
    std::error_code ec;
    fs::remove_all(parent_, ec);
    fs::remove_all(packages_, ec);
  }

  // scripts/package.sh of this build's programs, as built, or as built as the higher version
  // of the same length, every digit a 9 (`higher`); served from the fake service; the answer of
  // its update page.
  Json::Value Package(bool higher = false) {
    std::string build = Build();
    if (higher) {
      // A build folder of copies of this build's programs whose marks name that version.
      const std::string own = platform::ReadFile(Build() + "/tavix-version.txt").value_or("?\n");
      std::string version = own.substr(0, own.size() - 1);
      for (char& c : version)
        if (c != '.') c = '9';
      build = packages_ + "/build-" + version;
      fs::create_directories(build);
      std::ofstream(build + "/tavix-version.txt") << version << "\n";
      EXPECT_EQ(RunToEnd({"cp", "-a", Build() + "/bin", build + "/bin"}, 120s), 0);
      const std::string mark = "tavix-program-version:";
      for (const char* program : {"PatchFetch", "StudioConsole", "TutorStation", "DeckComposer", "ReelCutter",
                                  "ListMigrator", "LessonBrowse", "regsvr", "avcut/avcut"}) {
        const std::string path = build + "/bin/" + program;
        std::string bytes = platform::ReadFile(path).value_or("");
        const std::size_t at = bytes.find(mark + own.substr(0, own.size() - 1));
        EXPECT_NE(at, std::string::npos) << path;
        if (at == std::string::npos) return {};
        bytes.replace(at + mark.size(), version.size(), version);
        std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
      }
    }
    const std::string label = platform::ReadFile(build + "/tavix-version.txt").value_or("?\n");
    const std::string name = "Tavix-" + label.substr(0, label.size() - 1);
    EXPECT_EQ(RunToEnd({"bash", Source() + "/scripts/package.sh", build, packages_, tls_.baseUrl() + "/pkg"}, 300s), 0);
    zip_ = packages_ + "/" + name + ".zip";
    EXPECT_TRUE(fs::is_regular_file(zip_));
    fakeservice::StreamedReply package;
    package.body = platform::ReadFile(zip_).value_or("");
    package.pieceBytes = 1 << 20;
    tls_.SetStreamedReply("/pkg/" + name + ".zip", package);
    Json::Value page;
    std::istringstream(platform::ReadFile(packages_ + "/" + name + ".json").value_or("")) >> page;
    EXPECT_EQ(page["apkUrl"].asString(), tls_.baseUrl() + "/pkg/" + name + ".zip");
    return page;
  }
  std::string Install(const std::string& zip) {
    EXPECT_EQ(RunToEnd({"bash", Source() + "/scripts/install.sh", zip}, 120s), 0);
    return parent_ + "/program";
  }
  // Starts the installed console, which waits for PatchFetch for the compulsory update showing
  // nothing, and answers PatchFetch's notice at (x, y) (btn_ok, the whole width, accepts);
  // PatchFetch's pid.
  static std::optional<pid_t> StartForCompulsoryUpdate(const std::string& folder, platform::ChildProcess* console,
                                                       int x = 132, int y = 566 - 28) {
    *console = platform::ChildProcess::Start(folder + "/StudioConsole", {});
    const std::optional<pid_t> fetch = Running(folder + "/PatchFetch");
    const auto notice = fetch ? xdotool::WindowOfSize(*fetch, {530, 566}, 30s) : std::nullopt;
    if (!notice) {
      ADD_FAILURE() << (fetch ? "no update notice" : "the console did not start PatchFetch");
      return std::nullopt;
    }
    EXPECT_TRUE(console->running()) << "the console ended for a compulsory update";
    EXPECT_FALSE(xdotool::WindowOfSize(console->pid(), {900, 700}, 1s)) << "the console showed its window";
    xdotool::Click(*notice, x, y);
    return fetch;
  }
  // The new console ends through its close button and "是".
  static void CloseConsole(unsigned long main, pid_t pid, const std::string& console) {
    xdotool::Click(main, 875, 25);
    const auto box = xdotool::WindowOfSize(pid, {400, 205}, 30s);
    ASSERT_TRUE(box) << "no exit question";
    xdotool::Output("windowfocus " + std::to_string(*box) + " sleep 0.2 key Return");
    EXPECT_TRUE(testwait::Until([&] { return platform::ProcessesRunning(console).empty(); }, 30s));
  }

  fakeservice::FakeService tls_{fakeservice::FakeService::Scheme::HttpsSelfSigned};
  std::string parent_, packages_, zip_;
};

TEST_F(InstallUpdateTest, TheInstalledConsoleIsUpdatedByPatchFetchAndStartsAnew) {
  const Json::Value page = Package();
  ASSERT_TRUE(page["appSize"].asString().find("MB") != std::string::npos);
  const std::string folder = Install(zip_);
  const std::string console = folder + "/StudioConsole";
  const ino_t installed = Inode(console);
  ASSERT_NE(installed, 0u);
  const std::string entry = platform::DataHomeFolder() + "/applications/tavix-studioconsole.desktop";
  ASSERT_NE(platform::ReadFile(entry).value_or("").find("Exec=\"" + console + "\"\n"), std::string::npos);

  // A compulsory higher version for the installed console; the new one finds its own version.
  Json::Value offer = Package(true);
  offer["enforeUpdate"] = "1";
  const std::string higher = offer["curAppVersion"].asString();
  const std::string name = "Tavix-" + higher;
  fakeservice::Reply first, later;
  first.body = Page(offer);
  later.body = Page(page);
  tls_.QueueReply("/cms/qolmu/index.htm", first);
  tls_.SetReply("/cms/qolmu/index.htm", later);

  platform::ChildProcess waiting;
  const std::optional<pid_t> fetch = StartForCompulsoryUpdate(folder, &waiting);
  ASSERT_TRUE(fetch);
  const auto download = xdotool::WindowOfSize(*fetch, {529, 377}, 30s);
  ASSERT_TRUE(download) << "no download window";
  // Checked and about to be swapped in: PatchFetch says it closes the waiting console.
  const auto box = xdotool::WindowOfSize(*fetch, {400, 205}, 120s);
  ASSERT_TRUE(box) << "no word that the console is closed";
  xdotool::Click(*box, 400 - 100 + 45, 205 - 40 + 15);  // btn_mid "确定"
  EXPECT_EQ(waiting.Wait(30s), 128 + SIGTERM) << "the waiting console was not ended";
  ASSERT_TRUE(testwait::Until([&] {
    const QImage shown = QGuiApplication::primaryScreen()->grabWindow(*download).toImage();
    return Near(shown.pixel(125 + 30, 260 + 28), QColor(0x1F, 0xA7, 0xC4));  // btn_run is shown
  }, 120s)) << "the package was not installed";
  EXPECT_EQ(Inode(folder + ".previous/StudioConsole"), installed);
  EXPECT_NE(Inode(console), installed);
  EXPECT_EQ(platform::ReadFile(folder + "/tavix-version.txt"), higher + "\n");
  xdotool::Click(*download, 125 + 140, 260 + 28);  // btn_run
  ASSERT_TRUE(testwait::Until([&] { return platform::ProcessesRunning(folder + "/PatchFetch").empty(); }, 30s));

  const std::optional<pid_t> fresh = Running(console);
  ASSERT_TRUE(fresh) << "PatchFetch did not start the new console";
  EXPECT_EQ(fs::read_symlink("/proc/" + std::to_string(*fresh) + "/exe").string(), console);
  EXPECT_NE(platform::ReadFile(entry).value_or("").find("Exec=\"" + console + "\"\n"), std::string::npos);
  EXPECT_EQ(tls_.RequestsTo("/pkg/" + name + ".zip").size(), 1u);
  const auto main = xdotool::WindowOfSize(*fresh, {900, 700}, 30s);
  ASSERT_TRUE(main) << "the new console shows no main window";
  EXPECT_TRUE(tls_.WaitForRequests(2, 10s, "/cms/qolmu/index.htm")) << "the new console did not check";
  CloseConsole(*main, *fresh, console);
}

// The page announces 1.0.0.3 compulsorily but names this build's package: PatchFetch refuses it
// and says why, nothing changes, and the waiting console starts. At its next start the update
// is offered again, compulsory still; closing the notice lets the console start again.
TEST_F(InstallUpdateTest, ACompulsoryUpdateThatCannotBeInstalledLetsTheConsoleStart) {
  Json::Value offer = Package();
  const std::string folder = Install(zip_);
  const std::string console = folder + "/StudioConsole";
  const ino_t installed = Inode(console);
  const std::string own = offer["curAppVersion"].asString();
  offer["curAppVersion"] = "1.0.0.3";
  offer["desc"] = "2026-12-01$$V1.0.0.3$$修复";
  offer["enforeUpdate"] = "1";
  fakeservice::Reply reply;
  reply.body = Page(offer);
  tls_.SetReply("/cms/qolmu/index.htm", reply);  // the server is not mended

  platform::ChildProcess first;
  const std::optional<pid_t> fetch = StartForCompulsoryUpdate(folder, &first);
  ASSERT_TRUE(fetch);
  const auto box = xdotool::WindowOfSize(*fetch, {400, 205}, 120s);
  ASSERT_TRUE(box) << "no message";
  const std::optional<FailedUpdate> failed = ReadFailedUpdate("StudioConsole");
  ASSERT_TRUE(failed);
  EXPECT_EQ(failed->version, "1.0.0.3");
  EXPECT_EQ(failed->reason, "更新包的版本 " + own + " 不是公布的新版本 1.0.0.3，未安装更新");
  xdotool::Click(*box, 400 - 100 + 45, 205 - 40 + 15);  // btn_mid "确定"
  const auto download = xdotool::WindowOfSize(*fetch, {529, 377}, 30s);
  ASSERT_TRUE(download);
  xdotool::Click(*download, 529 - 32 + 11, 10 + 11);  // btn_close1
  ASSERT_TRUE(testwait::Until([&] { return platform::ProcessesRunning(folder + "/PatchFetch").empty(); }, 30s));
  EXPECT_EQ(Inode(console), installed);
  EXPECT_FALSE(fs::exists(folder + ".previous"));
  const auto main = xdotool::WindowOfSize(first.pid(), {900, 700}, 60s);
  ASSERT_TRUE(main) << "the waiting console did not start once PatchFetch ended";
  CloseConsole(*main, first.pid(), console);
  EXPECT_EQ(first.Wait(30s), 0);

  // Started again: offered again, compulsory; the notice's close lets the console start.
  platform::ChildProcess second;
  ASSERT_TRUE(StartForCompulsoryUpdate(folder, &second, 530 - 32 + 11, 10 + 11));  // btn_close
  const auto again = xdotool::WindowOfSize(second.pid(), {900, 700}, 60s);
  ASSERT_TRUE(again) << "the console did not reach its main window";
  CloseConsole(*again, second.pid(), console);
  EXPECT_EQ(second.Wait(30s), 0);
}

}  // namespace
