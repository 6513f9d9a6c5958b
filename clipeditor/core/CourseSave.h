// Keeping the course safe: where it lies, the one-time backup before the first cut or save,
// the save (previews onto the recordings, the mobile video, the course files), the hand-back
// to the console and the restore from the backup. Nothing here loses the recording: a step
// that fails stops before anything of the course changed, or puts back what it moved.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class CXmlFile;

namespace clipeditor {

struct CourseLocation {
  std::string dataFolder;  // as the console passes it, ending with "/"
  std::string root;        // without a trailing "/"
  bool flashLayout = false;  // "<root>/TavixFlash/Data/" rather than "<root>/data/"

  std::string PresentationFile() const { return dataFolder + "tavixPresentation.xml"; }
  std::string MarksFile() const { return dataFolder + "mark.xml"; }
  std::string BackupRoot() const { return root + "_backup"; }
  // The slides' pictures: "<root>/thumb/" ("<root>/TavixFlash/Images/").
  std::string ThumbFolder() const { return flashLayout ? root + "/TavixFlash/Images/" : root + "/thumb/"; }
};

// The course of a data folder, from the folder's end only: "<root>/data/" or
// "<root>/TavixFlash/Data/" holding tavixPresentation.xml. Nothing for any other folder.
std::optional<CourseLocation> LocateCourse(const std::string& dataFolder);

// File operations the backup, the save and the restore go through; tests inject failures.
struct FileSeams {
  std::function<bool(const std::string& from, const std::string& to)> rename;  // never replaces a folder
  std::function<bool(const std::string& from, const std::string& to)> replaceFile;
  std::function<std::uint64_t(const std::string& folder)> freeBytes;
  std::function<bool(const std::string& source, const std::string& target)> copyFolder;
  static FileSeams System();
};

enum class BackupResult { kMade, kAlreadyThere, kNoSpace, kFailed };

// "<root>_backup" when it is not there yet: copied to a temporary name, checked (every file
// there with its size) and renamed. On any failure nothing but the temporary copy was written,
// and that is removed.
BackupResult EnsureBackup(const CourseLocation& course, const FileSeams& seams);

struct SaveJob {
  CourseLocation course;
  std::vector<std::string> recordings;  // of the load mode, file names in the data folder
  // The edited length a preview must have, from its recording's own length.
  std::function<double(double recordingSeconds)> keptSecondsOf;
  // The mobile video of load mode 0 (empty otherwise): true when it was made.
  std::function<bool(const std::string& dataFolder)> makeMobileVideo;
  // The course files (presentation, marks, pictures, manifest): true when all were written.
  std::function<bool()> saveCourseFiles;
};

struct SaveResult {
  bool complete = false;
  // The previews replaced the recordings (the course's media are the cut ones now), even when a
  // later step failed; when replacing one fails, those already replaced are put back.
  bool recordingsReplaced = false;
  std::wstring message;  // "保存完成！" or what went wrong
};

inline constexpr const wchar_t* kSaveDone = L"保存完成！";

SaveResult SaveCourse(const SaveJob& job, const FileSeams& seams);

class COperaXML;

// The course files of a save: the presentation and marks files written into their loaded
// documents, the pictures renumbered, and the course's package (config.xml, the entry page and
// imsmanifest.xml over every chapter folder, backups left out). True when all were written.
bool WriteCourseFiles(const CourseLocation& course, int loadMode, double duration, COperaXML& presentation,
                      CXmlFile& presentationFile, const COperaXML& marks, CXmlFile& marksFile);

struct CutToolSettings;

// The cut tool of the program folder for this course, making the backup before the first cut:
// a backup that cannot be made (no room, a failed copy) stops the cut.
CutToolSettings CourseCutTool(const std::string& programFolder, const CourseLocation& course, int loadMode);

// The file that plays a recording's edited form: its preview "show<recording>", or the recording
// itself once the preview has replaced it (a save that stopped half way leaves some of each).
std::string EditedRecordingName(const std::string& dataFolder, const std::string& recording);

// The mobile video from the two recordings, by the `ffmpeg` program: written beside them under
// a temporary name and renamed when the tool ended well.
bool MakeMobileVideo(const std::string& ffmpeg, const std::string& dataFolder);

struct RestoreResult {
  bool restored = false;
  std::wstring message;
};

// The backup becomes the course again: the course moves aside, the backup takes its name (the
// course moves back when that fails) and the old tree is deleted without following links.
RestoreResult RestoreCourse(const CourseLocation& course, const FileSeams& seams);

// Folders that a delete could not remove and moved aside ("<root>_del", "<root>_del1", …) are
// removed, without following links; only while the course itself is in place, so a course
// that a failed restore left aside is never taken for one. The names of those still there.
std::vector<std::string> RemoveFoldersLeftAside(const CourseLocation& course);

// Hands the course back to the console: WM_COPYDATA to "Vorek专业版控制端", dwData 0, the data
// folder in UTF-16LE. False when the console's window is not there or did not take it.
bool HandBackToConsole(const std::string& dataFolder);

}  // namespace clipeditor
