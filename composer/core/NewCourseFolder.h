// The folder of a new course, made from the program's templates.
#pragma once

#include <string>

#include "ComposerState.h"

namespace composer {

// Makes the state's course folder (one level) and copies "<program folder>/Template/Basic"
// into it and "Template/Course" into its "001"; a missing template is told before anything is
// made. A folder this run made already is taken again, so a copy that failed can be retried;
// any other existing folder is refused. Empty on success (the state then says the folder is
// this run's), else the message to show.
std::wstring CreateCourseFolder(ComposerState& state);

// Deletes the course folder when this run made it (never following links); false when some of
// it could not be deleted. Nothing happens for a folder the run did not make.
bool DeleteCourseFolderOfThisRun(ComposerState& state);

}  // namespace composer
