// LessonBrowse's small windows: its message box, the about box, the command window used
// where the desktop has no notification area, and the choice of a course page.
#pragma once

#include <QString>

#include <functional>
#include <map>
#include <string>

#include "controls/msg_box_base.h"
#include "platform/ui/host.h"

// The program's message box: one text, a warning icon and "确定". Modal; GUI thread or any.
void ShowBrowserMessage(const std::string& text);
// Tests see the texts here instead of a window; an empty hook shows windows.
void SetBrowserMessageHook(std::function<void(const std::string&)> hook);

class CBrowserMsgBox : public MsgBoxDialog {
 public:
  explicit CBrowserMsgBox(const std::string& text);

 protected:
  void OnInit() override;
};

// The about box: the product name followed by the version, and the maker's links.
class CBrowserAboutDlg : public platform::ui::HostDialog {
 public:
  CBrowserAboutDlg();
  static QString TitleLine();  // "Tavix课件浏览器" + "1.0.0.1"
  static QString SiteLink();   // the setting "lessonbrowse.site_url"
  static QString HelpLink();   // the site's help page

 protected:
  void OnInit() override;
};

// The tray menu's commands by id, as its layout numbers them.
enum BrowserCommand : int {
  kCmdOpenCourse = 32776,
  kCmdOpenOtherCourse = 32777,
  kCmdAbout = 57664,
  kCmdExit = 32775,
};

// Four buttons for the tray menu's commands; closing the window is "exit", since nothing
// else would reach the program then.
class CCommandWnd : public platform::ui::HostWindow {
 public:
  explicit CCommandWnd(std::function<void(int command)> onCommand);

 protected:
  void OnClose() override { onCommand_(kCmdExit); }

 private:
  std::function<void(int)> onCommand_;
};

// The file dialog for a course page ("*.htm *.html", "index.htm" proposed, existing files
// only). The chosen path, or "" when cancelled.
std::string ChooseCoursePage(QWidget* owner = nullptr);
