/*
 * Builds a small copy of the Linux sys, proc and etc trees in a temporary folder and checks which
 * machine facts are read from it, then how MakeSystemInfo words them. A last test reads the real
 * machine and checks only what should hold on any host. The root set for the platform library is
 * shared by the process, so the fixture sets it last and resets it before deleting the tree.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "MachineFacts.h"
#include "SystemInfo.h"
#include "platform/machine_info.h"

namespace fs = std::filesystem;

namespace {

void Write(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path) << text;
}

// A machine with two wired adapters, a wireless one and a virtual bridge; a disk, an NVMe
// drive, an optical drive and the loop, mapper and RAM devices Linux lists beside them.
class FakeMachine : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test programs running side by side apart; remove_all clears what a
    // broken run with the same id left.
    root_ = fs::temp_directory_path() / ("machine-" + std::to_string(getpid()));
    fs::remove_all(root_);
    const fs::path pci = root_ / "sys/devices/pci0000:00";
    // Every adapter gets the same type, so the type cannot tell them apart. The "device" link
    // marks real hardware, and the "wireless" folder added below marks the wireless one.
    const auto adapter = [&](const std::string& name, const std::string& address, bool device) {
      const fs::path folder = root_ / "sys/class/net" / name;
      Write(folder / "type", "1\n");
      Write(folder / "address", address + "\n");
      if (device) {
        fs::create_directories(pci / name);
        fs::create_directory_symlink(pci / name, folder / "device");
      }
      return folder;
    };
    adapter("enp4s0", "00:1a:2b:3c:4d:5f", true);
    adapter("enp3s0", "00:1a:2b:3c:4d:5e", true);
    fs::create_directories(adapter("wlp2s0", "aa:bb:cc:dd:ee:ff", true) / "wireless");
    adapter("br0", "02:42:00:00:00:01", false);
    // Sizes are counted in sectors of 512 bytes, whatever the drive: 2097152 sectors make 1 GiB.
    const auto disk = [&](const std::string& name, const char* removable, const char* sectors) {
      Write(root_ / "sys/block" / name / "removable", std::string(removable) + "\n");
      Write(root_ / "sys/block" / name / "size", std::string(sectors) + "\n");
    };
    disk("sda", "0", "976773168");     // 500 GB
    disk("nvme0n1", "0", "2097152");   // 1 GiB
    disk("sr0", "1", "8388608");       // a DVD: not counted
    disk("loop0", "0", "209715200");
    disk("dm-0", "0", "209715200");
    disk("zram0", "0", "209715200");
    disk("md0", "0", "209715200");
    Write(root_ / "proc/meminfo", "MemTotal:       16303492 kB\nMemFree:         1 kB\n");
    Write(root_ / "proc/cpuinfo", "processor\t: 0\nmodel name\t: Fake CPU @ 3.00GHz\n");
    Write(root_ / "etc/os-release", "NAME=\"Debian GNU/Linux\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n");
    platform::SetMachineInfoRoot(root_.string());
  }
  void TearDown() override {
    platform::SetMachineInfoRoot({});
    fs::remove_all(root_);
  }
  fs::path root_;
};

TEST_F(FakeMachine, FactsComeFromTheSystemFiles) {
  const MachineFacts facts = ReadMachineFacts(root_.string());
  // The lower-case, colon-separated addresses come back in upper case with dashes, enp3s0 first
  // although enp4s0 was made first.
  EXPECT_EQ(facts.ethernetMacs, (std::vector<std::string>{"00-1A-2B-3C-4D-5E", "00-1A-2B-3C-4D-5F"}));
  EXPECT_EQ(facts.fixedDiskBytes, (976773168ull + 2097152ull) * 512);
  EXPECT_EQ(facts.totalMemoryBytes, 16303492ull * 1024);
  EXPECT_EQ(facts.cpuName, "Fake CPU @ 3.00GHz");
  EXPECT_EQ(facts.osName, "Debian GNU/Linux 12 (bookworm)");
  // The login name is not part of the fake tree, so only its presence can be checked.
  EXPECT_FALSE(facts.loginName.empty());

  const SystemInfo info = MakeSystemInfo(facts, "127.0.0.1", 0, 0, "1.0.0.1");
  EXPECT_EQ(info.deviceMac, "00-1A-2B-3C-4D-5E00-1A-2B-3C-4D-5F");
  // Both drives together hold 466.76 GiB and 16303492 kB are 15921.4 MB; both are cut, not
  // rounded.
  EXPECT_EQ(info.Disk, "466GB");
  EXPECT_EQ(info.totalPhy, "15921 MB");
}

TEST(MachineFacts, ReadsThisMachine) {
  const MachineFacts facts = ReadMachineFacts();
  EXPECT_FALSE(facts.loginName.empty());
  EXPECT_FALSE(facts.machine.empty());
  EXPECT_GT(facts.totalMemoryBytes, 0u);
  // Six pairs of hex digits and five dashes make 17 characters.
  for (const auto& mac : facts.ethernetMacs) EXPECT_EQ(mac.size(), 17u) << mac;
}

}  // namespace
