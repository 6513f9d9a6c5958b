// The course model of one course file: the presentation file's thumbnails (slides) and
// chapters, or the marks file's marks; the edits the commands make to those lists and their
// snapshots. Times are compared after parsing, equal within 0.0001 s.
#pragma once

#include <string>
#include <vector>

#include "ScaleShowInfo.h"

class CXmlFile;

namespace clipeditor {

struct ThumbNode {
  std::wstring id, title, timeText;
  int picture = 0;  // the number of its "slide_<n>.jpg" when the course was loaded
  bool operator==(const ThumbNode&) const = default;
};

struct ChapterNode {
  std::wstring id, title, timeText;
  bool operator==(const ChapterNode&) const = default;
};

struct MarkNode {
  std::wstring id, unused, timeText;
  bool operator==(const MarkNode&) const = default;
};

struct CutState_OperaXML {
  std::vector<ThumbNode> thumbs;
  std::vector<ChapterNode> chapters;
};
struct CutMarkState_OperaXML {
  std::vector<MarkNode> marks;
};
struct ChapterState {
  std::vector<ChapterNode> chapters;
};
struct ThumbState {
  std::vector<ThumbNode> thumbs;
};

// An area as the model's cuts take it: {start, end}, complete when start >= 0, end > -1 and
// end != start.
struct TimeRange {
  double start, end;
};

class COperaXML {
 public:
  // The scale decides the form of rewritten time texts (HH:MM:SS or HH:MM:SS:FF).
  explicit COperaXML(const CScaleShowInfo& scale) : scale_(&scale) {}

  // Slides and chapters only in load mode 0, other modes leave them empty; marks in every mode,
  // since every recording is cut under them. A slide keeps its own picture number: its "thumb"
  // file name's, else its id's.
  void LoadSlidesAndChapters(const CXmlFile& presentation, int loadMode);
  void LoadMarks(const CXmlFile& marks);

  std::vector<ThumbNode>& Thumbs() { return thumbs_; }
  std::vector<ChapterNode>& Chapters() { return chapters_; }
  std::vector<MarkNode>& Marks() { return marks_; }
  const std::vector<ThumbNode>& Thumbs() const { return thumbs_; }
  const std::vector<ChapterNode>& Chapters() const { return chapters_; }
  const std::vector<MarkNode>& Marks() const { return marks_; }

  // Entries inside the range go, later ones move back by its length; then sort and renumber.
  void ApplyCut(double s, double e);
  // Several ranges at once, each entry placed by the ranges before it.
  void ApplyCuts(const std::vector<TimeRange>& areas);
  // The marks of a cut of [s, e]: inside ones go, later ones move back.
  void ApplyCutToMarks(double s, double e);

  // The chapter with this id at this time gets the title; else a new chapter is added.
  void UpsertChapter(const std::wstring& id, const std::wstring& timeText, const std::wstring& title);
  void RemoveChapter(const std::wstring& timeText);
  bool RemoveThumbByTimeText(const std::wstring& timeText);
  void SortChapters();
  void SortThumbs();
  bool HasChapterAtTimeText(const std::wstring& timeText) const;
  std::wstring FindChapterIdByTimeText(const std::wstring& timeText) const;
  std::wstring FindThumbIdAtTime(const std::wstring& timeText) const;

  // Writes the lists into the loaded presentation document and saves it; everything else in it
  // stays as loaded. Slides and chapters not later than `duration` replace the file's in load
  // mode 0; other modes leave them as they are. totaltime becomes HH:MM:SS.
  bool SavePresentation(CXmlFile& document, int loadMode, double duration, const std::wstring& courseName,
                        bool flashLayout) const;
  // The marks not later than `duration` replace the file's.
  bool SaveMarks(CXmlFile& document, double duration) const;
  // Each slide's picture takes the slide's id as its number, through temporary names, so no
  // picture is overwritten before it moved; nothing else in the folder is deleted.
  bool RenumberThumbnails(const std::string& thumbFolder);

  CutState_OperaXML CaptureCutState() const { return {thumbs_, chapters_}; }
  void RestoreCutState(const CutState_OperaXML& s) {
    thumbs_ = s.thumbs;
    chapters_ = s.chapters;
  }
  CutMarkState_OperaXML CaptureMarkState() const { return {marks_}; }
  ChapterState CaptureChapterState() const { return {chapters_}; }
  ThumbState CaptureThumbState() const { return {thumbs_}; }

 private:
  std::wstring TimeText(double t) const;

  const CScaleShowInfo* scale_;
  std::vector<ThumbNode> thumbs_;
  std::vector<ChapterNode> chapters_;
  std::vector<MarkNode> marks_;
};

}  // namespace clipeditor
