// Notices of cameras and microphones that arrive or go: a udev monitor of the "video4linux"
// and "sound" subsystems whose descriptor the owner watches.
#pragma once

#include <string>

namespace platform::devices {

class DeviceMonitor {
 public:
  DeviceMonitor();
  ~DeviceMonitor();
  DeviceMonitor(const DeviceMonitor&) = delete;
  DeviceMonitor& operator=(const DeviceMonitor&) = delete;

  bool IsOpen() const { return monitor_ != nullptr; }
  // Why the monitor did not open (the system's text); empty when it is open.
  const std::string& ErrorText() const { return error_; }
  int Descriptor() const;  // −1 when not open
  // Reads every waiting notice; true when one was an arrival or a removal.
  bool Drain();

 private:
  void* udev_ = nullptr;     // struct udev*
  void* monitor_ = nullptr;  // struct udev_monitor*
  std::string error_;
};

}  // namespace platform::devices
