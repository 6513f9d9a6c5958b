// A warning ReelCutter shows before its main window exists: the course does not open, the
// player does not start, a copy runs already. Only the box keeps the program alive then, so it
// answers the console's close (0x1410) under the editor's title as the main window would, and
// carries the program's name: a ReelCutter that waits on it ends with the console.
#pragma once

#include <string>

void ShowStartUpMessage(const std::wstring& text);
