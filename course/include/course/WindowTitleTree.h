// CWindowTitleTree: writes a chapter's course description "tavixPresentation.xml" and its mark
// file "mark.xml" while a recording runs. One object per recording window, used on its thread.
// It reads no configuration value itself: the owner hands in the record mode, the teacher name
// and the copyright (read under ConfigMutex() where it runs on a worker).
#pragma once

#include <string>

#include "xml/XmlFile.h"

// "%02d:%02d:%02d" of hours, minutes and seconds; hours are not limited to two digits.
std::wstring FormatDuration2(int seconds);

// The course description "tavixPresentation.xml" as a recording starts it, its values still
// empty, into `doc` (replacing what it held). The console's recording and the teacher station's
// slide record both start from it.
bool LoadDescriptionTemplate(pugi::xml_document& doc);

class CWindowTitleTree {
 public:
  CWindowTitleTree() = default;
  virtual ~CWindowTitleTree() = default;

  void SetThumbPath(const std::wstring& folder) { thumbPath_ = folder; }
  void SetTitle(const std::wstring& title) { title_ = title; }
  void SetXmlPath(const std::wstring& path) { xmlPath_ = path; }
  void SetMarkXmlPath(const std::wstring& path) { markXmlPath_ = path; }
  void SetCoursePath(const std::wstring& path) { coursePath_ = path; }
  void SetCurTime(int seconds) { curTime_ = seconds; }
  // The user logged in to the cloud service, written at the end of the recording.
  void SetUserName(const std::wstring& name) { userName_ = name; }
  // g_nRecordModel: the type of both files at creation, the media paths at the end.
  void SetRecordModel(int model) { recordModel_ = model; }
  // g_strTeacherName: the presenter of both files at creation.
  void SetTeacherName(const std::wstring& name) { teacherName_ = name; }
  // g_strCopyRight: the description's copyright at the end.
  void SetCopyRight(const std::wstring& text) { copyRight_ = text; }

  // Create the files from their templates; the save results.
  bool CreateXml();
  bool CreateMarkXml();
  // Reads the description saved at the xml path, slides included, to complete the recording
  // a crash cut short. False when it is missing or does not parse.
  bool LoadXml();
  // The length saved in the description (its totaltime); 0 when there is none.
  int SavedSeconds() const;

  // A slide shown at the current time: 0 when written and saved, -1 otherwise (also when it
  // follows the previous entry by less than 2 seconds). Title and thumbnail path are values.
  int AddSlide(const std::wstring& title, const std::wstring& thumb);
  // A mark at the current time; same results. The text is not used.
  int AddMark(const std::wstring& text = {});

  // Fills in the end-of-recording properties and saves the description.
  bool SaveProperties();

  // False once a mark could not be saved (mark.xml holds fewer marks than were made).
  bool MarksSaved() const { return marksSaved_; }

  int SlideCount() const { return slideCount_; }
  int MarkCount() const { return markCount_; }

 private:
  bool InitXml();
  bool InitMarkXml();

  std::wstring thumbPath_;
  std::wstring title_;
  std::wstring xmlPath_;
  std::wstring markXmlPath_;
  std::wstring coursePath_;  // kept for the owner; the writer does not use it
  std::wstring userName_;
  int recordModel_ = 0;  // 0 camera and screen, 1 camera only, 2 screen only
  std::wstring teacherName_;
  std::wstring copyRight_;
  int lastSlideTime_ = -1;
  int lastMarkTime_ = -1;
  CXmlFile xml_;
  CXmlFile markXml_;
  int curTime_ = 0;
  int slideCount_ = 0;
  int markCount_ = 0;
  bool marksSaved_ = true;
};
