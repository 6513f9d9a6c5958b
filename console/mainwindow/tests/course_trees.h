// Course folders on disk for the command, rename and import tests.
#pragma once

#include "course/CourseList.h"
#include <gtest/gtest.h>
#include "platform/files.h"
#include "platform/text.h"

#include <filesystem>
#include <string>

namespace course_trees {

namespace fs = std::filesystem;

// kCurrent has the package files in the course folder and the description in 001/data; kOlder has
// only a description, in 001/TavixFlash/Data.
enum class Layout { kCurrent, kOlder };

// Makes the missing parent folders, so a test can put files in any order. It returns void because
// ASSERT_TRUE can only be used in such a function.
inline void Put(const fs::path& file, const std::string& text = "x") {
  fs::create_directories(file.parent_path());
  ASSERT_TRUE(platform::WriteFileAtomic(file.string(), text));
}

// A description as the recorders write it, with the presenter and user names given.
inline std::string Description(const std::string& title, const std::string& presenter,
                               const std::string& userName = {}, const std::string& type = "4",
                               const std::string& date = "2017-03-05 10:00:00") {
  // The texts go in unescaped, so a "<" or "&" in one of them would break the XML.
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<presentation><properties><title>" + title +
         "</title><userName>" + userName + "</userName><creationdate>" + date +
         "</creationdate><type>" + type + "</type></properties><presenter><name>" + presenter +
         "</name></presenter><slides/></presentation>\n";
}

// A recorded course folder: package files, "js", and chapter "001" with its description.
inline void MakeCourse(const fs::path& folder, Layout layout = Layout::kCurrent,
                       const std::string& title = "课", const std::string& presenter = "王") {
  if (layout == Layout::kCurrent) {
    // Bare root elements are enough for a folder to look like a course; a test that reads these
    // files puts its own content there.
    Put(folder / "config.xml", "<config/>");
    Put(folder / "index.htm", "<html/>");
    Put(folder / "imsmanifest.xml", "<manifest/>");
    fs::create_directories(folder / "js");
    Put(folder / "001/data/tavixPresentation.xml", Description(title, presenter));
  } else {
    Put(folder / "001/TavixFlash/Data/tavixPresentation.xml", Description(title, presenter));
  }
}

// Touches no disk: the folder need not exist. The single chapter is "/001" in either layout, and
// the time equals Description's default date, so record and file agree.
inline std::unique_ptr<CourseRecord> Record(const fs::path& folder, int type = 4,
                                            const std::wstring& name = L"课",
                                            const std::wstring& teacher = L"王") {
  auto record = std::make_unique<CourseRecord>();
  record->Name = name;
  record->TeacherName = teacher;
  record->Path = platform::FromUtf8(folder.string());
  record->CourseType = type;
  record->CreateTime = L"2017-03-05 10:00:00";
  // Needs Path to be set already, since the chapter's path is built from it.
  record->AddChapter(name, record->Path + L"/001");
  return record;
}

}  // namespace course_trees
