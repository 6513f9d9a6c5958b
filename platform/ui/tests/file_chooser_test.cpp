// Qt's file choosers as the programs open them, on the test's X server with and without a
// window manager: centred on their owner once they have their final size, and in Chinese.
#include "platform/ui/application.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QFileDialog>
#include <QHeaderView>
#include <QLabel>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <gtest/gtest.h>

#include <functional>

namespace {

class FileChooserTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    static int argc = 1;
    static char name[] = "file_chooser_test";
    static char* argv[] = {name, nullptr};
    if (!QApplication::instance()) new QApplication(argc, argv);
    platform::ui::SetupApplication();
  }
  void SetUp() override {
    if (qEnvironmentVariableIsEmpty("DISPLAY")) GTEST_FAIL() << "no display";
    ASSERT_TRUE(dir_.isValid());
    ASSERT_TRUE(QDir(dir_.path()).mkdir("课程"));
    QFile file(dir_.filePath("第一课.pptx"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(3000, 'x'));
  }
  QTemporaryDir dir_;
};

QByteArray Xprop(const QStringList& args) {
  QProcess xprop;
  xprop.start("xprop", args);
  return xprop.waitForFinished(5000) && xprop.exitCode() == 0 ? xprop.readAllStandardOutput()
                                                               : QByteArray();
}

// The root names a window manager's check window that is there (one that ended leaves the
// name behind).
bool WindowManagerRuns() {
  const QByteArray check = Xprop({"-root", "_NET_SUPPORTING_WM_CHECK"});
  const int at = check.lastIndexOf(' ');
  return check.contains("window id") &&
         Xprop({"-id", QString::fromLatin1(check.mid(at + 1).trimmed()), "_NET_WM_NAME"})
             .contains("_NET_WM_NAME(");
}

// What the chooser shows in words: its title, labels, buttons, lists and the rows of its views.
QStringList ShownTexts(QFileDialog& chooser) {
  QStringList texts{chooser.windowTitle()};
  for (QLabel* label : chooser.findChildren<QLabel*>())
    if (label->isVisible()) texts << label->text();
  for (QAbstractButton* button : chooser.findChildren<QAbstractButton*>())
    if (button->isVisible()) texts << button->text() << button->toolTip();
  for (QComboBox* box : chooser.findChildren<QComboBox*>())
    if (box->isVisible())
      for (int i = 0; i < box->count(); ++i) texts << box->itemText(i);
  for (QAbstractItemView* view : chooser.findChildren<QAbstractItemView*>()) {
    if (!view->isVisible() || !view->model()) continue;
    const QAbstractItemModel* model = view->model();
    const QModelIndex root = view->rootIndex();
    for (int c = 0; c < model->columnCount(root); ++c)
      texts << model->headerData(c, Qt::Horizontal).toString();
    for (int r = 0; r < model->rowCount(root); ++r)
      for (int c = 0; c < model->columnCount(root); ++c)
        texts << model->index(r, c, root).data().toString();
  }
  return texts;
}

// Words of three or more Latin letters, less the names of the fixture's and the home folder
// (the side bar shows them), the callers' own texts (patterns, "PPT"), a file type's name and
// the size units.
QStringList EnglishIn(const QStringList& texts, const QStringList& folders) {
  static const QRegularExpression word("[A-Za-z]{3,}");
  static const QRegularExpression allowed(R"(\(\*\.[^)]*\)|\.pptx|PPT|PowerPoint|KiB|MiB)");
  QStringList english;
  for (QString text : texts) {
    for (const QString& folder : folders)
      for (QString part = folder; part.size() > 1; part = QFileInfo(part).path())
        text.remove(part).remove(QFileInfo(part).fileName());
    text.remove(allowed);
    if (word.match(text).hasMatch()) english << text;
  }
  english.removeDuplicates();
  return english;
}

TEST_F(FileChooserTest, ChoosersOpenCentredOnTheirOwnerAndInChinese) {
  struct Chooser {
    const char* what;
    std::function<void(QWidget*, const QString&)> open;
  } choosers[] = {
      {"a folder",
       [](QWidget* owner, const QString& start) {
         QFileDialog::getExistingDirectory(owner, "请选择保存位置", start, QFileDialog::ShowDirsOnly);
       }},
      {"a file",
       [](QWidget* owner, const QString& start) {
         QFileDialog::getOpenFileName(owner, "选择PPT", start, "PPT文件 (*.ppt *.pptx)", nullptr,
                                      QFileDialog::DontUseNativeDialog);
       }},
  };
  // Registered twice: on the bare server, and run by with_openbox.sh under openbox.
  const bool withWindowManager = WindowManagerRuns();
  for (const Chooser& c : choosers) {
    SCOPED_TRACE(std::string(c.what) + (withWindowManager ? ", window manager" : ", none"));
    QWidget owner;
    owner.setGeometry(120, 126, 1680, 827);
    owner.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&owner));
    QRect at;
    QStringList texts;
    bool seen = false;
    // A watch that never blocks: the chooser may come up late, after the timer first turned
    // in an event loop of its own making. It is looked at once it has shown for a second (the
    // window manager's frame and Qt's last resize); one later than 5 s is a failure and is
    // ended the moment it shows, so the case never waits in its modal loop. Owned by
    // `owner`, the watch never fires after the case.
    QElapsedTimer clock;
    clock.start();
    QElapsedTimer shownFor;
    bool late = false;
    auto* watch = new QTimer(&owner);
    QObject::connect(watch, &QTimer::timeout, [&] {
      auto* chooser = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
      const bool shown = chooser && chooser->isVisible();
      if (!shown && !late && clock.elapsed() > 5000) {
        late = true;
        ADD_FAILURE() << "no file chooser came up within 5 s";
      }
      if (late) {
        for (QWidget* window : QApplication::topLevelWidgets())
          if (auto* dialog = qobject_cast<QDialog*>(window); dialog && dialog->isVisible()) dialog->reject();
        return;
      }
      if (!shown) return;
      if (!shownFor.isValid()) shownFor.start();
      if (shownFor.elapsed() < 1000) return;
      seen = true;
      at = chooser->geometry();
      texts = ShownTexts(*chooser);
      chooser->reject();
      watch->stop();
    });
    watch->start(50);
    c.open(&owner, dir_.path());
    if (!seen) {
      ADD_FAILURE() << "no file chooser was looked at";
      continue;
    }
    const QPoint offset = at.center() - owner.geometry().center();
    EXPECT_LE(offset.manhattanLength(), 4)
        << "at " << at.x() << "," << at.y() << " " << at.width() << "x" << at.height();
    const QStringList english = EnglishIn(texts, {dir_.path(), QDir::homePath()});
    EXPECT_TRUE(english.isEmpty()) << english.join(" | ").toStdString();
  }
}

}  // namespace
