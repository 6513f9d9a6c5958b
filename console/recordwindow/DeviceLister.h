// The cameras and microphones present, by the names the recorders open them by. The recording
// window asks at its start and at every refresh after a device notice; tests give it a fake.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace recordwindow {

class DeviceLister {
 public:
  virtual ~DeviceLister() = default;
  virtual std::vector<std::wstring> Cameras() = 0;
  virtual std::vector<std::wstring> Microphones() = 0;
};

// CaptureDevices: the system's devices, or the generated ones of "recorder.test_devices".
std::shared_ptr<DeviceLister> SystemDeviceLister();

}  // namespace recordwindow
