// The dialogs that change configuration values store them under ConfigMutex(), so a worker
// that reads the configuration under the lock never races them. The thread-sanitizer build
// (TAVIX_SANITIZE=thread) reports a store without the lock as a race.
#include "gui_fixture.h"
#include "foundation/Config.h"
#include "savepos_dlg.h"
#include "small_dialogs.h"

#include <QTemporaryDir>

#include <atomic>
#include <thread>

namespace {

// Copies one configuration value under the lock, over and over, until destroyed.
class ConfigReader {
 public:
  explicit ConfigReader(const std::wstring& value)
      : thread_([this, &value] {
          while (!stop_.load()) {
            {
              ConfigLock lock;
              copy_ = value;
            }
            ++reads_;
            std::this_thread::yield();
          }
        }) {}
  ~ConfigReader() {
    stop_ = true;
    thread_.join();
  }
  // Returns once `count` more copies were taken, so some of them follow a store.
  void WaitForReads(int count) const {
    const int target = reads_.load() + count;
    while (reads_.load() < target) std::this_thread::yield();
  }

 private:
  std::atomic<bool> stop_{false};
  std::atomic<int> reads_{0};
  std::wstring copy_;
  std::thread thread_;
};

class ConfigWritersTest : public ConsoleGuiTest {
 protected:
  // Types `text` into the dialog's `field` and presses OK while a worker reads `value`.
  int OkWhileReading(platform::ui::HostDialog& dlg, const char* field, const QString& text,
                     const std::wstring& value) {
    ConfigReader reader(value);
    reader.WaitForReads(1);
    WhenModal([&] {
      dlg.FindChildByName(field)->SetWindowText(text);
      ClickElement(dlg.FindChildByName("btn_ok"));
    });
    const int result = dlg.DoModal();
    reader.WaitForReads(2);
    return result;
  }
};

TEST_F(ConfigWritersTest, CopyrightDialogStoresUnderTheLock) {
  const std::wstring old = g_strCopyRight;
  CCopytightDlg dlg;
  EXPECT_EQ(OkWhileReading(dlg, "edit_course_copyright", " 新版权 ", g_strCopyRight), 1);
  EXPECT_EQ(g_strCopyRight, L"新版权");
  g_strCopyRight = old;
}

TEST_F(ConfigWritersTest, SaveFolderDialogStoresUnderTheLock) {
  const std::wstring old = g_strSavePath;
  QTemporaryDir dir;
  const QString folder = dir.path() + "/课件";
  CSaveposSetupDlg dlg;
  EXPECT_EQ(OkWhileReading(dlg, "edit_save_path", folder, g_strSavePath), 1);
  EXPECT_EQ(g_strSavePath, (folder + "/").toStdWString());
  g_strSavePath = old;
}

}  // namespace
