/*
 * Builds small sysfs trees of files and links, points the machine reader at them and checks the
 * serial, the adapter address and the code joined from both. Each fixture test first calls the
 * Disk and adapter helpers for the hardware it wants, then reads; what it leaves out counts as
 * absent hardware. The last test needs no tree, since TakeSerial works on text alone.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include "foundation/DiskSerialReader.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/machine_info.h"

namespace {

// A fake sysfs tree with one SATA disk and two wired adapters, one of them on USB.
class MachineCode : public ::testing::Test {
 protected:
  // Process number and test name keep runs side by side apart. The folder itself appears only with
  // the first File or Link, so a test that creates nothing reads from a missing tree.
  void SetUp() override {
    const char* tmp = getenv("TMPDIR");
    root_ = std::string(tmp ? tmp : "/tmp") + "/sysfs-" + std::to_string(getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name();
    platform::SetMachineInfoRoot(root_);
  }
  // The root is a process-wide setting and would otherwise stay in force for whatever test runs
  // next.
  void TearDown() override { platform::SetMachineInfoRoot(""); }

  void File(const std::string& path, const std::string& text) {
    const std::string full = root_ + "/" + path;
    ASSERT_TRUE(platform::MakeFolders(full.substr(0, full.rfind('/'))));
    ASSERT_TRUE(platform::WriteFileAtomic(full, text));
  }
  void Link(const std::string& path, const std::string& target) {
    // The target is made first so that the link never dangles and files can be written through it.
    ASSERT_TRUE(platform::MakeFolders(root_ + "/" + target));
    const std::string full = root_ + "/" + path;
    ASSERT_TRUE(platform::MakeFolders(full.substr(0, full.rfind('/'))));
    ASSERT_EQ(symlink((root_ + "/" + target).c_str(), full.c_str()), 0);
  }
  void Disk(const std::string& serial) {
    File("sys/block/sda/removable", "0\n");
    // Has to come before the two files below. File creates missing parent folders, so writing
    // "device/serial" first would make "device" a real folder and symlink would then fail.
    Link("sys/block/sda/device",
         "sys/devices/pci0000:00/0000:00:17.0/ata1/host0/target0:0:0/0:0:0:0");
    File("sys/block/sda/device/serial", serial + "\n");
    File("sys/block/sda/device/model", "WDC WD10EZEX-08W      \n");
  }
  // Both kinds of adapter get the same type and differ only in where "device" leads; the USB one
  // has "usb1" in that path.
  void Adapter(const std::string& name, const std::string& device, const std::string& address) {
    File("sys/class/net/" + name + "/type", "1\n");
    File("sys/class/net/" + name + "/address", address + "\n");
    Link("sys/class/net/" + name + "/device", device);
  }
  void UsbAdapter() {
    Adapter("en0usb", "sys/devices/pci0000:00/0000:00:14.0/usb1/1-2/1-2:1.0", "00:e0:4c:68:00:01");
  }
  void PciAdapter() {
    Adapter("enp0s31f6", "sys/devices/pci0000:00/0000:00:1f.6", "3c:52:82:aa:bb:cc");
  }

  std::string root_;
};

}  // namespace

TEST_F(MachineCode, JoinsDiskSerialAndAdapterAddress) {
  Disk("  WD-WCC6Y1 234567  ");
  // "en0usb" sorts before "enp0s31f6", so taking simply the first adapter by name would give the
  // wrong address.
  UsbAdapter();
  PciAdapter();
  CDiskSerialReader reader;
  std::wstring code;
  // The serial loses its outer and inner blanks and becomes "WD-WCC6Y1234567"; the address loses
  // its colons and follows directly. The model keeps its inner blank and drops only the padding.
  EXPECT_EQ(reader.GetMachineCode(code, false), L"WD-WCC6Y12345673c5282aabbcc");
  EXPECT_EQ(reader.model(), "WDC WD10EZEX-08W");
  EXPECT_EQ(reader.GetMachineCode(code, true), L"F9E67265EFF6FBF6C6408F4A30A99FF7");

  std::wstring again;
  EXPECT_EQ(CDiskSerialReader().GetMachineCode(again, true), code);  // stable
  EXPECT_TRUE(IsPhysicalAdapter(L"enp0s31f6"));
  EXPECT_FALSE(IsPhysicalAdapter(L"en0usb"));
  EXPECT_FALSE(IsPhysicalAdapter(L"lo"));
}

TEST_F(MachineCode, NothingToReadStillGivesThirtyTwoDigits) {
  CDiskSerialReader reader;
  std::wstring code = L"old";
  EXPECT_EQ(reader.GetMachineCode(code, false), L"");
  // This is the MD5 of no bytes at all. The old content of code must be replaced, not added to.
  EXPECT_EQ(reader.GetMachineCode(code, true), L"D41D8CD98F00B204E9800998ECF8427E");
}

TEST_F(MachineCode, AnAdapterOnlyOnUsbGivesNoAddress) {
  Disk("S4EWNX0R123456");
  UsbAdapter();
  std::wstring mac = L"old";
  EXPECT_FALSE(GetMacAddress(mac));
  EXPECT_EQ(mac, L"");
  std::wstring code;
  // With no address the code is the serial alone, with no filler in its place.
  EXPECT_EQ(CDiskSerialReader().GetMachineCode(code, false), L"S4EWNX0R123456");
}

TEST(DiskSerial, BlanksGoAndOnlyPlausibleSerialsAreTaken) {
  struct Case {
    std::string raw, taken;
  };
  // The dash cases probe the twentieth character: one dash and 18 more make 19, so "X" is the
  // twentieth and the text is accepted. Twenty dashes fail, and "-12345" has no twentieth
  // character.
  const std::vector<Case> cases = {
      {"S4EWNX0R123456      ", "S4EWNX0R123456"},
      {"  WD-WC C6Y1  ", "WD-WCC6Y1"},
      {"ABC\t\n", "ABC"},
      {"-12345", ""},                                              // neither first nor twentieth
      {"-" + std::string(18, '-') + "X", "-------------------X"},  // twentieth is a letter
      {"-" + std::string(19, '-'), ""},
      {"", ""},
      {"      ", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(CDiskSerialReader::TakeSerial(c.raw), c.taken) << c.raw;
}
