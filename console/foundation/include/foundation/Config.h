// The console's configuration: process-wide values read once from "vorekproconfig.xml" in the
// per-user folder and written back whole by SaveConfig. DeckComposer reads the single-course
// name and the teacher name from the same file.
//
// The lock rule, for every thread:
// - Every change of a value, and every LoadConfig and SaveConfig, holds ConfigMutex() — on the
//   GUI thread too (dialogs, windows), so a worker reading under the lock never sees half a
//   change. LoadConfig, SaveConfig, ReadInstallerSavePath and EnsureSavePathFolders take it
//   themselves; the mutex is recursive, so a change and its save may share one ConfigLock.
// - A worker reads values only under the lock, copying what it needs; the GUI thread may read
//   without it because it is the one that changes them.
// - So a worker does not change a value while the GUI thread may be reading: it hands the new
//   value to the GUI thread, unless the GUI thread waits for it meanwhile (start-up work).
// Code other programs share reads no value itself: its caller hands the values in.
#pragma once

#include <map>
#include <mutex>
#include <string>

extern std::wstring g_strSavePath;  // ends with "/" after LoadConfig
extern std::wstring g_strCourseDir;
extern std::wstring g_strChapterDir;
extern std::wstring g_strCourseName;
extern std::wstring g_strChapterName;
extern std::wstring g_strTeacherName;
extern std::wstring g_strMultiCourseDir;
extern std::wstring g_strMultiChapterDir;
extern std::wstring g_strMultiCourseName;
extern std::wstring g_strMultiChapterName;
extern int g_nCourseStyle;  // 0: single-course set, else multi-course set
extern std::wstring g_strVideoDev;
extern std::wstring g_strAudioDev;
extern int g_nStartCount;
extern int g_nShowShortcut;
extern int g_nShowQuitConfirm;
extern int g_nNoRemind;
extern int g_nRecordModel;  // 0 camera and screen, 1 camera only, 2 screen only
extern std::wstring g_strCopyRight;

std::recursive_mutex& ConfigMutex();

// Holds ConfigMutex() for its scope: `ConfigLock lock; g_strCopyRight = text; SaveConfig();`
class ConfigLock {
 public:
  ConfigLock() : lock_(ConfigMutex()) {}
  ConfigLock(const ConfigLock&) = delete;
  ConfigLock& operator=(const ConfigLock&) = delete;

 private:
  std::lock_guard<std::recursive_mutex> lock_;
};

// UserFolder() + "vorekproconfig.xml".
std::string ConfigFilePath();

// Reads the file (a broken one is copied aside first) and the installer's save folder.
int LoadConfig();
// Writes the whole file atomically; false (and logged) when it could not be written.
bool SaveConfig();

// Takes the save folder from the one-line file "SavePath" in the program folder and consumes
// the file. 1 when it gave the save folder, else 0.
int ReadInstallerSavePath();

// The save folder ends with "/" (an empty one becomes the home folder) and exists, together
// with its sub-folder "单章节".
void EnsureSavePathFolders();

void SetMapValue(const std::wstring& key, const std::wstring& value,
                 std::map<std::wstring, std::wstring>& map);
