/*
 * Checks how the machine information functions pick a disk, list network adapters and name the
 * processor and the system. The fixture makes a temporary root, points the platform code at it and
 * offers helpers that lay down files and folder links; a fixture test builds the tree it needs,
 * then calls the functions and compares. That root is state shared with the code under test, so it
 * is set before a test and reset after it. One last test leaves the fixture out and asks the
 * computer it runs on.
 */
#include "platform/machine_info.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "platform/files.h"
#include "platform/folders.h"
#include "system_test_util.h"

using platform::EthernetAdapter;

namespace {

// A fake root with the sysfs, udev, /proc and /etc files the machine information reads.
class FakeMachine : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = testing_support::MakeTempFolder();
    platform::SetMachineInfoRoot(root_);
  }
  // The root outlives the fixture object: without this reset, a later test that has no fixture
  // would still read the fake files.
  void TearDown() override { platform::SetMachineInfoRoot(""); }

  // A failed ASSERT ends just this helper, not the test that called it, though the test still
  // counts as failed.
  void File(const std::string& path, const std::string& text) {
    const std::string full = root_ + path;
    ASSERT_TRUE(platform::MakeFolders(full.substr(0, full.rfind('/'))));
    ASSERT_TRUE(platform::WriteFileAtomic(full, text));
  }
  // `path` becomes a link to the folder `target` (below the root), made if missing.
  void Link(const std::string& path, const std::string& target) {
    // The target has to exist before File can write through the link, as for `device/serial`. The
    // link's own name must still be free, since symlink fails on a taken one.
    ASSERT_TRUE(platform::MakeFolders(root_ + target));
    const std::string full = root_ + path;
    ASSERT_TRUE(platform::MakeFolders(full.substr(0, full.rfind('/'))));
    ASSERT_EQ(symlink((root_ + target).c_str(), full.c_str()), 0) << path;
  }

  // An empty `device` leaves the link out, which is how loop0 is told apart from a disk with
  // hardware behind it.
  void Disk(const std::string& name, const std::string& device, const std::string& removable) {
    File("sys/block/" + name + "/removable", removable + "\n");
    if (!device.empty()) Link("sys/block/" + name + "/device", device);
  }

  void Adapter(const std::string& name, const std::string& device, const std::string& type,
               const std::string& address) {
    File("sys/class/net/" + name + "/type", type + "\n");
    File("sys/class/net/" + name + "/address", address + "\n");
    if (!device.empty()) Link("sys/class/net/" + name + "/device", device);
  }

  // Has to end in a slash, because the helpers append paths such as `sys/block/sda` to it
  // directly.
  std::string root_;
};

}  // namespace

// Each disk before sdc fails for one reason: loop0 has no device link, sda sits below a usb folder
// although its removable flag is 0, and sdb has the flag set. vda would qualify but comes after
// sdc.
TEST_F(FakeMachine, FirstFixedDiskSkipsVirtualRemovableAndUsbDisks) {
  Disk("loop0", "", "0");
  Disk("sda", "sys/devices/pci0000:00/0000:00:14.0/usb2/2-1/2-1:1.0/host6/target6:0:0/6:0:0:0",
       "0");
  // Written through the `device` link, so Disk has to run first; otherwise a real folder would
  // take the link's name.
  File("sys/block/sda/device/serial", "USBSTICK\n");
  Disk("sdb", "sys/devices/pci0000:00/0000:00:17.0/ata2/host1/target1:0:0/1:0:0:0", "1");
  Disk("sdc", "sys/devices/pci0000:00/0000:00:17.0/ata1/host0/target0:0:0/0:0:0:0", "0");
  // The number ties the disk to its udev record: `8:32` here, `b8:32` in the record's file name.
  File("sys/block/sdc/dev", "8:32\n");
  File("sys/block/sdc/device/model", "WDC WD10EZEX-08W\n");
  File("run/udev/data/b8:32",
       "S:disk/by-id/ata-x\nE:ID_SERIAL=WDC_x\nE:ID_SERIAL_SHORT=WD-WCC6Y1234567\n");
  // The fourth byte is the length of the text, 5 for `PAGE0`. The explicit 9 keeps the zero bytes
  // in the string, and the udev serial has to win over this one.
  File("sys/block/sdc/device/vpd_pg80", std::string("\0\x80\0\x05PAGE0", 9));
  Disk("vda", "sys/devices/pci0000:00/0000:00:04.0/virtio1", "0");

  const platform::DiskIdentity disk = platform::FirstFixedDisk();
  EXPECT_EQ(disk.name, "sdc");
  EXPECT_EQ(disk.serial, "WD-WCC6Y1234567");
  EXPECT_EQ(disk.model, "WDC WD10EZEX-08W");
}

TEST_F(FakeMachine, DiskSerialSourcesInOrder) {
  struct Case {
    std::string deviceSerial, blockSerial, page, expected;
  };
  // The length byte 0x0c is 12: two blanks, eight characters, two blanks. The blanks are expected
  // back untrimmed.
  const std::string page = std::string("\0\x80\0\x0c", 4) + "  ZA1B2C3D  ";
  const std::vector<Case> cases = {
      {"S4EWNX0R123456      \n", "", page, "S4EWNX0R123456      "},  // nvme: blanks kept
      {"", "virtio-serial-1\n", page, "virtio-serial-1"},
      {"", "", page, "  ZA1B2C3D  "},
      {"", "", "", ""},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    // Every case needs a fresh root. In the old one, the serial file of an earlier case would
    // still answer, and Link would fail because the `device` link is already there.
    SetUp();
    const Case& c = cases[i];
    Disk("nvme0n1", "sys/devices/pci0000:00/0000:00:1d.0/0000:03:00.0/nvme/nvme0", "0");
    if (!c.deviceSerial.empty()) File("sys/block/nvme0n1/device/serial", c.deviceSerial);
    if (!c.blockSerial.empty()) File("sys/block/nvme0n1/serial", c.blockSerial);
    if (!c.page.empty()) File("sys/block/nvme0n1/device/vpd_pg80", c.page);
    const platform::DiskIdentity disk = platform::FirstFixedDisk();
    EXPECT_EQ(disk.name, "nvme0n1") << i;
    EXPECT_EQ(disk.serial, c.expected) << i;
  }
}

TEST_F(FakeMachine, NoDiskGivesNothing) {
  EXPECT_EQ(platform::FirstFixedDisk().name, "");
  Disk("sr0", "sys/devices/pci0000:00/0000:00:17.0/ata3/host2/target2:0:0/2:0:0:0", "1");
  EXPECT_EQ(platform::FirstFixedDisk().name, "");
}

// Three of the nine adapters remain, in name order. docker0 and lo have no device, eno1 has an
// all-zero address, ib0 has type 32 instead of 1, and the two wireless ones are known by a
// `wireless` folder or by `DEVTYPE=wlan`. A USB adapter counts, but with `onPci` false, even
// though its path also starts at a PCI device.
TEST_F(FakeMachine, PhysicalEthernetAdaptersOnly) {
  Adapter("docker0", "", "1", "02:42:ac:11:00:01");
  Adapter("eno1", "sys/devices/pci0000:00/0000:00:1f.6", "1", "00:00:00:00:00:00");
  Adapter("enp0s31f6", "sys/devices/pci0000:00/0000:00:1f.6", "1", "3c:52:82:AA:bb:cc");
  Adapter("ens3", "sys/devices/pci0000:00/0000:00:03.0/virtio0", "1", "52:54:00:12:34:56");
  Adapter("enx00e04c680001", "sys/devices/pci0000:00/0000:00:14.0/usb1/1-2/1-2:1.0", "1",
          "00:e0:4c:68:00:01");
  Adapter("ib0", "sys/devices/pci0000:00/0000:00:02.0", "32", "80:00:00:48:fe:80");
  Adapter("lo", "", "772", "00:00:00:00:00:00");
  Adapter("wlp2s0", "sys/devices/pci0000:00/0000:00:1c.0/0000:02:00.0", "1", "a0:88:b4:01:02:03");
  ASSERT_TRUE(platform::MakeFolders(root_ + "sys/class/net/wlp2s0/wireless"));
  Adapter("wlx0013ef", "sys/devices/pci0000:00/0000:00:14.0/usb1/1-3/1-3:1.0", "1",
          "00:13:ef:00:00:01");
  File("sys/class/net/wlx0013ef/uevent", "DEVTYPE=wlan\nINTERFACE=wlx0013ef\n");

  const std::vector<EthernetAdapter> adapters = platform::PhysicalEthernetAdapters();
  ASSERT_EQ(adapters.size(), 3u);
  EXPECT_EQ(adapters[0].name, "enp0s31f6");
  EXPECT_EQ(adapters[0].address, (std::array<std::uint8_t, 6>{0x3c, 0x52, 0x82, 0xaa, 0xbb, 0xcc}));
  EXPECT_TRUE(adapters[0].onPci);
  EXPECT_EQ(adapters[1].name, "ens3");
  EXPECT_TRUE(adapters[1].onPci);
  EXPECT_EQ(adapters[2].name, "enx00e04c680001");
  EXPECT_FALSE(adapters[2].onPci);
}

TEST_F(FakeMachine, ProcessorAndSystemNames) {
  // The blank line separates the processors. 1799.512 has to be rounded to 1800, not cut to 1799,
  // and an index past the last processor gives an empty name.
  File("proc/cpuinfo",
       "processor\t: 0\nvendor_id\t: GenuineIntel\nmodel name\t: Intel(R) Core(TM) i5-8250U CPU @ "
       "1.60GHz\ncpu MHz\t\t: 1799.512\n\nprocessor\t: 1\nmodel name\t: Second CPU\ncpu MHz\t\t: "
       "800.000\n\n");
  EXPECT_EQ(platform::ProcessorName(), "Intel(R) Core(TM) i5-8250U CPU @ 1.60GHz");
  EXPECT_EQ(platform::ProcessorMhz(), 1800u);
  EXPECT_EQ(platform::ProcessorName(1), "Second CPU");
  EXPECT_EQ(platform::ProcessorMhz(1), 800u);
  EXPECT_EQ(platform::ProcessorName(2), "");
  EXPECT_EQ(platform::ProcessorCount(), 2);

  EXPECT_EQ(platform::OsName(), "Linux");  // no os-release at all
  // Without PRETTY_NAME the answer is NAME and VERSION joined by a blank, with either kind of
  // quote removed.
  File("usr/lib/os-release", "NAME=\"Debian GNU/Linux\"\nVERSION='12 (bookworm)'\n");
  EXPECT_EQ(platform::OsName(), "Debian GNU/Linux 12 (bookworm)");
  // The file under usr/lib is still there, so this also shows that the one under etc goes first.
  // Escaped quotes inside the value lose their backslash.
  File("etc/os-release",
       "# comment\nPRETTY_NAME=\"Ubuntu 22.04.3 LTS \\\"Jammy\\\"\"\nNAME=Ubuntu\n");
  EXPECT_EQ(platform::OsName(), "Ubuntu 22.04.3 LTS \"Jammy\"");
}

TEST(MachineInfo, TheRealMachineAnswersWithoutOpeningDevices) {
  // Whatever this machine has; the point is that it reads without privileges or failures.
  const platform::DiskIdentity disk = platform::FirstFixedDisk();
  for (const EthernetAdapter& a : platform::PhysicalEthernetAdapters())
    EXPECT_FALSE(a.name.empty());
  EXPECT_FALSE(platform::OsName().empty());
  EXPECT_GT(platform::ProcessorCount(), 0);
  (void)disk;
}
