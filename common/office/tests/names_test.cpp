/*
 * Checks the pure name conversions, extension to media type and path to file URL and back, without
 * starting an office.
 */
#include <gtest/gtest.h>

#include "office/OfficeProcess.h"
#include "office/PageExport.h"

namespace {

TEST(PictureMediaType, FollowsTheExtension) {
  const struct {
    const char* path;
    const char* type;
  } cases[] = {
      {"/a/slide_1.jpg", "image/jpeg"}, {"/a/slide_1.JPEG", "image/jpeg"},
      {"/a/b.png", "image/png"},        {"/a/b.svg", "image/svg+xml"},
      {"/a/b.doc", ""},                 {"/a.jpg/slide", ""},
      {"slide", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(office::PictureMediaType(c.path), c.type) << c.path;
}

TEST(FileUrl, KeepsBlanksAndChineseThroughTheRoundTrip) {
  const std::string path = "/tmp/课程 一/slide #1.jpg";
  const std::string url = office::FileUrlOfPath(path);
  EXPECT_EQ(url.rfind("file:///tmp/", 0), 0u) << url;
  EXPECT_EQ(url.find(' '), std::string::npos) << url;
  // A bare # would start a URL fragment and cut the file name short.
  EXPECT_EQ(url.find('#'), std::string::npos) << url;
  EXPECT_EQ(office::PathOfFileUrl(url), path);
  EXPECT_EQ(office::PathOfFileUrl("http://example.com/a"), "");
}

}  // namespace
