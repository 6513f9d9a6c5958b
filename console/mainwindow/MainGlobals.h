// Process-wide values of the console that the start-up, the main window and the recording
// window share. The start-up sets the folders and the version before the main window exists.
#pragma once

#include <string>

extern std::wstring g_strAppPath;     // the program folder, without a trailing "/"
extern std::wstring g_strConfigPath;  // the per-user folder, with its trailing "/"
extern std::wstring g_strTempPath;    // the temporary folder, with its trailing "/"
extern std::wstring g_strAppVersion;  // "major.minor.build"

extern int g_bSearchActive;        // 1 while the search box holds text
extern int g_bRemoteRecord;        // 1 when the screen comes from a teacher station
extern int g_bRemoteMode;          // 1 for the teacher-station choice of a record button
extern int g_bListWheelScrolled;   // set by the course list on a wheel turn, cleared by its adapter
