/*
 * Drives course publishing from a queue whose front entry is the one the single upload task works
 * on. A command turns a course's Status into an action: publishing appends an entry and wakes an
 * idle task, cancelling removes the entry, and a published course goes to the share dialog. The
 * task's progress and end come back as messages checked against its current run id, and an
 * accepted end normally leads to the next start. Records are found by folder path and looked up
 * again after modal dialogs, since the list may have changed while they were open.
 */
#include "Publisher.h"

#include "UploadTask.h"
#include "UsageEvents.h"

#include "course/QZUtils.h"
#include "platform/file_status.h"
#include "platform/text.h"

#include <glog/logging.h>

#include <algorithm>
#include <utility>

const wchar_t* const kCourseFolderGoneMessage =
    L"课程文件夹已不存在（可能已被删除或改名），无法发布该课程";

const wchar_t* const kSpecialCharacterMessage =
    L"课程名称不能包含特殊符号,如\\ % / : * ? \" < > | + # =^等,请将特殊字符删除后重试";

namespace {

class CourseUploadTask : public UploadPort {
 public:
  void Init(std::shared_ptr<TavixYunApi> api, std::wstring localPath, std::wstring remotePath,
            UploadPostFn owner) override {
    task_.Init(std::move(api), std::move(localPath), std::move(remotePath), std::move(owner));
  }
  int start() override { return task_.start(); }
  int stop() override { return task_.stop(); }
  bool IsIdle() const override { return task_.IsIdle(); }
  bool IsRunning() const override { return task_.IsRunning(); }
  std::uint64_t runId() const override { return task_.runId(); }

 private:
  CUploadTask task_;
};

// A run that ended or was taken away leaves no notice behind.
void ResetUpload(CourseRecord& course, float progress) {
  course.UploadProgress = progress;
  course.UploadNotice.clear();
  course.UploadReason.clear();
}

}  // namespace

std::unique_ptr<UploadPort> MakeCourseUploadTask() { return std::make_unique<CourseUploadTask>(); }

// The TavixFlash marker is tried first, then the plain one. "/c/Algebra/001/data/a.mp4" has its
// marker at 10, so the first 10 characters, "/c/Algebra", come back.
std::wstring GetCourseFolderFromPath(const std::wstring& path) {
  for (const wchar_t* inside : {L"/001/TavixFlash/data", L"/001/data"}) {
    const std::size_t at = path.find(inside);
    if (at != std::wstring::npos) return path.substr(0, at);
  }
  return path;
}

// The list is held by reference and must outlive the publisher. Of the hooks called here only
// recordEvent may be empty; the others are called without a test.
Publisher::Publisher(CourseList& list, std::unique_ptr<UploadPort> task, Effects effects)
    : list_(list), task_(std::move(task)), effects_(std::move(effects)) {}

// Points at a record the list owns, null when no record has the path. The pointer holds only while
// the record stays in the list, so don't keep it across a modal dialog.
CourseRecord* Publisher::Find(const std::wstring& path) const {
  const auto it = std::find_if(list_.begin(), list_.end(),
                               [&](const auto& record) { return record->Path == path; });
  return it == list_.end() ? nullptr : it->get();
}

void Publisher::Event(const UsageEvent& event, const std::wstring& course) {
  if (effects_.recordEvent) effects_.recordEvent(event, course);
}

// Acts on the list's own record, not on the copy, whose Status may be out of date by now. A course
// no longer in the list is ignored.
void Publisher::Command(const CourseRecord& copy) {
  CourseRecord* course = Find(copy.Path);
  if (!course) return;
  switch (course->Status) {
    case 0:
    case 2:
    case 4:
      Publish(*course);
      break;
    case 1:
      course->Status = 0;
      // May start the next queued course at once, so the list is told afterwards and shows both
      // changes.
      StopUpload(course->Path);
      effects_.listChanged();
      Event(usage::kCancelShare, course->Name);
      break;
    case 3:
      Event(usage::kShare, course->Name);
      // A copy: the dialog's modal loop may change the list.
      Share(CourseRecord(*course));
      break;
    default:
      break;
  }
}

void Publisher::Publish(CourseRecord& course) {
  const std::shared_ptr<TavixYunApi> client = effects_.client();
  if (!client || !client->IsLogin()) {
    // A login that is refused or given up ends the command before Status or queue has changed.
    if (!effects_.ensureLogin()) return;
  }
  // The login dialog may have run a while: the record is looked up again.
  CourseRecord* record = Find(course.Path);
  if (!record) return;
  if (!platform::IsFolder(platform::ToUtf8(record->Path))) {
    effects_.message(L"该课程不存在，请删除该课程", L"警告", true);
    return;
  }
  std::wstring name = record->Name;
  if (IsInvalidName(name)) {
    effects_.message(kSpecialCharacterMessage, L"提示", false);
    return;
  }
  // Set before StartUpload, which may put it to 2 when the upload cannot start; setting it
  // afterwards would hide that.
  record->Status = 1;
  AddCourseUpload(*record);
  // A busy task is left alone: the entry waits in the queue until an earlier upload's end or
  // cancellation reaches it.
  if (task_->IsIdle()) StartUpload();
  effects_.listChanged();
  Event(usage::kStartShare, record->Name);
}

void Publisher::Share(const CourseRecord& course) {
  if (course.PublishURL.empty()) {
    effects_.message(L"无法获取发布链接", L"错误", true);
    return;
  }
  effects_.showShare(course);
}

// Asking again for a queued path keeps the first entry with its place and name.
void Publisher::AddCourseUpload(const CourseRecord& course) {
  LOG(INFO) << "CMainDlg::AddCourseUpload";
  for (const UploadEntry& entry : queue_)
    if (entry.path == course.Path) return;
  queue_.push_back({course.Path, course.Name});
}

// Starts the head and leaves it in the queue while it uploads; it is popped when the run ends or
// is cancelled. The loop goes round only when a start is refused: with A and B queued and A
// refused, A gets Status 2 and is popped, then B is started and 0 returned.
int Publisher::StartUpload() {
  LOG(INFO) << "CMainDlg::StartUpload";
  while (true) {
    if (queue_.empty()) {
      LOG(INFO) << "上传列表为空";
      return 0;
    }
    const UploadEntry head = queue_.front();
    const std::shared_ptr<TavixYunApi> client = effects_.client();
    if (!client || !client->IsLogin()) {
      LOG(WARNING) << "云指针为空";
      // Nobody is logged in to upload them: broken off, to be published again.
      for (const UploadEntry& entry : queue_) {
        if (CourseRecord* course = Find(entry.path)) {
          course->Status = 2;
          ResetUpload(*course, 0);
        }
      }
      queue_.clear();
      effects_.listChanged();
      return -1;
    }
    CourseRecord* course = Find(head.path);
    if (!course) {
      LOG(WARNING) << "获取Index错误";
      return -1;
    }
    task_->Init(client, head.path, head.name, effects_.post);
    course->Status = 1;
    if (task_->start()) return 0;
    // This course cannot go now; the next one may.
    LOG(ERROR) << "CMainDlg::StartUpload: the upload of " << platform::ToUtf8(head.path)
               << " did not start";
    course->Status = 2;
    queue_.pop_front();
    effects_.listChanged();
  }
}

// Only the head has a running upload: it is stopped, popped and followed by the next entry. A
// course further back just loses its entry and the running upload goes on. Status is left to the
// caller, as Command sets it to 0 beforehand.
void Publisher::StopUpload(const std::wstring& coursePath) {
  LOG(INFO) << "CMainDlg::StopUpload";
  if (queue_.empty()) return;
  CourseRecord* course = Find(coursePath);
  if (queue_.front().path == coursePath) {
    // Waits for the worker to end, so the same task can be initialised for the next course below.
    task_->stop();
    queue_.pop_front();
    if (course) ResetUpload(*course, 0);
    if (!queue_.empty()) {
      LOG(INFO) << "上传下一个任务";
      StartUpload();
    }
    return;
  }
  std::erase_if(queue_, [&](const UploadEntry& entry) { return entry.path == coursePath; });
  if (course) ResetUpload(*course, 0);
}

void Publisher::CancelAll() {
  if (queue_.empty()) return;
  LOG(INFO) << "CMainDlg::CancelAll: " << queue_.size() << " publications cancelled";
  task_->stop();  // the head's; no request of it goes out after this
  // The exchange empties the queue before the loop, so an event hook that looks at it finds
  // nothing left to upload.
  for (const UploadEntry& entry : std::exchange(queue_, {})) {
    CourseRecord* course = Find(entry.path);
    if (!course) continue;
    course->Status = 0;
    ResetUpload(*course, 0);
    Event(usage::kCancelShare, course->Name);
  }
  effects_.listChanged();
}

// Changes no Status and doesn't tell the list; only the worker and the queue end here.
void Publisher::StopAllUploads() {
  if (task_->IsRunning()) task_->stop();
  queue_.clear();
}

int Publisher::OnUploadPercentChange(std::unique_ptr<UploadProgress> progress) {
  // Progress posted by an earlier run may still arrive after the next one started; without this
  // test it would be accepted as the current run's.
  if (!progress || progress->runId != task_->runId()) return -1;
  CourseRecord* course = Find(GetCourseFolderFromPath(progress->coursePath));
  if (!course) return -1;
  // The fraction becomes a percentage: 0.25 is stored as 25.
  course->UploadProgress = static_cast<float>(progress->fraction * 100);
  course->UploadNotice = progress->notice;
  course->UploadReason = progress->reason;
  // A course that is no longer publishing keeps the numbers but causes no redraw.
  if (course->Status == 1) effects_.listChanged();
  return 0;
}

int Publisher::OnUploadComplete(std::unique_ptr<UploadCompletion> completion) {
  LOG(INFO) << "CMainDlg::OnUploadComplete";
  if (!completion) return -1;
  // A late end of an earlier run must not pop the present head or start a second upload over it.
  if (completion->runId != task_->runId()) {
    LOG(INFO) << "CMainDlg::OnUploadComplete: the end of an earlier upload, ignored";
    return 0;
  }
  CourseRecord* course = nullptr;
  switch (completion->state) {
    case TS_DONE: {
      // The run id matched, so the head is the course that just finished. It goes before the share
      // dialog opens, whose modal loop may use the queue.
      if (!queue_.empty()) queue_.pop_front();
      course = Find(completion->localPath);
      if (!course) return -1;
      course->Status = 3;
      course->PublishURL = completion->shareUrl;
      const std::string link = platform::ToUtf8(course->PublishURL);
      // Without a link no picture is written and -1 is logged; the course still counts as
      // published.
      const int qr = link.empty() ? -1 : effects_.writeQr(link, platform::ToUtf8(course->Path) + "/qrcode.bmp");
      effects_.uploadEvent(course->Name);
      effects_.saveList();
      // During a recording the share dialog is skipped, while the status, link and saved list are
      // already in place.
      if (!effects_.recording()) {
        effects_.listChanged();
        ResetUpload(*course, 1);
        // A copy: the dialog runs a modal loop in which the list may change.
        Share(CourseRecord(*course));
        course = Find(completion->localPath);
      }
      LOG(INFO) << "Generate QR Code: " << qr;
      break;
    }
    case TS_STOPPED:
    case TS_STOPPING:
      LOG(INFO) << "ut->m_state == TS_STOPPING";
      // A stop changes no record here; the queue just moves on to its present head.
      if (!queue_.empty()) StartUpload();
      LOG(INFO) << "Upata Listview";
      effects_.listChanged();
      return 0;
    default: {
      LOG(ERROR) << "upload failed: " << platform::ToUtf8(completion->errorText);
      course = Find(completion->localPath);
      if (!course) return -1;
      // A course folder deleted or renamed meanwhile cannot be uploaded again: she is told so
      // and the publication ends.
      const bool gone = !platform::IsFolder(platform::ToUtf8(completion->localPath));
      if (gone) LOG(ERROR) << "the course folder is gone: " << platform::ToUtf8(completion->localPath);
      // Stays false while a recording runs or when the folder is gone, so the course is broken off
      // without a question.
      bool retry = false;
      if (!effects_.recording()) {
        if (gone)
          effects_.message(kCourseFolderGoneMessage, L"上传遇到问题，发布课程失败", true);
        else
          retry = effects_.askRetry() == 1;
      }
      // The question is modal: the course may have been cancelled or removed meanwhile.
      course = Find(completion->localPath);
      // A cancel during the question has already popped the entry and set Status 0. Without this
      // test another course's entry would be popped and the 0 overwritten by 2.
      const bool stillHead = !queue_.empty() && queue_.front().path == completion->localPath;
      if (course && stillHead && !retry) {
        queue_.pop_front();
        course->Status = 2;
      }
      break;
    }
  }
  effects_.listChanged();
  if (course) ResetUpload(*course, 0);
  // After a chosen retry the failed course is still the head with its Status unchanged, so this
  // uploads it again; otherwise the next course starts.
  if (!queue_.empty()) StartUpload();
  return 0;
}
