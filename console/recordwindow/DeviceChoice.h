// After a device arrived or went: which camera or microphone the window keeps, and whether the
// previews must start again. A choice that is still there stays; a chosen device that went
// gives way to the first remaining one; the first device to arrive where there was none is
// taken.
#pragma once

#include <string>
#include <vector>

namespace recordwindow {

struct DeviceChoice {
  std::wstring chosen;        // empty when no device is left
  bool restartPreview = false;
};

DeviceChoice ChooseDevice(const std::wstring& chosen, const std::vector<std::wstring>& before,
                          const std::vector<std::wstring>& now);

}  // namespace recordwindow
