/*
 * Runs one publication on a worker thread. Init stores the paths and zeroes the counters, start
 * launches the worker, and the worker uploads file by file, asks for the share and posts the end.
 * The first failed file or noticed stop ends the run without a share. The fields have no lock of
 * their own: Init and a restart join the old worker before they change what it reads. Init must
 * come before start, which refuses to run without a client.
 */
#include "UploadTask.h"

#include <glog/logging.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "CLogCollect.h"
#include "CourseCloudFiles.h"
#include "ShareReply.h"
#include "course/FolderWalker.h"
#include "course/QZUtils.h"
#include "platform/text.h"
#include "platform/thread.h"

namespace {

// Keeps a progress message from claiming a finished run: with every byte counted the value is
// 9999, not 10000.
constexpr double kFractionCap = 0.9999;
constexpr double kProgressScale = 10000.0;

bool EndsWith(const std::wstring& text, const std::wstring& tail) {
  // The length test comes first because the unsigned subtraction would wrap for a text shorter
  // than the tail, and compare would then throw.
  return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// The regular files below `root` in the walk's order (sorted, links not followed), the videos
// (names ending in "mp4", case-sensitive) first.
std::vector<std::string> CourseFilesInUploadOrder(const std::string& root) {
  std::vector<std::wstring> files;
  CFolderWalker walker(platform::FromUtf8(root));
  std::wstring path;
  bool isFolder = false;
  while (walker.Next(path, &isFolder, /*descend=*/true)) {
    // The walk also yields folders, which have nothing to upload themselves.
    if (walker.Current()->type == platform::EntryType::File) files.push_back(path);
  }
  // Stable, so both groups keep the walk's order: a.xml, b.mp4, c.mp4 becomes b.mp4, c.mp4, a.xml.
  std::stable_partition(files.begin(), files.end(),
                        [](const std::wstring& file) { return EndsWith(file, L"mp4"); });
  std::vector<std::string> ordered;
  for (const auto& file : files) ordered.push_back(platform::ToUtf8(file));
  return ordered;
}

}  // namespace

CUploadTask::CUploadTask(Options options) : options_(std::move(options)) {}

// Destroying a joinable std::thread terminates the process, so the join is required. The file is
// closed after it because the worker may be using it until then.
CUploadTask::~CUploadTask() {
  LOG(INFO) << "CUploadTask::~CUploadTask";
  if (make_upload_thread.joinable()) StopWorker();
  CloseFilePtr(m_file);
}

void CUploadTask::Init(std::shared_ptr<TavixYunApi> api, std::wstring localPath,
                       std::wstring remotePath, UploadPostFn owner) {
  // A thread that has ended stays joinable until joined, so this also collects a finished worker.
  // It must precede the assignments below, since the worker reads those fields.
  if (make_upload_thread.joinable()) StopWorker();
  m_api = std::move(api);
  m_state = TS_READY;
  CloseFilePtr(m_file);
  m_local_path = std::move(localPath);
  m_remote_path = std::move(remotePath);
  m_owner = std::move(owner);
  // Measured once per Init, as the divisor for all later progress.
  m_totle_size = get_dir_size(platform::ToUtf8(m_local_path).c_str());
  m_uploadsize = 0;
  m_committed_size = 0;
  m_last_percent = 0;
  m_notice.clear();
  m_reason.clear();
  ++runId_;
}

int CUploadTask::start() {
  LOG(INFO) << "CUploadTask::start";
  if (!m_api || !m_api->IsLogin()) {
    LOG(INFO) << "this->m_api ==NULL 或 this->m_api->IsLogin()";
    return 0;
  }
  if (m_state == TS_DONE) return 1;
  // Joinable alone does not tell a live worker from an ended one, so the state decides: only
  // TS_FAILED leads to a join and a restart.
  if (make_upload_thread.joinable()) {
    if (m_state != TS_FAILED) return 0;
    make_upload_thread.join();  // the failed run's worker has posted its end
    // Raised after the join, because the old worker reads the id when it builds its messages.
    ++runId_;
  }
  // Both values are set before the thread exists: a flag left from an earlier stop would end the
  // new run at once, and a later TS_RUNNING could overwrite the worker's end state.
  stopping = false;
  m_state = TS_RUNNING;
  make_upload_thread = platform::StartThread("upload", [this] { upload_thread(); });
  return 1;
}

int CUploadTask::stop() {
  LOG(INFO) << "CUploadTask::stop";
  if (!make_upload_thread.joinable()) {
    LOG(INFO) << "make_upload_thread为空";
    return 1;
  }
  if (m_state == TS_DONE) {
    LOG(INFO) << "m_state 为已完成状态";
    return 1;
  }
  m_state = TS_STOPPING;
  LOG(INFO) << "等待线程结束";
  StopWorker();
  // Written after the join, so it replaces whatever end state the worker stored while stop was
  // waiting.
  m_state = TS_STOPPED;
  LOG(INFO) << "线程已成功结束";
  return 1;
}

// The thread must be joinable, which callers check first, and this must not run on the worker,
// which cannot join itself.
void CUploadTask::StopWorker() {
  {
    std::lock_guard lock(waitMutex_);  // so the wait between attempts cannot miss it
    stopping = true;
  }
  wake_.notify_all();
  make_upload_thread.join();
}

bool CUploadTask::IsRunning() const {
  // One read of the atomic, so both comparisons see the same value.
  const int state = m_state;
  return state == TS_RUNNING || state == TS_RESUMED;
}

// TS_STOPPING is neither running nor idle: the worker may still be at work.
bool CUploadTask::IsIdle() const {
  const int state = m_state;
  return state == TS_STOPPED || state == TS_READY || state == TS_DONE || state == TS_FAILED;
}

void CUploadTask::upload_thread() {
  LOG(INFO) << "upload_thread";
  RunEnd end = UploadCourse();
  // A stop is already the state the owner sees; the end it is told of says so too.
  if (end.state == TS_STOPPING) {
    end.shareUrl.clear();
  } else {
    // Stored before the post, so a receiver that handles the message finds the state already
    // final.
    m_state = end.state;
  }
  PostCompleteMessage(end);  // the last thing the worker does
}

CUploadTask::RunEnd CUploadTask::UploadCourse() {
  const RunEnd stopped{TS_STOPPING, {}, {}};
  std::string root = platform::ToUtf8(m_local_path);
  // Without its last slash the root's length cuts each file name just before a slash: root
  // "/c/Math" and file "/c/Math/001/a.mp4" leave "/001/a.mp4".
  if (root.size() > 1 && root.back() == '/') root.pop_back();
  const std::string course = platform::ToUtf8(m_remote_path);

  if (IsDirectory(root.c_str())) {
    for (const std::string& file : CourseFilesInUploadOrder(root)) {
      const int result = UploadFile(file, course + file.substr(root.size()));
      // Checked before the result, because a stopped upload also returns nonzero and would
      // otherwise be reported as a failure.
      if (CheckStopping()) return stopped;
      if (result != 0) {
        LOG(INFO) << "!!Error!! when upload " << file;
        return RunEnd{TS_FAILED, {}, {}};
      }
      m_committed_size = m_uploadsize;
    }
    const std::wstring folder = platform::FromUtf8(root);
    return Share(course, platform::ToUtf8(FormatDuration(GetCourseDuration(folder))),
                 std::to_string(GetFolderSize(folder)), folder + L"/config.xml");
  }
  if (IsFile(root.c_str())) {
    const std::size_t slash = root.rfind('/');
    // Keeps the slash, so "/v/a.mp4" and a bare "a.mp4" both give "/a.mp4" to append to the
    // course.
    const std::string name = slash == std::string::npos ? "/" + root : root.substr(slash);
    const int result = UploadFile(root, course + name);
    if (CheckStopping()) return stopped;
    if (result != 0) {
      LOG(INFO) << "上传失败或停止上传";
      return RunEnd{TS_FAILED, {}, {}};
    }
    LOG(INFO) << "上传完成! localpath = " << root << ", remotepath = " << course;
    m_state = TS_DONE;
    // The file's own size: a folder size of a file would be 0.
    return Share(course, platform::ToUtf8(FormatDuration(0)),
                 std::to_string(get_dir_size(root.c_str())), /*configPath=*/{});
  }
  LOG(INFO) << "Invalid Path!!!";
  return CheckStopping() ? stopped : RunEnd{TS_FAILED, {}, {}};
}

CUploadTask::RunEnd CUploadTask::Share(const std::string& basenames, const std::string& duration,
                                       const std::string& size, const std::wstring& configPath) {
  const bool singleFile = configPath.empty();
  const HttpReply reply = m_api->createShare("", basenames, duration, size, singleFile, StopHook());
  // Comes before parsing, so that a request cut short by a stop does not end as a share error.
  if (CheckStopping()) return RunEnd{TS_STOPPING, {}, {}};
  LOG(INFO) << "createShare:" << m_api->ForLog(reply.data);
  ShareReply share = ParseShareReply(reply.data);
  if (!share.error.empty()) return RunEnd{TS_FAILED, {}, share.error};
  LOG(INFO) << "Shared ID: " << share.id;
  RunEnd end{TS_DONE, platform::FromUtf8(m_api->service().shareBase + "/cloud/" + share.id), {}};
  if (!singleFile) AddShareURLToConfig(configPath, end.shareUrl);
  return end;
}

bool CUploadTask::CheckStopping() const {
  if (!stopping) return false;
  LOG(INFO) << "UploadTask stopping";
  return true;
}

void CUploadTask::PostCompleteMessage(const RunEnd& end) {
  LOG(INFO) << "CUploadTask::PostCompleteMessage";
  // Returns before the allocation, since without an owner nobody would free the record.
  if (!m_owner) return;
  auto* completion = new UploadCompletion{runId_, end.state, m_local_path, end.shareUrl, end.errorText};
  m_owner(kUploadCompleteMessage, reinterpret_cast<std::uintptr_t>(completion), 0);
}

void CUploadTask::WaitBeforeRetry() {
  std::unique_lock lock(waitMutex_);
  // The predicate ends the wait at once if the stop came earlier, and sends a spurious wakeup back
  // to waiting.
  wake_.wait_for(lock, options_.retryDelay, [this] { return stopping.load(); });
}

void CUploadTask::ReportProgress(std::uint64_t bytes) {
  m_uploadsize += bytes;
  if (m_totle_size == 0) return;
  const double fraction = std::min(
      static_cast<double>(m_uploadsize) / static_cast<double>(m_totle_size), kFractionCap);
  const auto value = static_cast<unsigned>(fraction * kProgressScale);
  // Posts only growth of the whole number. Of 1,000,000 bytes, 250,000 give 2500; 50 more give
  // 2500.5, cut to 2500, and stay silent.
  if (value <= m_last_percent) return;
  LOG(INFO) << "percent" << fraction << "uploadsize: " << m_uploadsize
            << "totle_size:" << m_totle_size;
  m_last_percent = value;
  if (m_owner) {
    auto* progress = new UploadProgress{runId_, fraction, m_local_path, m_notice, m_reason};
    m_owner(kUploadProgressMessage, reinterpret_cast<std::uintptr_t>(progress), 0);
  }
}

void CUploadTask::Tell(std::wstring notice, std::wstring reason) {
  if (notice == m_notice && reason == m_reason) return;
  m_notice = std::move(notice);
  m_reason = std::move(reason);
  LOG(INFO) << "upload notice: " << platform::ToUtf8(m_notice) << " " << platform::ToUtf8(m_reason);
  if (!m_owner) return;
  // Repeats the last reported value, so a new notice does not move the progress: 2500 goes out as
  // 0.25.
  auto* progress = new UploadProgress{runId_, m_last_percent / kProgressScale, m_local_path,
                                      m_notice, m_reason};
  m_owner(kUploadProgressMessage, reinterpret_cast<std::uintptr_t>(progress), 0);
}

// A reporter passed in the options is not owned and must outlive its use here.
CLogCollect& CUploadTask::usage() const {
  return options_.usage ? *options_.usage : *CLogCollect::GetInstance();
}
