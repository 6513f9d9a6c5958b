// Course folders for the package tests: chapters with their descriptions.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "TestFolder.h"
#include "platform/files.h"

// Builds course folders on disk for the package tests. SetUp puts a fresh folder in course_,
// AddChapter turns its arguments and the sections below into one XML description and stores it
// through Write, and a test then hands Folder() to the code under test and looks at the outcome
// through Read. Write and Read take paths relative to course_.
struct FixtureSection {
  std::string title, scormId, time;
  bool hidden = false;
};

class CoursePackageTest : public ::testing::Test {
 protected:
  void SetUp() override { course_ = FreshTestFolder("pkg_"); }

  // A chapter folder with its description; the texts go in as escaped XML text.
  void AddChapter(const std::string& folder, const std::string& title,
                  const std::vector<FixtureSection>& sections = {},
                  const std::string& type = "1", const std::string& totalTime = "00:01:40") {
    std::filesystem::create_directories(course_ / folder / "data");
    // The type and the times go in as they are, so a test must pass values without markup
    // characters there.
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><presentation><properties><title>" +
                      Escape(title) + "</title><totaltime>" + totalTime + "</totaltime><type>" +
                      type + "</type></properties><slides/><chapters>";
    for (const FixtureSection& s : sections) {
      xml += "<chapter><hidden>" + std::string(s.hidden ? "true" : "false") + "</hidden><time>" +
             s.time + "</time><scormid>" + Escape(s.scormId) + "</scormid><title>" +
             Escape(s.title) + "</title></chapter>";
    }
    xml += "</chapters></presentation>";
    Write(folder + "/data/tavixPresentation.xml", xml);
  }
  // A failed assertion leaves this helper but not the test that called it.
  void Write(const std::string& relative, const std::string& bytes) {
    ASSERT_TRUE(platform::WriteFileAtomic((course_ / relative).string(), bytes));
  }
  // An unreadable file gives the same "" as an empty one.
  std::string Read(const std::string& relative) const {
    return platform::ReadFile((course_ / relative).string()).value_or("");
  }
  std::wstring Folder() const { return course_.wstring(); }
  static std::string Escape(const std::string& text) {
    std::string out;
    for (char c : text) {
      if (c == '&') out += "&amp;";
      else if (c == '<') out += "&lt;";
      else out += c;
    }
    return out;
  }

  std::filesystem::path course_;
};
