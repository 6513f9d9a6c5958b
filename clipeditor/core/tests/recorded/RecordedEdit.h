// A recorded course loaded as the editor loads it for cutting, with the program's own avcut.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "CourseLoad.h"
#include "CutPreview.h"
#include "MediaFixture.h"
#include "platform/process.h"

namespace clipeditor {

// Offsets of tones from their flashes, by the flash's time.
inline std::vector<std::pair<double, double>> Offsets(const std::string& path) {
  return mediafixture::FlashToneOffsets(mediafixture::DecodeAll(path));
}

class RecordedEditTest : public ::testing::Test {
 protected:
  // The course in `data`, which must load in `mode`, with `duration` seconds to edit.
  void Load(const std::string& data, int mode, double duration) {
    std::string error;
    ASSERT_TRUE(LoadCourse(data, course, presentation, marks, error)) << error;
    ASSERT_EQ(course.loadMode, mode);
    timeline.SetDuration(duration);
    map.Init(duration);
  }
  AvcutPreview Avcut() const {
    const std::string tools = std::filesystem::path(platform::ProgramPath("avcut")).parent_path().string();
    return AvcutPreview(CourseCutTool(tools, course.location, course.loadMode));
  }

  CScaleShowInfo scale;
  COperaXML presentation{scale}, marks{scale};
  LoadedCourse course;
  TimeLineModel timeline;
  CutMemOpera map;
};

}  // namespace clipeditor
