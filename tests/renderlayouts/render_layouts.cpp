// render-layouts OUTDIR: renders every layout of every program whose resources are linked in
// to OUTDIR/<program>-<LAYOUT>.png, so that all windows can be looked at at once. Runs
// offscreen. Dialogs with texts filled at run time are shown with sample texts. A layout fails
// when a text is cut, a button is covered, a caption bar's button is a box of its own or a
// disableable button looks the same disabled.
// render-layouts --list prints the file names it would write.
#include "IPAddressCtrl.h"
#include "ListViewCourse.h"
#include "MainDlg.h"
#include "RegisterReelCutterControls.h"
#include "ChatEdit.h"
#include "CountDownDlg.h"
#include "msg_dlg.h"
#include "register_controls.h"
#include "savepos_dlg.h"
#include "small_dialogs.h"
#include "splash_tip_wnd.h"

#include "platform/ui/application.h"
#include "platform/ui/host.h"
#include "platform/ui/layout.h"
#include "platform/ui/menu.h"
#include "platform/ui/resources.h"

#include <QApplication>
#include <QDir>
#include <QMenu>
#include <QPixmap>

#include <cstdio>
#include <memory>

using namespace platform::ui;

namespace {

// A course list in every publish state for the main window; the second course is selected.
void FillSampleCourses() {
  struct Sample {
    const wchar_t* name;
    const wchar_t* teacher;
    int status, type;
    float progress;
  };
  const Sample samples[] = {
      {L"高一物理 第三章 牛顿定律", L"王老师", 0, 1, 0},
      {L"初二数学 一次函数", L"李老师", 3, 4, 0},
      {L"英语阅读训练", L"张老师", 1, 5, 37.5f},
      {L"化学实验安全须知", L"赵老师", 4, 2, 0},
      {L"地理 气候类型", L"陈老师", 2, 1, 0},
  };
  g_vecCourseList.clear();
  for (const Sample& s : samples) {
    auto record = std::make_unique<CourseRecord>();
    record->Name = s.name;
    record->TeacherName = s.teacher;
    record->Path = std::wstring(L"/home/teacher/课件/") + s.name;
    record->Status = s.status;
    record->CourseType = s.type;
    record->UploadProgress = s.progress;
    g_vecCourseList.push_back(std::move(record));
  }
}

std::wstring g_sampleCopyright = L"© 2026 示例学校 信息技术组";
std::wstring g_sampleSavePath = L"/home/teacher/课件/";

// The console's windows whose texts and pictures are filled when they open.
std::unique_ptr<HostWindow> MakeWindow(const QString& program, const std::wstring& layout) {
  if (program == QLatin1String("StudioConsole")) {
    if (layout == L"LAYOUT:XML_MSGDLG")
      // The longest the console shows: a path and the name of the kept copy, words without a
      // blank.
      return std::make_unique<CMsgDlg>(
          L"课程列表文件 /home/teacher/.config/tavix/vorekprocourses.xml 无法读取，课程列表暂时为空。"
          L"原文件已另存为 /home/teacher/.config/tavix/vorekprocourses.xml.broken-20261219-214455-2。",
          L"提示", 1, L"继续录制", L"停止录制", L"skin_popup_warning");
    if (layout == L"LAYOUT:XML_ABOUTDLG") return std::make_unique<CAboutDlg>();
    if (layout == L"LAYOUT:XML_COPYRIGHTDLG")
      return std::make_unique<CCopytightDlg>(g_sampleCopyright);
    if (layout == L"LAYOUT:XML_GUIDPAGEDLG") return std::make_unique<CGuidePageDlg>();
    if (layout == L"LAYOUT:XML_SAVEPOSSETUPDLG")
      return std::make_unique<CSaveposSetupDlg>(g_sampleSavePath,
                                                [](std::wstring&) { return false; });
    if (layout == L"LAYOUT:XML_SPLASHWND") return std::make_unique<SSplashWnd>();
    if (layout == L"LAYOUT:XML_MAINWND") {
      FillSampleCourses();
      CMainDlg::Seams seams;
      seams.registerTitle = false;
      return std::make_unique<CMainDlg>(std::move(seams));
    }
    if (layout == L"LAYOUT:XML_TIPWND") {
      auto tip = std::make_unique<CTipsWnd>();
      tip->SetTipType(2);
      return tip;
    }
  }
  return std::make_unique<HostWindow>(layout);
}

// Texts larger than the element that draws them (less its inset): single lines too wide,
// wrapped ones too wide or too tall; elements that elide on purpose ("dotted") are left out.
// One line per text, on standard error.
int ReportCutTexts(const QString& where, HostWindow& window) {
  int cut = 0;
  for (QWidget* widget : window.findChildren<QWidget*>()) {
    auto* e = dynamic_cast<Element*>(widget);  // elements carry no meta-object of their own
    if (!e) continue;
    const QString text = e->GetWindowText();
    if (text.isEmpty() || !e->isVisibleTo(&window) || e->Attribute("dotted") == QLatin1String("1"))
      continue;
    const QRect room = e->rect().marginsRemoved(e->Inset());
    const QSize needed = e->TextFlags() & Qt::TextSingleLine
                             ? QSize(e->fontMetrics().horizontalAdvance(text), 0)
                             : e->fontMetrics().boundingRect(room, e->TextFlags(), text).size();
    if (needed.width() <= room.width() && needed.height() <= room.height()) continue;
    std::fprintf(stderr, "%s: \"%s\" (%s) needs %dx%d px, has %dx%d\n", qPrintable(where),
                 qPrintable(text), qPrintable(e->Name()), needed.width(), needed.height(),
                 room.width(), room.height());
    ++cut;
  }
  return cut;
}

// Clickable elements whose middle a later sibling (or a sibling's child) covers: a pointer
// there reaches the cover, not the element.
int ReportCoveredButtons(const QString& where, HostWindow& window) {
  int covered = 0;
  for (QWidget* widget : window.findChildren<QWidget*>()) {
    auto* e = dynamic_cast<Element*>(widget);
    if (!e || !e->IsClickable() || !e->isVisibleTo(&window) || e->rect().isEmpty()) continue;
    QWidget* hit = window.childAt(e->mapTo(&window, e->rect().center()));
    if (hit == e || e->isAncestorOf(hit)) continue;
    auto* cover = dynamic_cast<Element*>(hit);
    std::fprintf(stderr, "%s: %s is covered by %s\n", qPrintable(where), qPrintable(e->Name()),
                 cover ? qPrintable(cover->Name().isEmpty() ? cover->ClassName() : cover->Name())
                       : "a widget");
    ++covered;
  }
  return covered;
}

// An element of one program's layout, for the tables below.
struct LayoutElement {
  const char* program;
  const wchar_t* layout;
  const char* element;
};

// The windows' own buttons on a caption bar: each is the bar with a mark, not a box of its own,
// so the bar shows at its left edge as at the bar's left end.
const LayoutElement kCaptionButtons[] = {
    {"StudioConsole", L"LAYOUT:XML_MAINWND", "btn_min"},
    {"StudioConsole", L"LAYOUT:XML_RECORDDLG", "btn_min"},
    {"ReelCutter", L"LAYOUT:XML_MAINWND", "btn_min"},
    {"ReelCutter", L"LAYOUT:XML_MAINWND", "btn_max"},
    {"DeckComposer", L"LAYOUT:XML_MAINWND", "btn_min"},
    {"DeckComposer", L"LAYOUT:XML_MAINWND", "btn_max"},
};

// Buttons of the table above that are missing, off a caption bar or drawn as a box.
int ReportBoxedCaptionButtons(const QString& program, const std::wstring& layout,
                              HostWindow& window) {
  const QImage picture = window.grab().toImage();
  int boxed = 0;
  for (const LayoutElement& c : kCaptionButtons) {
    if (program != QLatin1String(c.program) || layout != c.layout) continue;
    Element* e = window.FindChildByName(c.element);
    auto* bar = e ? dynamic_cast<Element*>(e->parentWidget()) : nullptr;
    if (!bar || bar->ClassName() != QLatin1String("caption")) {
      std::fprintf(stderr, "%s: no %s on a caption bar\n", c.program, c.element);
      ++boxed;
      continue;
    }
    const QPoint edge = e->mapTo(&window, QPoint(1, e->height() / 2));
    const QPoint barEnd(bar->mapTo(&window, QPoint(1, 0)).x(), edge.y());
    if (picture.pixel(edge) == picture.pixel(barEnd)) continue;
    std::fprintf(stderr, "%s: %s is a box on the caption bar\n", c.program, c.element);
    ++boxed;
  }
  return boxed;
}

// The skinned buttons the programs disable at times: each must look disabled.
const LayoutElement kDisableable[] = {
    {"StudioConsole", L"LAYOUT:XML_RECORDDLG", "btn_start"},
    {"StudioConsole", L"LAYOUT:XML_LOGINDLG", "btn_ok"},
    {"StudioConsole", L"LAYOUT:XML_LOGINDLG", "btn_cancel"},
    {"StudioConsole", L"LAYOUT:XML_LOGINDLG", "btn_close"},
    {"StudioConsole", L"LAYOUT:XML_COURSEIMPORTDLG", "btn_ok"},
    {"StudioConsole", L"LAYOUT:XML_COURSEIMPORTDLG", "select_all"},
    {"ReelCutter", L"LAYOUT:XML_MAINWND", "btn_mark"},
    {"ReelCutter", L"LAYOUT:XML_MAINWND", "btn_cut"},
    {"ReelCutter", L"LAYOUT:XML_MAINWND", "btn_undo"},
    {"ReelCutter", L"LAYOUT:XML_MAINWND", "btn_redo"},
    {"ReelCutter", L"LAYOUT:XML_MAINWND", "btn_zoomin"},
    {"ReelCutter", L"LAYOUT:XML_MAINWND", "btn_zoomout"},
    {"PatchFetch", L"LAYOUT:XML_DOWNLOADWND", "btn_close1"},
    {"PatchFetch", L"LAYOUT:XML_DOWNLOADWND", "btn_run"},
};

// Buttons of the table above that are missing or look the same disabled as enabled.
int ReportLookAlikeDisabled(const QString& program, const std::wstring& layout, HostWindow& window) {
  int same = 0;
  for (const LayoutElement& d : kDisableable) {
    if (program != QLatin1String(d.program) || layout != d.layout) continue;
    Element* e = window.FindChildByName(d.element);
    if (!e) {
      std::fprintf(stderr, "%s: no %s\n", d.program, d.element);
      ++same;
      continue;
    }
    const bool was = e->isEnabled();
    e->setEnabled(true);
    const QImage enabled = e->grab().toImage();
    e->setEnabled(false);
    const QImage disabled = e->grab().toImage();
    e->setEnabled(was);
    if (enabled == disabled) {
      std::fprintf(stderr, "%s: %s looks the same disabled\n", d.program, d.element);
      ++same;
    }
  }
  return same;
}

// Menu items cut by the menu's width: the menu drawn with room to spare must look the same
// where its items' texts are.
bool MenuTextsFit(QMenu* menu, const QString& where) {
  menu->adjustSize();
  const QImage fitted = menu->grab().toImage();
  const int width = menu->minimumWidth();
  menu->setMinimumWidth(fitted.width() + 100);
  menu->adjustSize();
  const QImage roomy = menu->grab().toImage().copy(QRect(QPoint(0, 0), fitted.size()));
  menu->setMinimumWidth(width);
  menu->adjustSize();
  // The border and the separators' ends move with the width: only the texts' columns count.
  const QRect inside(0, 0, fitted.width() - 20, fitted.height());
  if (fitted.copy(inside) == roomy.copy(inside)) return true;
  std::fprintf(stderr, "%s: a menu item's text is cut\n", qPrintable(where));
  return false;
}

bool Render(const QString& program, const std::wstring& layout, const QString& file) {
  pugi::xml_document doc;
  if (!LoadLayoutDocument(layout, doc)) return false;
  QPixmap picture;
  if (!strcmp(doc.first_child().name(), "menu")) {
    PopupMenu menu;
    if (!menu.LoadMenu(layout)) return false;
    if (!MenuTextsFit(menu.Menu(), program + "-" + QString::fromStdWString(layout))) return false;
    picture = menu.Menu()->grab();
  } else {
    std::unique_ptr<HostWindow> window = MakeWindow(program, layout);
    if (!window->Create()) return false;
    window->show();
    for (int i = 0; i < 5; ++i) QApplication::processEvents();
    if (auto* list = window->FindChildByName2<SListViewCourse>("lv_course")) {
      list->SetSel(1, true);
      for (int i = 0; i < 5; ++i) QApplication::processEvents();
    }
    picture = window->grab();
    window->hide();
    const QString where = program + "-" + QString::fromStdWString(layout);
    if (ReportCutTexts(where, *window) > 0 || ReportCoveredButtons(where, *window) > 0 ||
        ReportBoxedCaptionButtons(program, layout, *window) > 0 ||
        ReportLookAlikeDisabled(program, layout, *window) > 0)
      return false;
  }
  return picture.save(file, "PNG");
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  if (qEnvironmentVariableIsEmpty("TAVIX_PROGRAM_DIR"))
    qputenv("TAVIX_PROGRAM_DIR", RENDER_PROGRAM_DIR);
  QApplication app(argc, argv);
  if (argc != 2) {
    std::fprintf(stderr, "usage: render-layouts OUTDIR | --list\n");
    return 2;
  }
  const bool listOnly = QString::fromLocal8Bit(argv[1]) == QLatin1String("--list");
  const QString out = QString::fromLocal8Bit(argv[1]);
  if (!listOnly && !QDir().mkpath(out)) return 1;
  SetupApplication();
  // First: the console's real-window handler, registered after it, serves every layout here.
  RegisterReelCutterControls();
  RegisterConsoleControls();
  RegisterCountDownControl();
  RegisterListViewCourse();
  RegisterIPAddressControl();
  RegisterUpdaterControls();
  int failures = 0, count = 0;
  for (const QString& root : Resources::CompiledInRoots()) {
    const QString program = root.mid(2);
    if (!LoadProgramResources(root)) {
      std::fprintf(stderr, "%s: cannot load resources\n", qPrintable(program));
      ++failures;
      continue;
    }
    for (const std::wstring& name : Resources::Instance().Names(L"LAYOUT")) {
      const QString layout = QString::fromStdWString(name);
      const QString fileName = program + "-" + layout.section(':', 1) + ".png";
      if (listOnly) {
        std::printf("%s\n", qPrintable(fileName));
        ++count;
        continue;
      }
      const QString file = out + "/" + fileName;
      if (Render(program, name, file)) {
        std::printf("%s\n", qPrintable(file));
        ++count;
      } else {
        std::fprintf(stderr, "%s: cannot render %s\n", qPrintable(program), qPrintable(layout));
        ++failures;
      }
    }
  }
  if (!listOnly) std::printf("%d layouts rendered, %d failed\n", count, failures);
  return failures == 0 && count > 0 ? 0 : 1;
}
