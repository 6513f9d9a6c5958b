/*
 * Gathers one snapshot of the machine. Memory and disk sizes are parsed here from the kernel's
 * text files below `root`, while the names and adapters come from the platform helpers. A size
 * file that cannot be read adds nothing instead of failing the call.
 */
#include "MachineFacts.h"

#include <cstdio>
#include <sstream>

#include "platform/files.h"
#include "platform/machine_info.h"

namespace {

bool StartsWith(const std::string& text, std::string_view prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

// An unreadable file and an empty one both give an empty string. Without a newline, find returns
// npos and substr keeps the whole text.
std::string FirstLine(const std::string& path) {
  const std::string text = platform::ReadFile(path).value_or(std::string());
  return text.substr(0, text.find('\n'));
}

// "00-1A-2B-3C-4D-5E"
std::string MacText(const std::array<std::uint8_t, 6>& address) {
  // Six two-digit groups and five dashes make 17 characters, plus the terminator.
  char text[18];
  std::snprintf(text, sizeof text, "%02X-%02X-%02X-%02X-%02X-%02X", address[0], address[1],
                address[2], address[3], address[4], address[5]);
  return text;
}

// Whole disks only: no loop, RAM, compressed-RAM, mapper or software-RAID devices, nothing
// removable (optical drives, card readers).
std::uint64_t FixedDiskBytes(const std::string& root) {
  const std::string block = root + "/sys/block";
  std::uint64_t total = 0;
  for (const auto& entry : platform::ListFolder(block)) {
    const std::string& name = entry.name;
    if (StartsWith(name, "loop") || StartsWith(name, "ram") || StartsWith(name, "zram") ||
        StartsWith(name, "dm-") || StartsWith(name, "md")) {
      continue;
    }
    const std::string folder = block + "/" + name;
    // An unreadable flag gives an empty line, which is not "0" either, so such a device is left
    // out.
    if (FirstLine(folder + "/removable") != "0") continue;
    unsigned long long sectors = 0;
    if (std::sscanf(FirstLine(folder + "/size").c_str(), "%llu", &sectors) == 1) {
      // For example, 2097152 sectors are 1073741824 bytes, one GiB.
      total += sectors * 512;  // the size is counted in 512-byte sectors whatever the disk's own
    }
  }
  return total;
}

std::uint64_t TotalMemoryBytes(const std::string& root) {
  std::istringstream in(platform::ReadFile(root + "/proc/meminfo").value_or(std::string()));
  for (std::string line; std::getline(in, line);) {
    unsigned long long kib = 0;
    // Only the line that starts with "MemTotal:" yields a converted number; 16384000 kB gives
    // 16777216000 bytes.
    if (std::sscanf(line.c_str(), "MemTotal: %llu kB", &kib) == 1) return kib * 1024;
  }
  return 0;
}

}  // namespace

MachineFacts ReadMachineFacts(const std::string& root) {
  MachineFacts facts;
  facts.loginName = platform::UserName();
  for (const auto& adapter : platform::PhysicalEthernetAdapters()) {
    facts.ethernetMacs.push_back(MacText(adapter.address));
  }
  facts.totalMemoryBytes = TotalMemoryBytes(root);
  facts.fixedDiskBytes = FixedDiskBytes(root);
  facts.cpuName = platform::ProcessorName();
  facts.machine = platform::MachineType();
  facts.osName = platform::OsName();
  return facts;
}
