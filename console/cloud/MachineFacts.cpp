#include "MachineFacts.h"

#include <pwd.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

namespace fs = std::filesystem;

std::string FirstLine(const fs::path& path) {
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);
  return line;
}

bool StartsWith(const std::string& text, std::string_view prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

std::string Unquote(std::string value) {
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
      value.back() == value.front()) {
    value = value.substr(1, value.size() - 2);
  }
  return value;
}

// "aa:bb:cc:dd:ee:ff" → "AA-BB-CC-DD-EE-FF"
std::string MacText(std::string address) {
  std::replace(address.begin(), address.end(), ':', '-');
  std::transform(address.begin(), address.end(), address.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return address;
}

std::vector<std::string> EthernetMacs() {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/sys/class/net", ec)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  std::vector<std::string> macs;
  for (const auto& name : names) {
    const fs::path dir = fs::path("/sys/class/net") / name;
    if (FirstLine(dir / "type") != "1") continue;                // ARPHRD_ETHER
    if (!fs::exists(dir / "device", ec)) continue;               // virtual adapters have none
    if (fs::exists(dir / "wireless", ec) || fs::exists(dir / "phy80211", ec)) continue;
    const std::string address = FirstLine(dir / "address");
    if (address.size() == 17) macs.push_back(MacText(address));
  }
  return macs;
}

std::uint64_t FixedDiskBytes() {
  std::uint64_t total = 0;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/sys/block", ec)) {
    const std::string name = entry.path().filename().string();
    if (StartsWith(name, "loop") || StartsWith(name, "ram") || StartsWith(name, "zram") ||
        StartsWith(name, "dm-") || StartsWith(name, "md")) {
      continue;
    }
    if (FirstLine(entry.path() / "removable") != "0") continue;
    try {
      total += std::stoull(FirstLine(entry.path() / "size")) * 512;  // 512-byte sectors
    } catch (const std::exception&) {
    }
  }
  return total;
}

std::uint64_t TotalMemoryBytes() {
  std::ifstream in("/proc/meminfo");
  std::string key;
  std::uint64_t kib = 0;
  while (in >> key >> kib) {
    if (key == "MemTotal:") return kib * 1024;
    in.ignore(1 << 10, '\n');
  }
  return 0;
}

std::string CpuName() {
  std::ifstream in("/proc/cpuinfo");
  std::string line;
  while (std::getline(in, line)) {
    if (!StartsWith(line, "model name")) continue;
    const auto colon = line.find(':');
    if (colon == std::string::npos) continue;
    const auto first = line.find_first_not_of(" \t", colon + 1);
    return first == std::string::npos ? std::string() : line.substr(first);
  }
  return {};
}

std::string OsName() {
  for (const char* path : {"/etc/os-release", "/usr/lib/os-release"}) {
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
      if (StartsWith(line, "PRETTY_NAME=")) return Unquote(line.substr(12));
    }
  }
  return {};
}

std::string LoginName() {
  passwd entry{};
  passwd* found = nullptr;
  char buffer[4096];
  if (getpwuid_r(geteuid(), &entry, buffer, sizeof buffer, &found) == 0 && found) {
    return found->pw_name;
  }
  return {};
}

std::string Machine() {
  utsname names{};
  return uname(&names) == 0 ? names.machine : "";
}

}  // namespace

MachineFacts ReadMachineFacts() {
  MachineFacts facts;
  facts.loginName = LoginName();
  facts.ethernetMacs = EthernetMacs();
  facts.totalMemoryBytes = TotalMemoryBytes();
  facts.fixedDiskBytes = FixedDiskBytes();
  facts.cpuName = CpuName();
  facts.machine = Machine();
  facts.osName = OsName();
  return facts;
}
