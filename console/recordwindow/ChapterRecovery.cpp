/*
 * Turns the progress journal a cut-short recording left behind into a finished, listed course.
 * Chapter data goes into the journal as escaped text before recording and is read back at the next
 * start. The worker of CRecordingRecovery finishes the recording files, lets WaitForFiles return,
 * then completes each chapter and leaves the results under the mutex for Complete. Complete runs
 * afterwards on the caller's thread: it lists the courses, saves the list and only then removes
 * journals, so an interruption at any step leaves something to resume from. Three small path lists
 * in the per-user folder carry what must be remembered between starts.
 */
#include "ChapterRecovery.h"

#include <glog/logging.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <iterator>
#include <sstream>

#include "ChapterOutput.h"
#include "RecoveryFolders.h"
#include "UndoRecord.h"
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

// The per-user lists of the recovery: one escaped path a line.
std::vector<std::string> ReadPathList(const std::string& file) {
  // A list file that is absent or unreadable counts as an empty list, so a first start needs no
  // special case.
  std::vector<std::string> paths;
  std::istringstream lines(platform::ReadFile(file).value_or(""));
  for (std::string line; std::getline(lines, line);)
    if (!line.empty()) paths.push_back(platform::ToUtf8(UnescapeLine(line)));
  return paths;
}

// Replaces the whole list, so callers pass everything that is to stay. A failure is logged and not
// returned: the recovery goes on without the list.
void WritePathList(const std::string& file, const std::vector<std::string>& paths) {
  if (paths.empty()) {
    // A list that was already absent is the wanted state, hence ENOENT is no error.
    if (!platform::RemoveFile(file) && errno != ENOENT) LOG(ERROR) << file << " could not be removed";
    return;
  }
  std::string text;
  // Escaping keeps a path with a line break in it on one line; ReadPathList undoes it.
  for (const std::string& path : paths) text += EscapeLine(platform::FromUtf8(path)) + "\n";
  if (!platform::WriteFileAtomic(file, text, 0600)) LOG(ERROR) << file << " could not be written";
}

// The name is appended as it is, so `folder` must end with a separator. This list holds data
// folders ("<chapter>/data"), while the waiting and stopped lists hold chapter folders; comparing
// entries across them needs a conversion.
std::string ToldFile(const std::string& folder) { return folder + "recovery-told.list"; }
std::string WaitingFile(const std::string& folder) { return folder + "recovery-waiting.list"; }
std::string StoppedFile(const std::string& folder) { return folder + "recovery-stopped.list"; }

RecoveredChapter LeftAlone(const std::string& dataFolder, std::wstring why) {
  RecoveredChapter chapter{dataFolder};
  chapter.state = RecoveryState::LeftAlone;
  chapter.why = std::move(why);
  return chapter;
}

// The parent of the data folder is shown, which is the chapter's own folder. A `dataFolder` ending
// in a slash would give the data folder itself instead.
std::wstring HoldsLinkText(const std::string& dataFolder) {
  return L"课程文件夹 " + platform::FromUtf8(std::filesystem::path(dataFolder).parent_path().string()) +
         L" 中含有链接，启动时未作处理";
}

std::optional<int> ReadInt(const std::string& text) {
  // Nine digits at most, so the largest value, 999999999, fits an int and the loop can't overflow.
  if (text.empty() || text.size() > 9) return std::nullopt;
  int value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    // "12" gives 1, then 1 * 10 + 2 = 12. A sign or a space gives nothing, so no result is
    // negative.
    value = value * 10 + (c - '0');
  }
  return value;
}

std::string DataFolderOf(const std::wstring& chapterDir) { return platform::ToUtf8(chapterDir) + "/data"; }

// The mode of the recordings of `recordModel` that play: a camera-and-screen chapter with one
// of them left is a chapter of that one. Nothing when none plays.
std::optional<int> PlayingMode(int recordModel, const std::vector<std::string>& unplayable) {
  // A name counts as playing when it is absent from `unplayable`, which lists only recordings the
  // mode expects. The mode tests below are therefore needed: in mode 1 "screen.mp4" is not
  // expected, so it is not listed, yet must not count.
  const auto plays = [&unplayable](const char* name) {
    return std::find(unplayable.begin(), unplayable.end(), name) == unplayable.end();
  };
  // With mode 0 and "video.mp4" unplayable, `video` is false and `screen` true, so the chapter
  // becomes mode 2.
  const bool video = (recordModel == 0 || recordModel == 1) && plays("video.mp4");
  const bool screen = (recordModel == 0 || recordModel == 2) && plays("screen.mp4");
  if (video && screen) return 0;
  if (video) return 1;
  if (screen) return 2;
  return std::nullopt;
}

// Whether `course` holds a chapter with recorded data besides `chapter`.
bool HoldsOtherChapter(const std::string& course, const std::string& chapter) {
  // A data folder is enough to count as another chapter; its contents are not examined, so in
  // doubt the course is kept. Both paths are normalised, or the chapter itself could pass for
  // another one.
  for (const platform::DirEntry& entry : platform::ListFolder(course)) {
    const std::string path = course + "/" + entry.name;
    if (entry.type == platform::EntryType::Folder && NormalFolder(path) != NormalFolder(chapter) &&
        platform::IsFolder(path + "/data")) {
      return true;
    }
  }
  return false;
}

// A chapter that keeps nothing takes away what its setting made: a course the setting made goes
// whole, so that its title is free again, unless it is listed or holds another chapter's
// recordings; a folder it found keeps what it held. The removal is written down first, and the
// journal goes before the folders, so a removal cut short is finished at the next start.
// True when the course stays a course (a listed one, one with other chapters, a multi-chapter
// course): only its new chapter went.
bool RemoveUnkeptChapter(const JournalledChapter& journal, const std::vector<std::string>& listedCourses,
                         const UndoRecord& removal) {
  const ChapterFinishPlan& plan = journal.plan;
  const std::string course = platform::ToUtf8(plan.courseDir);
  const std::string chapter = NormalFolder(platform::ToUtf8(plan.chapterDir));
  const bool listed = std::any_of(listedCourses.begin(), listedCourses.end(),
                                  [&course](const std::string& c) { return NormalFolder(c) == NormalFolder(course); });
  // Any one of the three reasons keeps the course folder. Style 1 is the multi-chapter course,
  // which stays even when this was its first chapter.
  const bool keptCourse = listed || HoldsOtherChapter(course, chapter) || plan.courseStyle == 1;
  std::vector<MadeFolder> made = journal.made;
  if (keptCourse) {
    // Narrows the removal to the chapter folder and what lies beneath it. The added slash keeps
    // siblings out: for the chapter "/c/1", "/c/1/data" stays in the list, while "/c" and "/c/10"
    // drop out of it and so remain on disk.
    made.erase(std::remove_if(made.begin(), made.end(),
                              [&chapter](const MadeFolder& f) {
                                const std::string path = NormalFolder(platform::ToUtf8(f.path));
                                return path != chapter && path.rfind(chapter + "/", 0) != 0;
                              }),
               made.end());
  }
  // Without the note a removal cut short could not be resumed, so nothing is deleted here and the
  // journal stays to bring the chapter up again.
  if (!removal.Note(plan.chapterDir, made)) {
    LOG(ERROR) << chapter << ": the removal could not be written down; the next start tries again";
    return keptCourse;
  }
  RemoveRecordingJournal(plan.chapterDir);
  if (UndoCourseSetting(made)) LOG(INFO) << "removed what the setting of " << chapter << " made";
  // The note goes last; until then the next start would finish the removal from it.
  removal.Drop();
  return keptCourse;
}
}  // namespace

// The counterpart of ReadJournal: a field added here must be read there too. Free text is escaped,
// numbers are written plainly. The title is stored under two keys, of which ReadJournal uses
// kTitle.
std::map<std::string, std::string> JournalValues(const JournalledChapter& chapter) {
  const ChapterFinishPlan& p = chapter.plan;
  std::map<std::string, std::string> values{
      {RecordingJournal::kCourse, EscapeLine(p.courseName)},
      {RecordingJournal::kChapter, EscapeLine(chapter.title)},
      {RecordingJournal::kTitle, EscapeLine(chapter.title)},
      {RecordingJournal::kCourseFolder, EscapeLine(p.courseDir)},
      {RecordingJournal::kChapterFolder, EscapeLine(p.chapterDir)},
      {RecordingJournal::kRecordMode, std::to_string(p.recordModel)},
      {RecordingJournal::kCourseStyle, std::to_string(p.courseStyle)},
      {RecordingJournal::kTeacher, EscapeLine(p.teacherName)},
      {RecordingJournal::kCopyright, EscapeLine(chapter.copyright)},
      {RecordingJournal::kStartTime, EscapeLine(p.startTimeText)},
      {RecordingJournal::kVersion, EscapeLine(p.version)},
  };
  PutMadeFolders(chapter.made, values);
  return values;
}

std::optional<JournalledChapter> ReadJournal(const std::map<std::string, std::string>& values) {
  // A missing text key reads as empty, so of the texts only the chapter folder, checked below, can
  // make the journal unusable.
  auto text = [&values](const char* key) {
    const auto found = values.find(key);
    return found == values.end() ? std::wstring() : UnescapeLine(found->second);
  };
  auto number = [&values](const char* key) -> std::optional<int> {
    const auto found = values.find(key);
    return found == values.end() ? std::nullopt : ReadInt(found->second);
  };
  JournalledChapter c;
  const std::optional<int> mode = number(RecordingJournal::kRecordMode);
  c.plan.chapterDir = text(RecordingJournal::kChapterFolder);
  // ReadInt yields no negative number, so the upper bound alone limits the mode to 0, 1 or 2. A
  // mode of "3" or "x" rejects the whole journal.
  if (!mode || *mode > 2 || c.plan.chapterDir.empty()) return std::nullopt;
  c.plan.recordModel = *mode;
  // A missing or unreadable style becomes 0, which the code treats as a single-chapter course.
  c.plan.courseStyle = number(RecordingJournal::kCourseStyle).value_or(0);
  c.plan.courseName = text(RecordingJournal::kCourse);
  c.plan.courseDir = text(RecordingJournal::kCourseFolder);
  c.plan.teacherName = text(RecordingJournal::kTeacher);
  c.plan.startTimeText = text(RecordingJournal::kStartTime);
  c.plan.version = text(RecordingJournal::kVersion);
  c.title = text(RecordingJournal::kTitle);
  c.copyright = text(RecordingJournal::kCopyright);
  c.made = MadeFoldersOf(values, c.plan.chapterDir);
  // A journal of a build that wrote no list: its setting always made the chapter of a
  // single-chapter course.
  const bool listsMade = std::any_of(values.begin(), values.end(), [](const auto& v) { return v.first.rfind("made.", 0) == 0; });
  if (!listsMade && c.plan.courseStyle != 1) c.made.push_back({c.plan.chapterDir, true});
  return c;
}

bool WriteRecordingJournal(const JournalledChapter& chapter) {
  return RecordingJournal(DataFolderOf(chapter.plan.chapterDir)).Set(JournalValues(chapter));
}

// Stores the normalised chapter folder because Start compares it with normalised folders. Noting a
// chapter twice changes nothing. Complete drops the entry once the chapter's journal is gone.
void NoteStoppedChapter(const std::string& recordFolder, const std::wstring& chapterDir) {
  std::vector<std::string> stopped = ReadPathList(StoppedFile(recordFolder));
  const std::string chapter = NormalFolder(platform::ToUtf8(chapterDir));
  if (std::find(stopped.begin(), stopped.end(), chapter) != stopped.end()) return;
  stopped.push_back(chapter);
  WritePathList(StoppedFile(recordFolder), stopped);
}

void RemoveRecordingJournal(const std::wstring& chapterDir) {
  if (!RecordingJournal(DataFolderOf(chapterDir)).Remove())
    LOG(ERROR) << "the journal of " << platform::ToUtf8(chapterDir) << " could not be removed";
}

// The checks run in a fixed order: foreign journal, link, failed finish, no journal, nothing that
// plays. Each `continue` leaves the chapter's files as they are, except the last, which removes
// the chapter. Only a chapter that passes them all reaches FinishChapter.
std::vector<RecoveredChapter> CompleteInterruptedChapters(
    const std::vector<recording::InterruptedChapter>& found, const FinishTools& tools,
    const UndoRecord& removal, const std::vector<std::string>& listedCourses) {
  using recording::RecoveryOutcome;
  std::vector<RecoveredChapter> out;
  for (const recording::InterruptedChapter& chapter : found) {
    std::optional<JournalledChapter> journal = ReadJournal(chapter.journal);
    const auto any = [&chapter](RecoveryOutcome outcome) {
      return std::any_of(chapter.files.begin(), chapter.files.end(),
                         [outcome](const auto& f) { return f.outcome == outcome; });
    };
    if (journal && !JournalBelongsHere(*journal, chapter.folder)) {
      LOG(WARNING) << chapter.folder << ": its journal names the chapter " << platform::ToUtf8(journal->plan.chapterDir)
                   << " of " << platform::ToUtf8(journal->plan.courseDir) << "; set aside";
      out.push_back(LeftAlone(chapter.folder, L"课程文件夹 " + platform::FromUtf8(chapter.folder) +
                                                  L" 中的录制记录属于其他文件夹，已搁置"));
      // Dropping the foreign journal keeps its paths from being used. The chapter still passes the
      // link and failure checks, but stops at the missing-journal check at the latest.
      journal.reset();
    }
    // One linked recording is enough to leave the whole chapter, even if its other recording was
    // finished.
    if (any(RecoveryOutcome::Linked)) {
      LOG(WARNING) << chapter.folder << ": a recording is a link; the chapter is left alone";
      out.push_back(LeftAlone(chapter.folder, HoldsLinkText(chapter.folder)));
      continue;
    }
    if (any(RecoveryOutcome::Failed)) {
      LOG(ERROR) << chapter.folder << ": a recording could not be finished now; the next start tries again";
      // Without a journal there is no course name to tell, so the chapter yields no result and
      // does not enter the waiting list.
      if (!journal) continue;
      RecoveredChapter waiting{chapter.folder, journal->plan.courseName};
      waiting.state = RecoveryState::Waiting;
      // Room is asked about only for the files that failed; it merely chooses which waiting
      // message the teacher gets.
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
      // Removed before the playability check, which then counts the file as missing. In mode 0 an
      // empty screen recording thus leaves a chapter of mode 1, with "screen.mp4" among the
      // losses.
      if (f.outcome == RecoveryOutcome::Empty) platform::RemoveFile(f.path);
    }
    ChapterFinishPlan plan = journal->plan;
    // Checked against the journal's mode, not the reduced one, so that each recording the chapter
    // should have had is either kept or reported as lost.
    const std::vector<std::string> unplayable = UnplayableRecordings(plan.recordModel, chapter.folder);
    const std::optional<int> playing = PlayingMode(plan.recordModel, unplayable);
    if (!playing) {
      LOG(WARNING) << chapter.folder << ": nothing that plays was recorded; the chapter goes";
      const bool courseStays = RemoveUnkeptChapter(*journal, listedCourses, removal);
      RecoveredChapter gone{chapter.folder, plan.courseName};
      gone.state = RecoveryState::TooShort;
      gone.courseStays = courseStays;
      out.push_back(std::move(gone));
      continue;
    }
    RecoveredChapter recovered{chapter.folder, plan.courseName};
    // Complete uses this to tell a real interruption from a journal that merely outlived a
    // completed stop.
    recovered.recordingsFinished = any(RecoveryOutcome::Finished);
    for (const std::string& name : unplayable) {
      LOG(WARNING) << chapter.folder << ": " << name << " does not play; the chapter keeps what does";
      recovered.lost.push_back(platform::FromUtf8(name));
    }
    // Set before the description and FinishChapter take the plan, so both describe the recordings
    // that are really there.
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
    // Part of the work is still open, so Complete must leave the journal for the next start.
    recovered.keepJournal = done.unfinished;
    recovered.lost.insert(recovered.lost.end(), done.problems.begin(), done.problems.end());
    out.push_back(std::move(recovered));
  }
  return out;
}

std::wstring RecoveryMessage(const RecoveryNews& news) {
  const auto names = [](const std::vector<std::wstring>& courses) {
    std::wstring text;
    // Two courses A and B become "《A》、《B》": the separator belongs to each name after the first.
    for (const std::wstring& name : courses) text += (text.empty() ? L"《" : L"、《") + name + L"》";
    return text;
  };
  std::vector<std::wstring> lines;
  if (!news.recovered.empty()) lines.push_back(L"上次录制意外中断，已恢复课程：" + names(news.recovered));
  for (const std::wstring& lost : news.lost) lines.push_back(L"未能恢复" + lost);
  if (!news.finishedLater.empty()) lines.push_back(L"上次停止录制时未完成的课程" + names(news.finishedLater) + L"现已完成");
  if (!news.tooShort.empty())
    lines.push_back(L"上次录制意外中断，录制时间太短，未能保留课程：" + names(news.tooShort));
  if (!news.chapterTooShort.empty())
    lines.push_back(L"上次录制意外中断，录制时间太短，未能保留课程" + names(news.chapterTooShort) + L"中新录制的一章");
  if (!news.waitingForRoom.empty())
    lines.push_back(L"上次录制的课程" + names(news.waitingForRoom) + L"因磁盘空间不足尚未完成，腾出空间后下次启动时再完成");
  if (!news.waiting.empty())
    lines.push_back(L"上次录制的课程" + names(news.waiting) + L"尚未完成，下次启动时再完成");
  lines.insert(lines.end(), news.leftAlone.begin(), news.leftAlone.end());
  std::wstring text;
  // The line break goes before each line but the first, so the text has no trailing break and no
  // news gives an empty string.
  for (const std::wstring& line : lines) text += (text.empty() ? L"" : L"\n") + line;
  return text;
}

CRecordingRecovery::~CRecordingRecovery() {
  // The worker uses this object's members, so they must outlive it. Destruction blocks until the
  // worker is through, muxing included.
  if (worker_.joinable()) worker_.join();
}

void CRecordingRecovery::Start(std::string saveFolder, std::vector<std::string> listedCourses, FinishTools tools,
                               std::function<void()> done) {
  {
    // Set before the thread exists, so a WaitForFiles called right after Start can't slip past
    // before the worker has begun.
    std::lock_guard lock(mutex_);
    filesPending_ = true;
  }
  // Start may run once per object until the thread is joined: assigning to a std::thread that is
  // still joinable ends the program. The arguments are moved into the worker, which outlives this
  // call.
  worker_ = platform::StartThread("rec-recover", [this, saveFolder = std::move(saveFolder),
                                                  listedCourses = std::move(listedCourses),
                                                  tools = std::move(tools), done = std::move(done)] {
    // A setting that was never recorded, or a removal cut short, is finished first.
    SettingUndoRecord(recordFolder_).FinishLeftOver();
    const UndoRecord removal = RemovalUndoRecord(recordFolder_);
    // Left-over removals come before the scan, so that a chapter already condemned is not looked
    // at for recovery again.
    removal.FinishLeftOver();
    const auto scanStart = std::filesystem::file_time_type::clock::now();
    std::vector<std::string> dataFolders;
    std::vector<RecoveredChapter> leftAlone;
    // A stopped chapter is listed already; a waiting one is not.
    const std::vector<std::string> stopped = ReadPathList(StoppedFile(recordFolder_));
    for (const std::string& chapter :
         OwnChapterFolders(saveFolder, listedCourses, ReadPathList(WaitingFile(recordFolder_)))) {
      // Checked before temporaries are removed and recordings finished, so neither step reaches
      // through the link into another folder.
      if (HoldsLinkedFolder(chapter)) {
        LOG(WARNING) << chapter << ": its data or thumb folder is a link; the chapter is left alone";
        leftAlone.push_back(LeftAlone(chapter + "/data", HoldsLinkText(chapter + "/data")));
        continue;
      }
      RemoveLeftoverTemporaries(chapter, scanStart);
      dataFolders.push_back(chapter + "/data");
    }
    const std::vector<recording::InterruptedChapter> found = recording::FinishInterruptedRecordings(dataFolders);
    {
      std::lock_guard lock(mutex_);
      // The recordings are finished, so a new one may start now. Completing the chapters can take
      // as long as the muxer's time-out and is not waited for.
      filesPending_ = false;
    }
    filesDone_.notify_all();
    std::vector<RecoveredChapter> chapters = CompleteInterruptedChapters(found, tools, removal, listedCourses);
    for (RecoveredChapter& chapter : chapters) {
      // Back from "<chapter>/data" to the normalised chapter folder, the form NoteStoppedChapter
      // writes.
      const std::string folder = NormalFolder(std::filesystem::path(chapter.dataFolder).parent_path().string());
      chapter.stopped = std::find(stopped.begin(), stopped.end(), folder) != stopped.end();
    }
    std::move(leftAlone.begin(), leftAlone.end(), std::back_inserter(chapters));
    {
      std::lock_guard lock(mutex_);
      results_ = std::move(chapters);
    }
    // Called after the results are in place. It runs on this worker, so it must not call Complete
    // itself, which would join the thread from within.
    if (done) done();
  });
}

void CRecordingRecovery::WaitForFiles() {
  std::unique_lock lock(mutex_);
  // The predicate covers spurious wake-ups and files finished before the wait began. If Start was
  // not called, nothing is pending and this returns at once.
  filesDone_.wait(lock, [this] { return !filesPending_; });
}

// Call it once per start. It waits for the worker, then takes the results; a second call would
// find none and empty the waiting and told lists.
std::wstring CRecordingRecovery::Complete(CourseList& list, const std::function<bool()>& saveList) {
  if (worker_.joinable()) worker_.join();
  std::vector<RecoveredChapter> chapters;
  {
    std::lock_guard lock(mutex_);
    chapters.swap(results_);
  }
  // What waits is looked for again at the next start, and what was left alone is told once.
  std::vector<std::string> waiting, leftAlone;
  for (const RecoveredChapter& chapter : chapters) {
    if (chapter.state == RecoveryState::Waiting)
      waiting.push_back(std::filesystem::path(chapter.dataFolder).parent_path().string());
    if (chapter.state == RecoveryState::LeftAlone) leftAlone.push_back(chapter.dataFolder);
  }
  // The old list must be read before it is overwritten below, or every chapter left alone would
  // seem told already.
  const std::vector<std::string> told = ReadPathList(ToldFile(recordFolder_));
  WritePathList(WaitingFile(recordFolder_), waiting);
  // Holds only this start's chapters: one that is no longer left alone is forgotten, and would be
  // told again if it came back.
  WritePathList(ToldFile(recordFolder_), leftAlone);
  // Comes after the lists are written, so that a start which finds nothing clears stale entries.
  // The course list is not saved then.
  if (chapters.empty()) return {};
  // `news` is told in any case, `completed` only after the list is saved; otherwise the next start
  // would report the same courses again.
  RecoveryNews news, completed;
  const auto add = [](std::vector<std::wstring>& names, const std::wstring& name) {
    if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
  };
  for (RecoveredChapter& chapter : chapters) {
    if (chapter.state == RecoveryState::LeftAlone &&
        std::find(told.begin(), told.end(), chapter.dataFolder) == told.end())
      add(news.leftAlone, chapter.why);
    if (chapter.state == RecoveryState::TooShort)
      add(chapter.courseStays ? news.chapterTooShort : news.tooShort, chapter.courseName);
    if (chapter.state == RecoveryState::Waiting)
      add(chapter.lacksRoom ? news.waitingForRoom : news.waiting, chapter.courseName);
    if (chapter.state != RecoveryState::Completed) continue;
    bool listedNow = false;
    if (chapter.course) {
      const std::wstring& path = chapter.course->Path;
      // A course already listed under the same path is not added twice. This happens when an
      // earlier start saved the list but ended before removing the journal.
      listedNow = std::none_of(list.begin(), list.end(), [&path](const auto& r) { return r->Path == path; });
      if (listedNow) list.insert(list.begin(), std::move(chapter.course));
    }
    if (chapter.keepJournal) {
      // Goes to `news`, not `completed`, because the journal stays and this remains true whether
      // or not the list is saved.
      add(news.waitingForRoom, chapter.courseName);
    } else if (chapter.stopped) {
      // Tested before the interruption case, since a stopped chapter may also have had a recording
      // finished now.
      add(completed.finishedLater, chapter.courseName);
    } else if (chapter.recordingsFinished || listedNow) {
      // A chapter whose stop had done all that counts (its journal only outlived it) is not news.
      add(completed.recovered, chapter.courseName);
    }
    for (const std::wstring& lost : chapter.lost) completed.lost.push_back(L"《" + chapter.courseName + L"》：" + lost);
  }
  if (!saveList()) {
    LOG(ERROR) << "the course list could not be saved; the journals stay for the next start";
    return RecoveryMessage(news);
  }
  // Only after the save: were the journal removed first and the save failed, nothing would lead
  // back to the unlisted course.
  for (const RecoveredChapter& chapter : chapters) {
    if (chapter.state == RecoveryState::Completed && !chapter.keepJournal) RecordingJournal(chapter.dataFolder).Remove();
  }
  // A stopped chapter stays noted while its journal does.
  std::vector<std::string> stopped = ReadPathList(StoppedFile(recordFolder_));
  // Runs after the removals above, so chapters just completed drop out. The file is read again
  // because a recording stopped since the worker's reading may have added its chapter.
  stopped.erase(std::remove_if(stopped.begin(), stopped.end(),
                               [](const std::string& chapter) { return !RecordingJournal::Load(chapter + "/data"); }),
                stopped.end());
  WritePathList(StoppedFile(recordFolder_), stopped);
  news.recovered = std::move(completed.recovered);
  news.finishedLater = std::move(completed.finishedLater);
  news.lost = std::move(completed.lost);
  return RecoveryMessage(news);
}

}  // namespace recordwindow
