// Stands in for the cameras and microphones present: the test sets the lists, the recording
// window lists them, and the number of listings tells how many refreshes ran.
#pragma once

#include <string>
#include <vector>

#include "DeviceLister.h"

struct FakeDeviceLister : recordwindow::DeviceLister {
  std::vector<std::wstring> Cameras() override {
    ++listings;
    return cameras;
  }
  std::vector<std::wstring> Microphones() override { return microphones; }

  std::vector<std::wstring> cameras, microphones;
  int listings = 0;
};
