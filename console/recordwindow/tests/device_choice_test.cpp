// The device kept after an arrival or a removal.
#include <gtest/gtest.h>

#include "DeviceChoice.h"

namespace rw = recordwindow;
using Names = std::vector<std::wstring>;

TEST(DeviceChoice, ArrivalsAndRemovals) {
  const std::wstring none = L"未找到摄像头，请确认设备是否连接正确！";
  struct Case {
    const char* what;
    std::wstring chosen;
    Names before, now;
    std::wstring kept;
    // True when a device absent from before is kept, or when the chosen one has gone. Cam B coming
    // back keeps its name but still needs a restart, since before held only Cam A; no device
    // before or after needs none.
    bool restart;
  } cases[] = {
      {"a camera arrives when there is none", none, {}, {L"Cam A"}, L"Cam A", true},
      {"a second camera arrives", L"Cam A", {L"Cam A"}, {L"Cam A", L"Cam B"}, L"Cam A", false},
      {"the chosen microphone goes", L"Mic B", {L"Mic A", L"Mic B"}, {L"Mic A"}, L"Mic A", true},
      {"another microphone goes", L"Mic A", {L"Mic A", L"Mic B"}, {L"Mic A"}, L"Mic A", false},
      {"the last camera goes", L"Cam A", {L"Cam A"}, {}, L"", true},
      {"still none", none, {}, {}, L"", false},
      {"the chosen one comes back", L"Cam B", {L"Cam A"}, {L"Cam A", L"Cam B"}, L"Cam B", true},
  };
  for (const Case& c : cases) {
    // The result comes from the chosen name and the two lists alone, so each row stands by itself.
    const rw::DeviceChoice d = rw::ChooseDevice(c.chosen, c.before, c.now);
    EXPECT_EQ(d.chosen, c.kept) << c.what;
    EXPECT_EQ(d.restartPreview, c.restart) << c.what;
  }
}
