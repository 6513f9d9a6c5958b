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
#include "course/CourseList.h"

namespace recording {
struct InterruptedChapter;
}

namespace recordwindow {

// What a recording leaves in its journal: the stop's plan (its muxer and time-out are the
// recovering program's own) and the description's title and copyright.
struct JournalledChapter {
  ChapterFinishPlan plan;
  std::wstring title, copyright;
};

// The journal's values of a chapter; texts keep their line breaks (escaped).
std::map<std::string, std::string> JournalValues(const JournalledChapter& chapter);
// Nothing when the journal lacks the chapter folder or the record mode.
std::optional<JournalledChapter> ReadJournal(const std::map<std::string, std::string>& values);

// Writes the journal of a recording about to start into "<chapter>/data".
bool WriteRecordingJournal(const JournalledChapter& chapter);
// Removes it once the chapter is saved.
void RemoveRecordingJournal(const std::wstring& chapterDir);

struct RecoveredChapter {
  std::string dataFolder;  // where the journal is
  std::wstring courseName;
  std::unique_ptr<CourseRecord> course;  // none for a multi-chapter course
  bool complete = false;                 // every recording plays
  bool recordingsFinished = false;       // a recording was finished now (the crash cut it short)
};

// Completes every interrupted chapter that has a journal (on the worker; no configuration value
// is read). A chapter with a recording that could not be finished now, or without a journal,
// is left for a later start.
std::vector<RecoveredChapter> CompleteInterruptedChapters(
    const std::vector<recording::InterruptedChapter>& found, const FinishTools& tools);

// The teacher's one message naming the courses; empty for none.
std::wstring RecoveryMessage(const std::vector<std::wstring>& courses);

// The recovery of one start: the worker "rec-recover" and its results.
class CRecordingRecovery {
 public:
  ~CRecordingRecovery();

  // Finishes the recordings below `saveFolder` and completes their chapters; `done` runs on the
  // worker at the end (the owner posts itself a message from it).
  void Start(std::string saveFolder, FinishTools tools, std::function<void()> done);
  // Returns once no interrupted recording will be touched any more, so a new recording may
  // start (its own marker must not be taken for a crash's).
  void WaitForFiles();

  // On the GUI thread after `done`: each course not in `list` (by folder) goes to its front and
  // `saveList` runs; once it saved, the journals go and the teacher's message is given (empty
  // when nothing was recovered; when the list could not be saved, the next start tells).
  std::wstring Complete(CourseList& list, const std::function<bool()>& saveList);

 private:
  std::mutex mutex_;
  std::condition_variable filesDone_;
  bool filesPending_ = false;
  std::vector<RecoveredChapter> results_;
  std::thread worker_;
};

}  // namespace recordwindow
