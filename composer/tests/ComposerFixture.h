// What the composer's tests make: lavfi clips, PNG decks, a program folder with templates, and
// the SCORM check of a manifest.
#pragma once

#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <QString>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "course/FolderCopy.h"
#include "platform/process.h"

namespace composer_test {

namespace fs = std::filesystem;

// A clip of `seconds` from lavfi. `streams` are ffmpeg options after the inputs; the default is
// H.264 video with AAC sound and the index last.
inline void MakeClip(const fs::path& path, const std::string& inputsAndCodecs, double seconds = 1) {
  const std::string command = "ffmpeg -nostdin -loglevel error -y " + inputsAndCodecs + " -t " +
                              std::to_string(seconds) + " '" + path.string() + "'";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

inline const std::string kVideo = "-f lavfi -i testsrc2=size=160x120:rate=10 ";
inline const std::string kSound = "-f lavfi -i sine=sample_rate=44100 ";
inline const std::string kH264Aac = kVideo + kSound + "-c:v libx264 -pix_fmt yuv420p -c:a aac";

// slide_1.png .. slide_<count>.png of the given size, each a colour of its own.
inline fs::path MakeDeck(const fs::path& folder, int count, int width = 720, int height = 540) {
  fs::create_directories(folder);
  for (int n = 1; n <= count; ++n) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(QColor::fromHsv((n * 67) % 360, 200, 220));
    EXPECT_TRUE(image.save(QString::fromStdString((folder / ("slide_" + std::to_string(n) + ".png")).string())));
  }
  return folder;
}

inline void Touch(const fs::path& path, const std::string& text = "x") {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

inline std::string ReadText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// A program folder with both templates.
inline fs::path MakeProgramFolder(const fs::path& root) {
  const fs::path program = root / "bin";
  Touch(program / "Template/Basic/model/images/m_03.png");
  for (const char* name : {"Basic", "Course"})
    for (const std::string& file : TemplateFiles(name)) Touch(program / "Template" / name / file);
  return program;
}

}  // namespace composer_test
