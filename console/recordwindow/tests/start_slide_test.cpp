// The start slide: the slide link's visible slot read through a writer of the block, entry 1 at
// time 0 in a real description, its thumbnail only from the slide folder.
#include <gtest/gtest.h>

#include <pugixml.hpp>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <memory>

#include "StartSlide.h"
#include "TestFolder.h"
#include "course/WindowTitleTree.h"
#include "platform/shared_memory.h"

namespace fs = std::filesystem;
namespace rw = recordwindow;
using slidelink::kSeparator;

namespace {

// A file that cannot be opened reads as an empty string.
std::string ReadText(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

class StartSlideTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A named block outlives the process that made it, so slots left by an aborted run would be
    // read as shows. It is removed before the writer opens it anew; the reader is a second object
    // on the same name.
    platform::SharedMemory::Remove(slidelink::kMemoryName);
    ASSERT_TRUE(writer_.Open());
    ASSERT_TRUE(reader_.Open());
    top_ = FreshTestFolder("startslide_");
    temp_ = top_.string() + "/tmp/";
    fs::create_directories(temp_ + "slidehook");
    std::ofstream(temp_ + "slidehook/3.jpg") << "thumbnail";
    // A real, readable file next to the temporary folder: when it is not copied, the reason is its
    // place and not its absence.
    std::ofstream(top_ / "outside.jpg") << "outside";
    chapter_ = top_ / "chapter";
    fs::create_directories(chapter_ / "data");
    NewDescription();
  }
  void TearDown() override { platform::SharedMemory::Remove(slidelink::kMemoryName); }

  // Starts over with a description without slides and the counter at 0, so that the next slide
  // added is number 1 again.
  void NewDescription() {
    description_ = std::make_unique<CWindowTitleTree>();
    description_->SetXmlPath((chapter_ / "data/tavixPresentation.xml").wstring());
    description_->SetTitle(L"Chapter");
    ASSERT_TRUE(description_->CreateXml());
    counter_ = 0;
  }
  // The slot is assigned to the name before it is written. The text holds the thumbnail's path,
  // then the title, with kSeparator between them.
  void Show(const std::string& name, std::int32_t window, const std::string& text) {
    writer_.AssignSlot(name);
    writer_.WriteSlot(name, window, text.data(), text.size());
  }
  bool Add(const slidelink::WindowVisibleFn& visible = [](std::uint64_t) { return true; }) {
    return rw::AddStartSlide(reader_, visible, temp_, chapter_.string(), counter_, *description_);
  }
  // Loads the file from disk again, so the tests see what was saved and not what the description
  // holds in memory. n counts from 1, as XPath does. Without such a slide the node is null and
  // tests as false. A node is valid until the next call, which reloads doc_.
  pugi::xml_node Slide(int n) {
    doc_.load_file((chapter_ / "data/tavixPresentation.xml").c_str());
    return doc_.select_node(("//slides/slide[" + std::to_string(n) + "]").c_str()).node();
  }

  slidelink::CSlideShareMemory writer_, reader_;
  fs::path top_, chapter_;
  std::string temp_;
  std::unique_ptr<CWindowTitleTree> description_;
  pugi::xml_document doc_;
  int counter_ = 0;
};

TEST_F(StartSlideTest, TheVisibleShowsSlideIsEntryOneAtTimeZero) {
  // The covered show is written first, so taking the first slot without asking for visibility
  // would give "Behind".
  Show("hidden.odp", 11, temp_ + "slidehook/9.jpg" + kSeparator + "Behind");
  Show("shown.odp", 12, temp_ + "slidehook/3.jpg" + kSeparator + "Intro ]]> " + kSeparator + "x");
  ASSERT_TRUE(Add([](std::uint64_t w) { return w == 12; }));
  EXPECT_EQ(counter_, 1);
  const pugi::xml_node slide = Slide(1);
  // "]]>" ends a CDATA section, so a title written into one unsplit would break the XML.
  EXPECT_STREQ(slide.child_value("title"), "Intro ]]> ") << "cut at the separator, CDATA kept";
  EXPECT_STREQ(slide.child_value("time"), "00:00:00");
  EXPECT_STREQ(slide.child_value("thumb"), "thumb/slide_1.jpg");
  EXPECT_EQ(ReadText(chapter_ / "thumb/slide_1.jpg"), "thumbnail");
  EXPECT_FALSE(Slide(2)) << "one entry";
}

TEST_F(StartSlideTest, ThumbnailsOnlyFromTheSlideFolderAndNeverOverAFile) {
  // Opening a FIFO for reading waits for a writer, and there is none here: a copy that opened it
  // plainly would hang the test.
  ASSERT_EQ(mkfifo((temp_ + "slidehook/fifo.jpg").c_str(), 0600), 0);
  fs::create_symlink(top_ / "outside.jpg", temp_ + "slidehook/link.jpg");
  // The climbing path begins with the slide folder but resolves to outside.jpg, so comparing the
  // beginning of the path is not enough. The link likewise lies in the folder and leads out of it.
  struct Case {
    const char* what;
    std::string thumbnail;
    std::string copied;  // slide_1.jpg afterwards, empty for none
  } cases[] = {
      {"in the slide folder", temp_ + "slidehook/3.jpg", "thumbnail"},
      {"outside it", (top_ / "outside.jpg").string(), ""},
      {"climbing out of it", temp_ + "slidehook/../../outside.jpg", ""},
      {"a FIFO", temp_ + "slidehook/fifo.jpg", ""},
      {"a link", temp_ + "slidehook/link.jpg", ""},
      {"missing", temp_ + "slidehook/8.jpg", ""},
      {"a relative path", "slidehook/3.jpg", ""},
  };
  for (const Case& c : cases) {
    // The copy from the case before would otherwise stay, as an existing thumbnail is not
    // overwritten.
    fs::remove_all(chapter_ / "thumb");
    Show("p.odp", 5, c.thumbnail + kSeparator + "T");
    EXPECT_TRUE(Add()) << c.what << ": the slide is added without a thumbnail too";
    EXPECT_EQ(fs::exists(chapter_ / "thumb/slide_1.jpg") ? ReadText(chapter_ / "thumb/slide_1.jpg")
                                                         : "",
              c.copied)
        << c.what;
    NewDescription();
  }

  // A thumbnail already in the chapter stays as it is, and the entry names it.
  fs::create_directories(chapter_ / "thumb");
  // The content differs from that of 3.jpg, which shows whether the file was replaced.
  std::ofstream(chapter_ / "thumb/slide_1.jpg") << "earlier";
  Show("p.odp", 5, temp_ + "slidehook/3.jpg" + kSeparator + "T");
  ASSERT_TRUE(Add());
  EXPECT_EQ(ReadText(chapter_ / "thumb/slide_1.jpg"), "earlier");
  EXPECT_STREQ(Slide(1).child_value("thumb"), "thumb/slide_1.jpg");
}

TEST_F(StartSlideTest, NoSlideWithoutAVisibleShowOrATitle) {
  struct Case {
    const char* what;
    std::string text;  // empty: no slot written
    bool visible;
  } cases[] = {
      {"no show", "", true},
      {"the show is covered", temp_ + "slidehook/3.jpg" + kSeparator + "T", false},
      {"one field", temp_ + "slidehook/3.jpg", true},
      {"blanks only", "  \t ", true},
  };
  for (const Case& c : cases) {
    // Takes away the slot of the case before, so that a case without text really has no show.
    writer_.ReleaseSlot("p.odp");
    if (!c.text.empty()) Show("p.odp", 5, c.text);
    const bool visible = c.visible;
    EXPECT_FALSE(Add([visible](std::uint64_t) { return visible; })) << c.what;
    // A slide that is not added must not use up a number, or the first real one would become slide
    // 2.
    EXPECT_EQ(counter_, 0) << c.what;
    EXPECT_FALSE(Slide(1)) << c.what;
  }
  slidelink::CSlideShareMemory closed;
  EXPECT_FALSE(rw::AddStartSlide(closed, [](std::uint64_t) { return true; }, temp_,
                                 chapter_.string(), counter_, *description_))
      << "a link that did not open";
}

}  // namespace
