// CCourseXml: the composer's course description "001/data/tavixPresentation.xml" (slides with
// their start times, chapters, properties) and, for a new course, its package files.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ComposerState.h"
#include "xml/XmlFile.h"

namespace composer {

struct ChapterRecord {
  std::wstring id, title, time, scormid;  // time "HH:MM:SS"
};

class CCourseXml {
 public:
  explicit CCourseXml(ComposerState& state);

  // The description's path; Save writes there.
  void SetPath(const std::wstring& path) { path_ = path; }
  const std::wstring& Path() const { return path_; }

  // Parses the file and keeps its path.
  bool Load(const std::wstring& path);
  // Every property element present is read (re-timing: userName becomes the lecturer).
  bool ReadProperties();
  // Replaces the state's slides and the chapter list by the description's.
  bool ReadSlidesAndChapters();

  void SetTotalTime(std::int64_t seconds) { totalSeconds_ = seconds; }
  std::vector<ChapterRecord>& Chapters() { return chapters_; }

  // Rebuilds the description from the template and the slides that have a time, writes it
  // (atomically), then, for a new course, the package files from it. True when the
  // description was written. A description that does not parse on re-timing is kept aside
  // before it is replaced.
  bool Save();

 private:
  void InitXml();
  void AddSlide(const TimeNode& slide);
  void AddChapter(const ChapterRecord& chapter);
  void SaveProperties();

  ComposerState& state_;
  std::wstring path_;
  CXmlFile xml_;
  std::wstring version_, userName_, title_, creationDate_, video_, screen_, caption_,
      videoCloud_, screenCloud_, screenMobileCloud_, copyright_;
  std::int64_t totalSeconds_ = 0;
  std::vector<ChapterRecord> chapters_;
};

}  // namespace composer
