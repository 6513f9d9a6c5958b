// Request paths: decoded once, and no spelling of a way out of the served folder survives.
#include "UrlPath.h"

#include <gtest/gtest.h>

namespace webserver {
namespace {

TEST(UrlPath, DecodedOnceIntoARelativePath) {
  struct Case {
    const char* target;
    const char* relative;
    bool folderForm;
  } cases[] = {
      {"/", "", true},
      {"/?a=../../x", "", true},
      {"/index.htm", "index.htm", false},
      {"/001/", "001", true},
      {"/001//data///media.xml", "001/data/media.xml", false},
      {"/%E8%AF%BE%E7%A8%8B%20%E4%B8%80/a%2bb.html", "课程 一/a+b.html", false},
      {"/a%252e%252e/x", "a%2e%2e/x", false},   // decoded once: "%2e" stays a name
      {"/%252e%252e/x", "%2e%2e/x", false},
      {"/...", "...", false},
      {"/a.b/.c", "a.b/.c", false},
      {"/x#frag", "x", false},
      {"/\xE8\xAF\xBE", "\xE8\xAF\xBE", false},
  };
  for (const Case& c : cases) {
    const std::optional<RequestPath> path = DecodeRequestPath(c.target);
    ASSERT_TRUE(path) << c.target;
    EXPECT_EQ(path->relative, c.relative) << c.target;
    EXPECT_EQ(path->folderForm, c.folderForm) << c.target;
  }
}

TEST(UrlPath, WaysOutAreInvalid) {
  for (const char* target : {
           "", "index.htm", "*", "http://127.0.0.1:8108/index.htm",  // not origin form
           "/..", "/../secret", "/001/../../secret", "/001/..", "/./index.htm", "/001/.",
           "/%2e%2e/secret", "/%2E%2E/secret", "/.%2e/secret", "/001/%2e",
           "/001%2F..%2Fsecret", "/001%2f", "/a%5csecret", "/a%5Csecret",
           "/a\\secret", "/..\\secret", "/a%00.html", "/%", "/%4", "/%zz", "/%G0",
       }) {
    EXPECT_FALSE(DecodeRequestPath(target)) << target;
  }
}

TEST(UrlPath, EncodedBackAsAUrlPath) {
  EXPECT_EQ(EncodeUrlPath("001/index.html"), "/001/index.html");
  EXPECT_EQ(EncodeUrlPath("课程 一/a+b#?.html"), "/%E8%AF%BE%E7%A8%8B%20%E4%B8%80/a%2Bb%23%3F.html");
  // What is encoded decodes back to the same path.
  const std::string name = "课程 一/a b%/c~d_e-f.g";
  EXPECT_EQ(DecodeRequestPath(EncodeUrlPath(name))->relative, name);
}

}  // namespace
}  // namespace webserver
