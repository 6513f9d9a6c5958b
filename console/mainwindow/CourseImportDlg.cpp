/*
 * Runs the course search from a dialog and shows what it finds while a worker is still searching.
 * StartScan resets the controls and starts the worker; a one-second timer copies the names found
 * so far into the list, and the worker's end arrives as a posted message. OnScanFinished then
 * turns the dialog from searching to choosing, and searching_ tells the buttons which of the two
 * they serve. Rows and scan results share one order, which OnBtnOk needs to match ticks with
 * records.
 */
#include "CourseImportDlg.h"

#include "console_names.h"
#include "controls/list_controls.h"
#include "msg_dlg.h"
#include "platform/bus/window.h"
#include "platform/ui/controls.h"

#include <glog/logging.h>

using namespace platform::ui;
namespace bus = platform::bus;

namespace {
constexpr int kRefreshTimer = 1;
}

CCourseImportDlg::CCourseImportDlg(std::vector<std::unique_ptr<CourseRecord>>& results,
                                   std::wstring root)
    : HostDialog(L"LAYOUT:XML_COURSEIMPORTDLG"), results_(results), root_(std::move(root)) {
  OnCommand(R::name::btn_close, [this] { OnClose(); });
  OnCommand(R::name::btn_cancel, [this] { OnBtnCancel(); });
  OnCommand(R::name::btn_ok, [this] { OnBtnOk(); });
  OnCommand(R::name::select_all, [this] { OnSelectAll(); });
  SetMessageHandler(kScanFinished, [this](bus::WParam run, bus::LParam) {
    // After a stop and a new start scanRun_ is 2, so a late message that carries 1 does not end
    // the new search.
    if (run == scanRun_) OnScanFinished();  // a stopped search's end comes after its stop
    return 0;
  });
  SetMessageHandler(SListBoxWithCheckbox::kToggleMessage,
                    [this](bus::WParam, bus::LParam l) { return OnListItemCheck(l); });
}

CCourseImportDlg::~CCourseImportDlg() { scan_.Stop(); }

void CCourseImportDlg::OnInit() {
  if (auto* list = FindChildByName2<SListBoxWithCheckbox>(R::name::course_list))
    list->SetNotifyWnd(Hwnd());
  StartScan();
}

void CCourseImportDlg::SetText(const QString& name, const QString& text) {
  if (Element* element = FindChildByName(name)) element->SetWindowText(text);
}

void CCourseImportDlg::Enable(const QString& name, bool enabled) {
  if (Element* element = FindChildByName(name)) element->setEnabled(enabled);
}

void CCourseImportDlg::StartScan() {
  searching_ = true;
  selectAll_ = 0;
  SetText(R::name::seaching, QStringLiteral("正在扫描有效课程"));
  SetText(R::name::btn_cancel, QStringLiteral("取消扫描"));
  SetText(R::name::seaching_count, QString());
  if (auto* box = FindChildByName2<SCheckBox_PartSelect>(R::name::select_all)) {
    box->SetCheckState(false);
    box->SetCheck(false);
  }
  Enable(R::name::select_all, false);
  Enable(R::name::btn_ok, false);
  if (auto* list = FindChildByName2<SListBoxWithCheckbox>(R::name::course_list)) list->DeleteAll();
  if (auto* ani = FindChildByName2<AnimateImg>(R::name::seach_img)) {
    ani->setVisible(true);
    ani->Start();
  }
  SetTimer(kRefreshTimer, 1000);
  // The window id and the run number are copied into the callback, because it runs on the worker,
  // where the dialog's members must not be touched.
  const bus::WindowId self = Hwnd();
  const bus::WParam run = ++scanRun_;
  scan_.Start(root_, [self, run] { bus::PostMessage(self, kScanFinished, run, 0); });
}

void CCourseImportDlg::OnTimer(int id) {
  if (id == kRefreshTimer) RefreshFoundList();
}

void CCourseImportDlg::RefreshFoundList() {
  const std::vector<std::wstring> names = scan_.Names();
  if (auto* list = FindChildByName2<SListBoxWithCheckbox>(R::name::course_list)) {
    // The rows are rebuilt from the full result list each time, so row i is result i.
    list->DeleteAll();
    for (const std::wstring& name : names) list->AddString(QString::fromStdWString(name));
  }
  SetText(R::name::seaching_count, QStringLiteral("已扫描课程：%1").arg(names.size()));
}

void CCourseImportDlg::OnScanFinished() {
  if (!searching_) return;  // the stop has shown the results already
  searching_ = false;
  // A refresh after this point would rebuild the rows under the teacher's ticks.
  KillTimer(kRefreshTimer);
  RefreshFoundList();
  if (scan_.Count() > 0) {
    Enable(R::name::select_all, true);
    // OnSelectAll flips selectAll_, so starting it from 0 leaves every found course ticked and
    // btn_ok enabled. When nothing was found, both controls stay disabled.
    selectAll_ = 0;
    OnSelectAll();
  }
  if (auto* ani = FindChildByName2<AnimateImg>(R::name::seach_img)) {
    ani->Stop();
    ani->setVisible(false);  // a still spinner would say the scan goes on
  }
  SetText(R::name::seaching, QStringLiteral("扫描完成请选择"));
  SetText(R::name::btn_cancel, QStringLiteral("重新扫描"));
}

void CCourseImportDlg::OnSelectAll() {
  selectAll_ = selectAll_ ? 0 : 1;
  if (auto* box = FindChildByName2<SCheckBox_PartSelect>(R::name::select_all)) {
    // The partial mark is cleared first, since after this the rows are either all ticked or all
    // unticked.
    box->SetCheckState(false);
    box->SetCheck(selectAll_ == 1);
  }
  auto* list = FindChildByName2<SListBoxWithCheckbox>(R::name::course_list);
  if (list && list->GetCount() > 0) {
    list->SetAllCheck(selectAll_);
    Enable(R::name::btn_ok, selectAll_ == 1);
  }
}

bus::LResult CCourseImportDlg::OnListItemCheck(bus::LParam index) {
  auto* list = FindChildByName2<SListBoxWithCheckbox>(R::name::course_list);
  if (!list || index < 0 || index >= list->GetCount()) return -1;
  // The list flips the tick itself once this returns; the select-all box follows it then.
  QMetaObject::invokeMethod(this, [this] { UpdateSelectAll(); }, Qt::QueuedConnection);
  return 0;
}

void CCourseImportDlg::UpdateSelectAll() {
  auto* list = FindChildByName2<SListBoxWithCheckbox>(R::name::course_list);
  auto* box = FindChildByName2<SCheckBox_PartSelect>(R::name::select_all);
  if (!list || !box) return;
  const bool all = list->IsAllChecked() != 0, part = list->IsPartChecked();
  // With only some rows ticked this is 0, so the next click on the select-all box ticks all of
  // them.
  selectAll_ = all ? 1 : 0;
  box->SetCheckState(part);
  box->SetCheck(all);
  Enable(R::name::btn_ok, all || part);
}

void CCourseImportDlg::OnBtnCancel() {
  if (searching_) {
    scan_.Stop();  // the worker ends at its next entry; what it found is offered
    // Stop has joined the worker, so the results are final here. The worker's own end message may
    // still be queued; it then meets searching_ false, or a newer run number after a restart.
    OnScanFinished();
    return;
  }
  StartScan();  // joins the previous worker before its results go
}

void CCourseImportDlg::OnBtnOk() {
  if (searching_) {
    // An answer of 1 only stops the search. The dialog stays open with the results, and btn_ok has
    // to be pressed again to import them.
    if (ShowMessageBox(this, L"正在扫描中是否强制停止", L"警告", 4) == 1) OnBtnCancel();
    return;
  }
  auto* list = FindChildByName2<SListBoxWithCheckbox>(R::name::course_list);
  // This empties the scan, so each path below has to end the dialog.
  std::vector<std::unique_ptr<CourseRecord>> found = scan_.TakeResults();
  // Ticks are matched to records by row number. With 5 records and 4 rows a tick could belong to
  // the wrong course, so nothing is imported.
  if (!list || static_cast<int>(found.size()) != list->GetCount()) {
    ShowMessageBox(this, L"列表搜索错误", L"警告", 0);
    EndDialog(IDCANCEL);
    return;
  }
  results_.clear();
  for (std::size_t i = 0; i < found.size(); ++i)
    if (list->GetCheck(static_cast<int>(i)) == 1) results_.push_back(std::move(found[i]));
  // This can write into a course's description, so it runs for the ticked courses and leaves the
  // others as they were.
  for (const auto& record : results_) AdoptUserNameAsPresenter(*record);
  EndDialog(IDOK);
}

void CCourseImportDlg::OnClose() {
  scan_.Stop();  // cooperative: the worker ends at its next entry and is joined
  EndDialog(IDCANCEL);
}
