// What the machine says about itself, read from sysfs, the udev database, /proc and /etc.
// Never opens a device. Stable across runs; nothing here is a secret.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace platform {

// Tests point every path below at a fake tree ("<root>/sys/...", "<root>/proc/cpuinfo",
// "<root>/etc/os-release", "<root>/run/udev/data/..."); empty is the real system.
void SetMachineInfoRoot(const std::string& root);

struct DiskIdentity {
  std::string name;    // "sda", "nvme0n1"
  std::string serial;  // as the drive reports it, blanks included; empty when it tells none
  std::string model;
};

// The first disk (by name) that is real hardware (a `device` link), not removable and not on
// USB. Its serial comes from the device's `serial` attribute, the udev database's
// ID_SERIAL_SHORT or the SCSI serial-number page, in that order. Empty name when there is none.
DiskIdentity FirstFixedDisk();

struct EthernetAdapter {
  std::string name;                     // "enp3s0"
  std::array<std::uint8_t, 6> address;  // the hardware address
  bool onPci = false;                   // on a PCI bus and not behind USB
};

// The physical Ethernet adapters by name: a `device` link (no loopback, bridge, tunnel or
// container link), Ethernet type, not wireless, a non-zero address.
std::vector<EthernetAdapter> PhysicalEthernetAdapters();

// The processor's name ("model name" of /proc/cpuinfo) and clock in MHz (0 when unknown),
// of processor `index`.
std::string ProcessorName(int index = 0);
std::uint32_t ProcessorMhz(int index = 0);
int ProcessorCount();

// The system's name (PRETTY_NAME of /etc/os-release, else NAME and VERSION), e.g.
// "Debian GNU/Linux 12 (bookworm)".
std::string OsName();

// The process's user name (of its effective user id); empty when the user database has none.
// Not moved by SetMachineInfoRoot, like MachineType.
std::string UserName();

// True when the process runs as root (its real user id), whom some programs refuse.
bool RunsAsRoot();

// The hardware name the kernel reports (uname's machine), e.g. "x86_64".
std::string MachineType();

}  // namespace platform
