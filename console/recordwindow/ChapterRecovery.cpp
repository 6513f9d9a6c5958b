#include "ChapterRecovery.h"

#include <glog/logging.h>

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "ChapterOutput.h"
#include "RecoveryFolders.h"
#include "course/WindowTitleTree.h"
#include "media/RecordingFinish.h"
#include "media/RecordingJournal.h"
#include "platform/file_status.h"
#include "platform/files.h"
#include "platform/open_file.h"
#include "platform/text.h"
#include "platform/thread.h"

namespace recordwindow {

namespace {

using recording::RecordingJournal;

// The journal keeps one line a value: line breaks (a copyright may have several) are escaped.
std::string Escape(const std::wstring& text) {
  std::string out;
  for (const char c : platform::ToUtf8(text)) {
    if (c == '\\') out += "\\\\";
    else if (c == '\n') out += "\\n";
    else if (c == '\r') out += "\\r";
    else out += c;
  }
  return out;
}

std::wstring Unescape(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\' || i + 1 == text.size()) {
      out += text[i];
      continue;
    }
    const char next = text[++i];
    out += next == 'n' ? '\n' : next == 'r' ? '\r' : next;
  }
  return platform::FromUtf8(out);
}

std::optional<int> ReadInt(const std::string& text) {
  if (text.empty() || text.size() > 9) return std::nullopt;
  int value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return value;
}

std::string DataFolderOf(const std::wstring& chapterDir) { return platform::ToUtf8(chapterDir) + "/data"; }

// The mode of the recordings of `recordModel` that play: a camera-and-screen chapter with one
// of them left is a chapter of that one. Nothing when none plays.
std::optional<int> PlayingMode(int recordModel, const std::vector<std::string>& unplayable) {
  const auto plays = [&unplayable](const char* name) {
    return std::find(unplayable.begin(), unplayable.end(), name) == unplayable.end();
  };
  const bool video = (recordModel == 0 || recordModel == 1) && plays("video.mp4");
  const bool screen = (recordModel == 0 || recordModel == 2) && plays("screen.mp4");
  if (video && screen) return 0;
  if (video) return 1;
  if (screen) return 2;
  return std::nullopt;
}

// Whether `course` holds a chapter with recorded data besides `chapter`.
bool HoldsOtherChapter(const std::string& course, const std::string& chapter) {
  for (const platform::DirEntry& entry : platform::ListFolder(course)) {
    const std::string path = course + "/" + entry.name;
    if (entry.type == platform::EntryType::Folder && NormalFolder(path) != NormalFolder(chapter) &&
        platform::IsFolder(path + "/data")) {
      return true;
    }
  }
  return false;
}

// A chapter that keeps nothing goes; a single-chapter course not in the list goes whole, so
// that its title is free again, unless it holds another chapter's recordings.
void RemoveUnkeptChapter(const ChapterFinishPlan& plan, const std::vector<std::string>& listedCourses) {
  const std::string course = platform::ToUtf8(plan.courseDir);
  const std::string chapter = platform::ToUtf8(plan.chapterDir);
  const bool listed = std::any_of(listedCourses.begin(), listedCourses.end(),
                                  [&course](const std::string& c) { return NormalFolder(c) == NormalFolder(course); });
  const bool whole = plan.courseStyle != 1 && !listed && !HoldsOtherChapter(course, chapter);
  const std::string folder = whole ? course : chapter;
  // The journal goes last: a removal cut short is taken up again at the next start.
  namespace fs = std::filesystem;
  const fs::path journal = fs::path(DataFolderOf(plan.chapterDir)) / RecordingJournal::kFileName;
  std::error_code ec;
  std::vector<fs::path> files;
  for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    if (!it->is_directory(ec) && it->path() != journal) files.push_back(it->path());
  }
  for (const fs::path& file : files) fs::remove(file, ec);
  fs::remove_all(folder, ec);
  if (ec) LOG(ERROR) << "cannot remove " << folder << ": " << ec.message();
  else LOG(INFO) << "removed " << folder;
}

}  // namespace

std::map<std::string, std::string> JournalValues(const JournalledChapter& chapter) {
  const ChapterFinishPlan& p = chapter.plan;
  return {
      {RecordingJournal::kCourse, Escape(p.courseName)},
      {RecordingJournal::kChapter, Escape(chapter.title)},
      {RecordingJournal::kTitle, Escape(chapter.title)},
      {RecordingJournal::kCourseFolder, Escape(p.courseDir)},
      {RecordingJournal::kChapterFolder, Escape(p.chapterDir)},
      {RecordingJournal::kRecordMode, std::to_string(p.recordModel)},
      {RecordingJournal::kCourseStyle, std::to_string(p.courseStyle)},
      {RecordingJournal::kTeacher, Escape(p.teacherName)},
      {RecordingJournal::kCopyright, Escape(chapter.copyright)},
      {RecordingJournal::kStartTime, Escape(p.startTimeText)},
      {RecordingJournal::kVersion, Escape(p.version)},
  };
}

std::optional<JournalledChapter> ReadJournal(const std::map<std::string, std::string>& values) {
  auto text = [&values](const char* key) {
    const auto found = values.find(key);
    return found == values.end() ? std::wstring() : Unescape(found->second);
  };
  auto number = [&values](const char* key) -> std::optional<int> {
    const auto found = values.find(key);
    return found == values.end() ? std::nullopt : ReadInt(found->second);
  };
  JournalledChapter c;
  const std::optional<int> mode = number(RecordingJournal::kRecordMode);
  c.plan.chapterDir = text(RecordingJournal::kChapterFolder);
  if (!mode || *mode > 2 || c.plan.chapterDir.empty()) return std::nullopt;
  c.plan.recordModel = *mode;
  c.plan.courseStyle = number(RecordingJournal::kCourseStyle).value_or(0);
  c.plan.courseName = text(RecordingJournal::kCourse);
  c.plan.courseDir = text(RecordingJournal::kCourseFolder);
  c.plan.teacherName = text(RecordingJournal::kTeacher);
  c.plan.startTimeText = text(RecordingJournal::kStartTime);
  c.plan.version = text(RecordingJournal::kVersion);
  c.title = text(RecordingJournal::kTitle);
  c.copyright = text(RecordingJournal::kCopyright);
  return c;
}

bool WriteRecordingJournal(const JournalledChapter& chapter) {
  return RecordingJournal(DataFolderOf(chapter.plan.chapterDir)).Set(JournalValues(chapter));
}

void RemoveRecordingJournal(const std::wstring& chapterDir) {
  if (!RecordingJournal(DataFolderOf(chapterDir)).Remove())
    LOG(ERROR) << "the journal of " << platform::ToUtf8(chapterDir) << " could not be removed";
}

std::vector<RecoveredChapter> CompleteInterruptedChapters(
    const std::vector<recording::InterruptedChapter>& found, const FinishTools& tools,
    const std::vector<std::string>& listedCourses) {
  using recording::RecoveryOutcome;
  std::vector<RecoveredChapter> out;
  for (const recording::InterruptedChapter& chapter : found) {
    std::optional<JournalledChapter> journal = ReadJournal(chapter.journal);
    if (journal && !JournalBelongsHere(*journal, chapter.folder)) {
      LOG(WARNING) << chapter.folder << ": its journal names the chapter " << platform::ToUtf8(journal->plan.chapterDir)
                   << " of " << platform::ToUtf8(journal->plan.courseDir) << "; set aside";
      journal.reset();
    }
    const auto any = [&chapter](RecoveryOutcome outcome) {
      return std::any_of(chapter.files.begin(), chapter.files.end(),
                         [outcome](const auto& f) { return f.outcome == outcome; });
    };
    if (any(RecoveryOutcome::Failed)) {
      LOG(ERROR) << chapter.folder << ": a recording could not be finished now; the next start tries again";
      if (!journal) continue;
      RecoveredChapter waiting{chapter.folder, journal->plan.courseName};
      waiting.state = RecoveryState::Waiting;
      waiting.lacksRoom = std::any_of(chapter.files.begin(), chapter.files.end(), [](const auto& f) {
        return f.outcome == RecoveryOutcome::Failed && LacksRoomToFinish(f.path);
      });
      out.push_back(std::move(waiting));
      continue;
    }
    if (!journal) {
      LOG(ERROR) << chapter.folder << ": recordings finished, but without a journal of its own the chapter stays as it is";
      continue;
    }
    // A recording killed before its first picture holds nothing that plays.
    for (const recording::RecoveredFile& f : chapter.files) {
      if (f.outcome == RecoveryOutcome::Empty) platform::RemoveFile(f.path);
    }
    ChapterFinishPlan plan = journal->plan;
    const std::vector<std::string> unplayable = UnplayableRecordings(plan.recordModel, chapter.folder);
    const std::optional<int> playing = PlayingMode(plan.recordModel, unplayable);
    if (!playing) {
      LOG(WARNING) << chapter.folder << ": nothing that plays was recorded; the chapter goes";
      RemoveUnkeptChapter(plan, listedCourses);
      RecoveredChapter gone{chapter.folder, plan.courseName};
      gone.state = RecoveryState::TooShort;
      out.push_back(std::move(gone));
      continue;
    }
    RecoveredChapter recovered{chapter.folder, plan.courseName};
    recovered.recordingsFinished = any(RecoveryOutcome::Finished);
    for (const std::string& name : unplayable) {
      LOG(WARNING) << chapter.folder << ": " << name << " does not play; the chapter keeps what does";
      recovered.lost.push_back(platform::FromUtf8(name));
    }
    plan.recordModel = *playing;
    plan.ffmpeg = tools.ffmpeg;
    plan.muxTimeout = tools.muxTimeout;
    // The description goes where the journal was found.
    CWindowTitleTree description;
    description.SetXmlPath(platform::FromUtf8(chapter.folder + "/tavixPresentation.xml"));
    description.SetTitle(journal->title);
    description.SetRecordModel(plan.recordModel);
    description.SetTeacherName(plan.teacherName);
    description.SetCopyRight(journal->copyright);
    // The slides were saved as they came; a description never written starts from its template.
    if (!description.LoadXml() && !description.CreateXml())
      LOG(ERROR) << chapter.folder << ": the description could not be made";
    LOG(INFO) << "completing the interrupted chapter " << chapter.folder;
    // The recordings give the length; when none can be read, the saved one stays.
    ChapterFinishOutcome done = FinishChapter(plan, description, description.SavedSeconds());
    recovered.course = std::move(done.newCourse);
    recovered.lost.insert(recovered.lost.end(), done.problems.begin(), done.problems.end());
    out.push_back(std::move(recovered));
  }
  return out;
}

std::wstring RecoveryMessage(const RecoveryNews& news) {
  const auto names = [](const std::vector<std::wstring>& courses) {
    std::wstring text;
    for (const std::wstring& name : courses) text += (text.empty() ? L"《" : L"、《") + name + L"》";
    return text;
  };
  std::vector<std::wstring> lines;
  if (!news.recovered.empty()) lines.push_back(L"上次录制意外中断，已恢复课程：" + names(news.recovered));
  for (const std::wstring& lost : news.lost) lines.push_back(L"未能恢复" + lost);
  if (!news.tooShort.empty())
    lines.push_back(L"上次录制意外中断，录制时间太短，未能保留课程：" + names(news.tooShort));
  if (!news.waitingForRoom.empty())
    lines.push_back(L"上次录制的课程" + names(news.waitingForRoom) + L"因磁盘空间不足尚未完成，腾出空间后下次启动时再完成");
  if (!news.waiting.empty())
    lines.push_back(L"上次录制的课程" + names(news.waiting) + L"尚未完成，下次启动时再完成");
  std::wstring text;
  for (const std::wstring& line : lines) text += (text.empty() ? L"" : L"\n") + line;
  return text;
}

CRecordingRecovery::~CRecordingRecovery() {
  if (worker_.joinable()) worker_.join();
}

void CRecordingRecovery::Start(std::string saveFolder, std::vector<std::string> listedCourses, FinishTools tools,
                               std::function<void()> done) {
  {
    std::lock_guard lock(mutex_);
    filesPending_ = true;
  }
  worker_ = platform::StartThread("rec-recover", [this, saveFolder = std::move(saveFolder),
                                                  listedCourses = std::move(listedCourses),
                                                  tools = std::move(tools), done = std::move(done)] {
    const auto scanStart = std::filesystem::file_time_type::clock::now();
    std::vector<std::string> dataFolders;
    for (const std::string& chapter : OwnChapterFolders(saveFolder, listedCourses)) {
      RemoveLeftoverTemporaries(chapter, scanStart);
      dataFolders.push_back(chapter + "/data");
    }
    const std::vector<recording::InterruptedChapter> found = recording::FinishInterruptedRecordings(dataFolders);
    {
      std::lock_guard lock(mutex_);
      filesPending_ = false;
    }
    filesDone_.notify_all();
    std::vector<RecoveredChapter> chapters = CompleteInterruptedChapters(found, tools, listedCourses);
    {
      std::lock_guard lock(mutex_);
      results_ = std::move(chapters);
    }
    if (done) done();
  });
}

void CRecordingRecovery::WaitForFiles() {
  std::unique_lock lock(mutex_);
  filesDone_.wait(lock, [this] { return !filesPending_; });
}

std::wstring CRecordingRecovery::Complete(CourseList& list, const std::function<bool()>& saveList) {
  if (worker_.joinable()) worker_.join();
  std::vector<RecoveredChapter> chapters;
  {
    std::lock_guard lock(mutex_);
    chapters.swap(results_);
  }
  if (chapters.empty()) return {};
  RecoveryNews news, completed;
  const auto add = [](std::vector<std::wstring>& names, const std::wstring& name) {
    if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
  };
  for (RecoveredChapter& chapter : chapters) {
    if (chapter.state == RecoveryState::TooShort) add(news.tooShort, chapter.courseName);
    if (chapter.state == RecoveryState::Waiting)
      add(chapter.lacksRoom ? news.waitingForRoom : news.waiting, chapter.courseName);
    if (chapter.state != RecoveryState::Completed) continue;
    bool listedNow = false;
    if (chapter.course) {
      const std::wstring& path = chapter.course->Path;
      listedNow = std::none_of(list.begin(), list.end(), [&path](const auto& r) { return r->Path == path; });
      if (listedNow) list.insert(list.begin(), std::move(chapter.course));
    }
    // A chapter whose stop had done all that counts (its journal only outlived it) is not news.
    if (chapter.recordingsFinished || listedNow) add(completed.recovered, chapter.courseName);
    for (const std::wstring& lost : chapter.lost) completed.lost.push_back(L"《" + chapter.courseName + L"》：" + lost);
  }
  if (!saveList()) {
    LOG(ERROR) << "the course list could not be saved; the journals stay for the next start";
    return RecoveryMessage(news);
  }
  for (const RecoveredChapter& chapter : chapters) {
    if (chapter.state == RecoveryState::Completed) RecordingJournal(chapter.dataFolder).Remove();
  }
  news.recovered = std::move(completed.recovered);
  news.lost = std::move(completed.lost);
  return RecoveryMessage(news);
}

}  // namespace recordwindow
