// What the usage events tell about the machine, as the operating system gives it. Kept apart
// from the formatting so tests can hand in fixed facts.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct MachineFacts {
  std::string loginName;                  // the process's user name
  std::vector<std::string> ethernetMacs;  // "00-1A-2B-3C-4D-5E", physical Ethernet adapters by name
  std::uint64_t totalMemoryBytes = 0;
  std::uint64_t fixedDiskBytes = 0;       // sum of the non-removable disks
  std::string cpuName;                    // the processor's model name
  std::string machine;                    // uname's machine, e.g. "x86_64"
  std::string osName;                     // the distribution's pretty name
};

// `root` moves the /sys/block and /proc/meminfo look-ups into a fake tree (tests; the adapters,
// processor and system name follow platform::SetMachineInfoRoot). Empty: the real system.
MachineFacts ReadMachineFacts(const std::string& root = {});
