// Chapters whose recording a crash cut short, completed at the console's next start. While a
// recording runs, its progress journal (recording::RecordingJournal in the chapter's data
// folder) holds what the stop needs besides the recorders; the start-up finishes the
// recordings on a worker, completes each chapter there as a stop would (FinishChapter), then
// puts its course into the list on the GUI thread and removes the journal.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "ChapterFinish.h"
#include "CourseSetting.h"
#include "course/CourseList.h"

namespace recording {
struct InterruptedChapter;
}

namespace recordwindow {

class UndoRecord;

// What a recording leaves in its journal: the stop's plan (its muxer and time-out are the
// recovering program's own) and the description's title and copyright.
struct JournalledChapter {
  ChapterFinishPlan plan;
  std::wstring title, copyright;
  std::vector<MadeFolder> made;  // what the course setting made, outermost first
};

// The journal's values of a chapter; texts keep their line breaks (escaped).
std::map<std::string, std::string> JournalValues(const JournalledChapter& chapter);
// Nothing when the journal lacks the chapter folder or the record mode.
std::optional<JournalledChapter> ReadJournal(const std::map<std::string, std::string>& values);

// Writes the journal of a recording about to start into "<chapter>/data".
bool WriteRecordingJournal(const JournalledChapter& chapter);
// Removes it once the chapter is saved.
void RemoveRecordingJournal(const std::wstring& chapterDir);
// Notes in the per-user `recordFolder` a chapter whose stop left part of it (and its journal)
// for the next start: that start tells it as finished, not as cut short.
void NoteStoppedChapter(const std::string& recordFolder, const std::wstring& chapterDir);

enum class RecoveryState {
  Completed,  // the chapter was completed as a stop would (its course to be listed)
  TooShort,   // nothing that plays was recorded: the chapter (a single chapter's course) is gone
  Waiting,    // a recording could not be finished now: everything stays for a later start
  LeftAlone,  // it holds a link, or a journal of another folder: nothing is touched
};

struct RecoveredChapter {
  std::string dataFolder;  // where the journal is
  std::wstring courseName;
  std::unique_ptr<CourseRecord> course;  // none for a multi-chapter course
  RecoveryState state = RecoveryState::Completed;
  std::vector<std::wstring> lost;        // what could not be kept, one line each
  bool recordingsFinished = false;       // a recording was finished now (the crash cut it short)
  bool lacksRoom = false;                // Waiting for room on the disk
  bool stopped = false;                  // its recording was stopped, not cut short
  bool keepJournal = false;              // Completed, but part of it is left for a later start
  bool courseStays = false;              // TooShort: only the chapter went
  std::wstring why;                      // LeftAlone: the teacher's line
};

// Completes every interrupted chapter whose journal belongs to its folder (on the worker; no
// configuration value is read). What is kept plays: a recording cut before its first picture
// goes, and the chapter becomes the mode of what plays. A chapter with nothing that plays
// takes away what its setting made (written down first in `removal`; for a single-chapter
// course not in `listedCourses`, the course folder it made). A chapter with a recording that
// could not be finished now waits for a later start; one without a journal of its own stays
// as it is.
std::vector<RecoveredChapter> CompleteInterruptedChapters(
    const std::vector<recording::InterruptedChapter>& found, const FinishTools& tools,
    const UndoRecord& removal, const std::vector<std::string>& listedCourses = {});

// What the teacher is told of one start's recovery, course names each once.
struct RecoveryNews {
  std::vector<std::wstring> recovered, tooShort, waiting, waitingForRoom;
  std::vector<std::wstring> finishedLater;  // a stop left part of them, done now
  std::vector<std::wstring> chapterTooShort;  // a chapter went, its course stays
  std::vector<std::wstring> lost;       // "《course》：what", one a line
  std::vector<std::wstring> leftAlone;  // one a line
};
// The teacher's one message; empty for nothing.
std::wstring RecoveryMessage(const RecoveryNews& news);

// The recovery of one start: the worker "rec-recover" and its results.
class CRecordingRecovery {
 public:
  // `recordFolder`: the per-user folder of the course setting's and the removal's records.
  explicit CRecordingRecovery(std::string recordFolder) : recordFolder_(std::move(recordFolder)) {}
  ~CRecordingRecovery();

  // Finishes what a record left behind names, then the recordings in the chapter folders of the courses of `saveFolder`'s layout and
  // of `listedCourses` (the course list's folders) and completes their chapters; `done` runs on
  // the worker at the end (the owner posts itself a message from it).
  void Start(std::string saveFolder, std::vector<std::string> listedCourses, FinishTools tools,
             std::function<void()> done);
  // Returns once no interrupted recording will be touched any more, so a new recording may
  // start (its own marker must not be taken for a crash's).
  void WaitForFiles();

  // On the GUI thread after `done`: each course not in `list` (by folder) goes to its front and
  // `saveList` runs; once it saved, the completed chapters' journals go and the teacher's
  // message is given (empty when there is no news; when the list could not be saved, the next
  // start tells of the completed ones). A chapter left alone is told at the first start that
  // finds it; a waiting one is looked for at every start until it is gone, wherever the save
  // folder is then.
  std::wstring Complete(CourseList& list, const std::function<bool()>& saveList);

 private:
  const std::string recordFolder_;
  std::mutex mutex_;
  std::condition_variable filesDone_;
  bool filesPending_ = false;
  std::vector<RecoveredChapter> results_;
  std::thread worker_;
};

}  // namespace recordwindow
