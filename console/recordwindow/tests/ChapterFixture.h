// A single-chapter camera course with its description and marks begun, as a start leaves it,
// for the tests that record into a chapter or finish one.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "ChapterFinish.h"

class ChapterFixture : public ::testing::Test {
 protected:
  // The course below `parent`; the stop runs `ffmpeg` for the mobile copy.
  void BeginChapter(const std::filesystem::path& parent, const std::string& ffmpeg) {
    course_ = parent / "course";
    data_ = course_ / "001" / "data";
    std::filesystem::create_directories(data_);
    plan_.recordModel = 1;
    plan_.courseName = L"Course";
    plan_.courseDir = course_.wstring();
    plan_.chapterDir = (course_ / "001").wstring();
    plan_.teacherName = L"Teacher";
    plan_.startTimeText = L"2026-12-18 10:00:00";
    plan_.version = L"1.0.0.1";
    plan_.ffmpeg = ffmpeg;
    description_.SetTitle(L"Course");
    description_.SetRecordModel(1);
    description_.SetXmlPath((data_ / "tavixPresentation.xml").wstring());
    description_.SetMarkXmlPath((data_ / "mark.xml").wstring());
    ASSERT_TRUE(description_.CreateXml());
    ASSERT_TRUE(description_.CreateMarkXml());
  }

  std::filesystem::path course_, data_;
  recordwindow::ChapterFinishPlan plan_;
  CWindowTitleTree description_;
};
