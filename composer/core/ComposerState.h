// The course being composed and its slides: one record per run, filled by the start-up flow,
// the dialogs and the import, read by every part of the composer.
#pragma once

#include <string>
#include <vector>

namespace composer {

// One slide and its start time.
struct TimeNode {
  int index = -1;          // the slide's number, from 1
  std::wstring picture;    // full path of the slide image
  std::wstring thumbnail;  // full path of its thumbnail
  std::wstring file;       // as the description names them, below "001/"
  std::wstring thumb;
  std::wstring title;
  std::wstring time;       // "HH:MM:SS", empty when none
  int state = 0;           // 0 not marked, 1 current, 2 waiting, 3 passed, 4 out of order
  bool hasTime = false;
  bool outOfOrder = false;
};

struct ComposerState {
  std::wstring programFolder;  // without a trailing "/"
  std::wstring configFolder;   // the per-user folder, ending with "/"
  std::wstring launchFolder;   // new course: where it is made; re-timing: the course folder
  std::wstring launchMode;     // "LOADMAKE" or "LOADREMAKE"
  std::wstring commandLine;    // as received
  bool remake = false;         // an existing course is re-timed
  std::wstring courseFolder;
  std::wstring courseName;
  std::wstring lecturer;
  std::wstring presentationPath;
  std::wstring videoPath;
  std::vector<TimeNode> slides;
  // The course folder was made by this run: only then may it be deleted.
  bool madeCourseFolder = false;
  // A restored course that the composer made new and has not handed back to the console yet.
  bool restoredNewCourse = false;
};

// `folder` and `name` joined by exactly one "/".
std::wstring JoinPath(std::wstring folder, const std::wstring& name);

}  // namespace composer
