/*
 * Tests KeyStore, a registry-like tree of keys with string and number values kept in an XML file.
 * Most tests make their own file and lock name through Store, write through one KeyStore and read
 * back through the same or a new one. They cover exact round trips, names that ignore case,
 * damaged or unreadable files, and two processes writing together.
 */
#include "platform/key_store.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/files.h"
#include "platform/folders.h"
#include "OrdinaryUser.h"
#include "system_test_util.h"

using namespace std::chrono_literals;
using platform::KeyStore;
using testing_support::MakeTempFolder;
using testing_support::StartHelper;
using testing_support::UniqueName;

namespace {

// Every Open gives a separate KeyStore on the same file and lock, so a test can play several users
// of one store.
struct Store {
  std::string folder = MakeTempFolder();
  std::string path = folder + "hive.xml";
  std::string lock = UniqueName("keystore");
  KeyStore Open() const { return KeyStore(path, lock); }
};

}  // namespace

TEST(KeyStore, ValuesSurviveARoundTripThroughTheFile) {
  Store s;
  const std::string key = "Software\\Microsoft\\Office\\PowerPoint\\Addins\\SlideHook.Connect";
  // Values that XML easily spoils: parsers turn "\r\n" and a lone "\r" into "\n" unless they are
  // escaped, may drop text of blanks only, and take '<' and '&' as markup.
  const std::vector<std::pair<std::string, std::string>> strings = {
      {"", "default value"},
      {"FriendlyName", "SlideHook 课件助手"},
      {"Empty", ""},
      {"Blanks", "   "},
      {"Markup", "<a href=\"x\">&amp;</a> 'q'"},
      {"Lines", "one\r\ntwo\nthree\r"},
      {"Path", "/home/t/课程\\001\\data\\"},
  };
  const std::vector<std::pair<std::string, std::uint32_t>> dwords = {
      {"LoadBehavior", 3}, {"Zero", 0}, {"Max", 0xFFFFFFFFu}, {"~MHz", 2394}};
  {
    KeyStore store = s.Open();
    for (const auto& [name, value] : strings) ASSERT_TRUE(store.SetString(key, name, value));
    for (const auto& [name, value] : dwords) ASSERT_TRUE(store.SetDword(key, name, value));
  }
  // The writing store is gone by now, and this one starts from the file.
  const KeyStore reread = s.Open();
  for (const auto& [name, value] : strings) EXPECT_EQ(reread.GetString(key, name), value) << name;
  for (const auto& [name, value] : dwords) EXPECT_EQ(reread.GetDword(key, name), value) << name;
  // 7 strings and 4 numbers make 11 names, the unnamed default value among them.
  EXPECT_EQ(reread.ValueNames(key).size(), strings.size() + dwords.size());

  struct stat st;
  ASSERT_EQ(stat(s.path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(KeyStore, NamesIgnoreCaseAndTypesDoNotMix) {
  Store s;
  KeyStore store = s.Open();
  ASSERT_TRUE(store.SetDword("Software\\Tavix", "UrlEncoding", 1));
  // Case does not matter in keys or value names, nor does a backslash at the end of the key.
  EXPECT_EQ(store.GetDword("SOFTWARE\\tavix\\", "urlencoding"), 1u);
  EXPECT_EQ(store.GetString("Software\\Tavix", "UrlEncoding"), std::nullopt);
  // A name holds one value: the string takes the number's place, and the name keeps the spelling
  // it was first given.
  ASSERT_TRUE(store.SetString("software\\TAVIX", "URLENCODING", "now text"));
  EXPECT_EQ(store.GetDword("Software\\Tavix", "UrlEncoding"), std::nullopt);
  EXPECT_EQ(store.GetString("Software\\Tavix", "UrlEncoding"), "now text");
  EXPECT_EQ(store.ValueNames("Software\\Tavix"), std::vector<std::string>{"UrlEncoding"});
  EXPECT_EQ(store.SubKeys(""), std::vector<std::string>{"Software"});
  // The length 3 is needed to get past the NUL, at which a plain literal would end. XML has no way
  // to hold that character.
  EXPECT_FALSE(store.SetString("Software", "nul", std::string("a\0b", 3)));
}

TEST(KeyStore, KeysAreCreatedListedAndDeletedWithTheirSubKeys) {
  Store s;
  KeyStore store = s.Open();
  EXPECT_TRUE(store.KeyExists(""));
  EXPECT_FALSE(store.KeyExists("htmlfile\\shell"));
  ASSERT_TRUE(store.CreateKey("htmlfile\\shell\\使用Tavix课件浏览器打开\\command"));
  ASSERT_TRUE(store.CreateKey("htmlfile\\shell\\open"));
  EXPECT_TRUE(store.KeyExists("HTMLFILE\\Shell"));
  // Keys are listed in the order of creation; by bytes "open" would come first.
  EXPECT_EQ(store.SubKeys("htmlfile\\shell"),
            (std::vector<std::string>{"使用Tavix课件浏览器打开", "open"}));
  ASSERT_TRUE(store.SetString("htmlfile\\shell\\open", "", "x"));
  ASSERT_TRUE(store.DeleteValue("htmlfile\\shell\\open", ""));
  EXPECT_EQ(store.GetString("htmlfile\\shell\\open", ""), std::nullopt);
  // Deleting a value that does not exist counts as success.
  EXPECT_TRUE(store.DeleteValue("htmlfile\\shell\\open", "never there"));
  ASSERT_TRUE(store.DeleteKey("htmlfile\\shell"));
  EXPECT_FALSE(store.KeyExists("htmlfile\\shell\\open"));
  EXPECT_TRUE(store.KeyExists("htmlfile"));
  EXPECT_FALSE(store.DeleteKey(""));  // the hive stays
}

TEST(KeyStore, ADamagedFileIsKeptAsideAndReadsAsEmpty) {
  Store s;
  // The elements are never closed, so the file is not well-formed XML.
  ASSERT_TRUE(platform::WriteFileAtomic(s.path, "<hive><key name=\"a\">"));
  KeyStore store = s.Open();
  EXPECT_FALSE(store.KeyExists("a"));
  // The damaged text does not block the store: a write starts a new tree.
  ASSERT_TRUE(store.SetDword("a", "b", 5));
  EXPECT_EQ(store.GetDword("a", "b"), 5u);
  int broken = 0;
  for (const platform::DirEntry& e : platform::ListFolder(s.folder)) {
    if (e.name.rfind("hive.xml.broken-", 0) == 0) {
      ++broken;
      EXPECT_EQ(platform::ReadFile(s.folder + e.name), "<hive><key name=\"a\">");
    }
  }
  // Reading and then writing must leave one copy, not one for each access.
  EXPECT_EQ(broken, 1);
}

TEST(KeyStore, AStoreThatCannotBeReadIsNotWrittenOver) {
  Store s;
  ASSERT_TRUE(s.Open().SetString("Software\\Tavix", "Keep", "值"));
  const std::string before = platform::ReadFile(s.path).value_or("");
  // The writer may write the store but not read it.
  ASSERT_EQ(chmod(s.path.c_str(), 0200), 0);
  const int result = RunAsOrdinaryUser([&s] {
    setenv("XDG_RUNTIME_DIR", (s.folder + "run").c_str(), 1);  // for the store's lock
    // 1 means the value was written, 0 that the write was refused.
    return s.Open().SetDword("Software\\Tavix", "New", 1) ? 1 : 0;
  });
  ASSERT_EQ(chmod(s.path.c_str(), 0600), 0);
  EXPECT_EQ(result, 0) << "the write was not refused";
  EXPECT_EQ(platform::ReadFile(s.path), before);
}

TEST(KeyStore, TwoProcessesWritingAtOnceLoseNothing) {
  Store s;
  constexpr int kEach = 40;
  platform::ChildProcess other =
      StartHelper({"keystore", s.path, s.lock, "child", std::to_string(kEach)});
  KeyStore store = s.Open();
  // The writers use different names in one key. If either wrote back a tree it had read before the
  // other's change, some of the 80 values would be missing.
  for (int i = 0; i < kEach; ++i) {
    ASSERT_TRUE(store.SetDword("Software\\Race", "parent" + std::to_string(i), i));
  }
  // The child's values are complete only once it has ended, so the checks wait for that.
  ASSERT_EQ(other.Wait(60s), 0);
  for (int i = 0; i < kEach; ++i) {
    EXPECT_EQ(store.GetDword("Software\\Race", "parent" + std::to_string(i)), i);
    // This store was opened while the child could still be writing, so it must notice changes made
    // to the file by others.
    EXPECT_EQ(store.GetDword("Software\\Race", "child" + std::to_string(i)), i);
  }
}

TEST(KeyStore, HivesLiveInTheUserFolder) {
  KeyStore user(platform::Hive::CurrentUser);
  EXPECT_EQ(user.path(), platform::UserFolder() + "keystore/HKEY_CURRENT_USER.xml");
  ASSERT_TRUE(user.SetDword("Software\\Tavix", "Seen", 1));
  EXPECT_EQ(KeyStore(platform::Hive::CurrentUser).GetDword("Software\\Tavix", "Seen"), 1u);
  // Each hive has its own tree, so a value set for the user does not appear here.
  EXPECT_EQ(KeyStore(platform::Hive::LocalMachine).GetDword("Software\\Tavix", "Seen"),
            std::nullopt);
}
