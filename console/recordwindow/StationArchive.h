// The teacher station's archive in the chapter of a camera-and-screen recording: unpacked into a
// new "RecordFile" folder of the chapter and its files moved into place, then the station's
// course description completed with this console's values (AddXmlInfo).
#pragma once

#include <string>
#include <vector>

#include "StationDayCount.h"
#include "platform/zip.h"

namespace recordwindow {

struct ArchiveOutcome {
  bool unpacked = false;
  bool cutShort = false;             // only the entries before a cut could be read
  bool diskFull = false;             // some files found no room
  std::vector<std::string> moved;    // the files' new paths
  std::vector<std::string> skipped;  // entries refused, past the limit or names already taken
  std::string error;
};

// What of the station's part of a chapter is missing.
struct StationGaps {
  bool slides = false;        // some or all
  bool description = false;   // its tavixPresentation.xml
  bool presentation = false;  // its copy of the presentation
  bool diskFull = false;      // for want of room
  bool dayFull = false;       // past the bound of what is kept of the station's files in a day
  std::vector<std::string> lost = {};  // the slides and presentations that came and were not kept
  bool Any() const { return slides || description || presentation || diskFull || dayFull; }
};

// Every part: no archive came at all.
inline StationGaps NothingFromStation() { return {true, true, true}; }

// After an archive came, whole (`cutShort` false) or in part, and was unpacked into
// `chapterFolder`: the description is missing when it did not arrive; the presentation when it
// was refused or nothing arrived; the slides when one was refused, when the description names a
// thumbnail that is not there, or when a part of the archive is lost and no description tells
// which slides there were.
StationGaps FindStationGaps(bool cutShort, const ArchiveOutcome& outcome, const std::string& chapterFolder);

// The lines of the end message that name the gaps, each after a line break; empty without any.
std::wstring StationGapsText(const StationGaps& gaps);

// What a station's archive may unpack to: `maxTotalBytes` in all, each file no more than such a
// file of an honest station holds (a slide picture, a description, a presentation) nor more
// than the ratio; the description and the presentation are written first.
platform::ZipExtractLimits StationArchiveLimits(std::uint64_t maxTotalBytes);

// The station's archive at `archive` taken into the chapter: unpacked (ZipExtractFile) when it
// came (`received` 0 whole, 1 cut short, -1 not at all: `archive` is then ignored), each file
// counted in `today` before it is written, and its gaps found; "文件接收成功,耗时<seconds>s" is
// logged only when all of it came and was kept, else why not. `diskFull`: the transfer itself
// found no room.
StationGaps TakeStationArchive(int received, const std::string& archive, const std::string& chapterFolder,
                               platform::ZipExtractLimits limits, StationDayCount& today, bool diskFull,
                               long long seconds);

// Unpacks `archive` (ZipExtract) into "<chapter>/RecordFile" and moves each file: a name holding
// ".xml" into "<chapter>/data/" (the archive's description replaces the one there), one holding
// ".ppt" into the chapter, any other into "<chapter>/thumb/" (made when missing); no other
// target is overwritten (a file not moved is given back to `limits.settle`). A refused archive
// moves nothing. The archive and the unpack folder are removed in any case; a "RecordFile"
// that is a link is refused and left alone.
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
