// The course title and lecturer the console proposes, accepted as they are. The program runs
// this in place of the course information dialog until that window is built.
#pragma once

#include <string>

#include "ComposerState.h"

namespace composer {

// Trims blanks, checks both texts as folder names and that no course of that name exists;
// on success the state's course folder is the launch folder joined with the title. Empty, or
// the message to show.
std::wstring AcceptCourseInfo(ComposerState& state, std::wstring title, std::wstring lecturer);

}  // namespace composer
