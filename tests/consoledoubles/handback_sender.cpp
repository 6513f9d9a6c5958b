// The tools' side of the console's window messages, for the tests:
//   handback-sender TITLE find                  the pid of the window's program
//   handback-sender TITLE copydata DWDATA TEXT  TEXT (UTF-8) sent as UTF-16LE copy data
//   handback-sender TITLE copyhex DWDATA HEX    the bytes HEX sent as copy data, as they are
//   handback-sender TITLE show FLAG             WM_SHOWWINDOW with wParam FLAG
//   handback-sender TITLE post MESSAGE          MESSAGE (0x1410, 0x10 ...) posted, no answer
// Prints the answer (or the pid) on a line. Exit 0 when delivered, 2 when no window has the
// title, 3 when the window did not take the message, 64 for a wrong command line.
#include "platform/bus/remote.h"
#include "platform/text.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

using namespace platform::bus;

namespace {

constexpr std::chrono::seconds kLimit{10};

bool FromHex(const std::string& hex, std::string& bytes) {
  if (hex.size() % 2) return false;
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    char* end = nullptr;
    const std::string pair = hex.substr(i, 2);
    const long value = std::strtol(pair.c_str(), &end, 16);
    if (*end) return false;
    bytes += static_cast<char>(value);
  }
  return true;
}

int Report(const SendResult& result) {
  if (!result.delivered()) {
    std::printf("not delivered\n");
    return 3;
  }
  std::printf("%ld\n", static_cast<long>(result.result));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: handback-sender TITLE find|copydata|copyhex|show|post ...\n");
    return 64;
  }
  const std::string mode = argv[2];
  RemoteWindow window = FindWindow(std::string(argv[1]));
  if (!window) {
    std::printf("no window\n");
    return 2;
  }
  if (mode == "find" && argc == 3) {
    std::printf("%d\n", window.peerPid());
    return 0;
  }
  if ((mode == "copydata" || mode == "copyhex") && argc == 5) {
    const std::uintptr_t dwData = std::strtoul(argv[3], nullptr, 10);
    std::string bytes;
    if (mode == "copydata")
      bytes = platform::ToUtf16Le(platform::FromUtf8(argv[4]));
    else if (!FromHex(argv[4], bytes))
      return 64;
    return Report(window.SendCopyData(dwData, bytes, kLimit));
  }
  if (mode == "show" && argc == 4)
    return Report(window.SendMessageTimeout(WM_SHOWWINDOW, std::strtoul(argv[3], nullptr, 10), 0,
                                            kLimit));
  if (mode == "post" && argc == 4) {
    if (!window.PostMessage(static_cast<MessageId>(std::strtoul(argv[3], nullptr, 0)), 0, 0)) {
      std::printf("not delivered\n");
      return 3;
    }
    std::printf("posted\n");
    return 0;
  }
  std::fprintf(stderr, "handback-sender: wrong arguments for %s\n", mode.c_str());
  return 64;
}
