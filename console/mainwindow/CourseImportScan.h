// The course import's search: finished single-chapter courses below a folder the teacher
// chose, found on a worker that can be stopped at every folder entry. Courses are registered
// where they are; nothing is copied.
#pragma once

#include "course/CourseList.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

// The course type of a folder the import takes (1, 4 or 5), nothing for any other folder: one
// chapter at most, the package files, "model" or "js", and "001/data/tavixPresentation.xml".
std::optional<int> ImportableCourseType(const std::wstring& folder);

// A record for a found course, read from its description and "config.xml".
std::unique_ptr<CourseRecord> ReadFoundCourse(const std::wstring& folder, int detectedType);

// For a course the teacher imported: an empty presenter name in its description takes the
// description's user name.
void AdoptUserNameAsPresenter(const CourseRecord& course);

// Walks `root` (links are never followed, "_backup" folders never entered) and hands every
// course to `found`; a course's own sub-folders are searched only for the root. Returns early
// once `stop` is set.
void ScanForCourses(const std::wstring& root, const std::atomic<bool>& stop,
                    const std::function<void(std::unique_ptr<CourseRecord>)>& found);

// One search at a time on the "import-scan" worker; the results sit under a mutex that the
// dialog's refresh takes too.
class CCourseScan {
 public:
  ~CCourseScan();

  // Stops and joins the previous search, drops its results, and searches `root`; `done` runs
  // on the worker at the end (the owner posts itself a message from it).
  void Start(const std::wstring& root, std::function<void()> done);
  // Asks the worker to stop and joins it; the results found so far stay.
  void Stop();
  bool Running() const { return running_; }

  std::vector<std::wstring> Names() const;
  std::size_t Count() const;
  // Hands the results over and empties them (after the worker ended).
  std::vector<std::unique_ptr<CourseRecord>> TakeResults();

 private:
  std::atomic<bool> stop_{false};
  std::atomic<bool> running_{false};
  mutable std::mutex mutex_;
  std::vector<std::unique_ptr<CourseRecord>> results_;
  std::thread worker_;
};
