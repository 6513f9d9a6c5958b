/*
 * Collects usage events in memory and sends them from a worker thread, with a text file as the
 * store for what could not go out. AddEvent and AddUploadEvent fill the queue; SendThread takes it
 * whole, adds the events of the file, sends them one by one and writes the failures back. The
 * queue, the machine description and the stop flag have a mutex each, and none of these is held
 * during a request. The named lock covers the file for a whole pass. Shutdown stops the worker
 * first and saves the rest of the queue afterwards, because a pass that is cut short may put
 * events back.
 */
#include "CLogCollect.h"

#include <glog/logging.h>

#include <cstdio>
#include <filesystem>
#include <iterator>

#include "CloudState.h"
#include "course/QZUtils.h"
#include "http/online.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/named_lock.h"
#include "platform/settings.h"
#include "platform/text.h"
#include "platform/thread.h"

namespace {

// Neutral defaults: reserved names that never resolve, so nothing leaves the machine until the
// settings name real services.
constexpr const char* kDefaultStatisticsEndpoint = "https://stats.tavix.example";
constexpr const char* kDefaultIpLookup = "https://ip.tavix.example";

std::string VersionText() {
  char text[64];
  std::snprintf(text, sizeof text, "%d.%d.%d.%d", TAVIX_VERSION_MAJOR, TAVIX_VERSION_MINOR,
                TAVIX_VERSION_BUILD, TAVIX_VERSION_REVISION);
  return text;
}

// Blank lines vanish and a last line without a line break still counts: "a\r\n\nb" gives "a" and
// "b".
std::vector<std::string> Lines(std::string_view content) {
  std::vector<std::string> lines;
  while (!content.empty()) {
    const auto nl = content.find('\n');
    std::string_view line = content.substr(0, nl);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!line.empty()) lines.emplace_back(line);
    // Must come before the next step: npos + 1 wraps to 0, which would remove nothing and repeat
    // the same line forever.
    if (nl == std::string_view::npos) break;
    content.remove_prefix(nl + 1);
  }
  return lines;
}

// The file lock of one pass or of the exit path, released on every way out.
class HeldLock {
 public:
  // A lock that is invalid or not obtained in time raises no error here. The caller has to ask
  // held() and decide whether to go on without it.
  HeldLock(const std::string& name, std::chrono::milliseconds wait) : lock_(name) {
    held_ = lock_.valid() && lock_.Lock(wait);
  }
  ~HeldLock() {
    if (held_) lock_.Unlock();
  }
  bool held() const { return held_; }

 private:
  platform::NamedLock lock_;
  bool held_ = false;
};

}  // namespace

CLogCollect::Options CLogCollect::Options::FromSettings() {
  const auto& settings = platform::Settings::Instance();
  Options options;
  options.statisticsBase =
      StatisticsBaseFor(settings.Get("statistics.endpoint", kDefaultStatisticsEndpoint));
  options.ipLookupBase = settings.Get("iplookup.address", kDefaultIpLookup);
  const std::string dataFolder = platform::UserDataFolder();
  if (!dataFolder.empty()) options.eventFilePath = dataFolder + "logcol";
  options.appVersion = VersionText();
  return options;
}

// Trailing slashes go first, so "host//" becomes "host/1.was?info=". An endpoint made up of
// slashes alone ends up empty, which turns reporting off.
std::string CLogCollect::StatisticsBaseFor(std::string endpoint) {
  while (!endpoint.empty() && endpoint.back() == '/') endpoint.pop_back();
  return endpoint.empty() ? std::string() : endpoint + "/1.was?info=";
}

CLogCollect* CLogCollect::GetInstance() {
  // The initialiser of a local static runs once even if several threads arrive together, so one
  // reporter is made and one sender started.
  static CLogCollect* const instance = [] {
    auto* made = new CLogCollect(Options::FromSettings());
    made->Start();
    return made;
  }();
  return instance;
}

void CLogCollect::OnAppStart(int screenWidth, int screenHeight) {
  CLogCollect* reporter = GetInstance();
  // GetInstance() has already started the sender, but its first pass comes a full period later,
  // which leaves time to set the size before the description is built.
  reporter->SetScreenSize(screenWidth, screenHeight);
  reporter->AddEvent(usage::kAppStart);
}

void CLogCollect::OnAppExit() {
  CLogCollect* reporter = GetInstance();
  // Queued before Shutdown() so that it is saved together with the other events left in the queue.
  reporter->AddEvent(usage::kAppEnd);
  reporter->Shutdown();
}

CLogCollect::CLogCollect(Options options) : options_(std::move(options)) {
  if (!reportingOn()) LOG(INFO) << "usage events: no statistics endpoint, reporting is off";
  if (options_.eventFilePath.empty()) LOG(WARNING) << "usage events: no folder for the event file";
}

CLogCollect::~CLogCollect() { Shutdown(); }

void CLogCollect::AddEvent(std::wstring code, std::wstring desc, std::wstring courseName) {
  if (code.empty() || !reportingOn()) return;
  LogEvent event;
  event.eventid = NewEventId();
  event.userName = CloudUserName();
  event.eventCode = std::move(code);
  event.eventDesc = std::move(desc);
  event.courseName = std::move(courseName);
  event.beginTime = GetLocalTimeString();
  Queue(std::move(event));
}

void CLogCollect::AddUploadEvent(std::wstring courseName, std::wstring errorCode,
                                 std::wstring errorMsg) {
  if (!reportingOn()) return;
  LogEvent event;
  event.eventid = NewEventId();
  event.userName = CloudUserName();
  event.eventCode = L"upload";
  event.eventDesc = L"上传";
  event.courseName = std::move(courseName);
  event.errorCode = std::move(errorCode);
  event.errorMsg = std::move(errorMsg);
  event.beginTime = GetLocalTimeString();
  Queue(std::move(event));
}

void CLogCollect::Queue(LogEvent event) {
  // The flag is tested under the mutex that Shutdown() holds while it sets the flag and empties
  // the queue. An event is therefore either part of that last batch or takes the path below; it
  // can't fall between the two.
  std::unique_lock lock(queueMutex_);
  if (!shutDown_) {
    queue_.push_back(std::move(event));
    return;
  }
  // Released before the file work, which may wait up to exitLockWait for the file lock; other
  // threads need the queue mutex meanwhile.
  lock.unlock();
  // Too late for the sender: straight into the file for the next start.
  HeldLock fileLock(options_.lockName, options_.exitLockWait);
  if (!AppendToEventFile({OfflineLine(event)})) LOG(ERROR) << "usage event lost after exit";
}

void CLogCollect::SetScreenSize(int width, int height) {
  std::lock_guard lock(infoMutex_);
  screenWidth_ = width;
  screenHeight_ = height;
}

void CLogCollect::Start() {
  // A second call finds the thread joinable and leaves it alone; assigning over a running
  // std::thread would end the process.
  if (!reportingOn() || worker_.joinable()) return;
  worker_ = platform::StartThread("logcol", [this] { Run(); });
}

void CLogCollect::Run() {
  std::unique_lock lock(wakeMutex_);
  while (!stop_) {
    // True means that stop_ was set, false that a whole period passed. The wait comes before the
    // pass, so nothing is sent right after the start.
    if (wake_.wait_for(lock, options_.period, [this] { return stop_; })) break;
    // Shutdown() needs this mutex to set stop_. If the pass kept it, the exit would block here
    // before it could raise abort_ and cut the transfer short.
    lock.unlock();
    SendThread();
    lock.lock();
  }
}

std::size_t CLogCollect::queuedCount() const {
  std::lock_guard lock(queueMutex_);
  return queue_.size();
}

SystemInfo CLogCollect::systemInfo() const {
  std::lock_guard lock(infoMutex_);
  return info_;
}

std::vector<LogEvent> CLogCollect::TakeQueue() {
  std::lock_guard lock(queueMutex_);
  std::vector<LogEvent> taken;
  taken.swap(queue_);
  return taken;
}

void CLogCollect::Requeue(std::vector<LogEvent> events) {
  if (events.empty()) return;
  std::lock_guard lock(queueMutex_);
  // The returned events are older than those queued during the pass, so they go in front: [a, b]
  // put back onto [c] gives [a, b, c].
  events.insert(events.end(), std::make_move_iterator(queue_.begin()),
                std::make_move_iterator(queue_.end()));
  queue_.swap(events);
}

// Reads the file, adds the lines and replaces it. Two writers doing this at once would lose lines,
// which is why the callers try for the file lock first.
bool CLogCollect::AppendToEventFile(const std::vector<std::string>& lines) const {
  if (lines.empty()) return true;
  if (options_.eventFilePath.empty()) return false;
  // Rewritten whole, so it is never 0644 nor torn, and bounded however long the console is
  // offline. A half-written line (a full disk, a crash) stays a line of its own.
  std::vector<std::string> all;
  std::error_code ec;
  if (std::filesystem::exists(options_.eventFilePath, ec)) {
    const auto content = platform::ReadFile(options_.eventFilePath);
    // An existing file that can't be read must not be replaced, as that would discard its events.
    // The caller learns of the failure and still has its lines.
    if (!content) {
      LOG(ERROR) << "cannot read the event file " << options_.eventFilePath;
      return false;
    }
    all = Lines(*content);
  }
  all.insert(all.end(), lines.begin(), lines.end());
  return WriteEventFile(all);
}

bool CLogCollect::WriteEventFile(std::vector<std::string> lines) const {
  if (lines.size() > options_.maxEventsInFile) {
    const std::size_t dropped = lines.size() - options_.maxEventsInFile;
    LOG(WARNING) << "usage events: the event file keeps at most " << options_.maxEventsInFile
                 << " events; the " << dropped << " oldest were dropped";
    lines.erase(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(dropped));
  }
  std::string content;
  for (const auto& line : lines) content += line + '\n';
  if (options_.eventFilePath.empty() ||
      !platform::WriteFileAtomic(options_.eventFilePath, content, 0600)) {
    LOG(ERROR) << "cannot write the event file " << options_.eventFilePath;
    return false;
  }
  return true;
}

http::Response CLogCollect::SendGetRequest(std::string url) const {
  http::Request request;
  request.url = std::move(url);
  request.followRedirects = true;
  request.connectTimeout = options_.connectTimeout;
  request.totalTimeout = options_.totalTimeout;
  request.maxBodyBytes = 64 * 1024;  // a status, or the public address
  // Asked during the transfer; false ends it, so Shutdown() need not sit out the time-outs while
  // it joins the sender.
  request.onProgress = [this](const http::Progress&) { return !Aborted(); };
  http::Response reply = http::Perform(request);
  // An abort is the exit, not a failure of the service.
  if (reply.error != http::Error::Ok && reply.error != http::Error::Aborted) {
    LOG(ERROR) << "curl_easy_perform() failed: " << reply.errorText;
    g_bOnline = 0;
  }
  return reply;
}

std::string CLogCollect::GetPublicIp() const {
  if (options_.ipLookupBase.empty()) return kUnknownIp;
  const http::Response reply = SendGetRequest(options_.ipLookupBase + "/IPShare/info");
  return PublicIpFromReply(reply.status, reply.body);
}

void CLogCollect::CollectSystemInfo() {
  {
    std::lock_guard lock(infoMutex_);
    if (infoReady_) return;
  }
  // The lookup and the machine query run between the two locked sections, so SetScreenSize() and
  // systemInfo() don't wait on the network. Passes exclude each other through sending_, so the
  // work isn't done twice.
  const std::string ip = GetPublicIp();
  const MachineFacts facts = options_.readMachine ? options_.readMachine() : MachineFacts{};
  std::lock_guard lock(infoMutex_);
  info_ = MakeSystemInfo(facts, ip, screenWidth_, screenHeight_, options_.appVersion);
  // Set even when the lookup found no address: later passes reuse this description and don't ask
  // again. A screen size set after this point has no effect on it.
  infoReady_ = true;
}

bool CLogCollect::SendEvent(const LogEvent& event, const SystemInfo& info) {
  std::string message = BuildEventMessage(event, info.user, info.detail);
  message.push_back('\0');  // the endpoint expects the terminating zero, encoded as "%00"
  const http::Response reply = SendGetRequest(options_.statisticsBase + UrlEncode(message));
  // A status other than 200 counts as not sent, and the caller keeps the event.
  if (reply.status == 200) return true;
  if (reply.error != http::Error::Aborted) {
    LOG(WARNING) << "操作日志提交失败 (HTTP " << reply.status << ")";
  }
  return false;
}

CLogCollect::FileEvents CLogCollect::ReadEventFile(std::size_t alreadyHeld) const {
  FileEvents file;
  std::error_code ec;
  if (options_.eventFilePath.empty() || !std::filesystem::exists(options_.eventFilePath, ec)) {
    file.read = true;  // nothing to read is read completely
    return file;
  }
  const auto content = platform::ReadFile(options_.eventFilePath);
  if (!content) {
    LOG(ERROR) << "cannot read the event file " << options_.eventFilePath;
    return file;
  }
  file.read = true;
  file.existed = true;
  for (auto& line : Lines(*content)) {
    if (alreadyHeld + file.events.size() > options_.maxEventsPerRun) {
      // Kept as raw text and not parsed, so the pass can write it back as it stood. Whether it is
      // a valid event shows when a later pass reads it.
      file.unread.push_back(std::move(line));
    } else if (auto event = ParseEventLine(line)) {
      file.events.push_back(std::move(*event));
    } else {
      file.badLines = true;
      LOG(WARNING) << "event file: a line that is not an event was skipped";
    }
  }
  return file;
}

void CLogCollect::SendThread() {
  if (!reportingOn()) return;
  // The exchange tests and sets in one step, so of two simultaneous callers just one sees false
  // and goes on.
  if (sending_.exchange(true)) {
    LOG(INFO) << "usage events: another pass is running";
    return;
  }
  // Built after the early return above. A caller that was turned away must not clear the flag of
  // the pass that is running.
  struct ClearFlag {
    std::atomic<bool>& flag;
    ~ClearFlag() { flag = false; }
  } clearFlag{sending_};

  // No waiting: if the file is in use, this pass is skipped. The queue hasn't been touched yet, so
  // its events stay for the next one.
  HeldLock fileLock(options_.lockName, std::chrono::milliseconds(0));
  if (!fileLock.held()) {
    LOG(INFO) << "文件正在被其他线程读写，直接退出线程";
    return;
  }

  CollectSystemInfo();
  std::vector<LogEvent> events = TakeQueue();
  // Marks the border in the list: indexes below it came from memory, those from it on come from
  // the file.
  const std::size_t queuedCount = events.size();
  if (Aborted() || !http::CanConnect(options_.statisticsBase, options_.connectTimeout,
                                     [this](const http::Progress&) { return !Aborted(); })) {
    if (!Aborted()) LOG(INFO) << "No connection!";
    std::vector<std::string> lines;
    for (const auto& event : events) lines.push_back(OfflineLine(event));
    // If this happens during the exit, Shutdown() still finds the events, because it empties the
    // queue after the join.
    if (!AppendToEventFile(lines)) Requeue(std::move(events));  // kept in memory instead
    return;
  }

  // The events kept from earlier runs follow the queued ones.
  FileEvents file = ReadEventFile(queuedCount);
  events.insert(events.end(), std::make_move_iterator(file.events.begin()),
                std::make_move_iterator(file.events.end()));

  // Failed events that exist in memory alone. With 2 queued and 3 from the file, failures at
  // indexes 1 and 4 put both into kept but just index 1 in here. If the file can't be rewritten,
  // putting index 4 back as well would duplicate it.
  std::vector<LogEvent> unsentQueued;
  std::vector<std::string> kept;
  const SystemInfo info = systemInfo();
  for (std::size_t i = 0; i < events.size(); ++i) {
    // After an abort the test short-circuits: the remaining events are kept without a request for
    // each.
    if (!Aborted() && SendEvent(events[i], info)) continue;
    kept.push_back(WriteBackLine(events[i]));
    if (i < queuedCount) unsentQueued.push_back(events[i]);
  }

  if (!file.read) {
    // The file could not be read: add to it, never replace it.
    if (!AppendToEventFile(kept)) Requeue(std::move(unsentQueued));
    return;
  }
  // The write below replaces the whole file, so the lines this pass didn't take must be added or
  // they would be gone.
  kept.insert(kept.end(), file.unread.begin(), file.unread.end());
  // The bad lines are in neither list, so this has to happen before the file is removed or
  // replaced.
  if (file.badLines) platform::CopyAsideBroken(options_.eventFilePath);
  if (kept.empty()) {
    std::error_code ec;
    // Everything was sent. A file left in place would be read and sent again on the next pass.
    if (file.existed && !std::filesystem::remove(options_.eventFilePath, ec)) {
      LOG(ERROR) << "cannot remove the event file: " << ec.message();
    }
    return;
  }
  if (!WriteEventFile(std::move(kept))) {
    // The old file stays as it was; the queued events it never held wait in memory.
    Requeue(std::move(unsentQueued));
  }
}

void CLogCollect::Shutdown() {
  {
    // Under the mutex, stop_ can't change between the sender's test and its wait, so the
    // notification below isn't missed.
    std::lock_guard lock(wakeMutex_);
    stop_ = true;
  }
  abort_ = true;
  wake_.notify_all();
  // The join comes before the queue is emptied, since a pass that is ending may still call
  // Requeue().
  if (worker_.joinable()) worker_.join();

  std::vector<LogEvent> rest;
  {
    std::lock_guard lock(queueMutex_);
    // The destructor calls this again after an explicit shutdown; the second call ends here.
    if (shutDown_) return;
    shutDown_ = true;
    rest.swap(queue_);
  }
  if (rest.empty()) return;
  HeldLock fileLock(options_.lockName, options_.exitLockWait);
  if (!fileLock.held()) LOG(WARNING) << "event file lock not taken at exit; appending anyway";
  std::vector<std::string> lines;
  for (const auto& event : rest) lines.push_back(OfflineLine(event));
  if (!AppendToEventFile(lines)) LOG(ERROR) << rest.size() << " usage events lost at exit";
}
