// The course list: one CourseRecord per course of the teacher, read from and written to
// "vorekprocourses.xml" in the per-user folder. ListMigrator writes the same layout.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include <pugixml.hpp>

class CXmlFile;

struct CourseChapter {
  std::wstring Name;
  std::wstring Path;  // the chapter folder
};

struct CourseRecord {
  std::wstring Name;
  std::wstring TeacherName;
  std::wstring Path;  // the course folder
  int Status = 0;     // 0 not published, 1 publishing, 2 failed or broken off, 3 published, 4 changed
  int UploadState = 0;  // not stored: from Status when read (0/1 → 0, 2/4 → 2, 3 → 3)
  std::wstring PublishURL;
  std::wstring CreateTime;   // "%Y-%m-%d %H:%M:%S"
  std::wstring LastModTime;  // same form
  std::vector<CourseChapter> Chapters;
  float UploadProgress = 0;
  // Not stored: while a file waits or retries, a short word in place of the percentage and the
  // sentence behind it.
  std::wstring UploadNotice;
  std::wstring UploadReason;
  bool FromFile = false;
  int CourseType = 0;  // 1 camera and screen, 4 screen only, 5 camera only, 2 made by DeckComposer

  void AddChapter(const std::wstring& name, const std::wstring& path) {
    Chapters.push_back({name, path});
  }
};

using CourseList = std::vector<std::unique_ptr<CourseRecord>>;

// Owns the records; g_vecFoundCourseList only points into it.
extern CourseList g_vecCourseList;
extern std::vector<CourseRecord*> g_vecFoundCourseList;

// UserFolder() + "vorekprocourses.xml".
std::string CourseListFilePath();

// Reads the list into g_vecCourseList. An old-layout list is first upgraded by ListMigrator
// (waited for at most `migratorTimeout`); when that fails the old list is read as it stands.
// A list that cannot be read at all is copied aside once and the list starts empty.
int LoadCourseList(std::chrono::milliseconds migratorTimeout = std::chrono::seconds(30));
// The message for the teacher about the last load (a list copied aside); empty when none.
std::wstring CourseListLoadProblem();
// Writes g_vecCourseList (and the entries kept for unplugged disks) atomically. A list that
// could not be read is left in place until there is something to write.
bool SaveCourseList();
void FreeCourseList();

// True when the declaration names the encoding "GB2312" exactly.
bool IsOldCourseListEncoding(const pugi::xml_document& document);

// Reads the entries below `path` named `element` (case ignored) into `list`. An entry whose
// course folder is gone is dropped, unless the folder's parent is gone too (an unplugged disk
// or share): then it is copied unchanged below `kept`, when given.
void ReadCourseList(CXmlFile& xml, const std::wstring& path, const std::wstring& element,
                    CourseList& list, pugi::xml_node kept = {});
// Appends one `element` per record below `path`, in the current layout.
void WriteCourseList(CXmlFile& xml, const std::wstring& path, const std::wstring& element,
                     const CourseList& list);

// The list state the file does not store.
int UploadStateOf(int status);
