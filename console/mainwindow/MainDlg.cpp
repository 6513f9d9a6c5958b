/*
 * Runs the console's main window: it shows the course list, starts the recording and editing
 * tools, and handles login, publishing, import and closing. Button clicks and window messages
 * arrive through handlers bound in the constructor, and OnInit then fills the list and posts the
 * first-show message. The course list globals belong to the GUI thread's methods here, while the
 * settings globals are read and written under ConfigMutex. Work off the GUI thread (add-in
 * registration, login, recovery, uploads) reports back with posted messages. Changes to the list
 * end in RefreshCourseList, which redraws either the full or the found list according to
 * g_bSearchActive. Closing sets closing_ and joins the window's own threads before the application
 * quits.
 */
#include "MainDlg.h"

#include "CourseFolder.h"
#include "CourseImportDlg.h"
#include "CourseSearch.h"
#include "FreshInstall.h"
#include "HandBack.h"
#include "LoginDlg.h"
#include "MainGlobals.h"
#include "SRenameWnd.h"
#include "ShareViewDlg.h"

#include "console_names.h"
#include "CLogCollect.h"
#include "CloudState.h"
#include "SavedLogins.h"
#include "UsageEvents.h"
#include "controls/image_controls.h"
#include "crash/CrashReport.h"
#include "controls/link_open.h"
#include "AddinRegistration.h"
#include "foundation/Config.h"
#include "course/CourseList.h"
#include "course/FileOperation.h"
#include "foundation/QRCode.h"
#include "course/QZUtils.h"
#include "msg_dlg.h"
#include "platform/bus/remote.h"
#include "platform/bus/window.h"
#include "platform/file_status.h"
#include "platform/folders.h"
#include "platform/process.h"
#include "platform/settings.h"
#include "platform/text.h"
#include "savepos_dlg.h"
#include "small_dialogs.h"

#include <QFileDialog>
#include <glog/logging.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <utility>

namespace bus = platform::bus;
using platform::ui::Element;
using platform::ui::EventArgs;
using platform::ui::EventType;

namespace {

// SendMainCloseMsg finds the running tools by these titles, so a tool whose window title differs
// from its entry is not told to close.
constexpr const wchar_t* kToolTitles[] = {L"Vorek课件编辑器", L"PPT做课"};

// Item ids that chooseMenu returns for the setup menu. OnBtnDrop switches on them, so they have to
// agree with the ids in that menu's layout.
enum SetupMenu : int { kSavePath = 1, kCopyright = 2, kHelp = 3, kAbout = 4, kQuit = 5 };
constexpr int kLogoutItem = 1;
// In-process only: the login worker ended and left its outcome (never accepted from elsewhere).
constexpr bus::MessageId kMsgLoginDone = 0x1420;

// Posts the task's records to the window; a record the window will never see is freed here.
UploadPostFn PostTo(bus::WindowId window) {
  // A post that succeeds hands the record to the receiving handler, which wraps it in a
  // unique_ptr. The sender may therefore not touch it after a successful post, and a failed post
  // has to free it with the right type, chosen by the message id.
  return [window](std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam) {
    if (bus::PostMessage(window, message, wParam, lParam)) return;
    if (message == kUploadProgressMessage) delete reinterpret_cast<UploadProgress*>(wParam);
    if (message == kUploadCompleteMessage) delete reinterpret_cast<UploadCompletion*>(wParam);
  };
}

// The recovery's worker is done: its chapters wait for the GUI thread.
constexpr bus::MessageId kMsgRecoveryFinished = bus::WM_USER + 120;

}  // namespace

// Builds the link that the help menu entry opens. The key passes through UrlEncode because it
// becomes a query value, where a raw & would end it early.
QString SupportChatLink() {
  const auto& settings = platform::Settings::Instance();
  const std::string url =
      settings.Get("support.chat_url", "https://chat.tavix.example/cgi/wpa.php");
  const std::string key = settings.Get("support.chat_key", "");
  return QString::fromStdString(url + "?ln=1&key=" + UrlEncode(key));
}

CMainDlg::CMainDlg() : CMainDlg(Seams{}) {}

// Binds the controls and messages, then creates the publisher. The upload handlers dereference
// publisher_ without a check, which works because it is set before the constructor returns and
// messages are dispatched later. The two fresh-install paths get their defaults only when the
// seams leave them empty, so a caller can point them elsewhere.
CMainDlg::CMainDlg(Seams seams) : HostWindow(L"LAYOUT:XML_MAINWND"), seams_(std::move(seams)) {
  if (seams_.freshInstallMarker.empty())
    seams_.freshInstallMarker = platform::ProgramFolder() + "/FreshInstall";
  if (seams_.freshInstallRecord.empty())
    seams_.freshInstallRecord = platform::UserDataFolderPath() + "FreshInstall.consumed";

  OnCommand(R::name::btn_close, [this] { OnClose(); });
  OnCommand(R::name::btn_min, [this] { showMinimized(); });
  OnCommand(R::name::btn_drop, [this] { OnBtnDrop(); });
  OnCommand(R::name::btn_sfp, [this] {
    OnRecordButton(RecordButton::kCameraAndScreen, R::name::btn_sfp);
  });
  OnCommand(R::name::btn_dsp, [this] {
    LOG(INFO) << "CMainDlg::OnBtnDSPClicked";
    OnRecordButton(RecordButton::kScreen, R::name::btn_dsp);
  });
  OnCommand(R::name::btn_single_camera, [this] {
    LOG(INFO) << "CMainDlg::OnBtnSingleCameraClicked";
    OnRecordButton(RecordButton::kCamera, R::name::btn_single_camera);
  });
  OnCommand(R::name::btn_login, [this] { OnBtnLogin(); });
  OnCommand(R::name::btn_logout, [this] { OnBtnLogout(); });
  OnCommand(R::name::btn_import, [this] { OnBtnImportClicked(); });
  OnCommand(R::name::btn_ppt_create, [this] { OnBtnPPTCreateClicked(); });
  OnEvent(R::name::edit_search, EventType::kTextChanged, [this](EventArgs&) { SearchCourse(); });

  SetMessageHandler(bus::WM_COPYDATA, [this](bus::WParam, bus::LParam l) { return OnCopyData(l); });
  SetMessageHandler(bus::WM_SHOWWINDOW, [this](bus::WParam w, bus::LParam) {
    OnShowWindow(w != 0);
    return 0;
  });
  SetMessageHandler(bus::kMsgFirstShow, [this](bus::WParam, bus::LParam) {
    OnFirstShow();
    return 0;
  });
  SetMessageHandler(bus::kMsgCourseItemCommand,
                    [this](bus::WParam w, bus::LParam l) { return OnCourseItemCommand(w, l); });
  SetMessageHandler(bus::kMsgRecordBack, [this](bus::WParam, bus::LParam) {
    OnRecordBack();
    return 0;
  });
  SetMessageHandler(bus::kMsgRecordClose, [this](bus::WParam, bus::LParam) {
    OnRecordClose();
    return 0;
  });
  SetMessageHandler(kMsgRecoveryFinished, [this](bus::WParam, bus::LParam) {
    OnRecoveryFinished();
    return 0;
  });
  SetMessageHandler(kMsgLoginDone, [this](bus::WParam, bus::LParam) {
    ApplyLogin();
    return 0;
  });
  // The raw pointer in the message is owned from here on: the unique_ptr frees the record whatever
  // the publisher does with it. A second handler for the same message would free it twice.
  SetMessageHandler(bus::kMsgUploadProgress, [this](bus::WParam w, bus::LParam) {
    return publisher_->OnUploadPercentChange(
        std::unique_ptr<UploadProgress>(reinterpret_cast<UploadProgress*>(w)));
  });
  SetMessageHandler(bus::kMsgUploadComplete, [this](bus::WParam w, bus::LParam) {
    return publisher_->OnUploadComplete(
        std::unique_ptr<UploadCompletion>(reinterpret_cast<UploadCompletion*>(w)));
  });
  publisher_ = std::make_unique<Publisher>(
      g_vecCourseList, MakeCourseUploadTask(), PublishEffects());
}

// Collects what the publisher needs from the window as callbacks. They capture this, so the
// publisher may not outlive the window. The client is fetched at call time, so a login or logout
// that happens after construction is seen.
Publisher::Effects CMainDlg::PublishEffects() {
  Publisher::Effects effects;
  effects.client = [this] { return client_; };
  // OnBtnLogin returns when its modal dialog has closed, so LoggedIn is asked about the state
  // after the attempt. A dialog that was dismissed does not count as a login by itself.
  effects.ensureLogin = [this] {
    OnBtnLogin();
    return LoggedIn();
  };
  effects.recording = [this] { return seams_.recording && seams_.recording(); };
  effects.message = [this](const wchar_t* text, const wchar_t* caption, bool overMain) {
    ShowMessageBox(overMain ? this : nullptr, text, caption, 0);
  };
  effects.askRetry = [this] {
    return ShowMessageBox(this, L"发布课程", L"上传遇到问题，发布课程失败", 1, L"重新上传", L"取消上传",
                          L"skin_popup_warning");
  };
  effects.showShare = [this](const CourseRecord& course) {
    if (seams_.showShare) {
      seams_.showShare(course);
      return;
    }
    SShareViewDlg dlg;
    dlg.SetCourse(&course);
    dlg.DoModal();
  };
  effects.recordEvent = [this](const UsageEvent& event, const std::wstring& course) {
    RecordEvent(event, course);
  };
  effects.uploadEvent = [](const std::wstring& course) {
    CLogCollect::GetInstance()->AddUploadEvent(course, L"", L"");
  };
  effects.writeQr = [](const std::string& link, const std::string& path) {
    return QRCodeToBmp(link.c_str(), path.c_str(), 4, 0);
  };
  effects.listChanged = [this] {
    if (adapter_) adapter_->NotifyDataSetChanged();
  };
  effects.saveList = [] { SaveCourseList(); };
  // The window id is copied into the closure, so posting a record does not reach into this object
  // from an upload's thread.
  effects.post = PostTo(Hwnd());
  return effects;
}

// closing_ is set before the joins because the login worker polls it to stop early; joining first
// could wait for a whole login. After DestroyWindow has run, both threads are already joined and
// this falls through.
CMainDlg::~CMainDlg() {
  LOG(INFO) << "CMainDlg::~CMainDlg";
  closing_ = true;
  if (registerDll_.joinable()) registerDll_.join();
  if (loginWorker_.joinable()) loginWorker_.join();
}

void CMainDlg::SetCrashMarker(std::optional<CrashMarker> marker, std::string markerPath) {
  crashMarker_ = std::move(marker);
  crashMarkerPath_ = std::move(markerPath);
}

// The adapter gets its records, window and menu chooser before the list view takes it, so the
// first layout has real data. The first-show work is posted rather than called, so its modal
// dialogs open from the message loop, after initialisation has finished.
void CMainDlg::OnInit() {
  if (seams_.installCrashHandler) seams_.installCrashHandler();
  // The update check comes with the cloud client; until then the course list follows.
  LOG(INFO) << "Check Version Update";
  if (auto* list = FindChildByName2<SListViewCourse>(R::name::lv_course)) {
    list->SetMainDlg(this);
    adapter_ = std::make_shared<CAdapterFlexCourse>();
    adapter_->SetCourseList(ShownCourseList());
    adapter_->SetMainDlg(this);
    adapter_->SetMenuChooser(seams_.chooseMenu);
    list->SetAdapter(adapter_);
  }
  UpdateCourseCount();
  if (seams_.registerTitle) {
    // The tools reach the console by its title, to hand back courses and to show or hide it. Just
    // these two message ids are registered with the title; the window's internal messages, such as
    // the end of a login, are not in the list.
    if (MessageWindow().RegisterTitle(windowTitle().toStdString(),
                                      {bus::WM_COPYDATA, bus::WM_SHOWWINDOW}))
      AddCrashCloseDescriptor(MessageWindow().titleDescriptor());  // the restarted copy's
    else
      LOG(ERROR) << "CMainDlg: the title " << windowTitle().toStdString()
                 << " is held elsewhere; the tools cannot reach this console";
  }
  bus::PostMessage(Hwnd(), bus::kMsgFirstShow, 0, 0);
  if (seams_.startRecovery) {
    // The recovery callback holds the window id and not this, as it is called from the recovery's
    // worker. It does nothing but post; the results are taken over in OnRecoveryFinished on the
    // GUI thread.
    const bus::WindowId self = Hwnd();
    seams_.startRecovery([self] { bus::PostMessage(self, kMsgRecoveryFinished, 0, 0); });
  }
  initialised_ = true;
}

void CMainDlg::RefreshCourseList() {
  if (adapter_) {
    adapter_->SetCourseList(ShownCourseList());
    adapter_->NotifyDataSetChanged();
  }
  UpdateCourseCount();
}

// Counts what the list shows: with 12 courses and a search that finds 3, the label says 3, and 12
// again once the search is cleared.
void CMainDlg::UpdateCourseCount() {
  const std::size_t count = g_bSearchActive ? g_vecFoundCourseList.size() : g_vecCourseList.size();
  if (Element* text = FindChildByName(R::name::course_count))
    text->SetWindowText(QString::number(count));
  LOG(INFO) << "course count " << count;
}

void CMainDlg::HideRenameWindow() {
  if (Element* rename = FindChildByName(R::name::rename_window)) rename->hide();
}

// ---- messages ----

bus::LResult CMainDlg::OnCopyData(bus::LParam lParam) {
  const auto* data = reinterpret_cast<const bus::CopyDataStruct*>(lParam);
  if (!data) return 0;
  // The view's length comes from cbData, so the text needs no terminating zero. DecodeHandBackText
  // makes a string of its own, and nothing after this line depends on the sender's buffer.
  const std::string_view bytes(static_cast<const char*>(data->lpData), data->cbData);
  const std::optional<std::wstring> text = DecodeHandBackText(bytes);
  if (!text) {
    LOG(WARNING) << "CMainDlg::OnCopyData: " << data->cbData << " bytes are no UTF-16 text";
    return 0;
  }
  LOG(INFO) << "CMainDlg::OnCopyData " << data->dwData << " " << platform::ToUtf8(*text);
  // The sender's dwData chooses the kind: 1 is a new course, and other values are taken as an
  // edited one. The result tells the sender the outcome, 1 for accepted and 0 for refused.
  return data->dwData == 1 ? TakeNewCourse(*text) : TakeEditedCourse(*text);
}

// Adds a course that a tool hands back. Text that does not parse changes nothing. The search is
// cleared before the refresh, as the new course would otherwise stay hidden behind the old
// search's results.
bus::LResult CMainDlg::TakeNewCourse(const std::wstring& text) {
  const std::optional<NewCourse> course = ParseNewCourse(text);
  if (!course) return 0;
  AddHandedBackCourse(g_vecCourseList, *course, LocalTimeText());
  ClearSearch();
  RefreshCourseList();
  {
    // The values change and are saved under one lock, so another thread cannot see the new course
    // folder with the old chapter. For a folder /home/t/c1 the chapter folder becomes
    // /home/t/c1/001.
    std::lock_guard lock(ConfigMutex());
    g_strCourseDir = course->folder;
    g_strChapterDir = course->folder + L"/001";
    g_strTeacherName = course->lecturer;
    g_strCourseName = g_strChapterName = course->name;
    SaveConfig();
  }
  SaveCourseList();
  return 1;
}

bus::LResult CMainDlg::TakeEditedCourse(const std::wstring& text) {
  const std::optional<std::wstring> folder = EditedCourseFolder(text);
  if (!folder) {
    LOG(WARNING) << "CMainDlg::OnCopyData: not a course's description folder";
    return 0;
  }
  MarkCourseEdited(g_vecCourseList, *folder);
  RefreshCourseList();
  return 1;
}

void CMainDlg::OnShowWindow(bool show) {
  // The kit reports its own showing and hiding here too (minimising hides on X11): only a
  // change is acted on.
  if (show && !isVisible()) {
    // The parameter hides the method of the same name, hence the explicit this.
    this->show();
    raise();
    activateWindow();
  } else if (!show && isVisible() && !isMinimized()) {
    // A minimised window is left alone, because hiding it as well would take it away from a user
    // who merely minimised it.
    hide();
  }
}

// The guide and the crash message are modal, so they come one after the other, and the saved login
// is tried after both are closed. That way a failed login's message does not cover them.
void CMainDlg::OnFirstShow() {
  // The splash closed with the start-up's work; the window comes to the front.
  showNormal();
  raise();
  activateWindow();
  ShowGuideOnFreshInstall();
  ShowCrashMessage();
  LOG(INFO) << "Check login";
  CheckLoginThread();
  // The thread stays joinable after its work has ended, until someone joins it, so a repeated
  // first-show message does not start a second registration.
  if (!registerDll_.joinable()) {
    std::function<void()> work = seams_.registerAddin;
    if (!work)
      work = [this] {
        // The worker reads closing_ through this pointer, which is why the thread has to be joined
        // before the window is destroyed.
        RegisterSlideHook(platform::ProgramFolder(), platform::UserFolder(), "SlideHook.so",
                          &closing_);
      };
    registerDll_ = StartCrashGuardedThread("register-dll", std::move(work));
  }
}

// Runs a list item's command. The index counts in the list as shown, so during a search, index 0
// is the first found course and not the first of the full list. An index past the end, or a
// command outside 1 to 8, gives -1. Command 4 passes the range check but has no case, so it does
// nothing and returns 0.
bus::LResult CMainDlg::OnCourseItemCommand(bus::WParam index, bus::LParam command) {
  const std::size_t shown = g_bSearchActive ? g_vecFoundCourseList.size() : g_vecCourseList.size();
  if (index >= shown || command < 1 || command > 8) return -1;
  LOG(INFO) << "CMainDlg::OnCourseItemCommand " << index << " " << command;
  // A copy: a command may take the record out of the list.
  const CourseRecord course = g_bSearchActive ? *g_vecFoundCourseList[index] : *g_vecCourseList[index];
  switch (command) {
    case 1:
      CutCourse(course);
      break;
    case 2:
      WatchCourse(course);
      break;
    case 3:
      publisher_->Command(course);
      break;
    case 5:
      RenameCourse(course);
      break;
    case 6:
      AskDeleteCourse(course);
      break;
    case 7:
      RemakeCourse(course);
      break;
    case 8:
      OpenCourseFolder(course);
      break;
    default:
      break;
  }
  return 0;
}

// Starts a tool, or lets the seam do it. A failure is logged here but not shown to the user; a
// caller that has to react, as the PPT button does, tests started() on the returned child.
platform::ChildProcess CMainDlg::StartTool(const ToolStart& tool) {
  if (seams_.startTool) return seams_.startTool(tool);
  const std::string program = platform::ProgramPath(tool.program);
  LOG(INFO) << "CMainDlg: start " << program << " " << (tool.args.empty() ? "" : tool.args[0]);
  platform::ChildProcess child = platform::ChildProcess::Start(program, tool.args);
  if (!child.started()) LOG(ERROR) << "CMainDlg: cannot start " << program;
  return child;
}

void CMainDlg::RecordEvent(const UsageEvent& event, const std::wstring& course) {
  if (seams_.recordEvent)
    seams_.recordEvent(event, course);
  else
    CLogCollect::GetInstance()->AddEvent(event, course);
}

void CMainDlg::CutCourse(const CourseRecord& course) {
  // Type 2 courses leave before a tool is started or an event recorded.
  if (course.CourseType == 2) return;
  if (const std::optional<ToolStart> tool = CutStart(course)) StartTool(*tool);
  RecordEvent(usage::kVideoCut, course.Name);
}

void CMainDlg::WatchCourse(const CourseRecord& course) {
  const ToolStart tool = WatchStart(course);
  const std::string program = platform::ProgramPath(tool.program);
  // Both the player and its first argument must exist as files, and the first one missing is named
  // to the user. WatchStart therefore has to return at least one argument, as args[0] is read
  // unchecked.
  for (const std::string& needed : {program, tool.args[0]}) {
    if (!platform::IsFile(needed)) {
      const std::wstring text = L"该课程不能预览! 未找到" + platform::FromUtf8(needed);
      ShowMessageBox(this, text.c_str(), L"警告", 0);
      return;
    }
  }
  LOG(INFO) << "CMainDlg: watch " << program << " " << tool.args[0];
  StartTool(tool);
  RecordEvent(usage::kVideoWatch, course.Name);
}

void CMainDlg::RenameCourse(const CourseRecord& course) {
  SRenameWnd dlg([this](const std::wstring& name) { RecordEvent(usage::kRename, name); });
  dlg.SetCourseInfo(course.Name, course.Path, course.TeacherName);
  if (dlg.DoModal() == platform::ui::IDOK) RefreshCourseList();
}

// The found list loses the record itself, whatever its position there.
void CMainDlg::AskDeleteCourse(const CourseRecord& course) {
  const std::wstring question = L"确认删除课程《" + course.Name + L"》此操作不可恢复";
  if (ShowMessageBox(this, question.c_str(), L"提示", 4) != 1) return;
  std::wstring saveFolder;
  {
    std::lock_guard lock(ConfigMutex());
    saveFolder = g_strSavePath;
  }
  // The course passed in is a copy without a position, so its path identifies the record. The
  // lookup comes after the question is answered, so the iterator fits the list as it stands then
  // and not as it was when the box opened.
  const auto first = std::find_if(g_vecCourseList.begin(), g_vecCourseList.end(),
                                  [&](const auto& r) { return r->Path == course.Path; });
  switch (CheckCourseToDelete(course.Path, platform::HomeFolder(), saveFolder)) {
    case DeleteVerdict::kGone:
      // In this case no files are deleted and just the record goes. If the record has left the
      // list too, the refresh and the saves still run.
      if (first != g_vecCourseList.end())
        RemoveCourseRecord(g_vecCourseList, g_vecFoundCourseList, first->get());
      RefreshCourseList();
      {
        std::lock_guard lock(ConfigMutex());
        SaveConfig();
      }
      SaveCourseList();
      return;
    case DeleteVerdict::kRefused: {
      LOG(WARNING) << "CMainDlg: not deleted, no course: " << platform::ToUtf8(course.Path);
      const std::wstring text = L"该目录不是课程，未删除：" + course.Path;
      ShowMessageBox(this, text.c_str(), L"提示", 0);
      return;
    }
    case DeleteVerdict::kBrowserRunning: {
      const std::wstring text =
          L"课程《" + course.Name + L"》路径下的LessonBrowse.exe已被打开，请先将其关闭，再执行删除操作!";
      ShowMessageBox(this, text.c_str(), L"提示", 0);
      return;
    }
    case DeleteVerdict::kDelete:
      break;
  }
  RecordEvent(usage::kDelete, course.Name);
  if (first != g_vecCourseList.end())
    DeleteCourse(static_cast<std::size_t>(first - g_vecCourseList.begin()));
}

// Deletes the folder first and drops the record after that succeeded. On failure the record stays
// in the list, so the user can try again. The raw pointer is valid until RemoveCourseRecord, which
// gets both lists so that the found list does not keep the removed course.
void CMainDlg::DeleteCourse(std::size_t index) {
  LOG(INFO) << "CMainDlg::DeleteCourse";
  if (index >= g_vecCourseList.size()) return;
  CourseRecord* record = g_vecCourseList[index].get();
  CFileOperation operation;
  if (!operation.DeleteFolder(WithoutTrailingSlashes(record->Path))) {
    // errno is read before further calls can overwrite the reason of the failed deletion.
    LOG(ERROR) << "Delete course: " << std::strerror(errno) << " ("
               << platform::ToUtf8(operation.GetFailedPath()) << ")";
    ShowMessageBox(this, L"部分文件未能删除，可能被占用,请稍后重试或手动删除", L"Vorek", 0);
    return;
  }
  RemoveCourseRecord(g_vecCourseList, g_vecFoundCourseList, record);
  RefreshCourseList();
  {
    std::lock_guard lock(ConfigMutex());
    SaveConfig();
  }
  SaveCourseList();
}

void CMainDlg::RemakeCourse(const CourseRecord& course) {
  if (const std::optional<ToolStart> tool = RemakeStart(course))
    StartTool(*tool);
  else
    LOG(WARNING) << "CMainDlg: a course path with ### cannot be re-timed: "
                 << platform::ToUtf8(course.Path);
}

void CMainDlg::OpenCourseFolder(const CourseRecord& course) {
  const std::string folder = platform::ToUtf8(course.Path);
  const bool opened = seams_.openFolder ? seams_.openFolder(folder) : platform::OpenWithDesktop(folder);
  if (!opened) ShowMessageBox(nullptr, L"打开课程所在位置失败!", L"提示", 0);
}

// Imports the courses found below a chosen folder. No folder (nullopt) means the user cancelled
// and ends the import; an empty or unusable one brings a message and the picker again.
void CMainDlg::OnBtnImportClicked() {
  LOG(INFO) << "CMainDlg::OnBtnImportClicked";
  auto pick = seams_.pickImportFolder;
  if (!pick)
    pick = [](QWidget* owner) -> std::optional<QString> {
      const QString folder = QFileDialog::getExistingDirectory(
          owner, QStringLiteral("请选择课所在文件夹(仅支持Vorek标准版4.0以上及专业版录制的单节课程)"),
          QString(), QFileDialog::ShowDirsOnly);
      if (folder.isEmpty()) return std::nullopt;
      return folder;
    };
  std::optional<QString> folder;
  while (true) {
    folder = pick(this);
    if (!folder) return;
    if (!folder->isEmpty() && platform::IsFolder(folder->toStdString())) break;
    ShowMessageBox(nullptr, L"您选择的目录有错误，请重新选择", L"提示", 0);
  }
  std::vector<std::unique_ptr<CourseRecord>> found;
  CCourseImportDlg dlg(found, folder->toStdWString());
  if (dlg.DoModal() != platform::ui::IDOK) return;
  int imported = 0;
  for (auto& record : found) {
    // The check runs against the growing list, so two found records with the same path are
    // imported once. New ones go to the front: A then B found gives B, A at the top.
    const bool known = std::any_of(g_vecCourseList.begin(), g_vecCourseList.end(),
                                   [&](const auto& r) { return r->Path == record->Path; });
    if (known) continue;
    LOG(INFO) << "成功导入课程：" << platform::ToUtf8(record->Name);
    // The record is empty after the move, so the log line has to come before it.
    g_vecCourseList.insert(g_vecCourseList.begin(), std::move(record));
    ++imported;
    // Clearing here and not before the loop keeps a search in place when everything found was
    // already known.
    ClearSearch();
  }
  RefreshCourseList();
  SaveCourseList();
  // Moved-from entries stay in the vector, so its size is still the number found: 5 found and 3
  // imported reports 2 skipped.
  const std::wstring text = L"已成功导入课程: " + std::to_wstring(imported) + L"， 跳过已存在课程: " +
                            std::to_wstring(static_cast<int>(found.size()) - imported);
  ShowMessageBox(nullptr, text.c_str(), L"导入完成", 0);
}

// Hides the console and starts the deck tool for a new course. The window stays hidden until the
// tool hands back, so the other ways out, a failed start and a tool that ends without handing
// back, each have to show it again.
void CMainDlg::OnBtnPPTCreateClicked() {
  LOG(INFO) << "CMainDlg::OnBtnPPTCreateClicked";
  EnsureSavePathFolders();
  std::wstring saveFolder;
  {
    std::lock_guard lock(ConfigMutex());
    saveFolder = g_strSavePath;
  }
  hide();
  const ToolStart tool = NewCourseStart(saveFolder);
  if (platform::ChildProcess child = StartTool(tool); child.started()) {
    // DeckComposer shows the window again when it hands back; one that crashed or was
    // killed never does.
    deckComposer_.Watch(std::move(child), [this](int code) {
      // A visible window was already brought back, and a closing one must stay hidden.
      if (isVisible() || closing_) return;
      LOG(WARNING) << "CMainDlg: DeckComposer ended (" << code << ") and left the window hidden";
      OnShowWindow(true);
    });
    return;
  }
  // Nobody would bring the window back: it comes back itself and says why.
  show();
  const std::wstring text =
      L"无法启动" + platform::FromUtf8(platform::ProgramPath(tool.program));
  ShowMessageBox(this, text.c_str(), L"提示", 0);
}

void CMainDlg::OnRecordBack() {
  show();
  // StartRecordDlg sets reload_ to zero, so a non-zero value means that it was set during this
  // recording run and the list has to be shown afresh.
  if (reload_) {
    ClearSearch();
    RefreshCourseList();
  }
}

void CMainDlg::OnRecordClose() { CloseWithoutAsking(); }

// ---- controls ----

void CMainDlg::OnBtnDrop() {
  Element* drop = FindChildByName(R::name::btn_drop);
  if (!drop) return;
  // The point is the button's lower left corner in screen coordinates, so the menu opens directly
  // below it.
  const int id = seams_.chooseMenu(L"LAYOUT:XML_MENU_MAIN_SETUP",
                                   drop->mapToGlobal(QPoint(0, drop->height())), this);
  switch (id) {
    case kSavePath: {
      std::wstring path;
      {
        // The setting is copied under the lock, edited without it and written back under it.
        // Holding the mutex while the modal dialog is open would block other users of the settings
        // for as long as the user thinks.
        std::lock_guard lock(ConfigMutex());
        path = g_strSavePath;
      }
      CSaveposSetupDlg dlg(path, IsContainSpecialChar);
      if (dlg.DoModal() == platform::ui::IDOK) {
        std::lock_guard lock(ConfigMutex());
        g_strSavePath = path;
        SaveConfig();  // a crash or a kill later must not lose it
      }
      break;
    }
    case kCopyright: {
      std::wstring copyright;
      {
        std::lock_guard lock(ConfigMutex());
        copyright = g_strCopyRight;
      }
      CCopytightDlg dlg(copyright);
      if (dlg.DoModal() == platform::ui::IDOK) {
        std::lock_guard lock(ConfigMutex());
        g_strCopyRight = copyright;
        SaveConfig();
      }
      break;
    }
    case kHelp:
      OpenLink(SupportChatLink());
      break;
    case kAbout: {
      CAboutDlg dlg;
      dlg.DoModal();
      break;
    }
    case kQuit:
      OnClose();
      break;
    default:
      break;
  }
}

// Turns a click into a recording mode. The hit part of a split button refines the choice, and 0
// stands in when the control is not found. The mode globals are set before StartRecordDlg, so they
// are in place when the recording window is launched.
void CMainDlg::OnRecordButton(RecordButton button, const QString& name) {
  auto* sub = FindChildByName2<SImageSubButton>(name);
  const std::optional<RecordChoice> choice = ChooseRecordMode(button, sub ? sub->GetHitSub() : 0);
  if (!choice) return;
  {
    std::lock_guard lock(ConfigMutex());
    g_nRecordModel = choice->recordModel;
  }
  g_bRemoteRecord = choice->remoteRecord;
  g_bRemoteMode = choice->remoteMode;
  LOG(INFO) << choice->logText;
  StartRecordDlg();
}

void CMainDlg::StartRecordDlg() {
  hide();
  reload_ = 0;
  // From a queued call, so the button's click is over before the modal run begins.
  QMetaObject::invokeMethod(
      this,
      [this] {
        // The queued call has the window as its context object, so Qt drops it if the window is
        // destroyed first. Without a launcher the record-back message is posted here, otherwise
        // the window hidden above would not return.
        if (seams_.launchRecordDlg) {
          seams_.launchRecordDlg(*this);
        } else {
          LOG(WARNING) << "CMainDlg::StartRecordDlg: no recording window in this build";
          bus::PostMessage(Hwnd(), bus::kMsgRecordBack, 0, 0);
        }
      },
      Qt::QueuedConnection);
}

// Searches the full list again at each text change, so deleting a letter widens the result as it
// should. An empty box just switches the flag off; the old found list may stay filled, as it is
// not shown then.
void CMainDlg::SearchCourse() {
  Element* box = FindChildByName(R::name::edit_search);
  const std::wstring text = box ? box->GetWindowText().toStdWString() : std::wstring();
  if (text.empty()) {
    g_bSearchActive = 0;
    RefreshCourseList();
    return;
  }
  g_bSearchActive = 1;
  LOG(INFO) << "CMainDlg::SearchCourse " << platform::ToUtf8(text);
  g_vecFoundCourseList = SearchCourseList(g_vecCourseList, text);
  RefreshCourseList();
}

// Resets the search without redrawing the list on its own account, so callers follow it with
// RefreshCourseList.
void CMainDlg::ClearSearch() {
  g_bSearchActive = 0;
  g_vecFoundCourseList.clear();
  if (Element* box = FindChildByName(R::name::edit_search)) box->SetWindowText(QString());
}

// ---- login ----

void CMainDlg::DoLogin(const std::string& user, const std::string& digest,
                       std::function<void(bool)> done) {
  // The typed credentials are wrapped in a function so that this login and the saved one share a
  // worker path. done runs on the GUI thread from ApplyLogin, and is not called for a login that
  // was cancelled.
  StartLoginWorker([user, digest] { return std::optional<SavedLogin>(SavedLogin{user, digest}); },
                   [done = std::move(done)](const std::string&, bool ok) { done(ok); });
}

// Gives up the latest request. If one is waiting, that one is dropped and the running one goes on:
// when the start-up check runs and the dialog's login waits behind it, cancelling the dialog
// leaves the check alone.
void CMainDlg::CancelLogin() {
  if (nextLogin_) {
    nextLogin_ = nullptr;  // it had not begun
    return;
  }
  // This is a request to stop. The worker polls the flag, and loginBusy_ stays true until its
  // result message arrives, so a new login still has to queue.
  if (loginBusy_) loginCancelled_ = true;
}

void CMainDlg::CheckLoginThread() {
  LOG(INFO) << "CheckLoginThread";
  // The saved login is read inside the worker. Passing false for interactive keeps this automatic
  // login out of the usage events.
  StartLoginWorker([] { return SavedLogins::ForThisUser().ReadLast(); },
                   [this](const std::string& user, bool ok) {
                     if (ok) SetUserName(platform::FromUtf8(user), false);
                   });
}

// Runs one login at a time. credentials is called on the worker, done later on the GUI thread.
// There is a single waiting place: with one login running and a second waiting, a third replaces
// the second, whose done is then not called.
void CMainDlg::StartLoginWorker(std::function<std::optional<SavedLogin>()> credentials,
                                std::function<void(const std::string& user, bool ok)> done) {
  if (loginBusy_) {
    LOG(INFO) << "CMainDlg::DoLogin: a login is under way; this one follows it";
    nextLogin_ = [this, credentials = std::move(credentials), done = std::move(done)]() mutable {
      StartLoginWorker(std::move(credentials), std::move(done));
    };
    return;
  }
  if (loginWorker_.joinable()) loginWorker_.join();  // ended: its result came
  loginBusy_ = true;
  // Reset before the thread starts, or a leftover cancellation would stop the new login at once.
  loginCancelled_ = false;
  // The service settings and window id are read here on the GUI thread and copied into the worker.
  const CloudService service = seams_.cloudService ? seams_.cloudService() : CloudService::FromSettings();
  loginWorker_ = StartCrashGuardedThread(
      "login", [this, id = Hwnd(), service, credentials = std::move(credentials), done = std::move(done)] {
        const std::optional<SavedLogin> login = credentials();
        // Without saved credentials no login is tried, but the outcome is still stored and posted.
        // ApplyLogin needs that message to clear loginBusy_; without it later logins would wait
        // forever.
        LoginOutcome outcome{{}, login ? login->username : std::string(), done};
        if (login)
          outcome.result = RunLogin(service, login->username, login->password,
                                    [this] { return closing_.load() || loginCancelled_.load(); });
        {
          // The outcome is stored before the message is posted, so the handler finds it.
          std::lock_guard lock(loginMutex_);
          loginOutcome_ = std::move(outcome);
        }
        bus::PostMessage(id, kMsgLoginDone, 0, 0);
      });
}

// Takes over a login's outcome on the GUI thread. The swap empties the slot, so a further message
// without a new outcome returns early. client_ is set before done runs, so done already sees the
// new session.
void CMainDlg::ApplyLogin() {
  std::optional<LoginOutcome> outcome;
  {
    std::lock_guard lock(loginMutex_);
    outcome.swap(loginOutcome_);
  }
  if (!outcome) return;
  loginBusy_ = false;
  // Reads and clears the flag in one step. A cancelled login leaves client_ as it was even if it
  // succeeded on the server, and the waiting login still gets its turn.
  if (loginCancelled_.exchange(false)) {
    LOG(INFO) << "CMainDlg: a login given up ended; its outcome is dropped";
    if (nextLogin_ && !closing_) std::exchange(nextLogin_, nullptr)();
    return;
  }
  const LoginResult& result = outcome->result;
  if (result.client) client_ = result.client;
  if (!result.message.empty())
    ShowMessageBox(this, result.message.c_str(), L"登录失败", 0, L"确定", L"取消", L"skin_popup_failed");
  outcome->done(outcome->user, result.ok);
  // The slot is emptied before the call, so CancelLogin does not mistake the login now starting
  // for one still waiting.
  if (nextLogin_ && !closing_) std::exchange(nextLogin_, nullptr)();
}

void CMainDlg::SetUserName(const std::wstring& name, bool interactive) {
  userName_ = name;
  SetCloudUserName(name);
  if (interactive) RecordEvent(usage::kLogin, L"");
  {
    std::lock_guard lock(ConfigMutex());
    // The account name fills in a missing teacher name but does not replace one already set.
    if (g_strTeacherName.empty()) g_strTeacherName = name;
  }
  ShowLoginButtons(true);
}

void CMainDlg::ShowLoginButtons(bool loggedIn) {
  Element* login = FindChildByName(R::name::btn_login);
  Element* logout = FindChildByName(R::name::btn_logout);
  if (login) login->setVisible(!loggedIn);
  if (!logout) return;
  if (loggedIn) logout->SetWindowText(QString::fromStdWString(userName_));
  logout->setVisible(loggedIn);
}

// Blocks until the dialog closes, which the publisher's ensureLogin callback relies on.
void CMainDlg::OnBtnLogin() {
  LOG(INFO) << "CMainDlg::OnBtnLogin";
  SLoginDlg dlg;
  dlg.SetMainDlg(this);
  dlg.DoModal();
}

void CMainDlg::OnBtnLogout() {
  LOG(INFO) << "CMainDlg::OnBtnLogout";
  Element* logout = FindChildByName(R::name::btn_logout);
  if (!logout) return;
  const int id = seams_.chooseMenu(L"LAYOUT:XML_MENU_LONGIN",
                                   logout->mapToGlobal(QPoint(0, logout->height())), this);
  if (id != kLogoutItem) return;
  // The uploads carry this account's token: they end with it.
  if (!publisher_->Queue().empty() &&
      ShowMessageBox(this, L"现在有课程发布，注销将取消发布，是否要继续注销？", L"提示", 4) != 1)
    return;
  publisher_->CancelAll();
  ShowLoginButtons(false);
  RecordEvent(usage::kLoginOut, userName_);
  // CheckLoginThread reads the last login at start-up, so without this the next start would log
  // the same user in again.
  SavedLogins::ForThisUser().ForgetLast();
  client_.reset();
}

void CMainDlg::ShowGuideOnFreshInstall() {
  if (!FreshInstallPending(seams_.freshInstallMarker, seams_.freshInstallRecord)) return;
  CGuidePageDlg guide;
  guide.DoModal();
  // Recorded after the guide was closed, so a run that ends while it is open shows it again next
  // time.
  if (!ConsumeFreshInstall(seams_.freshInstallMarker, seams_.freshInstallRecord))
    LOG(WARNING) << "CMainDlg: cannot record that the guide was shown";
}

void CMainDlg::ShowCrashMessage() {
  if (!crashMarker_) return;
  ShowMessageBox(nullptr, L"程序运行异常，请联系tavix技术人员，然后重新启动程序", L"错误", 0);
  LOG(ERROR) << "程序崩溃 " << crashMarker_->report;
  std::error_code ec;
  // The error_code overload keeps a marker that is already gone from throwing.
  std::filesystem::remove(crashMarkerPath_, ec);
  crashMarker_.reset();
}

void CMainDlg::OnRecoveryFinished() {
  // The recovery's results are completed here on the GUI thread, which owns the course list. An
  // empty message ends it without a refresh or a box.
  if (!seams_.completeRecovery) return;
  const std::wstring message = seams_.completeRecovery();
  if (message.empty()) return;
  RefreshCourseList();
  ShowMessageBox(this, message.c_str(), L"提示", 0);
}

// ---- closing ----

void CMainDlg::OnClose() {
  // The wording depends on whether uploads are queued, as quitting stops them. An answer other
  // than 1 keeps the window open.
  const bool publishing = !publisher_->Queue().empty();
  const wchar_t* question =
      publishing ? L"现在有课程发布，是否要继续退出Vorek？" : L"是否退出Vorek？";
  if (ShowMessageBox(this, question, L"提示", 4) != 1) return;
  LOG(INFO) << "CMainDlg::OnClose";
  CloseWithoutAsking();
}

// The shared end of the confirmed close and of the recording window's close. Uploads stop first,
// while client_ still exists, since DestroyWindow releases it.
void CMainDlg::CloseWithoutAsking() {
  StopAllUploads();
  SendMainCloseMsg();
  DestroyWindow();
}

// Posts the close request and does not wait for the tools to act on it. A title without a window
// is skipped.
void CMainDlg::SendMainCloseMsg() {
  LOG(INFO) << "CMainDlg::SendMainCloseMsg";
  for (const wchar_t* title : kToolTitles)
    if (bus::RemoteWindow tool = bus::FindWindow(std::wstring_view(title)))
      tool.PostMessage(bus::kMsgCloseTool, 0, 0);
}

void CMainDlg::StopAllUploads() { publisher_->StopAllUploads(); }

void CMainDlg::DestroyWindow() {
  // The exchange lets the first caller through and turns later ones away, so the quit is requested
  // once. It also sets the flag before the joins below, which lets a running login stop early.
  if (closing_.exchange(true)) return;  // a logout's end may follow the window's own
  hide();
  client_.reset();
  if (registerDll_.joinable()) registerDll_.join();
  if (loginWorker_.joinable()) loginWorker_.join();
  if (seams_.quit)
    seams_.quit();
  else
    bus::PostQuitMessage(0);
}
