// Opening a course in the editor: where it lies, its two course files, which recordings it has
// (the load mode) and the models' lists; and which edit buttons may act.
#pragma once

#include <string>

#include "CourseSave.h"
#include "OperaXML.h"
#include "xml/XmlFile.h"

namespace clipeditor {

class CommandManager;
class TimeLineModel;

struct LoadedCourse {
  CourseLocation location;
  int loadMode = 0;          // 0 camera and screen, 1 camera only, 2 screen only
  std::wstring courseName;   // the folder above the chapter's root
  std::wstring caption;      // the title, else the course folder
  CXmlFile presentationFile, marksFile;
};

// False (with `error`) when the folder is not a course's data folder or its presentation file
// does not load; a marks file that does not load is only logged. Fills both models' lists.
bool LoadCourse(const std::string& dataFolder, LoadedCourse& course, COperaXML& presentation, COperaXML& marks,
                std::string& error);

struct EditButtons {
  bool mark, cut, undo, redo;
  bool operator==(const EditButtons&) const = default;
};

// btn_mark only for a recording of 10 s or more; btn_cut with a complete area; undo and redo
// as the history allows.
EditButtons EditButtonStates(double duration, const TimeLineModel& timeline, const CommandManager& history);

}  // namespace clipeditor
