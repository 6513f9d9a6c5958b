/*
 * Answers questions about disks, network adapters, processors and the system by reading sysfs,
 * /proc/cpuinfo, udev's data and os-release. Those paths start with a root that SetMachineInfoRoot
 * can point at another tree; it is the only shared state, and nothing read is cached. What cannot
 * be read comes back empty or zero. The user and machine type queries ask the running system and
 * ignore the root.
 */
#include "platform/machine_info.h"

#include <pwd.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <sstream>

#include "platform/files.h"

namespace platform {
namespace {

std::mutex g_rootMutex;
std::string g_root;

// Returns a copy, so a query that fetched it once keeps to one tree even if the root changes
// meanwhile.
std::string Root() {
  std::lock_guard<std::mutex> guard(g_rootMutex);
  return g_root;
}

bool Exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

// A sysfs attribute without its line end; empty when missing.
std::string Attribute(const std::string& path) {
  std::string text = ReadFile(path).value_or(std::string());
  while (!text.empty() && (text.back() == '\n' || text.back() == '\0')) text.pop_back();
  return text;
}

// Where a sysfs link really leads, below the root (so a fake tree reads like /sys).
std::string DevicePath(const std::string& root, const std::string& path) {
  char resolved[PATH_MAX];
  // Fails when the link is missing, and the empty result tells callers that no device stands
  // behind the entry.
  if (!realpath(path.c_str(), resolved)) return {};
  std::string out = resolved;
  char rootResolved[PATH_MAX];
  // The root is resolved as well, because it may itself lie behind a link. With root /tmp/fake,
  // /tmp/fake/sys/devices/x becomes /sys/devices/x.
  if (!root.empty() && realpath(root.c_str(), rootResolved)) {
    const std::string prefix = rootResolved;
    if (out.compare(0, prefix.size(), prefix) == 0) out.erase(0, prefix.size());
  }
  return out;
}

// A device on USB has its bus, such as "usb1", as a part of its sysfs path.
bool OnUsb(const std::string& devicePath) { return devicePath.find("/usb") != std::string::npos; }

std::string UdevProperty(const std::string& root, const std::string& blockFolder,
                         const std::string& key) {
  const std::string dev = Attribute(blockFolder + "/dev");  // "8:0"
  if (dev.empty()) return {};
  // udev names a block device's record by its number: "8:0" is read from /run/udev/data/b8:0. Its
  // properties are lines such as "E:ID_SERIAL_SHORT=S123", which yields "S123".
  std::istringstream in(ReadFile(root + "/run/udev/data/b" + dev).value_or(std::string()));
  const std::string prefix = "E:" + key + "=";
  for (std::string line; std::getline(in, line);) {
    if (line.compare(0, prefix.size(), prefix) == 0) return line.substr(prefix.size());
  }
  return {};
}

// The unit serial number page of a SCSI or SATA disk: 4 header bytes, then the serial.
std::string SerialPage(const std::string& path) {
  const std::string page = ReadFile(path).value_or(std::string());
  // Byte 1 is the page code. The size test also keeps the substr below in range.
  if (page.size() < 4 || static_cast<unsigned char>(page[1]) != 0x80) return {};
  // High byte first: 0x00 0x14 is 20. The casts keep bytes from 0x80 up from turning negative.
  const std::size_t length =
      (static_cast<unsigned char>(page[2]) << 8) | static_cast<unsigned char>(page[3]);
  // A length beyond the end of the page just takes what is there.
  std::string serial = page.substr(4, length);
  if (const std::size_t nul = serial.find('\0'); nul != std::string::npos) serial.erase(nul);
  return serial;
}

bool ParseAddress(const std::string& text, std::array<std::uint8_t, 6>& out) {
  unsigned b[6];
  char tail;
  // The last %c must find nothing: a seventh group or any trailing character makes the count 7 and
  // the text is refused.
  if (std::sscanf(text.c_str(), "%2x:%2x:%2x:%2x:%2x:%2x%c", &b[0], &b[1], &b[2], &b[3], &b[4],
                  &b[5], &tail) != 6) {
    return false;
  }
  bool zero = true;
  for (int i = 0; i < 6; ++i) {
    out[i] = static_cast<std::uint8_t>(b[i]);
    zero = zero && b[i] == 0;
  }
  // An all-zero address is refused, though `out` has been written by then.
  return !zero;
}

// The "key : value" lines of processor `index` in /proc/cpuinfo.
std::string CpuField(int index, const std::string& key) {
  std::istringstream in(ReadFile(Root() + "/proc/cpuinfo").value_or(std::string()));
  // No processor yet, so lines before the first "processor" line match no index from 0 up.
  int current = -1;
  for (std::string line; std::getline(in, line);) {
    const std::size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    std::string name = line.substr(0, colon);
    while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) name.pop_back();
    std::string value = line.substr(colon + 1);
    // For a value of blanks alone the search gives npos, and the erase empties it.
    value.erase(0, value.find_first_not_of(" \t"));
    // Case matters here: a "Processor" line is an ordinary field and does not start a new block.
    if (name == "processor") {
      current = std::atoi(value.c_str());
    } else if (current == index && name == key) {
      return value;
    }
  }
  return {};
}

// One value of an os-release line: quotes removed, backslash escapes resolved.
std::string OsReleaseValue(const std::string& raw) {
  if (raw.size() < 2 || (raw.front() != '"' && raw.front() != '\'') || raw.back() != raw.front()) {
    return raw;
  }
  std::string out;
  for (std::size_t i = 1; i + 1 < raw.size(); ++i) {
    // The bound keeps a backslash right before the closing quote as a plain character; elsewhere
    // \" gives a bare quote.
    if (raw[i] == '\\' && i + 2 < raw.size()) ++i;
    out += raw[i];
  }
  return out;
}

}  // namespace

// Trailing slashes go because each path adds its own, so "/" becomes empty, which is the real
// system.
void SetMachineInfoRoot(const std::string& root) {
  std::lock_guard<std::mutex> guard(g_rootMutex);
  g_root = root;
  while (!g_root.empty() && g_root.back() == '/') g_root.pop_back();
}

DiskIdentity FirstFixedDisk() {
  const std::string root = Root();
  const std::string blocks = root + "/sys/block";
  for (const DirEntry& entry : ListFolder(blocks)) {
    const std::string folder = blocks + "/" + entry.name;
    const std::string device = DevicePath(root, folder + "/device");
    // Loop and RAM disks have no device link. An unreadable "removable" also rules the entry out.
    if (device.empty() || Attribute(folder + "/removable") != "0" || OnUsb(device)) continue;
    DiskIdentity disk;
    disk.name = entry.name;
    disk.model = Attribute(folder + "/device/model");
    // The first source that is not empty wins, as drivers expose the serial in different places.
    for (const std::string& serial :
         {Attribute(folder + "/device/serial"), Attribute(folder + "/serial"),
          UdevProperty(root, folder, "ID_SERIAL_SHORT"), SerialPage(folder + "/device/vpd_pg80")}) {
      if (!serial.empty()) {
        disk.serial = serial;
        break;
      }
    }
    // Returned even without a serial; later disks are not tried.
    return disk;
  }
  return {};
}

std::vector<EthernetAdapter> PhysicalEthernetAdapters() {
  const std::string root = Root();
  const std::string net = root + "/sys/class/net";
  std::vector<EthernetAdapter> adapters;
  for (const DirEntry& entry : ListFolder(net)) {
    const std::string folder = net + "/" + entry.name;
    const std::string device = DevicePath(root, folder + "/device");
    // Loopback, bridges and other virtual interfaces have no device link.
    if (device.empty() || Attribute(folder + "/type") != "1") continue;  // 1: ARPHRD_ETHER
    // Wi-Fi adapters report type 1 too, so they need tests of their own.
    const bool wireless = Exists(folder + "/wireless") || Exists(folder + "/phy80211") ||
                          Attribute(folder + "/uevent").find("DEVTYPE=wlan") != std::string::npos;
    EthernetAdapter adapter;
    if (wireless || !ParseAddress(Attribute(folder + "/address"), adapter.address)) continue;
    adapter.name = entry.name;
    // A USB adapter sits below a PCI host controller and shares the path prefix, hence the second
    // test.
    adapter.onPci = device.compare(0, 16, "/sys/devices/pci") == 0 && !OnUsb(device);
    adapters.push_back(adapter);
  }
  return adapters;
}

std::string ProcessorName(int index) {
  std::string name = CpuField(index, "model name");
  return name.empty() ? CpuField(index, "Processor") : name;
}

std::uint32_t ProcessorMhz(int index) {
  const double mhz = std::atof(CpuField(index, "cpu MHz").c_str());
  // Rounds to the nearest: "2399.998" gives 2400. A missing field reads as 0.
  return mhz > 0 ? static_cast<std::uint32_t>(std::lround(mhz)) : 0;
}

int ProcessorCount() {
  std::istringstream in(ReadFile(Root() + "/proc/cpuinfo").value_or(std::string()));
  int count = 0;
  for (std::string line; std::getline(in, line);) {
    if (line.compare(0, 9, "processor") == 0 && line.find(':') != std::string::npos) ++count;
  }
  return count;
}

std::string OsName() {
  const std::string root = Root();
  auto text = ReadFile(root + "/etc/os-release");
  // Read only when the first file cannot be; the two are not merged.
  if (!text) text = ReadFile(root + "/usr/lib/os-release");
  std::istringstream in(text.value_or(std::string()));
  std::string pretty, name, version;
  for (std::string line; std::getline(in, line);) {
    const std::size_t eq = line.find('=');
    if (eq == std::string::npos || line[0] == '#') continue;
    const std::string key = line.substr(0, eq);
    const std::string value = OsReleaseValue(line.substr(eq + 1));
    if (key == "PRETTY_NAME") pretty = value;
    if (key == "NAME") name = value;
    if (key == "VERSION") version = value;
  }
  // Without a pretty name, NAME "Debian" and VERSION "12" give "Debian 12".
  if (!pretty.empty()) return pretty;
  if (name.empty()) return "Linux";
  return version.empty() ? name : name + " " + version;
}

// Asks for the real user id, while UserName goes by the effective one; they can differ in a
// set-user-ID program.
bool RunsAsRoot() { return getuid() == 0; }

std::string UserName() {
  passwd entry{};
  passwd* found = nullptr;
  char buffer[4096];
  if (getpwuid_r(geteuid(), &entry, buffer, sizeof buffer, &found) == 0 && found) {
    // The name lies in `buffer`, so it is copied into the result before the buffer goes.
    return found->pw_name;
  }
  return {};
}

std::string MachineType() {
  utsname names{};
  return uname(&names) == 0 ? names.machine : "";
}

}  // namespace platform
