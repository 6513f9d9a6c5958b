/*
 * Checks what COperaRegistry reads in two settings: processor and system values taken from a
 * made-up machine, and values stored beforehand through platform::KeyStore. The fixture writes its
 * own cpuinfo and os-release and points the machine information at them, so the expected names and
 * speeds don't depend on the computer running the tests. Queries and Open answer 1 for success and
 * 0 for failure, and the tests follow one object through Open, queries and Close because each step
 * depends on the key the last one left open.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include "foundation/COperaRegistry.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/key_store.h"
#include "platform/machine_info.h"
#include "platform/text.h"

namespace {

class Registry : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* tmp = getenv("TMPDIR");
    // The process id keeps test processes that run at the same time from writing over each other's
    // files.
    root_ = std::string(tmp ? tmp : "/tmp") + "/machine-" + std::to_string(getpid());
    ASSERT_TRUE(platform::MakeFolders(root_ + "/proc"));
    ASSERT_TRUE(platform::MakeFolders(root_ + "/etc"));
    // The two processors differ in speed, so a query that ignored the key's number would be
    // noticed.
    ASSERT_TRUE(platform::WriteFileAtomic(
        root_ + "/proc/cpuinfo",
        "processor\t: 0\nmodel name\t: Intel(R) Core(TM) i5-8250U CPU @ 1.60GHz\ncpu MHz\t\t: "
        "1799.512\n\nprocessor\t: 1\nmodel name\t: Intel(R) Core(TM) i5-8250U CPU @ 1.60GHz\n"
        "cpu MHz\t\t: 800.000\n\n"));
    ASSERT_TRUE(platform::WriteFileAtomic(root_ + "/etc/os-release",
                                          "PRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n"));
    // This setting lives outside the fixture object and stays in force after the test body, which
    // is why TearDown has to set it again.
    platform::SetMachineInfoRoot(root_);
  }
  void TearDown() override { platform::SetMachineInfoRoot(""); }

  std::string root_;
};

}  // namespace

TEST_F(Registry, TheProcessorKeyDescribesThisMachine) {
  COperaRegistry reg(HKEY_LOCAL_MACHINE);
  ASSERT_EQ(reg.Open(L"HARDWARE\\DESCRIPTION\\System\\CentralProcessor\\0"), 1);
  std::wstring name;
  ASSERT_EQ(reg.QueryStringValue(L"ProcessorNameString", name), 1);
  EXPECT_EQ(name, L"Intel(R) Core(TM) i5-8250U CPU @ 1.60GHz");
  DWORD mhz = 0;
  ASSERT_EQ(reg.QueryDWORDValue(L"~MHz", &mhz), 1);
  // The text 1799.512 is rounded to the nearest whole number; cutting off the fraction would give
  // 1799.
  EXPECT_EQ(mhz, 1800u);
  // The value exists but is a number, and asking for it as text fails instead of converting it.
  EXPECT_EQ(reg.QueryStringValue(L"~MHz", name), 0);
  reg.Close();
  EXPECT_EQ(reg.QueryStringValue(L"ProcessorNameString", name), 0);
  // Close also gives up the hive, so even a key that exists can't be opened through this object
  // again.
  EXPECT_EQ(reg.Open(L"HARDWARE"), 0);

  // Step by step, in any case; a processor that is not there fails.
  COperaRegistry steps(HKEY_LOCAL_MACHINE);
  EXPECT_EQ(steps.Open(L"hardware"), 1);
  EXPECT_EQ(steps.Open(L"Description\\SYSTEM\\CentralProcessor"), 1);
  // Each Open starts from the key opened before it. This failure must leave CentralProcessor open,
  // or the next Open of "1" would have nothing to start from.
  EXPECT_EQ(steps.Open(L"2"), 0);
  EXPECT_EQ(steps.Open(L"1"), 1);
  ASSERT_EQ(steps.QueryDWORDValue(L"~mhz", &mhz), 1);
  EXPECT_EQ(mhz, 800u);
  steps.Close();

  COperaRegistry os(HKEY_LOCAL_MACHINE);
  ASSERT_EQ(os.Open(L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion"), 1);
  ASSERT_EQ(os.QueryStringValue(L"ProductName", name), 1);
  // The name comes from PRETTY_NAME, without the quotes around it in os-release.
  EXPECT_EQ(name, L"Debian GNU/Linux 12 (bookworm)");
  os.Close();
}

TEST_F(Registry, ReadsWhatTheProgramsWrote) {
  platform::KeyStore store(platform::Hive::CurrentUser);
  ASSERT_TRUE(store.SetString("Software\\Tavix\\Test", "Teacher", "王老师"));
  ASSERT_TRUE(store.SetDword("Software\\Tavix\\Test", "UrlEncoding", 7));
  ASSERT_TRUE(store.SetDword("", "AtTheRoot", 9));

  COperaRegistry reg(HKEY_CURRENT_USER);
  EXPECT_EQ(reg.Open(L"Software\\Tavix\\Missing"), 0);
  DWORD value = 0;
  ASSERT_EQ(reg.QueryDWORDValue(L"AtTheRoot", &value), 1);  // a failed Open keeps the root
  EXPECT_EQ(value, 9u);
  ASSERT_EQ(reg.Open(L"Software\\Tavix\\Test"), 1);
  std::wstring text;
  ASSERT_EQ(reg.QueryStringValue(L"Teacher", text), 1);
  EXPECT_EQ(text, L"王老师");
  ASSERT_EQ(reg.QueryDWORDValue(L"UrlEncoding", &value), 1);
  EXPECT_EQ(value, 7u);
  EXPECT_EQ(reg.QueryDWORDValue(L"Teacher", &value), 0);  // more than 4 bytes
  EXPECT_EQ(reg.QueryDWORDValue(L"Nothing", &value), 0);
  // Failed queries leave the caller's variable alone, so it still holds the 7 read from
  // UrlEncoding.
  EXPECT_EQ(value, 7u);
  reg.Close();

  // Processor values are not read from other hives.
  COperaRegistry user(HKEY_CURRENT_USER);
  EXPECT_EQ(user.Open(L"HARDWARE\\DESCRIPTION\\System\\CentralProcessor\\0"), 0);
}

// The limit counts UTF-16 units, neither bytes nor wide characters: 99 of the three-byte Chinese
// character pass, while 98 letters and one emoji are 98 + 2 = 100 units and fail.
TEST_F(Registry, TextValuesEndAtNinetyNineCharacters) {
  struct Case {
    std::wstring text;
    int result;
  };
  const std::vector<Case> cases = {
      {std::wstring(99, L'a'), 1},
      {std::wstring(100, L'a'), 0},
      {std::wstring(99, L'课'), 1},
      {std::wstring(97, L'a') + L"\U0001F600", 1},  // two UTF-16 units
      {std::wstring(98, L'a') + L"\U0001F600", 0},
      {L"", 1},
  };
  platform::KeyStore store(platform::Hive::CurrentUser);
  for (std::size_t i = 0; i < cases.size(); ++i) {
    ASSERT_TRUE(store.SetString("Software\\Tavix\\Long", "v", platform::ToUtf8(cases[i].text)));
    COperaRegistry reg(HKEY_CURRENT_USER);
    ASSERT_EQ(reg.Open(L"Software\\Tavix\\Long"), 1);
    // A marker text, to show that a query over the limit doesn't touch the output, not even with a
    // shortened text.
    std::wstring out = L"unchanged";
    EXPECT_EQ(reg.QueryStringValue(L"v", out), cases[i].result) << i;
    EXPECT_EQ(out, cases[i].result ? cases[i].text : L"unchanged") << i;
    reg.Close();
  }
}
