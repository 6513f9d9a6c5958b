// Seconds per slide of SlideRaster (full-size picture and 640×480 thumbnail per slide) beside
// the office's own PDF conversion followed by pdftoppm at 640×480 (on a profile made before it
// is timed, as ours is), with the goal. Ours cold once (the export starts its office), then N
// pairs (5), taking turns at who goes first, of ours on the office DeckComposer keeps (started
// while the teacher picks the deck: the goal's figure) and the tools; the median and range of
// the per-pair ratios.
// --fresh: instead the pairs are of a teacher's first export (a fresh data folder, so ours
// makes its office profile) and the tools on a fresh profile of their own.
//   slideraster [--pairs N] [--fresh] [FILE]   without FILE, a 20-slide deck made here
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "office/OfficeProcess.h"
#include "pairs.h"
#include "platform/folders.h"
#include "platform/process.h"
#include "platform/text.h"
#include "slideraster/SlideRaster.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kMadeSlides = 20;
constexpr double kGoal = 1.0;  // SlideRaster's time over the tools'
constexpr auto kToolLimit = std::chrono::minutes(5);
constexpr auto kPickingTime = std::chrono::seconds(5);  // the kept office starts meanwhile

void WriteDeck(const fs::path& path) {
  std::ofstream deck(path);
  deck << R"(<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0"
 xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0"
 xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"
 xmlns:draw="urn:oasis:names:tc:opendocument:xmlns:drawing:1.0"
 xmlns:fo="urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0"
 xmlns:svg="urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0"
 xmlns:presentation="urn:oasis:names:tc:opendocument:xmlns:presentation:1.0"
 office:version="1.3" office:mimetype="application/vnd.oasis.opendocument.presentation">
 <office:automatic-styles><style:page-layout style:name="PM1"><style:page-layout-properties
  fo:page-width="25.4cm" fo:page-height="19.05cm"/></style:page-layout></office:automatic-styles>
 <office:master-styles><style:master-page style:name="Default" style:page-layout-name="PM1"/>
 </office:master-styles>
 <office:body><office:presentation>
)";
  for (int n = 1; n <= kMadeSlides; ++n) {
    deck << "  <draw:page draw:name=\"p" << n << "\" draw:master-page-name=\"Default\">"
         << "<draw:frame presentation:class=\"title\" svg:x=\"1cm\" svg:y=\"1cm\" "
            "svg:width=\"20cm\" svg:height=\"3cm\"><draw:text-box><text:p>Slide "
         << n << "</text:p></draw:text-box></draw:frame></draw:page>\n";
  }
  deck << " </office:presentation></office:body>\n</office:document>\n";
}

int slides = 0;
void Counted(int32_t index, int32_t, const wchar_t*, int32_t code, void*) {
  if (code == SLIDERASTER_ERR_OK && index > 0) ++slides;
}

bool RunTool(const std::string& program, const std::vector<std::string>& args) {
  platform::ChildProcess child = platform::ChildProcess::Start(program, args);
  if (!child.started()) return false;
  const std::optional<int> code = child.Wait(kToolLimit);
  if (!code) child.Terminate();
  return code && *code == 0;
}

double Seconds(Clock::time_point from) {
  return std::chrono::duration<double>(Clock::now() - from).count();
}

}  // namespace

int main(int argc, char** argv) {
  int pairs = 5;
  bool fresh = false;
  for (bool more = true; more && argc > 1;) {
    if (std::string(argv[1]) == "--fresh") {
      fresh = true;
      argc -= 1;
      argv += 1;
    } else if (argc > 2 && std::string(argv[1]) == "--pairs") {
      pairs = std::max(1, std::atoi(argv[2]));
      argc -= 2;
      argv += 2;
    } else {
      more = false;
    }
  }
  const fs::path work = platform::MakeUniqueFolder(platform::SystemTempFolder(), "bench-slides-");
  if (work.empty()) return 1;
  fs::path deck = argc > 1 ? fs::path(argv[1]) : work / "twenty.fodp";
  if (argc <= 1) WriteDeck(deck);
  deck = fs::absolute(deck);

  auto wide = [](const fs::path& path) { return platform::FromUtf8(path.string()); };
  auto exportDeck = [&](const char* out) {
    slides = 0;
    const Clock::time_point start = Clock::now();
    const int result = ExportSlideRaster(
        wide(deck).c_str(), wide(work / out / "images").c_str(), L"slide", L"jpg",
        wide(work / out / "thumb").c_str(), L"thumb", 640, 480, &Counted, nullptr, 0, nullptr);
    return result == SLIDERASTER_ERR_OK && slides > 0 ? Seconds(start) : -1.0;
  };
  // The tools' conversion on `profile`, timed.
  auto tools = [&](const fs::path& profile, const fs::path& out) {
    const Clock::time_point start = Clock::now();
    const std::string env = "-env:UserInstallation=" + office::FileUrlOfPath(profile);
    const bool ok = RunTool("soffice", {"--headless", "--norestore", env, "--convert-to", "pdf", "--outdir",
                                        (out / "pdf").string(), deck.string()}) &&
                    RunTool("pdftoppm", {"-jpeg", "-scale-to-x", "640", "-scale-to-y", "480",
                                         (out / "pdf" / deck.stem()).string() + ".pdf", (out / "ppm").string()});
    return ok ? Seconds(start) : -1.0;
  };
  // N pairs of `ours` (the export, into the pair's folder) and the tools (on `profile` of the
  // pair's folder), taking turns; the per-pair ratios.
  auto runPairs = [&](const char* oursName, const char* toolsName, auto ours, auto profile) {
    std::vector<double> ratios;
    for (int p = 0; p < pairs; ++p) {
      const std::string name = "pair-" + std::to_string(p);
      double times[2] = {-1, -1};  // ours, the tools
      for (int turn = 0; turn < 2; ++turn) {
        if ((p + turn) % 2 == 0) {
          times[0] = ours(name);
        } else {
          times[1] = tools(profile(name), work / name);
        }
      }
      std::printf("pair %d: %s %.3f s, %s %.3f s\n", p + 1, oursName, times[0], toolsName, times[1]);
      if (times[0] > 0 && times[1] > 0) ratios.push_back(times[0] / times[1]);
    }
    return ratios;
  };
  auto goal = [](const std::vector<double>& ratios) {
    std::printf("goal: ratio <= %.2f: %s\n", kGoal, !ratios.empty() && Median(ratios) <= kGoal ? "met" : "missed");
  };
  if (fresh) {
    const std::vector<double> ratios = runPairs(
        "first export", "tools on a fresh profile",
        [&](const std::string& name) {
          setenv("XDG_DATA_HOME", (work / name / "data").c_str(), 1);  // no office profile of ours yet
          return exportDeck(name.c_str());
        },
        [&](const std::string& name) { return work / name / "profile"; });
    std::printf("first export / tools, fresh profiles: %s\n", bench::RatioText(ratios).c_str());
    goal(ratios);
    fs::remove_all(work);
    return ratios.empty() ? 1 : 0;
  }
  const double cold = exportDeck("cold");
  if (cold < 0) {
    std::fprintf(stderr, "SlideRaster failed\n");
    fs::remove_all(work);
    return 1;
  }
  SlideRasterKeepOffice();
  std::this_thread::sleep_for(kPickingTime);
  // Ours draws on a profile made by an earlier run: the tools get one made before their clock.
  const std::string profile = "-env:UserInstallation=" + office::FileUrlOfPath(work / "profile");
  RunTool("soffice", {"--headless", "--norestore", profile, "--terminate_after_init"});
  const std::vector<double> ratios = runPairs(
      "kept office", "convert-to pdf + pdftoppm", [&](const std::string& name) { return exportDeck(name.c_str()); },
      [&](const std::string&) { return work / "profile"; });
  SlideRasterEndOffice();
  std::printf("\nslides                         %d\n", slides);
  std::printf("SlideRaster, cold              %.3f s, %.3f s a slide\n", cold, cold / slides);
  std::printf("ratio kept office / tools      %s\n", bench::RatioText(ratios).c_str());
  goal(ratios);
  fs::remove_all(work);
  return ratios.empty() ? 1 : 0;
}
