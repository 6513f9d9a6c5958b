// The composer's exporter on the slide export library: the fixture deck's slides as pictures and
// thumbnails, in a worker the import can join.
#include "SlideRasterExporter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>

#include "OfficeFixture.h"
#include "TestFolder.h"
#include "platform/settings.h"
#include "platform/text.h"

namespace fs = std::filesystem;

namespace composer {
namespace {

// Exports a presentation to picture files through SlideRasterExporter and counts what it reports.
// The exporter calls Seen::Callback, a plain function pointer, with the address of a Seen as its
// user argument, which is how the counts get back to the test. A successful export hands back a
// worker thread that must be joined before the counts and files are checked; a failed open hands
// back none.
struct Seen {
  // Atomic because the callback may run on the worker while the test's own thread is alive.
  std::atomic<int> slides{0}, failures{0}, count{0};
  static void Callback(int index, int count, const wchar_t* path, int code, void* user) {
    auto* seen = static_cast<Seen*>(user);
    // A success without a path is not counted as a slide.
    if (code == kExportOk && path) {
      ++seen->slides;
      seen->count = count;
    } else if (index == 0 && code != kExportOk) {
      // Only a failure reported with index 0 is counted here, so a failure of a single later slide
      // shows up as a missing slide instead.
      ++seen->failures;
    }
  }
};

TEST(SlideRasterExporter, ExportsEverySlideInAWorkerTheCallerJoins) {
  const std::string folder = FreshTestFolder("composer-raster-").string();
  const std::wstring images = platform::FromUtf8(folder + "/images");
  const std::wstring thumbs = platform::FromUtf8(folder + "/thumbs");
  fs::create_directories(folder + "/images");
  fs::create_directories(folder + "/thumbs");
  const std::wstring deck = platform::FromUtf8(officefixture::DeckPath("three_slides.fodp"));

  // An office starting on a machine busy with other tests may take longer than a user's would.
  platform::Settings::Instance().Set("slideraster.start_wait_seconds", "120");
  SlideRasterExporter exporter;
  exporter.KeepOfficeWarm();
  Seen seen;
  std::thread worker;
  const int code = exporter.ExportSlideRaster(deck.c_str(), images.c_str(), L"slide", L"jpg", thumbs.c_str(),
                                              L"slide", 640, 480, &Seen::Callback, &seen, 1, &worker);
  ASSERT_TRUE(worker.joinable());
  // The join comes before the check of the code: a failed ASSERT returns at once, and destroying a
  // std::thread that is still joinable ends the whole program. It also ensures that the counts are
  // final.
  worker.join();
  ASSERT_EQ(code, kExportOk);
  EXPECT_EQ(seen.failures, 0);
  EXPECT_EQ(seen.slides, 3);
  EXPECT_EQ(seen.count, 3);
  for (int n = 1; n <= 3; ++n) {
    // File names are the prefix, an underscore, the slide number from 1 and the extension, as in
    // slide_1.jpg.
    const std::string name = "/slide_" + std::to_string(n) + ".jpg";
    // The 640 by 480 passed in sets the size of the thumbnails; the pictures come out at 720 by
    // 540.
    EXPECT_EQ(officefixture::DecodedSize(folder + "/images" + name), QSize(720, 540)) << n;
    EXPECT_EQ(officefixture::DecodedSize(folder + "/thumbs" + name), QSize(640, 480)) << n;
  }
}

TEST(SlideRasterExporter, AMissingPresentationFailsToOpen) {
  const std::string folder = FreshTestFolder("composer-raster-").string();
  const std::wstring out = platform::FromUtf8(folder);
  SlideRasterExporter exporter;  // an export of its own
  Seen seen;
  std::thread worker;
  const std::wstring missing = platform::FromUtf8(folder + "/missing.odp");
  const int result = exporter.ExportSlideRaster(missing.c_str(), out.c_str(), L"slide", L"jpg",
                                                out.c_str(), L"slide", 640, 480, &Seen::Callback,
                                                &seen, 0, &worker);
  EXPECT_EQ(result, kExportOpenFailed);
  // No thread was handed over, so the test may return without a join.
  EXPECT_FALSE(worker.joinable());
  EXPECT_EQ(seen.slides, 0);
}

}  // namespace
}  // namespace composer
