// The course description's writer against the console's configuration.
#include <gtest/gtest.h>

#include <filesystem>

#include "TestFolder.h"
#include "course/WindowTitleTree.h"
#include "foundation/Config.h"
#include "platform/text.h"

namespace fs = std::filesystem;

namespace {

pugi::xml_document Load(const fs::path& path) {
  pugi::xml_document doc;
  EXPECT_TRUE(doc.load_file(path.c_str(), pugi::parse_full));
  return doc;
}

// The writer may run on a worker while the GUI thread edits the configuration: what it writes
// is what its owner handed in, never the configuration values of the moment.
TEST(WindowTitleTreeConfig, ValuesComeFromTheOwnerNotFromTheConfiguration) {
  const fs::path folder = FreshTestFolder("wtt_config_");
  fs::create_directories(folder / "data");
  CWindowTitleTree tree;
  tree.SetRecordModel(0);
  tree.SetTeacherName(L"李老师");
  tree.SetXmlPath(platform::FromUtf8((folder / "data" / "tavixPresentation.xml").string()));
  tree.SetMarkXmlPath(platform::FromUtf8((folder / "data" / "mark.xml").string()));
  g_nRecordModel = 2;
  g_strTeacherName = L"configured";
  g_strCopyRight = L"configured";
  ASSERT_TRUE(tree.CreateXml());
  ASSERT_TRUE(tree.CreateMarkXml());
  tree.SetCopyRight(L"set before the end");
  ASSERT_TRUE(tree.SaveProperties());
  const auto description = Load(folder / "data" / "tavixPresentation.xml");
  const auto mark = Load(folder / "data" / "mark.xml");
  for (const pugi::xml_document* doc : {&description, &mark}) {
    const pugi::xml_node root = doc->child("presentation");
    EXPECT_STREQ(root.child("properties").child("type").text().get(), "1");
    EXPECT_STREQ(root.child("presenter").child("name").text().get(), "李老师");
  }
  const pugi::xml_node props = description.child("presentation").child("properties");
  EXPECT_STREQ(props.child("copyright").text().get(), "set before the end");
  EXPECT_STREQ(props.child("video").text().get(), "data/video.mp4");
  g_nRecordModel = 0;
  g_strTeacherName.clear();
  g_strCopyRight.clear();
}

}  // namespace
