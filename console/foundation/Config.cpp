/*
 * Keeps the program's course, device and setting values in globals and carries them to and from an
 * XML file in the user folder. LoadConfig reads the file, lets a save folder left by the installer
 * take precedence, and prepares the folders. SaveConfig builds a whole new document from the
 * globals. Both work under ConfigLock. A flag set while loading stops a later save from replacing
 * a file that did not parse and has no copy yet.
 */
#include "foundation/Config.h"

#include <algorithm>
#include <filesystem>

#include <glog/logging.h>

#include "course/QZUtils.h"
#include "xml/XmlFile.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/text.h"

// These globals are the state that LoadConfig fills and SaveConfig writes. The Multi names belong
// to the multi-chapter course; the save path and teacher have one variable for both kinds.
std::wstring g_strSavePath;
std::wstring g_strCourseDir;
std::wstring g_strChapterDir;
std::wstring g_strCourseName;
std::wstring g_strChapterName;
std::wstring g_strTeacherName;
std::wstring g_strMultiCourseDir;
std::wstring g_strMultiChapterDir;
std::wstring g_strMultiCourseName;
std::wstring g_strMultiChapterName;
int g_nCourseStyle = 0;
std::wstring g_strVideoDev;
std::wstring g_strAudioDev;
int g_nStartCount = 0;
int g_nShowShortcut = 0;
int g_nShowQuitConfirm = 0;
int g_nNoRemind = 0;
int g_nRecordModel = 0;
std::wstring g_strCopyRight;

namespace fs = std::filesystem;

namespace {

// These paths must match the nodes SaveConfig creates, or saved values would not be found at the
// next start.
constexpr wchar_t kSingCourse[] = L"config/course/SingCourse";
constexpr wchar_t kMultiCourse[] = L"config/course/MultiCourse";
constexpr std::size_t kInstallerLineBytes = 259;

int ReadInt(CXmlFile& xml, const std::wstring& path, const std::wstring& name) {
  std::wstring text;
  xml.GetChildValue(path, name, text);
  return WideTextToInt(text);
}

// The program folder may be read-only, so a consumed installer file that cannot be deleted is
// remembered by its content and time in the per-user data folder.
std::string ConsumedMarkerPath() {
  // An empty result means there is no data folder; callers then work without a marker.
  const std::string folder = platform::UserDataFolder();
  return folder.empty() ? std::string() : folder + "SavePath.consumed";
}

// Set when the file did not parse and could not be copied aside: it is not written over
// until a copy succeeds.
bool g_brokenFileUnkept = false;

// The time is part of the key so that a file installed again with the same text counts as new. If
// the time cannot be read, 0 stands in and the content alone decides.
std::string InstallerFileKey(const std::string& path, const std::string& content) {
  std::error_code ec;
  const auto time = fs::last_write_time(path, ec);
  return std::to_string(ec ? 0 : time.time_since_epoch().count()) + "\n" + content;
}

}  // namespace

// Recursive because LoadConfig holds a ConfigLock while it calls ReadInstallerSavePath and
// EnsureSavePathFolders, which take one too. The static is built on first use, so the order in
// which source files are initialised does not matter.
std::recursive_mutex& ConfigMutex() {
  static std::recursive_mutex mutex;
  return mutex;
}

std::string ConfigFilePath() { return platform::UserFolder() + "vorekproconfig.xml"; }

void SetMapValue(const std::wstring& key, const std::wstring& value,
                 std::map<std::wstring, std::wstring>& map) {
  map[key] = value;
}

// The single-chapter and the multi-chapter course share the save folder and the teacher.
std::map<std::wstring, std::wstring> CourseValues(const std::wstring& courseDir,
                                                  const std::wstring& chapterDir,
                                                  const std::wstring& courseName,
                                                  const std::wstring& chapterName) {
  // Reads two globals besides its arguments, so the caller should hold the ConfigLock, as
  // SaveConfig does.
  std::map<std::wstring, std::wstring> values;
  SetMapValue(L"CourseDir", courseDir, values);
  SetMapValue(L"ChapterDir", chapterDir, values);
  SetMapValue(L"CourseName", courseName, values);
  SetMapValue(L"ChapterName", chapterName, values);
  SetMapValue(L"SavePath", g_strSavePath, values);
  SetMapValue(L"TeacherName", g_strTeacherName, values);
  return values;
}

// Returns 1 when the save folder was taken from the installer's file, which LoadConfig uses to
// ignore the saved one. It returns 0 when there is no file, it was used before, or it cannot be
// read.
int ReadInstallerSavePath() {
  ConfigLock lock;
  const std::string path = platform::ProgramFolder() + "/SavePath";
  std::error_code ec;
  if (!fs::is_regular_file(path, ec)) return 0;
  const auto content = platform::ReadFile(path);
  int result = 0;
  const std::string marker = ConsumedMarkerPath();
  // Built before the file is removed, because its time can no longer be read afterwards.
  const std::string key = InstallerFileKey(path, content.value_or(""));
  if (content && !marker.empty() && platform::ReadFile(marker).value_or("") == key) {
    return 0;  // consumed at an earlier start, but the folder would not let us delete it
  }
  if (content) {
    // Only the first line counts; without a line break find_first_of gives npos and the whole text
    // is taken. An empty line still counts as a result, and EnsureSavePathFolders then turns it
    // into the home folder.
    std::string line = content->substr(0, content->find_first_of("\r\n"));
    // Cleaned before it is cut, so the limit applies to the bytes that are really kept.
    line = platform::TruncateUtf8(platform::SanitizeUtf8(line), kInstallerLineBytes);
    std::wstring savePath = platform::FromUtf8(line);
    std::replace(savePath.begin(), savePath.end(), L'\\', L'/');
    g_strSavePath = savePath;
    result = 1;
    LOG(INFO) << "ReadInstallerSavePath: save folder " << line << " from the installer";
  }
  if (!fs::remove(path, ec)) {
    LOG(WARNING) << "ReadInstallerSavePath: cannot delete " << path << ": " << ec.message();
    // Without this marker, an installer file that stays behind would override the user's saved
    // folder at each start.
    if (!marker.empty()) platform::WriteFileAtomic(marker, key, 0600);
  }
  return result;
}

void EnsureSavePathFolders() {
  ConfigLock lock;
  // A save folder that would land at the file-system root lands in the home folder instead.
  if (g_strSavePath.empty() || g_strSavePath == L"/") {
    g_strSavePath = platform::FromUtf8(platform::HomeFolder());
  }
  // The slash is needed because names are appended directly: "/home/u/v" becomes "/home/u/v/", and
  // the chapter folder lies right below it.
  if (g_strSavePath.back() != L'/') g_strSavePath += L'/';
  std::error_code ec;
  const std::string folder = platform::ToUtf8(g_strSavePath);
  // The save folder comes first since the second folder lies inside it. create_directory makes a
  // single level, so a missing parent ends in the warning, and the program goes on.
  for (const std::string& dir : {folder, folder + "单章节"}) {
    if (!fs::is_directory(dir, ec) && !fs::create_directory(dir, ec)) {
      LOG(WARNING) << "EnsureSavePathFolders: cannot create " << dir << ": " << ec.message();
    }
  }
}

// Returns 1 in every case; a broken or missing file only means that defaults are used.
int LoadConfig() {
  ConfigLock lock;
  const std::string path = ConfigFilePath();
  CXmlFile xml;
  std::error_code ec;
  // A load that fails because there is no file is normal at a first start, so only an existing
  // file is reported as broken.
  if (!xml.Load(platform::FromUtf8(path)) && fs::exists(path, ec)) {
    LOG(ERROR) << "LoadConfig: " << path << " does not parse; the defaults are used";
    g_brokenFileUnkept = platform::CopyAsideBroken(path).empty();
    // Drops whatever the failed parse left, so that the lookups below do not pick up half a
    // document.
    xml.Clear();
  } else {
    g_brokenFileUnkept = false;
  }
  if (ReadInstallerSavePath() == 0) xml.GetChildValue(kSingCourse, L"SavePath", g_strSavePath);
  // Has to run before EnsureSavePathFolders, which recognises only forward slashes when it looks
  // for the root or a final separator.
  std::replace(g_strSavePath.begin(), g_strSavePath.end(), L'\\', L'/');
  EnsureSavePathFolders();

  xml.GetChildValue(kSingCourse, L"CourseDir", g_strCourseDir);
  xml.GetChildValue(kSingCourse, L"ChapterDir", g_strChapterDir);
  xml.GetChildValue(kSingCourse, L"CourseName", g_strCourseName);
  xml.GetChildValue(kSingCourse, L"ChapterName", g_strChapterName);
  // SaveConfig writes the teacher and the save path under both courses, but they are read back
  // from SingCourse alone.
  xml.GetChildValue(kSingCourse, L"TeacherName", g_strTeacherName);
  xml.GetChildValue(kMultiCourse, L"CourseDir", g_strMultiCourseDir);
  xml.GetChildValue(kMultiCourse, L"ChapterDir", g_strMultiChapterDir);
  xml.GetChildValue(kMultiCourse, L"CourseName", g_strMultiCourseName);
  xml.GetChildValue(kMultiCourse, L"ChapterName", g_strMultiChapterName);
  g_nCourseStyle = ReadInt(xml, L"config/course", L"Style");
  xml.GetChildValue(L"config/media", L"VideoDev", g_strVideoDev);
  xml.GetChildValue(L"config/media", L"AudioDev", g_strAudioDev);
  g_nStartCount = ReadInt(xml, L"config/setting", L"StartCount");
  g_nShowShortcut = ReadInt(xml, L"config/setting", L"ShowShortcut");
  g_nShowQuitConfirm = ReadInt(xml, L"config/setting", L"ShowQuitConfirm");
  g_nNoRemind = ReadInt(xml, L"config/setting", L"NoRemind");
  g_nRecordModel = ReadInt(xml, L"config/setting", L"RecordModel");
  // Modes 0 to 2 are accepted; a stored 3 or -1, for example, becomes 0.
  if (g_nRecordModel < 0 || g_nRecordModel > 2) {
    LOG(WARNING) << "LoadConfig: record mode " << g_nRecordModel << " is unknown; 0 is used";
    g_nRecordModel = 0;
  }
  xml.GetChildValue(L"config/setting", L"CopyRight", g_strCopyRight);
  return 1;
}

// The document is built from nothing but the globals, so other nodes in the old file do not
// survive a save. False means that the file was not written.
bool SaveConfig() {
  ConfigLock lock;
  CXmlFile xml;
  // Parents are added before their children, since each call names the path of an existing node.
  xml.AddNode(L"", L"config", L"");
  xml.AddNode(L"config", L"course", L"");

  xml.AddNodeMap(L"config/course", L"SingCourse",
                 CourseValues(g_strCourseDir, g_strChapterDir, g_strCourseName, g_strChapterName));
  xml.AddNodeMap(L"config/course", L"MultiCourse",
                 CourseValues(g_strMultiCourseDir, g_strMultiChapterDir, g_strMultiCourseName,
                              g_strMultiChapterName));
  xml.AddNode(L"config/course", L"Style", std::to_wstring(g_nCourseStyle));

  std::map<std::wstring, std::wstring> media;
  SetMapValue(L"VideoDev", g_strVideoDev, media);
  SetMapValue(L"AudioDev", g_strAudioDev, media);
  xml.AddNodeMap(L"config", L"media", media);

  std::map<std::wstring, std::wstring> setting;
  SetMapValue(L"StartCount", std::to_wstring(g_nStartCount), setting);
  SetMapValue(L"ShowShortcut", std::to_wstring(g_nShowShortcut), setting);
  SetMapValue(L"ShowQuitConfirm", std::to_wstring(g_nShowQuitConfirm), setting);
  SetMapValue(L"NoRemind", std::to_wstring(g_nNoRemind), setting);
  SetMapValue(L"RecordModel", std::to_wstring(g_nRecordModel), setting);
  SetMapValue(L"CopyRight", g_strCopyRight, setting);
  xml.AddNodeMap(L"config", L"setting", setting);

  const std::string path = ConfigFilePath();
  std::error_code ec;
  // Tries the copy again, as the cause may have passed since loading. If the file is gone there is
  // nothing to protect, and the save goes ahead.
  if (g_brokenFileUnkept && fs::exists(path, ec) && platform::CopyAsideBroken(path).empty()) {
    LOG(ERROR) << "SaveConfig: " << path << " could not be read or kept aside; it is not "
               << "written over";
    return false;
  }
  // Reached only when the file needs no copy, has one by now, or no longer exists.
  g_brokenFileUnkept = false;
  const bool ok = xml.SaveAs(platform::FromUtf8(path));
  if (ok) {
    LOG(INFO) << "SaveConfig: wrote " << path;
  } else {
    LOG(ERROR) << "SaveConfig: could not write " << path;
  }
  return ok;
}
