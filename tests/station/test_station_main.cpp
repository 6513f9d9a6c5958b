// test-station: a teacher station for end-to-end runs of the console. It announces itself on the
// console's discovery port from 127.0.0.2 every second while no console is connected, takes the
// command link on 127.0.0.2, streams lavfi testsrc2 on "CMD<START_PREVIEW>" and, in record mode 0,
// sends an archive after "CMD<STOP_RECORD>". Ports come from the console's settings file
// (teacherlink.*). Each command receive is appended as one line to --log.
//
//   test-station --log FILE [--silent] [--bad-datagram] [--stall-after-record N]
//                [--close-early] [--hostile] [--many-entries N] [--seconds N] [--stop-file F]
// --silent announces nothing (the console then types the address); --bad-datagram sends a
// 9-byte datagram before each announcement. "test-station: ready" on stdout tells that the
// archive is built and the command port listens: a large archive takes seconds to build.
// It ends with 0 once the file --stop-file names exists (the script's way to close it), on
// SIGTERM or SIGINT, or after --seconds.
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>

#include "TestStation.h"
#include "platform/net/socket.h"
#include "platform/text.h"
#include "platform/zip.h"
#include "teacherlink/LinkSettings.h"

namespace {

volatile std::sig_atomic_t g_stop = 0;

struct Arguments {
  std::string log;
  bool silent = false;
  bool badDatagram = false;
  int stallAfterRecord = -1;
  bool closeEarly = false;
  bool hostile = false;
  int manyEntries = 0;
  int seconds = 600;
  std::string stopFile;
};

bool Parse(int argc, char** argv, Arguments* a) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool value = i + 1 < argc;
    if (arg == "--log" && value) a->log = argv[++i];
    else if (arg == "--silent") a->silent = true;
    else if (arg == "--bad-datagram") a->badDatagram = true;
    else if (arg == "--stall-after-record" && value) a->stallAfterRecord = std::atoi(argv[++i]);
    else if (arg == "--close-early") a->closeEarly = true;
    else if (arg == "--hostile") a->hostile = true;
    else if (arg == "--many-entries" && value) a->manyEntries = std::atoi(argv[++i]);
    else if (arg == "--seconds" && value) a->seconds = std::atoi(argv[++i]);
    else if (arg == "--stop-file" && value) a->stopFile = argv[++i];
    else return false;
  }
  return true;
}

// The station's record folder as a Windows station packs it: the description, the version
// file, the presentation (named in GB18030, as Windows writes it) and the slide thumbnails.
std::vector<std::uint8_t> Archive(const Arguments& a) {
  const char* description =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<presentation><properties><title><![CDATA[station]]>"
      "</title><version>1.0</version><userName></userName><totaltime>00:00:10</totaltime>"
      "<screenfile>data/screen.mp4</screenfile></properties><presenter><name>station</name></presenter>"
      "<slides><slide><id>1</id><title><![CDATA[第一页]]></title><thumb>thumb/slide_1.jpg</thumb>"
      "<time>00:00:01</time></slide></slides></presentation>\n";
  std::vector<platform::ZipSourceEntry> entries = {
      {"tavixPresentation.xml", description},
      {"version.xml", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<record><recordVersion>9.9.9.9</recordVersion></record>\n"},
      {platform::ToGb18030(L"课件.pptx"), "pptx bytes", false},
      {"slide_1.jpg", "\xff\xd8\xff\xe0 slide one"},
      {"slide_2.jpg", "\xff\xd8\xff\xe0 slide two"},
  };
  if (a.hostile) {
    entries.push_back({"../x", "outside"});
    entries.push_back({"/abs", "outside"});
    entries.push_back({"a\\b", "outside"});
    entries.push_back({"lnk", "/etc/passwd", true, true});
  }
  for (int i = 0; i < a.manyEntries; ++i) entries.push_back({"many_" + std::to_string(i) + ".jpg", "x"});
  const std::string path = std::string(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") +
                           "/test-station-" + std::to_string(getpid()) + ".zip";
  std::string error;
  std::vector<std::uint8_t> bytes;
  if (!platform::ZipCompress(path, entries, &error)) {
    std::fprintf(stderr, "test-station: %s\n", error.c_str());
    return bytes;
  }
  std::ifstream in(path, std::ios::binary);
  bytes.assign(std::istreambuf_iterator<char>(in), {});
  std::remove(path.c_str());
  return bytes;
}

}  // namespace

int main(int argc, char** argv) {
  Arguments a;
  if (!Parse(argc, argv, &a)) {
    std::fprintf(stderr, "usage: test-station --log FILE [--silent] [--bad-datagram] [--stall-after-record N] "
                         "[--close-early] [--hostile] [--many-entries N] [--seconds N] [--stop-file F]\n");
    return 2;
  }
  std::signal(SIGTERM, [](int) { g_stop = 1; });
  std::signal(SIGINT, [](int) { g_stop = 1; });
  const teacherlink::LinkPorts ports = teacherlink::PortsFromSettings();
  std::mutex logMutex;
  std::ofstream log(a.log, std::ios::app);

  station::StationOptions options;
  options.address = "127.0.0.2";
  options.streamPort = ports.stream;
  options.archivePort = ports.archive;
  options.previewDelayMs = 1000;
  options.frameIntervalMs = 200;
  options.stallAfterRecordMessages = a.stallAfterRecord;
  options.archive = Archive(a);
  if (a.closeEarly) options.announcedSize = static_cast<std::int64_t>(options.archive.size()) * 2;
  options.onReceive = [&](const std::string& text) {
    std::lock_guard lock(logMutex);
    log << text << std::endl;
  };
  station::TestStation station(options);
  if (!station.Start(ports.command)) {
    std::fprintf(stderr, "test-station: cannot listen on 127.0.0.2:%u\n", ports.command);
    return 1;
  }
  platform::Socket udp;
  if (!udp.Open(platform::SocketKind::Datagram) || !udp.Bind(0, "127.0.0.2")) {
    std::fprintf(stderr, "test-station: no datagram socket\n");
    return 1;
  }
  const auto announce = teacherlink::EncodeDiscovery({127, 0, 0, 2});
  std::printf("test-station: ready\n");
  std::fflush(stdout);
  const auto stopAsked = [&a] { return !a.stopFile.empty() && std::filesystem::exists(a.stopFile); };
  for (int turn = 0; turn < a.seconds * 10 && !g_stop && !stopAsked(); ++turn) {
    if (turn % 10 == 0 && !a.silent && !station.ConsoleConnected()) {
      if (a.badDatagram) {
        const std::uint8_t nine[9] = {127, 0, 0, 9, 1, 0, 0, 0, 0};
        udp.SendTo(nine, sizeof nine, "127.0.0.1", ports.discovery);
      }
      udp.SendTo(announce.data(), announce.size(), "127.0.0.1", ports.discovery);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return 0;
}
