/*
 * Listens to udev for device changes and reduces them to one yes or no. The constructor either
 * completes every step or leaves monitor_ null with the reason in error_, and the other methods
 * test monitor_ before using it. The owner polls the descriptor and calls Drain when it is
 * readable.
 */
#include "platform/devices/device_monitor.h"

#include <glog/logging.h>
#include <libudev.h>

#include <cerrno>
#include <cstring>

namespace platform::devices {

namespace {
udev* U(void* p) { return static_cast<udev*>(p); }
udev_monitor* M(void* p) { return static_cast<udev_monitor*>(p); }
}  // namespace

DeviceMonitor::DeviceMonitor() {
  errno = 0;
  udev_ = udev_new();
  if (!udev_) {
    error_ = std::strerror(errno ? errno : ENOMEM);
    LOG(ERROR) << "device monitor: no udev: " << error_;
    return;
  }
  udev_monitor* m = udev_monitor_new_from_netlink(U(udev_), "udev");
  // From here `result` is a negative errno; ENOMEM stands in when errno was left at 0, which would
  // read as success.
  int result = m ? 0 : -(errno ? errno : ENOMEM);
  if (result == 0) result = udev_monitor_filter_add_match_subsystem_devtype(m, "video4linux", nullptr);
  if (result >= 0) result = udev_monitor_filter_add_match_subsystem_devtype(m, "sound", nullptr);
  // Receiving starts after both filters are set, so notices of other subsystems do not queue up.
  if (result >= 0) result = udev_monitor_enable_receiving(m);
  if (result < 0) {
    error_ = std::strerror(-result);
    LOG(ERROR) << "device monitor: cannot listen to udev: " << error_;
    if (m) udev_monitor_unref(m);
    return;
  }
  monitor_ = m;
}

DeviceMonitor::~DeviceMonitor() {
  if (monitor_) udev_monitor_unref(M(monitor_));
  if (udev_) udev_unref(U(udev_));
}

int DeviceMonitor::Descriptor() const { return monitor_ ? udev_monitor_get_fd(M(monitor_)) : -1; }

bool DeviceMonitor::Drain() {
  if (!monitor_) return false;
  bool changed = false;
  // The descriptor is non-blocking: receiving ends when no notice waits.
  while (udev_device* d = udev_monitor_receive_device(M(monitor_))) {
    const char* action = udev_device_get_action(d);
    // Other actions, such as "change", are read and released without counting.
    if (action && (std::strcmp(action, "add") == 0 || std::strcmp(action, "remove") == 0))
      changed = true;
    udev_device_unref(d);
  }
  return changed;
}

}  // namespace platform::devices
