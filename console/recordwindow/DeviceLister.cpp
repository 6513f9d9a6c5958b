/*
 * Answers device queries from the system through CaptureDevices. Each call makes a new
 * CaptureDevices and list, so no result is cached and a later call can see a changed set.
 */
#include "DeviceLister.h"

#include "CaptureDevices.h"

namespace recordwindow {

namespace {

class CaptureDeviceLister : public DeviceLister {
 public:
  std::vector<std::wstring> Cameras() override {
    std::vector<std::wstring> names;
    CaptureDevices().GetVideoDevices(names);
    return names;
  }
  std::vector<std::wstring> Microphones() override {
    std::vector<std::wstring> names;
    CaptureDevices().GetAudioDevices(names);
    return names;
  }
};

}  // namespace

std::shared_ptr<DeviceLister> SystemDeviceLister() { return std::make_shared<CaptureDeviceLister>(); }

}  // namespace recordwindow
