// CCourseUtil: turns a course folder into a web package: "config.xml" (the player's settings
// and chapters), the entry page "index.htm" and the SCORM 1.2 manifest "imsmanifest.xml".
// Callers: LoadChapterInfo, then create_config, create_index, create_imsmanifest.
#pragma once

#include <string>
#include <vector>

struct SectionInfo {
  std::wstring title;
  std::wstring scormId;
  std::wstring time;
  bool hidden = false;
};

struct ChapterInfo {
  std::wstring title;
  std::wstring folder;  // the chapter folder's own name, e.g. "001"
  std::wstring type;
  std::wstring totalTime;
  std::wstring scormId;  // from the chapter's position: "A100", "B100", …
  std::vector<SectionInfo> sections;
};

class CCourseUtil {
 public:
  explicit CCourseUtil(const std::wstring& courseName) : courseName_(courseName) {}
  virtual ~CCourseUtil() = default;

  // Scans the course folder's chapters in name order ("NNN/data/" or the older
  // "NNN/TavixFlash/Data/"). -1 when the folder is not one, or when a
  // chapter's description does not parse (that chapter is skipped and keeps its letter).
  int LoadChapterInfo(const std::wstring& courseFolder);

  // 0 when written; -1 without chapters or when the file could not be written.
  int create_config(const std::wstring& path);
  // playerPage: the player page, else the chapter list page.
  int create_index(const std::wstring& path, bool playerPage);
  int create_imsmanifest(const std::wstring& path, bool playerPage);

  const std::vector<ChapterInfo>& Chapters() const { return chapters_; }

 private:
  std::wstring courseName_;
  std::vector<ChapterInfo> chapters_;
};

// The n-th chapter's SCORM identifier (n from 0): n in base 26 with "A" to "Z" as digits,
// then "100": 0 → "A100", 25 → "Z100", 26 → "BA100".
std::wstring ScormIdOf(int n);

// "h,m,s" or "HH:MM:SS" (a missing third number counts 0) in seconds; -1 with fewer than two
// numbers.
int TimeTextToSeconds(const std::wstring& text);

// Which entry page an existing course gets, from its course type.
enum class CoursePage {
  List,      // one link per chapter
  Player,    // the web player
  Composer,  // the course keeps DeckComposer's own package files
};
CoursePage PageOfCourse(int courseType, const std::wstring& courseFolder);

// The whole package of a course folder, in the callers' order; 0 when every file was written.
int WriteCoursePackage(const std::wstring& courseName, const std::wstring& courseFolder,
                       bool playerPage);
