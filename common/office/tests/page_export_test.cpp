/*
 * Runs page export and process handling against a real office. The first test starts one office,
 * loads a three-page deck, exports good and bad requests through it, then closes the deck and
 * quits. Its later checks build on earlier steps: the final folder listing holds just the pictures
 * that the successful exports made. The second test covers starts that must fail, and tells their
 * causes apart by the error kind.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <com/sun/star/drawing/XDrawPages.hpp>
#include <com/sun/star/drawing/XDrawPagesSupplier.hpp>
#include <com/sun/star/util/XCloseable.hpp>

#include "OfficeFixture.h"
#include "TestFolder.h"
#include "office/OfficeProcess.h"
#include "office/PageExport.h"
#include "platform/running_programs.h"

using namespace css;
namespace fs = std::filesystem;

namespace {

// Sorted because directory_iterator gives no fixed order, while the test compares whole lists.
std::vector<std::string> Names(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

// One office for the whole test: starting it is what takes the time.
TEST(OfficeExport, PagesBecomePicturesOfTheAskedSizeAndTheOfficeEnds) {
  const fs::path folder = FreshTestFolder("office-");
  std::unique_ptr<office::OfficeProcess> office = officefixture::StartOffice(folder);
  ASSERT_TRUE(office);
  // Kept from while the office runs, so that the check after Quit asks about this same process.
  const pid_t pid = office->pid();
  EXPECT_TRUE(office->running());

  uno::Reference<lang::XComponent> deck =
      officefixture::LoadDeck(*office, officefixture::DeckPath("three_slides.fodp"));
  ASSERT_TRUE(deck.is());
  uno::Reference<drawing::XDrawPages> pages =
      uno::Reference<drawing::XDrawPagesSupplier>(deck, uno::UNO_QUERY_THROW)->getDrawPages();
  ASSERT_EQ(pages->getCount(), 3);
  // getByIndex returns an Any; UNO_QUERY_THROW turns a wrong type into an exception here instead
  // of an empty reference passed on to the export.
  auto page = [&](int i) {
    return uno::Reference<drawing::XDrawPage>(pages->getByIndex(i), uno::UNO_QUERY_THROW);
  };

  // Chinese characters and a blank make the export cope with a path that needs escaping in a file
  // URL.
  const fs::path pictures = folder / "图片 folder";
  fs::create_directories(pictures);
  const struct {
    int index;
    const char* name;
    int width, height;
  } good[] = {{0, "1.jpg", 200, 150}, {2, "3.png", 720, 540}, {1, "2.jpg", 640, 359}};
  // Pages are asked for out of order, 0, 2, 1, and in two formats, so an export cannot pass by
  // relying on the previous one.
  for (const auto& c : good) {
    std::string error;
    EXPECT_TRUE(office::ExportPageToPicture(office->context(), page(c.index),
                                            pictures / c.name, c.width, c.height, &error))
        << c.name << ": " << error;
    // Decodes the file instead of trusting the return value: 640×359 must come out to the pixel.
    EXPECT_EQ(officefixture::DecodedSize(pictures / c.name), QSize(c.width, c.height)) << c.name;
  }

  // A picture already there is replaced whole.
  std::ofstream(pictures / "old.jpg") << "not a picture";
  // Also covers a caller that passes no error string.
  EXPECT_TRUE(office::ExportPageToPicture(office->context(), page(0), pictures / "old.jpg", 100,
                                          75, nullptr));
  EXPECT_EQ(officefixture::DecodedSize(pictures / "old.jpg"), QSize(100, 75));

  const struct {
    const char* name;
    int width, height;
  } bad[] = {{"x.doc", 100, 100}, {"zero.jpg", 0, 150}, {"negative.jpg", 200, -1}};
  // A fresh error string for each case, so a message left by an earlier one cannot satisfy the
  // check.
  for (const auto& c : bad) {
    std::string error;
    EXPECT_FALSE(office::ExportPageToPicture(office->context(), page(0), pictures / c.name,
                                             c.width, c.height, &error))
        << c.name;
    EXPECT_FALSE(error.empty()) << c.name;
  }
  // A folder that cannot be: the office's own error comes back as a failure.
  std::ofstream(folder / "a-file") << "x";
  std::string error;
  // Here size and extension are fine; the parent of the target is a regular file, so the failure
  // comes from writing.
  EXPECT_FALSE(office::ExportPageToPicture(office->context(), page(0), folder / "a-file" / "1.jpg",
                                           200, 150, &error));
  EXPECT_FALSE(error.empty());
  // Nothing half-written is left behind, and nothing for the refused exports.
  EXPECT_EQ(Names(pictures), (std::vector<std::string>{"1.jpg", "2.jpg", "3.png", "old.jpg"}));

  // The deck is closed while its office still runs; after Quit there would be no process to take
  // the call.
  uno::Reference<util::XCloseable>(deck, uno::UNO_QUERY_THROW)->close(true);
  office->Quit();
  EXPECT_FALSE(office->running());
  EXPECT_FALSE(platform::ProcessExists(pid));
  office->Quit();  // a second time is harmless
  // Its profile records its version: a second of graphics self-test at every start is spared.
  EXPECT_FALSE(fs::exists(folder / "office-profile" / "user" / "GraphicsRenderTests.log"));
}

TEST(OfficeExport, AnOfficeThatCannotStartIsReportedNotAwaited) {
  const fs::path folder = FreshTestFolder("office-");
  office::OfficeOptions options;
  options.profileFolder = folder / "profile";
  // The profile lies in a folder that can be written, so the missing program is the cause that
  // must be reported.
  options.programFolder = folder / "no-office-here";
  office::StartError error;
  EXPECT_FALSE(office::OfficeProcess::Start(options, &error));
  EXPECT_EQ(error.kind, office::StartError::Kind::kNoOffice) << error.text;

  std::ofstream(folder / "a-file") << "x";
  // Back to the defaults, so the missing program folder of the first half does not carry over into
  // this one.
  options = {};
  // A regular file stands where a parent folder is needed, so the profile folder cannot be made.
  options.profileFolder = folder / "a-file" / "profile";
  EXPECT_FALSE(office::OfficeProcess::Start(options, &error));
  EXPECT_EQ(error.kind, office::StartError::Kind::kNoProfile) << error.text;
}

}  // namespace
