/*
 * Finds finished courses on disk and turns each into a record, on a worker that can be stopped.
 * ScanForCourses walks the folders, asks ImportableCourseType about each candidate and hands the
 * match, read by ReadFoundCourse, to a callback; CCourseScan's callback appends it to results_
 * under mutex_. Names and Count can therefore be called during a search, while TakeResults waits
 * for its end. AdoptUserNameAsPresenter stands apart from the search and is the one function here
 * that writes to a course.
 */
#include "CourseImportScan.h"

#include "CourseRename.h"

#include "platform/file_status.h"
#include "platform/files.h"
#include "platform/text.h"
#include "platform/thread.h"
#include "course/FolderWalker.h"
#include "xml/XmlFile.h"

#include <glog/logging.h>

using platform::ToUtf8;

namespace {

bool EndsWithBackup(const std::string& name) {
  constexpr std::string_view kBackup = "_backup";
  return name.size() >= kBackup.size() &&
         name.compare(name.size() - kBackup.size(), kBackup.size(), kBackup) == 0;
}

std::string LastComponent(const std::string& path) {
  return path.substr(path.rfind('/') + 1);
}

}  // namespace

std::optional<int> ImportableCourseType(const std::wstring& folder) {
  std::string path = ToUtf8(folder);
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  int chapters = 0;
  // Only folders with a description count as chapters. "001" beside "001_backup" counts as one,
  // while "001" and "002" make two and the course is not taken.
  for (const platform::DirEntry& entry : platform::ListFolder(path))
    if (entry.type == platform::EntryType::Folder && !EndsWithBackup(entry.name) &&
        platform::IsFile(path + "/" + entry.name + "/data/tavixPresentation.xml"))
      ++chapters;
  if (chapters >= 2) return std::nullopt;
  // A Windows course's LessonBrowse.exe is not asked for: it is never run here.
  for (const char* file : {"/index.htm", "/imsmanifest.xml", "/config.xml"})
    if (!platform::IsFile(path + file)) return std::nullopt;
  // "js" decides when both folders exist: the type is then 4 or 5, and 1 is left for a course that
  // has "model" alone.
  const bool js = platform::IsFolder(path + "/js");
  if (!js && !platform::IsFolder(path + "/model")) return std::nullopt;
  if (!platform::IsFile(path + "/001/data/tavixPresentation.xml")) return std::nullopt;
  if (!js) return 1;
  return platform::IsFile(path + "/001/data/screen.mp4") ? 4 : 5;
}

std::unique_ptr<CourseRecord> ReadFoundCourse(const std::wstring& folder, int detectedType) {
  CXmlFile xml;
  xml.Load(folder + L"/001/data/tavixPresentation.xml");
  std::wstring teacher, date, typeText;
  xml.GetChildValue(L"/presentation/presenter", L"name", teacher);
  if (teacher.empty()) xml.GetChildValue(L"/presentation/properties", L"userName", teacher);
  xml.GetChildValue(L"/presentation/properties", L"creationdate", date);
  xml.GetChildValue(L"/presentation/properties", L"type", typeText);
  int type = 0;
  // std::stoi throws for text that does not start with a number and for one out of range. Both
  // give type 0 here; an exception that left the worker's function would end the program.
  try {
    type = typeText.empty() ? 0 : std::stoi(typeText);
  } catch (const std::exception&) {
    type = 0;
  }
  // The folder's content overrules a description that says 1: with "js" and "screen.mp4" the type
  // becomes 4. Other values stay as written.
  if (type == 1 && detectedType != 1) type = detectedType;

  auto record = std::make_unique<CourseRecord>();
  record->Name = platform::FromUtf8(LastComponent(ToUtf8(folder)));
  record->TeacherName = teacher;
  record->Path = folder;
  record->CourseType = type;
  record->CreateTime = record->LastModTime = date;
  // The course counts as published, status 3, only when it has both the picture and a share
  // address.
  if (platform::IsFile(ToUtf8(folder + L"/qrcode.bmp"))) {
    CXmlFile config;
    config.Load(folder + L"/config.xml");
    config.GetChildValue(L"/config", L"shareurl", record->PublishURL);
    if (!record->PublishURL.empty()) record->Status = record->UploadState = 3;
  }
  record->AddChapter(record->Name, folder + L"/001");
  LOG(INFO) << "扫描到课程：" << ToUtf8(record->Name);
  return record;
}

void AdoptUserNameAsPresenter(const CourseRecord& course) {
  const std::wstring path = course.Path + L"/001/data/tavixPresentation.xml";
  CXmlFile xml;
  if (!xml.Load(path)) return;
  std::wstring presenter, userName;
  xml.GetChildValue(L"/presentation/presenter", L"name", presenter);
  xml.GetChildValue(L"/presentation/properties", L"userName", userName);
  // A presenter already there is kept, and without a user name there is nothing to put in, so the
  // file is not rewritten.
  if (!presenter.empty() || userName.empty()) return;
  SetChildText(xml, L"/presentation/presenter", L"name", userName);
  if (!xml.Save()) LOG(WARNING) << "import: cannot write the presenter into " << ToUtf8(path);
}

void ScanForCourses(const std::wstring& root, const std::atomic<bool>& stop,
                    const std::function<void(std::unique_ptr<CourseRecord>)>& found) {
  std::wstring folder = root;
  while (folder.size() > 1 && folder.back() == L'/') folder.pop_back();
  // The root is tested apart from the walk, and the walk below it goes on even when it is a course
  // itself.
  if (const std::optional<int> type = ImportableCourseType(folder))
    found(ReadFoundCourse(folder, *type));
  CFolderWalker walker(folder);
  std::wstring path;
  bool isFolder = false;
  bool descend = false;
  while (!stop && walker.Next(path, &isFolder, descend)) {
    // The flag tells the next call of Next whether to enter the entry just returned. Resetting it
    // first keeps the walk out of backup folders and of courses already found.
    descend = false;
    if (!isFolder || EndsWithBackup(walker.Current()->name)) continue;
    if (const std::optional<int> type = ImportableCourseType(path))
      found(ReadFoundCourse(path, *type));
    else
      descend = true;
  }
}

// Destroying a std::thread that is still joinable ends the program, so the worker is joined first.
CCourseScan::~CCourseScan() { Stop(); }

void CCourseScan::Start(const std::wstring& root, std::function<void()> done) {
  // The old worker has to be gone before the results are cleared, or it could add a course of the
  // old root to the new search.
  Stop();
  {
    std::lock_guard lock(mutex_);
    results_.clear();
  }
  // Reset only after the join, since an earlier reset could let the old worker go on. running_ is
  // set before the thread starts, so a quick worker's false is not overwritten.
  stop_ = false;
  running_ = true;
  worker_ = platform::StartThread("import-scan", [this, root, done = std::move(done)] {
    if (!root.empty())
      ScanForCourses(root, stop_, [this](std::unique_ptr<CourseRecord> record) {
        std::lock_guard lock(mutex_);
        results_.push_back(std::move(record));
      });
    running_ = false;
    // This also runs after a stop and for an empty root. It must not call Stop or Start, because
    // the worker would then join itself.
    if (done) done();
  });
}

void CCourseScan::Stop() {
  stop_ = true;
  if (worker_.joinable()) worker_.join();
}

std::vector<std::wstring> CCourseScan::Names() const {
  std::lock_guard lock(mutex_);
  std::vector<std::wstring> names;
  for (const auto& record : results_) names.push_back(record->Name);
  return names;
}

std::size_t CCourseScan::Count() const {
  std::lock_guard lock(mutex_);
  return results_.size();
}

std::vector<std::unique_ptr<CourseRecord>> CCourseScan::TakeResults() {
  // The join does not set stop_, so a search still running is waited for to its end. It comes
  // before the lock because the worker needs mutex_ to add its results.
  if (worker_.joinable()) worker_.join();
  std::lock_guard lock(mutex_);
  std::vector<std::unique_ptr<CourseRecord>> taken;
  taken.swap(results_);
  return taken;
}
