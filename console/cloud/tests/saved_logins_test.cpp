// The saved logins: folder names, the combo box's names from a table of "User/" fixtures, the
// last login, the files' modes and that neither name nor digest can be read from them.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "jsonread/JsonRead.h"
#include "SavedLogins.h"
#include "TestFolder.h"
#include "foundation/CryptFile.h"
#include "platform/text.h"

namespace fs = std::filesystem;

namespace {

// Tests of stored logins, run on real encrypted files in a fresh folder. The fixture points at a
// "User" folder below it, and each test either saves through SavedLogins or plants files by hand,
// then reads them back through a new object. Two kinds of file are involved: one user.dat directly
// in User/ for the last login, and one in a folder per user that feeds the combo box. They are
// encrypted under different keys, so a planted file must use the key of its kind.
const std::string kSecret(64, 'c');
const std::string kDigest = "0123456789abcdef0123456789abcdef";

// Reads in binary so the encrypted bytes arrive unchanged for the searches; a file that can't be
// opened gives an empty string.
std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

unsigned ModeOf(const fs::path& path) {
  // The mask keeps the nine owner, group and other bits, so the result compares directly with
  // octal values such as 0700.
  return static_cast<unsigned>(fs::status(path).permissions() & fs::perms::all);
}

class SavedLoginsTest : public ::testing::Test {
 protected:
  // Only the path is set here: User/ itself does not exist until a test or a save makes it.
  void SetUp() override { root_ = FreshTestFolder("logins_") / "User"; }
  // Each call makes a new object, so what a test reads back comes from disk and not from the
  // object that saved it.
  SavedLogins Logins() const { return SavedLogins(root_.string() + "/", kSecret); }
  // A per-user file made by hand under the per-user key.
  void WriteUserFile(const std::string& folder, const std::string& text) const {
    fs::create_directories(root_ / folder);
    // A failed ASSERT in a helper leaves only the helper; the calling test goes on.
    ASSERT_TRUE(CCryptFile().EncryptToFile((root_ / folder / "user.dat").string(), text, kSecret));
  }
  fs::path root_;
};

TEST(UserFolderNames, PlainNamesStayAndEveryOtherByteIsEncodedBothWays) {
  const struct {
    std::string name, folder;
  } cases[] = {
      {"alice_B-9", "alice_B-9"},
      {"a@b.c", "a%40b%2Ec"},
      {"../x", "%2E%2E%2Fx"},
      {"..", "%2E%2E"},
      {"say \"hi\"", "say%20%22hi%22"},
      {"张", "%E5%BC%A0"},
  };
  // Both directions are checked for each row: in "../x" each dot becomes %2E and the slash %2F
  // while x stays, so the folder name can't climb out of User/.
  for (const auto& c : cases) {
    EXPECT_EQ(UserFolderName(c.name), c.folder) << c.name;
    EXPECT_EQ(DecodeUserFolderName(c.folder), c.name) << c.name;
  }
  // A cut-off or non-hex escape is refused, and so is a raw dot or space, which the encoder would
  // have written as an escape.
  for (const char* malformed : {"a%4", "a%zz", "a.b", "a b", "%"})
    EXPECT_FALSE(DecodeUserFolderName(malformed)) << malformed;
}

TEST(PasswordDigests, AreTheLowerCaseMd5OfTheUtf8Bytes) {
  EXPECT_EQ(PasswordDigest(L""), "d47674ac2c7e54972b55dccb0338e717");
  EXPECT_EQ(PasswordDigest(L"abc"), "9098b617171e5464c43a69093fed6963");
  EXPECT_EQ(PasswordDigest(L"密码"), CCryptFile().GetHashString("密码", 0));
}

TEST_F(SavedLoginsTest, ComboNamesFromATableOfUserFolders) {
  struct Fixture {
    const char* what;
    std::vector<std::pair<std::string, std::string>> files;  // folder → plain text
    std::vector<std::wstring> names;
  };
  // A folder counts only if its name is exactly the encoding of the username inside. "alice"
  // holding "Alice" fails on case, and "%61" fails because "a" encodes to plain "a", which keeps
  // one user from being listed twice.
  const Fixture fixtures[] = {
      {"none", {}, {}},
      {"a and b: the later first", {{"a", R"({"username":"a","password":"x"})"},
                                    {"b", R"({"username":"b","password":"x"})"}}, {L"b", L"a"}},
      {"alice holding Alice", {{"alice", R"({"username":"Alice","password":"x"})"}}, {}},
      {"a file that does not parse", {{"a", R"({"username":"a")"}}, {}},
      {"a username that is no text", {{"a", R"({"username":5})"}}, {}},
      {"an encoded name", {{"a%40b%2Ec", R"({"username":"a@b.c","password":"x"})"}}, {L"a@b.c"}},
      {"a name spelt two ways", {{"%61", R"({"username":"a","password":"x"})"}}, {}},
  };
  for (const Fixture& fixture : fixtures) {
    // Clears the previous row's folders; for the row "none" User/ is then absent, which must give
    // an empty list.
    fs::remove_all(root_);
    for (const auto& [folder, text] : fixture.files) WriteUserFile(folder, text);
    EXPECT_EQ(Logins().ComboNames(), fixture.names) << fixture.what;
  }
  // A damaged file, and one under another key, are skipped without harm.
  fs::remove_all(root_);
  WriteUserFile("good", R"({"username":"good","password":"x"})");
  fs::create_directories(root_ / "damaged");
  std::ofstream(root_ / "damaged" / "user.dat") << "TVXC garbage";
  fs::create_directories(root_ / "foreign");
  CCryptFile().EncryptToFile((root_ / "foreign" / "user.dat").string(),
                             R"({"username":"foreign","password":"x"})", "another key");
  EXPECT_EQ(Logins().ComboNames(), std::vector<std::wstring>{L"good"});
  // Without a secret nothing is read.
  EXPECT_TRUE(SavedLogins(root_.string() + "/", "").ComboNames().empty());
}

TEST_F(SavedLoginsTest, SavedNamesComeBackBelowTheUserFolderOnly) {
  for (const char* name : {"plain", "say \"hi\"", "a@b.c", "../x", "..", "张老师"}) {
    ASSERT_TRUE(Logins().Save({name, kDigest}, "2026-01-02 03:04:05\n")) << name;
    // Every save replaces the last login, so it must be read before the next name is saved.
    const auto last = Logins().ReadLast();
    ASSERT_TRUE(last) << name;
    EXPECT_EQ(last->username, name);
    EXPECT_EQ(last->password, kDigest);
  }
  // Every file stayed inside User/, one folder each, and each is offered once.
  std::size_t folders = 0;
  // The walk starts one level above User/, so a file that "../x" or ".." had put outside would be
  // met, and its relative path would begin with "..".
  for (const auto& entry : fs::recursive_directory_iterator(root_.parent_path())) {
    const fs::path relative = fs::relative(entry.path(), root_);
    EXPECT_EQ(relative.string().rfind("..", 0), std::string::npos) << entry.path();
    if (entry.is_directory()) ++folders;
  }
  EXPECT_EQ(folders, 7u);  // User/ and its six
  const std::vector<std::wstring> names = Logins().ComboNames();
  EXPECT_EQ(names.size(), 6u);
  for (const char* name : {"plain", "say \"hi\"", "a@b.c", "../x", "..", "张老师"})
    EXPECT_NE(std::find(names.begin(), names.end(), platform::FromUtf8(name)), names.end()) << name;
}

TEST_F(SavedLoginsTest, FilesAreOwnerOnlyAndShowNeitherNameNorDigest) {
  // Letters and a hyphen need no encoding, so the folder below has the same spelling as the name.
  const std::string name = "visible-teacher";
  ASSERT_TRUE(Logins().Save({name, kDigest}, "2026-01-02 03:04:05\n"));
  EXPECT_EQ(ModeOf(root_), 0700u);
  EXPECT_EQ(ModeOf(root_ / name), 0700u);
  for (const fs::path& file : {root_ / "user.dat", root_ / name / "user.dat"}) {
    EXPECT_EQ(ModeOf(file), 0600u) << file;
    const std::string bytes = ReadAll(file);
    EXPECT_EQ(bytes.find(name), std::string::npos) << file;
    EXPECT_EQ(bytes.find(kDigest), std::string::npos) << file;
  }
  // The last login's date keeps its line feed inside the string.
  const std::string plain =
      CCryptFile().DecryptFromFile((root_ / "user.dat").string(), kSecret + "qlmzt");
  Json::Value root;
  ASSERT_TRUE(ReadJson(plain, &root)) << plain;
  EXPECT_EQ(root["date"].asString(), "2026-01-02 03:04:05\n");
  EXPECT_EQ(root["username"].asString(), name);
  // Another account's secret reads nothing.
  EXPECT_FALSE(SavedLogins(root_.string() + "/", std::string(64, 'd')).ReadLast());
}

TEST_F(SavedLoginsTest, ALongNameKeepsTheLastLoginWithoutAnEntryAndForgettingKeepsTheUsers) {
  // Each @ becomes three bytes, too long for one folder name on common file systems. The save
  // still succeeds, because the last login's own file needs no such folder.
  const std::string longName(200, '@');  // 600 bytes as a folder name
  ASSERT_TRUE(Logins().Save({longName, kDigest}, "d\n"));
  EXPECT_EQ(Logins().ReadLast()->username, longName);
  EXPECT_TRUE(Logins().ComboNames().empty());

  ASSERT_TRUE(Logins().Save({"kept", kDigest}, "d\n"));
  // Forgetting removes only the file directly in User/; the per-user folders keep feeding the
  // combo box.
  Logins().ForgetLast();
  EXPECT_FALSE(fs::exists(root_ / "user.dat"));
  EXPECT_FALSE(Logins().ReadLast());
  EXPECT_EQ(Logins().ComboNames(), std::vector<std::wstring>{L"kept"});
}

TEST_F(SavedLoginsTest, NothingIsSavedWithoutASecretOrOverALink) {
  EXPECT_FALSE(SavedLogins(root_.string() + "/", "").Save({"a", kDigest}, "d\n"));
  EXPECT_FALSE(fs::exists(root_));
  const fs::path elsewhere = root_.parent_path() / "elsewhere";
  fs::create_directories(elsewhere);
  // The link can be made because the refused save above left no User/ behind. Its target is a
  // real, writable folder, so the refusal below comes from the link and not from a missing path.
  fs::create_directory_symlink(elsewhere, root_);
  EXPECT_FALSE(Logins().Save({"a", kDigest}, "d\n"));
  EXPECT_TRUE(fs::is_empty(elsewhere));
}

TEST_F(SavedLoginsTest, ALastLoginWithoutBothMembersIsNoLogin) {
  CCryptFile crypt;
  fs::create_directories(root_);
  const std::string path = (root_ / "user.dat").string();
  for (const char* text : {R"({"username":"a"})", R"({"username":"","password":"x"})",
                           R"({"username":"a","password":7})", R"(["a","x"])", "not json"}) {
    // The right key is used, so decryption succeeds and each text is refused for its content: a
    // missing password, an empty username, a number as password, an array, and text that is not
    // JSON.
    ASSERT_TRUE(crypt.EncryptToFile(path, text, kSecret + "qlmzt"));
    EXPECT_FALSE(Logins().ReadLast()) << text;
  }
}

}  // namespace
