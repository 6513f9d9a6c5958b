// One slide record from start to archive, on real files: the add-in's texts as it sends them,
// a clock the test moves, the archive opened as the console would.
#include "SlideRecord.h"

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>

#include "platform/zip.h"

namespace tutorstation {
namespace {
namespace fs = std::filesystem;

// The folder's path ends in a slash, so callers append file names directly; a failure gives an
// empty string, which SetUp checks. mkdtemp overwrites the six X's in place, which is why the
// pattern is a mutable string and not a literal.
std::string NewFolder(const char* name) {
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/" + name + "-XXXXXX";
  return mkdtemp(pattern.data()) ? pattern + "/" : std::string();
}

void Write(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// Maps entry names to unpacked bytes. An archive that can't be opened gives an empty map, so a
// caller's at() throws and fails its test. Two entries of one name would collapse into one, so
// size() counts distinct names.
std::map<std::string, std::string> ArchiveOf(const std::string& path) {
  std::map<std::string, std::string> entries;
  platform::ZipReader reader;
  if (!reader.Open(path)) return entries;
  for (std::size_t i = 0; i < reader.Entries().size(); ++i) {
    std::string bytes;
    reader.Read(i, [&](std::string_view piece) {
      bytes.append(piece);
      return true;
    });
    entries[reader.Entries()[i].name] = bytes;
  }
  return entries;
}

class SlideRecordTest : public ::testing::Test {
 protected:
  void SetUp() override {
    appData_ = NewFolder("appdata");
    temp_ = NewFolder("temp");
    ASSERT_FALSE(appData_.empty());
    ASSERT_FALSE(temp_.empty());
    fs::create_directories(temp_ + "slidehook");
    // The clock lambda reads nowMs_ on each call, so a test moves time just by adding to it. The
    // formatter ignores the real date: a format whose second character is H gets the short stamp,
    // which later shows up in the presentation's name in the archive, and any other gets the full
    // date.
    record_ = std::make_unique<SlideRecord>(SlideRecord::Options{
        appData_, temp_, [this] { return nowMs_; },
        [](const char* format) { return std::string(format[1] == 'H' ? "153012" : "2026-12-18 15:30:12"); }});
  }

  void Text(const std::string& text) { record_->OnAddinText(text.data(), text.size()); }
  // The index follows the "&3" mark directly: Slide(2, "x") gives "&32｜｜x".
  std::string Slide(int index, const std::string& title) {
    return "&3" + std::to_string(index) + "｜｜" + title;
  }
  // Reads the file on disk, not the record's memory, so it shows what has really been written. The
  // node returned points into doc, which must outlive it.
  pugi::xml_node Slides(pugi::xml_document& doc) {
    EXPECT_TRUE(doc.load_file((record_->recordFolder() + "/tavixPresentation.xml").c_str()));
    return doc.child("presentation").child("slides");
  }

  std::string appData_, temp_;
  std::int64_t nowMs_ = 1000000;
  std::unique_ptr<SlideRecord> record_;
};

TEST_F(SlideRecordTest, ARecordFromStartToArchive) {
  Write(temp_ + "slidehook/1.jpg", "thumb one");
  Write(temp_ + "slidehook/2.jpg", "thumb two");
  Write(temp_ + "slidehook/3.jpg", "thumb three");
  Write(temp_ + "lesson.odp", "presentation bytes");

  // The slide showing at the start becomes entry 1 at time zero; its tab is dropped, giving
  // "Openingslide".
  ASSERT_TRUE(record_->Start(temp_ + "slidehook/1.jpg｜｜Opening\tslide"));
  Text("&1Impress 7.4｜｜" + temp_ + "lesson.odp");
  nowMs_ += 3000;
  Text(Slide(2, "Greek αβγ · dot\r\n"));
  // This text comes 1.5 s after the accepted one at 3 s, and leaves neither an entry nor a
  // thumbnail.
  nowMs_ += 1500;  // too soon after the last: dropped
  Text(Slide(3, "dropped"));
  nowMs_ += 1000;
  Text("CMD garbage without separator");
  record_->Pause();
  nowMs_ += 10000;  // paused: not recorded, not timed
  Text(Slide(3, "while paused"));
  record_->Resume();
  // The clock now stands 18 s past the start, 10 s of them paused, so "Third" is stamped 00:00:08.
  // The 4 s that follow make the total 00:00:12.
  nowMs_ += 2500;
  Text(Slide(3, "Third"));
  nowMs_ += 4000;
  const std::string archive = record_->Finish();

  pugi::xml_document doc;
  pugi::xml_node slides = Slides(doc);
  struct Want {
    const char* title;
    const char* time;
    const char* thumb;
  } want[] = {{"Openingslide", "00:00:00", "thumb/slide_1.jpg"},
              {"Greek αβγ · dot", "00:00:03", "thumb/slide_2.jpg"},
              {"Third", "00:00:08", "thumb/slide_3.jpg"}};
  int i = 0;
  for (pugi::xml_node s = slides.child("slide"); s; s = s.next_sibling("slide"), ++i) {
    // Stops a surplus slide from indexing past the end of want; too few slides are caught by the
    // check on i after the loop.
    ASSERT_LT(i, 3);
    EXPECT_EQ(s.attribute("id").as_int(), i + 1);
    EXPECT_STREQ(s.child("title").child_value(), want[i].title);
    EXPECT_STREQ(s.child("time").child_value(), want[i].time);
    EXPECT_STREQ(s.child("thumb").child_value(), want[i].thumb);
  }
  EXPECT_EQ(i, 3);
  EXPECT_STREQ(doc.child("presentation").child("properties").child("totaltime").child_value(),
               "00:00:12");

  const auto entries = ArchiveOf(archive);
  // Three thumbnails, the presentation and two XML files. The thumbnails lie at the top of the
  // archive, although the XML names them under "thumb/".
  EXPECT_EQ(entries.size(), 6u);
  EXPECT_EQ(entries.at("slide_1.jpg"), "thumb one");
  EXPECT_EQ(entries.at("slide_2.jpg"), "thumb two");
  EXPECT_EQ(entries.at("slide_3.jpg"), "thumb three");
  EXPECT_EQ(entries.at("153012.ppt.odp"), "presentation bytes");
  EXPECT_EQ(entries.count("tavixPresentation.xml"), 1u);
  EXPECT_EQ(entries.count("version.xml"), 1u);
  EXPECT_FALSE(record_->active());
}

TEST_F(SlideRecordTest, AStartForgetsTheLastRecord) {
  Write(temp_ + "slidehook/4.jpg", "old");
  // With no visible slide given, the record starts without a first entry.
  ASSERT_TRUE(record_->Start(std::nullopt));
  nowMs_ += 3000;
  Text(Slide(4, "old slide"));
  record_->Finish();
  ASSERT_TRUE(fs::exists(record_->archivePath()));

  ASSERT_TRUE(record_->Start(std::nullopt));
  EXPECT_FALSE(fs::exists(record_->archivePath()));
  EXPECT_TRUE(fs::is_empty(record_->recordFolder() + "/thumb"));
  pugi::xml_document doc;
  // Looked at before any Finish() of the second record, so Start() itself must have replaced the
  // old XML with one that has no slides.
  EXPECT_FALSE(Slides(doc).child("slide"));
  EXPECT_EQ(record_->slideCount(), 0);
}

TEST_F(SlideRecordTest, TakesNoFileFromOutsideItsPlaces) {
  const std::string outside = NewFolder("outside");
  Write(outside + "secret.jpg", "secret");
  Write(temp_ + "slidehook/5.jpg", "five");
  // The link's own name is a proper slot in "slidehook/", but its target lies outside; checking
  // the path text alone would let it through.
  fs::create_symlink(outside + "secret.jpg", temp_ + "slidehook/6.jpg");
  // Opening a FIFO for reading normally blocks until a writer comes, and none ever does here, so
  // code that simply opened it would hang the test.
  ASSERT_EQ(mkfifo((temp_ + "slidehook/7.jpg").c_str(), 0600), 0);
  ASSERT_EQ(mkfifo((temp_ + "pipe.ppt").c_str(), 0600), 0);

  // A visible slot naming a file outside "slidehook/" gives its entry but no thumbnail.
  ASSERT_TRUE(record_->Start(outside + "secret.jpg｜｜From outside"));
  // In turn: a path climbing out of the folder, a number with a trailing blank although 5.jpg
  // exists, the link and the FIFO. The clock moves 3 s before each so that none is dropped for
  // coming too soon.
  const char* texts[] = {"&3../5｜｜dots", "&35 ｜｜blank", "&36｜｜link", "&37｜｜fifo"};
  for (const char* text : texts) {
    nowMs_ += 3000;
    Text(text);
  }
  // The presentation is offered first as a FIFO and then as a folder; neither may reach the
  // archive.
  Text("&1v｜｜" + temp_ + "pipe.ppt");
  Text("&1v｜｜" + temp_);
  const auto entries = ArchiveOf(record_->Finish());
  for (const auto& [name, bytes] : entries) {
    EXPECT_TRUE(name == "tavixPresentation.xml" || name == "version.xml") << name;
    EXPECT_NE(bytes, "secret");
  }
  pugi::xml_document doc;
  int count = 0;
  for (pugi::xml_node s = Slides(doc).child("slide"); s; s = s.next_sibling("slide")) {
    EXPECT_STREQ(s.child("thumb").child_value(), "") << s.child("title").child_value();
    ++count;
  }
  // One entry from Start() and four from the texts: a refused thumbnail doesn't cost the slide its
  // entry.
  EXPECT_EQ(count, 5);
}

}  // namespace
}  // namespace tutorstation
