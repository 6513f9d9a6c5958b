// The progress journal of one recording: what the recording window must still know to
// complete the chapter (course and chapter names, folders, mode, title…) if the console dies
// before the recording ends. Values are saved to the disk as they are set, the file replaced
// whole each time, so after a crash it holds the last value of every key.
//
// File: "recording.journal" in the recordings' folder (the chapter's "data"), UTF-8 lines
// "key=value"; keys are [A-Za-z0-9_.-], values single lines. The window creates it when the
// recording starts, sets what changes as it goes, and removes it once the chapter's files and
// its course-list entry are complete. FinishInterruptedRecordings gives it back after a crash.
#pragma once

#include <map>
#include <optional>
#include <string>

namespace recording {

class RecordingJournal {
 public:
  static constexpr const char* kFileName = "recording.journal";
  // The keys the recording window writes and the console's start-up reads.
  static constexpr const char* kCourse = "course";          // the course's name
  static constexpr const char* kChapter = "chapter";        // the chapter's name
  static constexpr const char* kCourseFolder = "course_folder";
  static constexpr const char* kChapterFolder = "chapter_folder";
  static constexpr const char* kRecordMode = "record_mode";  // 0, 1 or 2, as g_nRecordModel
  static constexpr const char* kTitle = "title";            // the description's title
  static constexpr const char* kCourseStyle = "course_style";  // 1 multi-chapter, as g_nCourseStyle
  static constexpr const char* kTeacher = "teacher";
  static constexpr const char* kCopyright = "copyright";
  static constexpr const char* kStartTime = "start_time";  // "%Y-%m-%d %H:%M:%S"
  static constexpr const char* kVersion = "version";       // of the build that records, four fields

  // The journal in `folder`; what is on the disk already is read.
  explicit RecordingJournal(std::string folder);

  // Saves the journal with `key` set to `value`. False (and nothing changed on the disk) for
  // a bad key, a value with a line break, or a failed write.
  bool Set(const std::string& key, const std::string& value);
  // The same for several keys in one write (all or nothing).
  bool Set(const std::map<std::string, std::string>& values);
  std::optional<std::string> Get(const std::string& key) const;
  const std::map<std::string, std::string>& Values() const { return values_; }
  // Removes the file (and forgets the values).
  bool Remove();

  // The journal in `folder`, if there is one.
  static std::optional<std::map<std::string, std::string>> Load(const std::string& folder);

 private:
  std::string path_;
  std::map<std::string, std::string> values_;
};

}  // namespace recording
