// The teacher station's archive in the chapter of a camera-and-screen recording: unpacked into a
// new "RecordFile" folder of the chapter and its files moved into place, then the station's
// course description completed with this console's values (AddXmlInfo).
#pragma once

#include <string>
#include <vector>

#include "platform/zip.h"

namespace recordwindow {

struct ArchiveOutcome {
  bool unpacked = false;
  std::vector<std::string> moved;    // the files' new paths
  std::vector<std::string> skipped;  // entries refused or names already taken
  std::string error;
};

// Unpacks `archive` (ZipExtract) into "<chapter>/RecordFile" and moves each file: a name holding
// ".xml" into "<chapter>/data/" (the archive's description replaces the one there), one holding
// ".ppt" into the chapter, any other into "<chapter>/thumb/" (made when missing); no other
// target is overwritten. A refused archive moves nothing. The archive and the unpack folder are
// removed in any case; a "RecordFile" that is a link is refused and left alone.
ArchiveOutcome ZipExtractFile(const std::string& archive, const std::string& chapterFolder,
                              const platform::ZipExtractLimits& limits);

struct ConsoleInfo {
  std::wstring version;      // four fields
  std::wstring userName;     // the logged-in cloud user
  std::wstring courseName;   // the title
  std::wstring copyright;
  std::wstring teacherName;  // the presenter
};

// Sets properties/version, userName and title, one CDATA properties/copyright (replacing any)
// and presenter/name in "<data>/tavixPresentation.xml", dropping any document type (DTD). False when the description is missing
// or does not parse (a broken one is copied aside first): the caller writes the fallback one.
bool AddXmlInfo(const std::string& dataFolder, const ConsoleInfo& info);

}  // namespace recordwindow
