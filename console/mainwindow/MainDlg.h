// CMainDlg: the window the teacher works in: the course list with its search box and count,
// the three record buttons, the set-up menu, and the receiver of the console's window messages.
// Other programs find it by its title "Vorek专业版控制端" and may send it WM_COPYDATA (their
// courses) and WM_SHOWWINDOW (show it again); it closes their windows with 0x1410. It holds the
// login (the cloud client) and publishes courses (Publisher.h). When it is destroyed the program
// ends.
#pragma once

#include "AdapterFlexCourse.h"
#include "ChildWatch.h"
#include "CourseCommands.h"
#include "CloudLogin.h"
#include "ListViewCourse.h"
#include "MenuChooser.h"
#include "Publisher.h"
#include "RecordButtons.h"
#include "SavedLogins.h"

#include "crash/CrashRestart.h"
#include "platform/process.h"
#include "platform/ui/host.h"

#include <QString>

#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

struct UsageEvent;

class CMainDlg : public platform::ui::HostWindow, public CourseListOwner {
 public:
  // Runs the recording window modally on the GUI thread. The recording window sets the reload
  // flag when it changed the course list and posts 0x1412 (back) or 0x1413 (quit).
  using RecordDlgLauncher = std::function<void(CMainDlg& main)>;

  // The window's effects outside itself; tests replace them.
  struct Seams {
    bool registerTitle = true;                // findable by the tools
    std::function<void()> installCrashHandler;  // first thing of the initialisation
    RecordDlgLauncher launchRecordDlg;        // none: the window comes straight back
    MenuChooser chooseMenu = TrackLayoutMenu;
    std::function<void()> quit;               // none: the program's event loop ends
    std::string freshInstallMarker;           // empty: "FreshInstall" in the program folder
    std::string freshInstallRecord;           // empty: beside the per-user data
    // The course commands' effects. None: a program of the program folder through
    // ChildProcess, the folder through OpenWithDesktop, the event to CLogCollect, the add-in
    // registration after the first show.
    std::function<platform::ChildProcess(const ToolStart&)> startTool;
    std::function<bool(const std::string& folder)> openFolder;
    std::function<void(const UsageEvent&, const std::wstring& course)> recordEvent;
    std::function<void()> registerAddin;
    // The import's folder chooser: the chosen folder, nothing when cancelled. None: QFileDialog.
    std::function<std::optional<QString>(QWidget* owner)> pickImportFolder;
    // The recordings a crash interrupted: `startRecovery` runs at the initialisation with the
    // call its worker makes at the end; `completeRecovery` then runs on the GUI thread, puts
    // the courses into the list and gives the teacher's message (empty: nothing to tell).
    // None: no recovery.
    std::function<void(std::function<void()> finished)> startRecovery;
    std::function<std::wstring()> completeRecovery;
    // The cloud service a login talks to. None: CloudService::FromSettings.
    std::function<CloudService()> cloudService;
    // Whether a recording runs (publishing shows no dialog then). None: never.
    std::function<bool()> recording;
    // The share dialog for a course. None: SShareViewDlg, modal.
    std::function<void(const CourseRecord&)> showShare;
  };

  using UploadEntry = Publisher::UploadEntry;

  CMainDlg();
  explicit CMainDlg(Seams seams);
  ~CMainDlg() override;

  void SetReloadFlag(int flag) { reload_ = flag; }
  int ReloadFlag() const { return reload_; }
  // The crash of the run before, told at the first show; its marker file is removed then.
  void SetCrashMarker(std::optional<CrashMarker> marker, std::string markerPath);
  bool Initialised() const { return initialised_; }

  // The adapter gets the shown list again; the count follows.
  void RefreshCourseList();
  void UpdateCourseCount();

  // The publish queue: a course is queued once by its path.
  void AddCourseUpload(const CourseRecord& course) { publisher_->AddCourseUpload(course); }
  const std::deque<UploadEntry>& UploadQueue() const { return publisher_->Queue(); }

  // One login off the GUI thread; `done` runs on the GUI thread with the result once the
  // client is in place and any failure was shown. Asked while another login runs (the
  // automatic one), it starts when that one has ended. The close stops a running request.
  void DoLogin(const std::string& user, const std::string& digest, std::function<void(bool)> done);
  // The login asked for last is given up: a running request stops, one still waiting for its
  // turn never starts, and its outcome changes nothing and runs no `done`.
  void CancelLogin();
  bool LoginIdle() const { return !loginBusy_; }  // no login runs or waits to be applied
  bool LoggedIn() const { return client_ && client_->IsLogin(); }
  // The logged-in user: the caption's logout button and the usage events carry the name; an
  // interactive login (`interactive`) records its event and gives an empty teacher name its
  // value.
  void SetUserName(const std::wstring& name, bool interactive);
  const std::wstring& UserName() const { return userName_; }

  void HideRenameWindow() override;
  platform::bus::WindowId CommandWindow() const override { return Hwnd(); }

  // The close sequence after its question (also the end a logout or a shutdown asks for).
  void CloseWithoutAsking();
  // A running upload stops and the queue empties; a course still marked as publishing is
  // saved as broken off.
  void StopAllUploads();

 protected:
  void OnInit() override;   // OnInitDialog
  void OnClose() override;  // the close sequence

 private:
  platform::bus::LResult OnCopyData(platform::bus::LParam lParam);
  platform::bus::LResult TakeNewCourse(const std::wstring& text);
  platform::bus::LResult TakeEditedCourse(const std::wstring& text);
  void OnShowWindow(bool show);
  void OnFirstShow();
  platform::bus::LResult OnCourseItemCommand(platform::bus::WParam index,
                                             platform::bus::LParam command);
  void CutCourse(const CourseRecord& course);
  void WatchCourse(const CourseRecord& course);
  void RenameCourse(const CourseRecord& course);
  void AskDeleteCourse(const CourseRecord& course);
  void DeleteCourse(std::size_t index);
  void RemakeCourse(const CourseRecord& course);
  void OpenCourseFolder(const CourseRecord& course);
  void OnBtnImportClicked();
  void OnBtnPPTCreateClicked();
  platform::ChildProcess StartTool(const ToolStart& tool);
  void RecordEvent(const UsageEvent& event, const std::wstring& course);
  void OnRecordBack();
  void OnRecordClose();
  void OnBtnDrop();
  void OnRecordButton(RecordButton button, const QString& name);
  void StartRecordDlg();
  void SearchCourse();
  void ClearSearch();
  void OnBtnLogin();
  void OnBtnLogout();
  void ShowLoginButtons(bool loggedIn);
  // The saved login, read and tried on the login worker.
  void CheckLoginThread();
  // `credentials` (nothing: no login) and the login run on the worker; the result is applied
  // and `done` called on the GUI thread.
  void StartLoginWorker(std::function<std::optional<SavedLogin>()> credentials,
                        std::function<void(const std::string& user, bool ok)> done);
  void ApplyLogin();  // the worker's outcome, on the GUI thread
  Publisher::Effects PublishEffects();
  void ShowGuideOnFreshInstall();
  void ShowCrashMessage();
  void OnRecoveryFinished();
  void SendMainCloseMsg();
  void DestroyWindow();

  Seams seams_;
  std::shared_ptr<CAdapterFlexCourse> adapter_;
  std::shared_ptr<TavixYunApi> client_;  // a running upload keeps the one it started with
  std::wstring userName_;
  bool loginBusy_ = false;
  struct LoginOutcome {
    LoginResult result;
    std::string user;
    std::function<void(const std::string& user, bool ok)> done;
  };
  std::mutex loginMutex_;
  std::optional<LoginOutcome> loginOutcome_;  // the worker's, until the GUI thread takes it
  std::thread loginWorker_;  // one login at a time, joined before the next and at close
  // A login asked for while another ran; started when that one's outcome is applied.
  std::function<void()> nextLogin_;
  // The close began: the login's request and the add-in registration's wait end at once.
  std::atomic<bool> closing_{false};
  std::atomic<bool> loginCancelled_{false};  // the running login was given up
  std::unique_ptr<Publisher> publisher_;
  std::optional<CrashMarker> crashMarker_;
  std::string crashMarkerPath_;
  int reload_ = 0;
  bool initialised_ = false;
  std::thread registerDll_;  // RegisterDllThread, joined at close
  ChildWatch deckComposer_;  // brings the hidden window back when DeckComposer ends
};

// The support chat of the set-up menu: the setting support.chat_url with "?ln=1&key=" and the
// percent-encoded setting support.chat_key.
QString SupportChatLink();
