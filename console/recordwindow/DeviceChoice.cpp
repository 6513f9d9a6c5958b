/*
 * Settles the device choice by comparing name lists from before and after a change.
 */
#include "DeviceChoice.h"

#include <algorithm>

namespace recordwindow {

DeviceChoice ChooseDevice(const std::wstring& chosen, const std::vector<std::wstring>& before,
                          const std::vector<std::wstring>& now) {
  const bool wasPresent = std::find(before.begin(), before.end(), chosen) != before.end();
  const bool isPresent = std::find(now.begin(), now.end(), chosen) != now.end();
  if (isPresent) return {chosen, !wasPresent};  // back again: its preview starts anew
  // With nothing left, a restart is asked for only if the chosen device was there before.
  if (now.empty()) return {{}, wasPresent};
  return {now.front(), true};
}

}  // namespace recordwindow
