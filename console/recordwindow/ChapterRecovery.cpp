#include "ChapterRecovery.h"

#include <glog/logging.h>

#include <algorithm>
#include <cmath>

#include "ChapterOutput.h"
#include "course/WindowTitleTree.h"
#include "media/RecordingFinish.h"
#include "media/RecordingJournal.h"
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
    const std::vector<recording::InterruptedChapter>& found, const FinishTools& tools) {
  std::vector<RecoveredChapter> out;
  for (const recording::InterruptedChapter& chapter : found) {
    const bool failed = std::any_of(chapter.files.begin(), chapter.files.end(), [](const auto& f) {
      return f.outcome == recording::RecoveryOutcome::Failed;
    });
    if (failed) {
      LOG(ERROR) << chapter.folder << ": a recording could not be finished now; the next start tries again";
      continue;
    }
    std::optional<JournalledChapter> journal = ReadJournal(chapter.journal);
    if (!journal) {
      LOG(ERROR) << chapter.folder << ": recordings finished, but without a readable journal the chapter stays as it is";
      continue;
    }
    const bool anyFinished = std::any_of(chapter.files.begin(), chapter.files.end(), [](const auto& f) {
      return f.outcome == recording::RecoveryOutcome::Finished;
    });
    // A journal whose recordings are missing or never got a picture: nothing was recorded.
    // (Recordings that play without a marker: the stop saved them and died before the journal.)
    if (!anyFinished && !UnplayableRecordings(journal->plan.recordModel, chapter.folder).empty()) {
      LOG(WARNING) << chapter.folder << ": nothing was recorded; the journal goes";
      // A recording killed before its first picture holds nothing that plays.
      for (const recording::RecoveredFile& f : chapter.files) {
        if (f.outcome == recording::RecoveryOutcome::Empty) platform::RemoveFile(f.path);
      }
      RecordingJournal(chapter.folder).Remove();
      continue;
    }
    ChapterFinishPlan plan = journal->plan;
    plan.ffmpeg = tools.ffmpeg;
    plan.muxTimeout = tools.muxTimeout;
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
    out.push_back({chapter.folder, plan.courseName, std::move(done.newCourse), done.complete, anyFinished});
  }
  return out;
}

std::wstring RecoveryMessage(const std::vector<std::wstring>& courses) {
  if (courses.empty()) return {};
  std::wstring names;
  for (const std::wstring& name : courses) names += (names.empty() ? L"《" : L"、《") + name + L"》";
  return L"上次录制意外中断，已恢复课程：" + names;
}

CRecordingRecovery::~CRecordingRecovery() {
  if (worker_.joinable()) worker_.join();
}

void CRecordingRecovery::Start(std::string saveFolder, FinishTools tools, std::function<void()> done) {
  {
    std::lock_guard lock(mutex_);
    filesPending_ = true;
  }
  worker_ = platform::StartThread("rec-recover", [this, saveFolder = std::move(saveFolder),
                                                  tools = std::move(tools), done = std::move(done)] {
    const std::vector<recording::InterruptedChapter> found =
        saveFolder.empty() ? std::vector<recording::InterruptedChapter>{}
                           : recording::FinishInterruptedRecordings(saveFolder);
    {
      std::lock_guard lock(mutex_);
      filesPending_ = false;
    }
    filesDone_.notify_all();
    std::vector<RecoveredChapter> chapters = CompleteInterruptedChapters(found, tools);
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
  std::vector<std::wstring> names;
  for (RecoveredChapter& chapter : chapters) {
    bool listedNow = false;
    if (chapter.course) {
      const std::wstring& path = chapter.course->Path;
      listedNow = std::none_of(list.begin(), list.end(), [&path](const auto& r) { return r->Path == path; });
      if (listedNow) list.insert(list.begin(), std::move(chapter.course));
    }
    // A chapter whose stop had done all that counts (its journal only outlived it) is not news.
    const bool recovered = chapter.recordingsFinished || listedNow;
    if (recovered && std::find(names.begin(), names.end(), chapter.courseName) == names.end())
      names.push_back(chapter.courseName);
  }
  if (!saveList()) {
    LOG(ERROR) << "the course list could not be saved; the journals stay for the next start";
    return {};
  }
  for (const RecoveredChapter& chapter : chapters) RecordingJournal(chapter.dataFolder).Remove();
  return RecoveryMessage(names);
}

}  // namespace recordwindow
